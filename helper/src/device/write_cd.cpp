// Recording: WRITE in track-at-once (at the next writable address) and in session-at-once
// (after SEND CUE SHEET, from the lead-in or the first pregap on), closing tracks and
// sessions, and the commands around them. The open session stays out of the TOC until it is
// closed, as on a real recorder; a test write goes through every step and keeps nothing.
#include <algorithm>
#include <thread>
#include <utility>

#include <vardo/base/le_record.h>

#include "optical_device.h"

namespace qohelper {

using vardo::loadBe16;
using vardo::loadBe32;

namespace {

// Page 5 data block types we take: host bytes per block and how they are kept.
struct BlockType {
    uint8_t code;
    uint32_t size;
    SectorStorage storage;
    TrackMode dataMode;
};
constexpr BlockType kBlockTypes[] = {
    {0, 2352, SectorStorage::Raw2352, TrackMode::Mode1},
    {8, 2048, SectorStorage::User2048, TrackMode::Mode1},
    {9, 2336, SectorStorage::Block2336, TrackMode::Mode2},
    {10, 2048, SectorStorage::Block2336, TrackMode::Mode2Xa},
    // Sub-header and 2324 bytes; the drive makes the last four (EDC) of the block.
    {13, 2332, SectorStorage::Block2336, TrackMode::Mode2Xa},
};

const BlockType* blockType(uint8_t code) {
    for (const auto& b : kBlockTypes)
        if (b.code == code) return &b;
    return nullptr;
}

}  // namespace

bool OpticalDevice::canWrite() const {
    if (!medium_ || trayOpen_) return false;
    const MediumKind k = medium_->layout().kind;
    return isRecordable(k) && (isCd(k) ? config_.writesCd : config_.writesDvd);
}

int32_t OpticalDevice::writableAddress() const {
    // In session-at-once the host starts at the cue sheet's first address (the first pregap).
    if (rec_.cue) return rec_.next == INT32_MIN ? rec_.cue->firstAddress : rec_.next;
    if (rec_.raw) return rec_.next;
    if (rec_.trackOpen) return rec_.next;
    // A later track of an open session follows its own 150-block pregap on CD.
    if (!rec_.tracks.empty()) return rec_.tracks.back().end + (dvdMedium() ? 0 : 150);
    return medium_->layout().nextWritable();
}

uint64_t OpticalDevice::nextDataOffset() const {
    uint64_t end = medium_->layout().dataBytes();
    for (const auto& t : rec_.tracks) end = std::max(end, t.dataOffset + uint64_t(t.end - t.pregapStart) * t.stride());
    return end;
}

bool OpticalDevice::starved(int64_t count) {
    using Clock = std::chrono::steady_clock;
    if (std::exchange(faults().underrun, false)) return true;
    if (config_.timeScale <= 0) return false;
    const double perBlock = config_.timeScale / writeSectorsPerSecond();
    const auto now = Clock::now();
    const bool protectedByBufe = page05_[2] & 0x40;
    if (rec_.drainsAt && now > *rec_.drainsAt && !protectedByBufe) return true;
    Clock::time_point from = rec_.drainsAt && *rec_.drainsAt > now ? *rec_.drainsAt : now;
    rec_.drainsAt = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(count) * perBlock));
    // The host waits only while the buffer is full.
    const double bufferBlocks = double(kWriteBufferBytes) / 2352.0;
    const auto full = *rec_.drainsAt - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bufferBlocks * perBlock));
    if (full > now) std::this_thread::sleep_until(full);
    return false;
}

uint32_t OpticalDevice::bufferFree() const {
    if (!rec_.drainsAt || config_.timeScale <= 0) return kWriteBufferBytes;
    const double left = std::chrono::duration<double>(*rec_.drainsAt - std::chrono::steady_clock::now()).count();
    if (left <= 0) return kWriteBufferBytes;
    const double held = left / (config_.timeScale / writeSectorsPerSecond()) * 2352.0;
    return kWriteBufferBytes - static_cast<uint32_t>(std::min(held, double(kWriteBufferBytes)));
}

CommandResult OpticalDevice::write10(CommandIo& io) {
    return writeBlocks(io, static_cast<int32_t>(loadBe32(io.cdb.data() + 2)), loadBe16(io.cdb.data() + 7));
}

