// Identification, mode pages, readiness and tray control of the optical drive.
#include <algorithm>

#include <vardo/base/le_record.h>

#include "optical_device.h"

namespace qohelper {

using vardo::loadBe16;
using vardo::storeBe16;
using vardo::storeBe32;

namespace {

// Gives the profile number that GET CONFIGURATION reports as current for a disc of each kind. Any
// kind without a case gives 0.
uint16_t profileOf(MediumKind k) {
    switch (k) {
    case MediumKind::CdRom: return 0x0008;
    case MediumKind::CdR: return 0x0009;
    case MediumKind::CdRw: return 0x000A;
    case MediumKind::DvdRom: return 0x0010;
    case MediumKind::DvdR: return 0x0011;
    case MediumKind::DvdRw: return 0x0014;
    case MediumKind::DvdRam: return 0x0012;
    case MediumKind::DvdPlusRw: return 0x001A;
    case MediumKind::DvdPlusR: return 0x001B;
    case MediumKind::DdcdR: return 0x0021;
    case MediumKind::DdcdRw: return 0x0022;
    }
    return 0;
}

// Appends one feature descriptor: a two-byte code, then a byte holding the version in bits 2 to 5,
// persistent in bit 1 and current in bit 0, a one-byte body length, and the body. Version 1,
// persistent and current make 0x07. A body longer than 255 bytes would not fit its length byte.
void feature(std::vector<uint8_t>& out, uint16_t code, uint8_t version, bool persistent, bool current,
             std::vector<uint8_t> body) {
    size_t at = out.size();
    out.resize(at + 4);
    storeBe16(&out[at], code);
    out[at + 2] = static_cast<uint8_t>((version << 2) | (persistent ? 2 : 0) | (current ? 1 : 0));
    out[at + 3] = static_cast<uint8_t>(body.size());
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

// Checks run in this order: an open tray, then no disc, then a DVD in a drive configured not to
// read DVDs.
CommandResult OpticalDevice::testUnitReady(CommandIo&) {
    if (trayOpen_) return {Outcome::CheckCondition, sense::kNoMediumTrayOpen};
    if (!medium_) return {Outcome::CheckCondition, sense::kNoMediumTrayClosed};
    if (dvdMedium() && !config_.readsDvd) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    return {};
}

CommandResult OpticalDevice::requestSense(CommandIo& io) {
    // A stored sense with a non-zero key is reported first. Only when none is stored is one
    // derived from the tray, the disc, blanking and a running format.
    Sense s = lastSense_;
    if (s.key == 0) {
        if (trayOpen_) s = sense::kNoMediumTrayOpen;
        else if (!medium_) s = sense::kNoMediumTrayClosed;
        else if (auto busy = blankingSense()) s = *busy;
        else if (backgroundFormatStatus() == 2) {
            // A format running in the background shows its progress, the unit still ready.
            const double done = std::chrono::duration<double>(std::chrono::steady_clock::now() - format_.started).count() / format_.seconds;
            // Key 0 keeps the unit ready while still reporting the format. Progress is the elapsed
            // fraction of the format's time scaled to 65535, so 25 % gives 16383.
            s = Sense{0x0, 0x04, 0x04};
            s.progressValid = true;
            s.progress = static_cast<uint16_t>(std::clamp(done, 0.0, 1.0) * 65535);
        }
    }
    // Whatever was reported is cleared, so the same stored sense is returned only once.
    lastSense_ = {};
    auto b = fixedSense(s);
    io.dataIn.assign(b.begin(), b.end());
    return {};
}

CommandResult OpticalDevice::inquiry(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    // With the EVPD bit set, page 0x00 lists the two pages offered and page 0x80 carries a serial
    // made from the address; adapter 0, target 1 gives "VD0T1". Any other page is refused.
    if (c[1] & 1) {
        // Vital product data: the list of pages and a unit serial number.
        std::string serial = "VD" + std::to_string(config_.adapter) + "T" + std::to_string(config_.target);
        if (c[2] == 0x00) io.dataIn = {5, 0x00, 0, 2, 0x00, 0x80};
        else if (c[2] == 0x80) {
            io.dataIn = {5, 0x80, 0, static_cast<uint8_t>(serial.size())};
            io.dataIn.insert(io.dataIn.end(), serial.begin(), serial.end());
        } else {
            return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
        }
        return {};
    }
    // A page code without EVPD is refused.
    if (c[2] != 0) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    io.dataIn = standardInquiry(config_, peripheralType());
    return {};
}

std::vector<uint8_t> OpticalDevice::capabilitiesPage() const {
    std::vector<uint8_t> p(32, 0);
    p[0] = 0x2A;
    p[1] = static_cast<uint8_t>(p.size() - 2);
    p[2] = 0x03 | 0x04 | (config_.readsDvd ? 0x08 | 0x10 | 0x20 : 0);  // CD-R, CD-RW, method 2, DVD
    p[3] = static_cast<uint8_t>((config_.writesCd ? 0x01 | 0x02 | 0x04 : 0) | (config_.writesDvd ? 0x10 | 0x04 : 0));
    p[4] = 0x01 | 0x10 | 0x20 | 0x40;  // audio play, Mode 2 Form 1 and 2, multisession
    p[5] = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40;  // CD-DA, accurate, R-W, deinterleaved, C2, ISRC, UPC
    p[6] = static_cast<uint8_t>(0x01 | (prevented_ ? 0x02 : 0) | 0x08 | (1 << 5));  // lock, eject, tray
    p[7] = config_.writesCd ? 0x20 : 0x00;  // R-W in lead-in (CD-TEXT) on recorders
    // Speeds are in kB/s: maxSpeed × 176 for CD or × 1385 for DVD, so 48 × 176 = 8448. The value
    // is capped at 0xFFFF to fit its field.
    const int kb = maxSpeed() * (dvdMedium() ? 1385 : 176);
    storeBe16(&p[8], static_cast<uint16_t>(std::min(kb, 0xFFFF)));
    storeBe16(&p[10], 256);
    storeBe16(&p[12], 2048);
    // The current read speed is the one chosen by SET CD SPEED when there is one, otherwise the
    // maximum.
    storeBe16(&p[14], static_cast<uint16_t>(std::min(readSpeedKb_ > 0 ? readSpeedKb_ : kb, 0xFFFF)));
    // Write speeds appear only on CD recorders, capped at 52 × 176 = 9152; otherwise they are 0.
    const int wkb = config_.writesCd ? std::min(kb, 52 * 176) : 0;
    storeBe16(&p[18], static_cast<uint16_t>(wkb));
    storeBe16(&p[20], static_cast<uint16_t>(wkb));
    storeBe16(&p[28], static_cast<uint16_t>(wkb));
    return p;
}

// Control 1 asks for the changeable mask; every other control value gets the current contents. An
// empty result means no such page: page 5 on a drive that writes nothing, or an unknown code.
std::vector<uint8_t> OpticalDevice::modePage(uint8_t page, uint8_t control) const {
    const bool changeable = control == 1;
    std::vector<uint8_t> p;
    switch (page) {
    case 0x01:
        p = {0x01, 0x0A, 0x00, 0x05, 0, 0, 0, 0, 0x05, 0, 0, 0};
        if (changeable) p = {0x01, 0x0A, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0};
        break;
    case 0x05:
        if (!config_.writesCd && !config_.writesDvd) return {};
        p.assign(page05_.begin(), page05_.end());
        // Every byte after the page header is reported as changeable.
        if (changeable) std::fill(p.begin() + 2, p.end(), 0xFF);
        break;
    case 0x0D:
        p = {0x0D, 0x06, 0, 0x00, 0, 60, 0, 75};
        if (changeable) p = {0x0D, 0x06, 0, 0x0F, 0, 0, 0, 0};
        break;
    case 0x0E:
        p.assign(page0e_.begin(), page0e_.end());
        if (changeable) p = {0x0E, 0x0E, 0x06, 0, 0, 0, 0, 0, 0x0F, 0xFF, 0x0F, 0xFF, 0, 0, 0, 0};
        break;
    case 0x2A:
        p = capabilitiesPage();
        // Nothing in the capabilities page can be changed.
        if (changeable) std::fill(p.begin() + 2, p.end(), 0);
        break;
    default:
        return {};
    }
    return p;
}

CommandResult OpticalDevice::modeSense(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const bool ten = c[0] == 0x5A;
    const bool dbd = c[1] & 0x08;
    const uint8_t control = c[2] >> 6;
    const uint8_t page = c[2] & 0x3F;
    // Saved values (control 3) are not kept.
    if (control == 3) return {Outcome::CheckCondition, sense::kSavingNotSupported};
    std::vector<uint8_t> pages;
    if (page == 0x3F) {
        // For all pages, an empty page is simply left out; asked for alone, the same page is
        // refused below.
        for (uint8_t p : {0x01, 0x05, 0x0D, 0x0E, 0x2A}) {
            auto b = modePage(p, control);
            pages.insert(pages.end(), b.begin(), b.end());
        }
    } else {
        pages = modePage(page, control);
        if (pages.empty()) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    }
    std::vector<uint8_t> bd;
    // Unless DBD is set, an 8-byte block descriptor carries the current block length in bytes 5 to
    // 7.
    if (!dbd) {
        bd.assign(8, 0);
        bd[5] = static_cast<uint8_t>(blockSize_ >> 16);
        bd[6] = static_cast<uint8_t>(blockSize_ >> 8);
        bd[7] = static_cast<uint8_t>(blockSize_);
    }
    std::vector<uint8_t>& out = io.dataIn;
    if (ten) {
        out.assign(8, 0);
        storeBe16(&out[6], static_cast<uint16_t>(bd.size()));
    } else {
        out.assign(4, 0);
        out[3] = static_cast<uint8_t>(bd.size());
    }
    out.insert(out.end(), bd.begin(), bd.end());
    out.insert(out.end(), pages.begin(), pages.end());
    // The mode data length leaves out its own field. For the 6-byte form, 4 header bytes, an
    // 8-byte descriptor and a 12-byte page total 24 bytes, so it reads 23.
    if (ten) storeBe16(&out[0], static_cast<uint16_t>(out.size() - 2));
    else out[0] = static_cast<uint8_t>(out.size() - 1);
    return {};
}

CommandResult OpticalDevice::modeSelect(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    const bool ten = c[0] == 0x55;
    const uint32_t length = ten ? loadBe16(c + 7) : c[4];
    // The CDB gives the list length, and dataOut must hold at least that much; only those bytes
    // are parsed.
    if (io.dataOut.size() < length) return {Outcome::CheckCondition, sense::kParameterListLength};
    std::span<const uint8_t> d = io.dataOut.first(length);
    const size_t header = ten ? 8 : 4;
    // A zero-length list succeeds and changes nothing.
    if (d.size() < header) return length == 0 ? CommandResult{} : CommandResult{Outcome::CheckCondition, sense::kParameterListLength};
    const size_t bdLength = ten ? loadBe16(&d[6]) : d[3];
    if (bdLength != 0 && bdLength != 8) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    if (d.size() < header + bdLength) return {Outcome::CheckCondition, sense::kParameterListLength};
    uint32_t newBlock = blockSize_;
    if (bdLength == 8) {
        const uint8_t* b = &d[header];
        newBlock = (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
        // The new block length takes effect only after every page has parsed, so a refused list
        // leaves blockSize_ unchanged.
        if (newBlock != 2048 && newBlock != 2336 && newBlock != 2340 && newBlock != 2352)
            return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    }
    size_t at = header + bdLength;
    // Each page's length byte excludes its two header bytes. A page running past the list refuses
    // the rest, and a single trailing byte is ignored. Pages before a refused one have already
    // been applied.
    while (at + 2 <= d.size()) {
        const uint8_t code = d[at] & 0x3F;
        const size_t len = size_t(d[at + 1]) + 2;
        if (at + len > d.size()) return {Outcome::CheckCondition, sense::kParameterListLength};
        auto body = d.subspan(at, len);
        // Page 5 is kept only on a writer, and only when it is no longer than the stored page; a
        // shorter page overwrites just the start. Byte 0 is reset to the bare code.
        if (code == 0x05 && (config_.writesCd || config_.writesDvd) && len <= page05_.size()) {
            std::copy(body.begin(), body.end(), page05_.begin());
            page05_[0] = 0x05;
            // Clearing the test bit ends a simulation: the drive forgets the session it
            // only pretended to write, so the real write starts again on a blank disc.
            if (rec_.testWrite && !(page05_[2] & 0x10)) rec_ = {};
        } else if (code == 0x0E && len == page0e_.size()) {
            std::copy(body.begin(), body.end(), page0e_.begin());
            page0e_[0] = 0x0E;
        } else if (vendorModePage(body, newBlock)) {
        } else if (code != 0x01 && code != 0x0D) {
            return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
        }
        at += len;
    }
    blockSize_ = newBlock;
    return {};
}

CommandResult OpticalDevice::startStop(CommandIo& io) {
    const uint8_t b4 = io.cdb[4];
    // Without LoEj only the spindle is affected: stop ends playback and start needs a disc in a
    // closed tray. LoEj with start closes the tray, and with a disc inside arms the becoming-ready
    // count and a unit attention. LoEj alone ejects.
    const bool loej = b4 & 0x02, start = b4 & 0x01;
    if (!loej) {
        if (!start) playing_ = false;
        if (start && (trayOpen_ || !medium_)) return {Outcome::CheckCondition, trayOpen_ ? sense::kNoMediumTrayOpen : sense::kNoMediumTrayClosed};
        return {};
    }
    if (start) {
        if (trayOpen_) {
            trayOpen_ = false;
            if (medium_) {
                becomingReady_ = config_.spinUpCommands;
                unitAttention_ = true;
            }
        }
        return {};
    }
    // Prevention blocks only ejecting; closing the tray and starting or stopping the spindle still
    // work.
    if (prevented_) return {Outcome::CheckCondition, sense::kRemovalPrevented};
    // The disc stays in the open tray; it leaves the drive only by an operator's hand.
    if (medium_) {
        std::string why;
        // The disc is saved before the tray opens. If saving fails, the answer is 4/44/00 and the
        // tray stays closed.
        if (!medium_->save(&why)) return {Outcome::CheckCondition, Sense{0x4, 0x44, 0x00}};
    }
    trayOpen_ = true;
    playing_ = false;
    rec_ = {};  // an open tray ends whatever session was being written
    return {};
}

CommandResult OpticalDevice::preventAllow(CommandIo& io) {
    prevented_ = io.cdb[4] & 0x01;
    preventedBy_ = host_;
    return {};
}

CommandResult OpticalDevice::getConfiguration(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    // RT 0 lists every feature from the starting code on, 1 only the current ones, and 2 only the
    // feature named. 3 is refused.
    const uint8_t rt = c[1] & 0x03;
    const uint16_t startFeature = loadBe16(c + 2);
    if (rt == 3) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    const bool present = medium_ && !trayOpen_;
    // The current profile is 0 when the tray is open or empty.
    const uint16_t current = present ? profileOf(medium_->layout().kind) : 0;

    std::vector<uint16_t> profiles;
    // DVD writer profiles come first, then DVD-ROM, then the CD writer profiles; CD-ROM is always
    // last.
    if (config_.writesDvd) profiles.insert(profiles.end(), {0x0012, 0x0011, 0x0014, 0x0013, 0x001A, 0x001B});
    if (config_.readsDvd) profiles.push_back(0x0010);
    if (config_.writesCd) profiles.insert(profiles.end(), {0x000A, 0x0009});
    profiles.push_back(0x0008);

    struct F {
        uint16_t code;
        bool current;
        std::vector<uint8_t> body;
    };
    std::vector<F> features;
    {
        std::vector<uint8_t> b;
        for (uint16_t p : profiles) {
            b.push_back(static_cast<uint8_t>(p >> 8));
            b.push_back(static_cast<uint8_t>(p));
            b.push_back(p == current ? 1 : 0);
            b.push_back(0);
        }
        features.push_back({0x0000, true, b});
    }
    // Core feature: the physical interface is 2 on ATAPI and 1 otherwise.
    features.push_back({0x0001, true, {0, 0, 0, static_cast<uint8_t>(config_.atapi ? 2 : 1), 0, 0, 0, 0}});
    // The removable-medium feature shows the current prevent state in bit 2.
    features.push_back({0x0003, true, {static_cast<uint8_t>(0x29 | (prevented_ ? 0x04 : 0)), 0, 0, 0}});
    features.push_back({0x0010, present, {0, 0, 0x08, 0x00, 0, 1, 0, 0}});
    features.push_back({0x001E, present && !dvdMedium(), {0x03, 0, 0, 0}});
    if (config_.readsDvd) features.push_back({0x001F, present && dvdMedium(), {}});
    if (config_.writesDvd) {
        const MediumKind k = present ? medium_->layout().kind : MediumKind::CdRom;
        const bool formatted = present && !medium_->layout().tracks.empty();
        const bool sequentialDvd = k == MediumKind::DvdR || k == MediumKind::DvdRw || k == MediumKind::DvdPlusR;
        std::vector<uint8_t> random(12, 0);
        // Random writable: the last address is the used blocks minus one on a formatted disc, with
        // 2048-byte blocks and 16 blocks per ECC block.
        storeBe32(&random[0], static_cast<uint32_t>(formatted ? medium_->layout().usedBlocks() - 1 : 0));
        storeBe32(&random[4], 2048);
        random[9] = 16;  // blocks per ECC block
        features.push_back({0x0020, overwritable() && formatted, random});
        // Incremental streaming: data block types 0, 8, 9 and 10; BUF; one link size of 16.
        features.push_back({0x0021, sequentialDvd, {0x07, 0x01, 0x01, 0x01, 16, 0, 0, 0}});
        features.push_back({0x0023, overwritable(), {0, 0, 0, 0, 0, 0, 0, 0}});
        features.push_back({0x0024, k == MediumKind::DvdRam, {0x80, 0, 0, 0}});
        features.push_back({0x002A, k == MediumKind::DvdPlusRw, {0x01, 0x00, 0, 0}});
        features.push_back({0x002B, k == MediumKind::DvdPlusR, {0x01, 0, 0, 0}});
    }
    if (config_.writesCd) {
        features.push_back({0x002D, present && isRecordable(medium_->layout().kind) && !dvdMedium(), {0x46, 0, 0, 0}});
        features.push_back({0x002E, present && isRecordable(medium_->layout().kind) && !dvdMedium(), {0x7F, 0, 0, 0}});
    }
    if (config_.writesDvd) {
        const bool dashR = present && (medium_->layout().kind == MediumKind::DvdR || medium_->layout().kind == MediumKind::DvdRw);
        features.push_back({0x002F, dashR, {0x42, 0, 0, 0}});
    }

    std::vector<uint8_t>& out = io.dataIn;
    out.assign(8, 0);
    storeBe16(&out[6], current);
    // The features are built in ascending code order, so skipping codes below the start keeps the
    // output ordered.
    for (const auto& f : features) {
        if (f.code < startFeature) continue;
        if (rt == 1 && !f.current) continue;
        if (rt == 2 && f.code != startFeature) continue;
        // Features 0x0001 and 0x001E carry version 1. Only codes up to 0x0003 are marked
        // persistent.
        feature(out, f.code, f.code == 0x0001 || f.code == 0x001E ? 1 : 0, f.code <= 0x0003, f.current, f.body);
    }
    // The data length leaves out its own four bytes.
    storeBe32(&out[0], static_cast<uint32_t>(out.size() - 4));
    return {};
}

CommandResult OpticalDevice::getEventStatus(CommandIo& io) {
    const uint8_t* c = io.cdb.data();
    // Only polled requests are served; asynchronous notification is refused.
    if (!(c[1] & 0x01)) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};  // only polled
    std::vector<uint8_t>& out = io.dataIn;
    if (!(c[4] & 0x10)) {
        out = {0, 2, 0x80, 0x10};  // no event class asked for that we keep
        return {};
    }
    const bool present = medium_ && !trayOpen_;
    // Media event 5: the background format of the disc has completed.
    const uint8_t event = backgroundFormatStatus() == 3 ? 0x05 : 0x00;
    // The media status byte sets bit 1 when a disc is present and bit 0 when the tray is open.
    out = {0, 6, 0x04, 0x10, event, static_cast<uint8_t>((present ? 0x02 : 0) | (trayOpen_ ? 0x01 : 0)), 0, 0};
    return {};
}

CommandResult OpticalDevice::setCdSpeed(CommandIo& io) {
    uint16_t kb = loadBe16(io.cdb.data() + 2);
    const int maxKb = maxSpeed() * (dvdMedium() ? 1385 : 176);
    // Both 0 and 0xFFFF store 0, which means the maximum. Other requests are capped: 10000 on a
    // 48× CD drive gives 8448.
    readSpeedKb_ = kb == 0xFFFF || kb == 0 ? 0 : std::min<int>(kb, maxKb);
    return {};
}

CommandResult OpticalDevice::mechanismStatus(CommandIo& io) {
    io.dataIn.assign(8, 0);
    io.dataIn[1] = static_cast<uint8_t>(trayOpen_ ? 0x10 : 0x00);
    // The head position goes out as a 3-byte big-endian address in bytes 2 to 4.
    const int32_t at = headPosition_;
    io.dataIn[2] = static_cast<uint8_t>(at >> 16);
    io.dataIn[3] = static_cast<uint8_t>(at >> 8);
    io.dataIn[4] = static_cast<uint8_t>(at);
    return {};
}

CommandResult OpticalDevice::readBufferCapacity(CommandIo& io) {
    io.dataIn.assign(12, 0);
    io.dataIn[1] = 10;
    // Reports the write buffer's total size and the bytes free in it now.
    storeBe32(&io.dataIn[4], kWriteBufferBytes);
    storeBe32(&io.dataIn[8], bufferFree());
    return {};
}

}  // namespace qohelper