CommandResult OpticalDevice::write12(CommandIo& io) {
    return writeBlocks(io, static_cast<int32_t>(loadBe32(io.cdb.data() + 2)), loadBe32(io.cdb.data() + 6));
}

CommandResult OpticalDevice::writeBlocks(CommandIo& io, int32_t lba, int64_t count) {
    if (!canWrite()) return {Outcome::CheckCondition, medium_ && !isRecordable(medium_->layout().kind) ? sense::kWriteProtected : sense::kIncompatibleMedium};
    if (overwritable()) {
        // Overwritable discs take blocks anywhere and never run dry: the drive stops and
        // picks up again where the host left off.
        if (count == 0) return {};
        if (io.dataOut.size() % static_cast<uint64_t>(count) != 0) return {Outcome::CheckCondition, sense::kParameterListLength};
        if (auto bad = mediumErrorIn(lba, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX))))
            return {Outcome::CheckCondition, Sense{0x3, 0x0C, 0x00, false, false, false, true, *bad}};
        return writeRandom(io.dataOut, lba, count, static_cast<uint32_t>(io.dataOut.size() / static_cast<uint64_t>(count)));
    }
    if (medium_->layout().state == DiscState::Closed) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
    if (count == 0) return {};
    if (io.dataOut.size() % static_cast<uint64_t>(count) != 0) return {Outcome::CheckCondition, sense::kParameterListLength};
    const auto size = static_cast<uint32_t>(io.dataOut.size() / static_cast<uint64_t>(count));
    // A drive calibrates its laser at the first write of a session when the host did not ask.
    if (faults().opcFailure && !rec_.active()) return {Outcome::CheckCondition, sense::kPowerCalibrationFailed};
    if (starved(count)) {
        // The laser found nothing to write: the session is lost, and the disc keeps only
        // what earlier, closed sessions hold.
        rec_ = {};
        return {Outcome::CheckCondition, sense::kLossOfStreaming};
    }
    if (auto bad = mediumErrorIn(lba, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)))) {
        rec_ = {};
        return {Outcome::CheckCondition, Sense{0x3, 0x0C, 0x00, false, false, false, true, *bad}};
    }
    if (rec_.cue) return writeSessionAtOnce(io.dataOut, lba, count, size);
    const uint8_t writeType = page05_[2] & 0x0F;
    if (writeType == 3 && !dvdMedium()) return writeRaw(io.dataOut, lba, count, size);
    // CD session-at-once needs its cue sheet; DVD-R disc-at-once writes into a reserved track.
    // DVD+R has no write types: every write is incremental whatever page 5 holds.
    const bool plusR = medium_->layout().kind == MediumKind::DvdPlusR;
    if (!plusR && (writeType == 2 || writeType == 3) && (!dvdMedium() || rec_.reservedEnd == 0))
        return {Outcome::CheckCondition, sense::kSequenceError};
    return writeTrackAtOnce(io.dataOut, lba, count, size);
}

CommandResult OpticalDevice::writeTrackAtOnce(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size) {
    DiscLayout& d = medium_->layout();
    if (!rec_.trackOpen) {
        if (lba != writableAddress()) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
        CommandResult r = openTrack(lba);
        if (r.outcome != Outcome::Good) return r;
    }
    Track& t = rec_.tracks.back();
    if (lba != rec_.next) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
    if (size != rec_.hostBlockSize) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
    const int32_t limit = rec_.reservedEnd > 0 ? rec_.reservedEnd : d.capacity;
    if (int64_t(lba) + count > limit) return {Outcome::CheckCondition, sense::kLbaOutOfRange};
    t.end = std::max(t.end, static_cast<int32_t>(lba + count));
    // Form 1 blocks arrive as their 2048 user bytes; the drive adds the subheader of page 5.
    // Type 13 blocks arrive without their last four bytes, which the drive makes.
    std::vector<uint8_t> block(t.storedSize(), 0);
    const size_t at = size == 2048 && t.storedSize() == 2336 ? 8 : 0;
    if (at == 8) {
        for (int k = 0; k < 2; ++k) std::copy(&page05_[10], &page05_[14], block.begin() + k * 4);
        if (block[2] == 0) block[2] = block[6] = 0x08;
    }
    for (int64_t i = 0; i < count; ++i) {
        auto in = data.subspan(size_t(i) * size, size);
        if (size != t.storedSize()) std::copy(in.begin(), in.end(), block.begin() + long(at));
        CommandResult r = storeSector(t, static_cast<int32_t>(lba + i), size != t.storedSize() ? std::span<const uint8_t>(block) : in);
        if (r.outcome != Outcome::Good) {
            if (rec_.reservedEnd == 0) t.end = static_cast<int32_t>(lba + i);
            rec_.next = t.end;
            return r;
        }
    }
    rec_.next = static_cast<int32_t>(lba + count);
    return {};
}

CommandResult OpticalDevice::openTrack(int32_t lba) {
    const DiscLayout& d = medium_->layout();
    const BlockType* bt = blockType(page05_[4] & 0x0F);
    if (!bt) return {Outcome::CheckCondition, sense::kIllegalModeForTrack};
    Track t;
    t.number = static_cast<uint8_t>(d.tracks.size() + rec_.tracks.size() + 1);
    t.session = static_cast<uint8_t>(d.sessions.size() + 1);
    const bool audio = bt->code == 0 && !(page05_[3] & 0x04);
    t.mode = audio ? TrackMode::Audio : bt->dataMode;
    t.storage = bt->storage;
    t.copyPermitted = page05_[3] & 0x20;
    t.preEmphasis = audio && (page05_[3] & 0x01);
    if (page05_[32] & 0x80) t.isrc.assign(reinterpret_cast<const char*>(&page05_[33]), 12);
    t.pregapStart = rec_.tracks.empty() ? lba : rec_.tracks.back().end;
    t.start = t.end = lba;
    t.dataOffset = nextDataOffset();
    if (t.number > 99) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
    if (rec_.tracks.empty()) {
        rec_.testWrite = page05_[2] & 0x10;
        rec_.host = host_;
    }
    rec_.tracks.push_back(std::move(t));
    rec_.hostBlockSize = bt->size;
    rec_.trackOpen = true;
    rec_.reservedEnd = 0;
    rec_.next = lba;
    return {};
}

CommandResult OpticalDevice::reserveTrack(CommandIo& io) {
    // A reserved track has its length fixed before the first block; writes fill it in order.
    if (!canWrite() || medium_->layout().state == DiscState::Closed) return {Outcome::CheckCondition, sense::kInvalidAddressForWrite};
    if (rec_.trackOpen || rec_.cue) return {Outcome::CheckCondition, sense::kSequenceError};
    const auto size = static_cast<int64_t>(loadBe32(io.cdb.data() + 5));
    const int32_t at = writableAddress();
    if (size <= 0 || at + size > medium_->layout().capacity) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    CommandResult r = openTrack(at);
    if (r.outcome != Outcome::Good) return r;
    rec_.reservedEnd = static_cast<int32_t>(at + size);
    rec_.tracks.back().end = rec_.reservedEnd;
    return {};
}

CommandResult OpticalDevice::storeSector(const Track& t, int32_t lba, std::span<const uint8_t> sector) {
    if (rec_.testWrite) return {};
    std::string why;
    if (!medium_->writeStored(t, lba, sector, &why)) return {Outcome::CheckCondition, sense::kWriteError};
    return {};
}

CommandResult OpticalDevice::closeTrackSession(CommandIo& io) {
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    const uint8_t function = io.cdb[2] & 0x07;
    // An overwritable disc has no tracks to close; closing stops a background format.
    if (overwritable()) {
        stopBackgroundFormat();
        return {};
    }
    if (function == 1) {
        if (!rec_.trackOpen && rec_.tracks.empty()) return {Outcome::CheckCondition, sense::kSequenceError};
        rec_.trackOpen = false;
        rec_.drainsAt.reset();  // the drive stops between tracks; nothing to run dry
        return {};
    }
    if (function == 2 || function == 3 || function == 5 || function == 6) {
        if (rec_.raw) return closeRawSession();
        if (!rec_.active()) {
            // Closing a session that holds nothing: an appendable disc is finalized.
            if (medium_->layout().state != DiscState::Appendable) return {Outcome::CheckCondition, sense::kSequenceError};
            medium_->layout().state = DiscState::Closed;
            std::string why;
            if (!medium_->save(&why)) return {Outcome::CheckCondition, sense::kWriteError};
            return {};
        }
        CommandResult r = closeSession();
        // DVD finalizing functions close the disc whatever page 5 says (DVD+R has no page 5).
        const bool finalize = dvdMedium() && (function == 5 || function == 6);
        if (r.outcome != Outcome::Good || !finalize || medium_->layout().state != DiscState::Appendable) return r;
        medium_->layout().state = DiscState::Closed;
        std::string why;
        if (!medium_->save(&why)) return {Outcome::CheckCondition, sense::kWriteError};
        return {};
    }
    return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
}

CommandResult OpticalDevice::synchronizeCache(CommandIo&) {
    // In raw writing the host sent the lead-out itself; what came before it is the session.
    if (rec_.raw && rec_.raw->leadout != INT32_MIN) return closeRawSession();
    // In session-at-once the drive writes the lead-out once the host has sent the last block.
    if (rec_.cue && rec_.next >= rec_.cue->end()) return closeSession();
    // DVD-R disc-at-once: a filled reserved track closes the disc the same way.
    if (dvdMedium() && (page05_[2] & 0x0F) == 2 && rec_.reservedEnd > 0 && rec_.next >= rec_.reservedEnd) return closeSession();
    return {};
}

CommandResult OpticalDevice::closeSession() {
    RecordingState done = std::move(rec_);
    rec_ = {};
    if (done.testWrite || done.tracks.empty()) return {};
    DiscLayout& d = medium_->layout();
    const DiscLayout before = d;
    Session s;
    s.number = static_cast<uint8_t>(d.sessions.size() + 1);
    s.discType = page05_[8];
    s.leadout = done.tracks.back().end;
    for (auto& t : done.tracks) d.tracks.push_back(std::move(t));
    d.sessions.push_back(s);
    if (done.cue && !done.cue->mcn.empty()) d.mcn = done.cue->mcn;
    else if (page05_[16] & 0x80) d.mcn.assign(reinterpret_cast<const char*>(&page05_[17]), 13);
    if (!done.leadInPacks.empty()) d.cdText = std::move(done.leadInPacks);
    const bool multisession = (page05_[3] >> 6) == 3;
    d.state = multisession ? DiscState::Appendable : DiscState::Closed;
    std::string why;
    if (!medium_->save(&why)) {
        d = before;
        return {Outcome::CheckCondition, sense::kWriteError};
    }
    return {};
}

CommandResult OpticalDevice::sendOpc(CommandIo&) {
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    if (faults().opcFailure) return {Outcome::CheckCondition, sense::kPowerCalibrationFailed};
    return {};
}

CommandResult OpticalDevice::blank(CommandIo& io) {
    if (!medium_ || trayOpen_) return {Outcome::CheckCondition, sense::kNoMediumTrayClosed};
    if (!canWrite()) return {Outcome::CheckCondition, sense::kIncompatibleMedium};
    // Overwritable discs are formatted, not blanked.
    if (!isErasable(medium_->layout().kind) || overwritable()) return {Outcome::CheckCondition, sense::kIncompatibleFormat};
    const uint8_t type = io.cdb[1] & 0x07;
    if (type != 0 && type != 1) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    rec_ = {};
    // The disc file says blank at once: a service stopped mid-blank leaves a blank disc.
    // The whole physical disc, however little of it a pressed image filled.
    const int32_t capacity = std::max(medium_->layout().capacity, defaultCapacity(medium_->layout().kind));
    std::string why;
    if (!medium_->eraseAll(&why)) return {Outcome::CheckCondition, sense::kWriteError};
    if (config_.timeScale <= 0) return {};
    // A full blank passes over the whole disc at the write speed; a quick one over its
    // lead-in, program memory and first track, about a twenty-fourth of that.
    const double blocks = type == 0 ? double(capacity) : double(capacity) / 24;
    // At the drive's own top speed: the read speed a host set has nothing to do with it.
    const double perSecond = maxSpeed() * (dvdMedium() ? 1385.0 * 1000 / 2048 : 75.0);
    const double seconds = blocks / perSecond * config_.timeScale;
    if (io.cdb[1] & 0x10) {
        blanking_ = {true, std::chrono::steady_clock::now(), seconds};
        return {};
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return {};
}

std::optional<Sense> OpticalDevice::blankingSense() {
    if (!blanking_.running) return std::nullopt;
    const double done =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - blanking_.started).count() / blanking_.seconds;
    if (done >= 1.0) {
        blanking_ = {};
        return std::nullopt;
    }
    Sense s = sense::kLongWriteInProgress;
    s.progressValid = true;
    s.progress = static_cast<uint16_t>(std::clamp(done, 0.0, 1.0) * 65535);
    return s;
}

}  // namespace qohelper
