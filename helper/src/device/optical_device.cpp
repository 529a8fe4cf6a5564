/*
 * Models an MMC optical drive whose accepted operation codes all sit in one static table, and
 * routes each command from that table through a ladder of readiness checks before its member
 * handler runs. dispatch checks the CDB length, then a running blank, spin-up, a pending unit
 * attention, medium presence and DVD compatibility. It records each outcome in lastSense_ so that
 * REQUEST SENSE, which skips every check, can report it. load, eject, insertAtStart, flush and
 * hostGone take mutex_ and change the medium, tray, attention and recording state that later
 * commands see. load arms the spin-up count and the attention, and eject clears both.
 */
#include "optical_device.h"

#include <algorithm>
#include <array>

namespace qohelper {

namespace {
using D = Direction;
using O = OpticalDevice;
// Single-letter aliases keep each table row on one line; M and Q are the bits OR-ed into a row's
// rules field.
constexpr uint8_t M = OpticalDevice::kNeedsMedium;
constexpr uint8_t Q = OpticalDevice::kNoAttention;



}  // namespace

// Rows need not be sorted: find scans them in order and returns the first match, so a duplicated
// opcode would only ever reach its earlier row. Both MODE SENSE lengths share one handler, as do
// both MODE SELECT lengths, and rows routed to nothing are accepted with no data. The size 53
// equals the row count, so a new row needs the size raised or the table will not compile.
std::span<const OpticalDevice::Command> OpticalDevice::commands() {
    // The one table of the commands this device answers.
    static constexpr std::array<OpticalDevice::Command, 53> kCommands{{
    {0x00, "TEST UNIT READY", 6, D::None, 0, &O::testUnitReady},
    {0x03, "REQUEST SENSE", 6, D::FromDevice, Q, &O::requestSense},
    {0x12, "INQUIRY", 6, D::FromDevice, Q, &O::inquiry},
    {0x15, "MODE SELECT(6)", 6, D::ToDevice, 0, &O::modeSelect},
    {0x1A, "MODE SENSE(6)", 6, D::FromDevice, 0, &O::modeSense},
    {0x1B, "START STOP UNIT", 6, D::None, 0, &O::startStop},
    {0x1E, "PREVENT ALLOW MEDIUM REMOVAL", 6, D::None, 0, &O::preventAllow},
    {0x25, "READ CAPACITY", 10, D::FromDevice, M, &O::readCapacity},
    {0x28, "READ(10)", 10, D::FromDevice, M, &O::read10},
    {0x2B, "SEEK(10)", 10, D::None, M, &O::nothing},
    {0x35, "SYNCHRONIZE CACHE", 10, D::None, 0, &O::synchronizeCache},
    {0x42, "READ SUB-CHANNEL", 10, D::FromDevice, M, &O::readSubchannel},
    {0x43, "READ TOC/PMA/ATIP", 10, D::FromDevice, M, &O::readToc},
    {0x45, "PLAY AUDIO(10)", 10, D::None, M, &O::playAudio10},
    {0x46, "GET CONFIGURATION", 10, D::FromDevice, Q, &O::getConfiguration},
    {0x47, "PLAY AUDIO MSF", 10, D::None, M, &O::playAudioMsf},
    {0x4A, "GET EVENT STATUS NOTIFICATION", 10, D::FromDevice, Q, &O::getEventStatus},
    {0x4B, "PAUSE/RESUME", 10, D::None, M, &O::pauseResume},
    {0x4E, "STOP PLAY/SCAN", 10, D::None, 0, &O::stopPlay},
    {0x51, "READ DISC INFORMATION", 10, D::FromDevice, M, &O::readDiscInformation},
    {0x52, "READ TRACK INFORMATION", 10, D::FromDevice, M, &O::readTrackInformation},
    {0x55, "MODE SELECT(10)", 10, D::ToDevice, 0, &O::modeSelect},
    {0x5A, "MODE SENSE(10)", 10, D::FromDevice, 0, &O::modeSense},
    {0x5C, "READ BUFFER CAPACITY", 10, D::FromDevice, 0, &O::readBufferCapacity},
    {0xA8, "READ(12)", 12, D::FromDevice, M, &O::read12},
    {0xAD, "READ DVD STRUCTURE", 12, D::FromDevice, M, &O::readDvdStructure},
    {0xB6, "SET STREAMING", 12, D::ToDevice, 0, &O::setStreaming},
    {0xB9, "READ CD MSF", 12, D::FromDevice, M, &O::readCdMsf},
    {0xBB, "SET CD SPEED", 12, D::None, 0, &O::setCdSpeed},
    {0xBD, "MECHANISM STATUS", 12, D::FromDevice, Q, &O::mechanismStatus},
    {0xBE, "READ CD", 12, D::FromDevice, M, &O::readCd},
    {0xD8, "READ CD-DA", 12, D::FromDevice, M, &O::readCdDa},
    {0x2F, "VERIFY(10)", 10, D::None, M, &O::nothing},
    {0xA3, "SEND KEY", 12, D::ToDevice, 0, &O::nothing},
    {0x2A, "WRITE(10)", 10, D::ToDevice, M, &O::writeWithControl},
    {0xAA, "WRITE(12)", 12, D::ToDevice, M, &O::write12},
    {0x5D, "SEND CUE SHEET", 10, D::ToDevice, M, &O::sendCueSheet},
    {0x5B, "CLOSE TRACK/SESSION", 10, D::None, M, &O::closeTrackSession},
    {0x54, "SEND OPC INFORMATION", 10, D::ToDevice, M, &O::sendOpc},
    {0xA1, "BLANK", 12, D::None, M, &O::blank},
    {0x53, "RESERVE TRACK", 10, D::None, M, &O::reserveTrack},
    {0x04, "FORMAT UNIT", 6, D::ToDevice, M, &O::formatUnit},
    {0x23, "READ FORMAT CAPACITIES", 10, D::FromDevice, M, &O::readFormatCapacities},
    {0xAC, "GET PERFORMANCE", 12, D::FromDevice, 0, &O::getPerformance},
    {0xBF, "SEND DVD STRUCTURE", 12, D::ToDevice, M, &O::sendDvdStructure},
    {0xE3, "BATTERY STATUS / VENDOR CLOSE", 10, D::FromDevice, Q, &O::vendorE3},
    {0xE1, "VENDOR WRITE (E1)", 12, D::ToDevice, M, &O::vendorE1},
    {0xB3, "VENDOR TRACK RANGE (B3)", 12, D::None, M, &O::vendorB3},
    {0xC2, "VENDOR DESCRIPTORS (C2)", 10, D::ToDevice, M, &O::vendorC2},
    {0xE4, "VENDOR PREPARE (E4)", 12, D::None, 0, &O::nothing},
    {0xE6, "VENDOR NEXT ADDRESS (E6)", 12, D::FromDevice, M, &O::vendorE6},
    {0xC4, "VENDOR TRACK TABLE (C4)", 10, D::FromDevice, M, &O::vendorC4},
    {0xEC, "VENDOR SET-UP (EC)", 12, D::None, 0, &O::nothing},
}};
    return kCommands;
}

OpticalDevice::OpticalDevice(DeviceConfig config) : Device(std::move(config)) {
    // Write parameters as drives come up: track-at-once, Mode 1 data blocks, 150-block
    // audio pause.
    page05_[0] = 0x05;
    // A length byte of 0x32 means 50 bytes follow the first two, which fills the 52-byte page05_
    // exactly.
    page05_[1] = 0x32;
    page05_[2] = 0x01;
    page05_[3] = 0x04;
    page05_[4] = 0x08;
    page05_[13] = 0x10;
    page05_[15] = 150;
    // The second byte, 0x0E (14), counts the bytes after the first two of this 16-byte page.
    page0e_ = {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0};
}

// A linear scan over the table; nullptr for an unknown opcode, which both dispatch and commandName
// test for.
const OpticalDevice::Command* OpticalDevice::find(uint8_t opcode) {
    for (const auto& c : commands())
        if (c.opcode == opcode) return &c;
    return nullptr;
}

CommandResult OpticalDevice::dispatch(CommandIo& io) {
    // An empty CDB answers invalid opcode but leaves lastSense_ as it was, unlike the
    // unknown-opcode path below.
    if (io.cdb.empty()) return {Outcome::CheckCondition, sense::kInvalidOpcode};
    const Command* c = find(io.cdb[0]);
    if (!c) return {Outcome::CheckCondition, lastSense_ = sense::kInvalidOpcode};
    // Only a CDB shorter than the table's length is refused: READ(10) sent with 6 bytes gets
    // invalid field, while extra trailing bytes pass.
    if (io.cdb.size() < c->length) return {Outcome::CheckCondition, lastSense_ = sense::kInvalidFieldInCdb};
    // REQUEST SENSE bypasses every readiness check and does not overwrite lastSense_, so it
    // reports the sense left by the command before it.
    if (c->opcode == 0x03) return (this->*c->handler)(io);
    const bool mediumReady = medium_ && !trayOpen_;
    // A running immediate BLANK holds off only medium commands and TEST UNIT READY; this check
    // comes before spin-up, so blanking time does not use up the becoming-ready count.
    if ((c->rules & kNeedsMedium || c->opcode == 0x00) && mediumReady)
        if (auto busy = blankingSense()) return {Outcome::CheckCondition, lastSense_ = *busy};
    // Each qualifying command consumes one spin-up count: with spinUpCommands set to 3, the first
    // three get becoming-ready and the fourth goes on. Because this precedes the attention check,
    // a freshly loaded disc reports medium changed only after spin-up ends.
    if ((c->rules & kNeedsMedium || c->opcode == 0x00) && mediumReady && becomingReady_ > 0) {
        --becomingReady_;
        return {Outcome::CheckCondition, lastSense_ = sense::kBecomingReady};
    }
    // The attention is one-shot: the first command without kNoAttention clears it and fails, while
    // rows marked Q (INQUIRY, GET CONFIGURATION and others) pass without clearing it.
    if (unitAttention_ && !(c->rules & kNoAttention)) {
        unitAttention_ = false;
        return {Outcome::CheckCondition, lastSense_ = sense::kMediumChanged};
    }
    if (c->rules & kNeedsMedium) {
        // An open tray is reported before an absent disc, so a disc left in an open tray still
        // answers tray open.
        if (trayOpen_) return {Outcome::CheckCondition, lastSense_ = sense::kNoMediumTrayOpen};
        if (!medium_) return {Outcome::CheckCondition, lastSense_ = sense::kNoMediumTrayClosed};
        if (dvdMedium() && !config_.readsDvd) return {Outcome::CheckCondition, lastSense_ = sense::kIncompatibleMedium};
    }
    CommandResult r = (this->*c->handler)(io);
    // A successful handler clears lastSense_, so a later REQUEST SENSE reports a default Sense.
    lastSense_ = r.outcome == Outcome::CheckCondition ? r.sense : Sense{};
    return r;
}

std::string_view OpticalDevice::commandName(uint8_t opcode) const {
    const Command* c = find(opcode);
    // Names point at string literals in the static table, so the view stays valid; an unknown
    // opcode yields an empty view.
    return c ? c->name : "";
}

bool OpticalDevice::hasMedium() const {
    // medium_ is replaced by load and eject under this same lock.
    std::lock_guard lock(mutex_);
    return medium_.has_value();
}

// False with no disc; every kind that isCd rejects counts as DVD.
bool OpticalDevice::dvdMedium() const { return medium_ && !isCd(medium_->layout().kind); }

int OpticalDevice::maxSpeed() const {
    if (config_.speed > 0) return config_.speed;
    // A configured speed wins; otherwise 16 on DVD and 48 on CD or with no disc.
    return dvdMedium() ? 16 : 48;
}

double OpticalDevice::sectorsPerSecond() const {
    // 1x is 75 blocks a second on CD and 1385 kB/s (about 676 blocks) on DVD.
    const int kbPerX = dvdMedium() ? 1385 : 176;
    // With no SET CD SPEED rate on a CD: kb = 48 × 176 = 8448, x = 48, giving 3600 blocks a
    // second; a 16x DVD gives 16 × 1385000 / 2048 ≈ 10820.
    int kb = readSpeedKb_ > 0 ? readSpeedKb_ : maxSpeed() * kbPerX;
    double x = double(kb) / kbPerX;
    return x * (dvdMedium() ? 1385.0 * 1000 / 2048 : 75.0);
}

bool OpticalDevice::insertAtStart(const std::string& discPath, bool trayOpen, std::string* error) {
    std::lock_guard lock(mutex_);
    // An empty path only sets the tray and keeps medium_ as it is; unlike load, no spin-up count
    // or attention is armed.
    if (!discPath.empty()) {
        auto m = Medium::load(discPath, error);
        // On a failed load or hold, medium_ and trayOpen_ stay untouched.
        if (!m || !m->hold(error)) return false;
        medium_ = std::move(*m);
        if (config_.checksumSectors) medium_->keepChecksumOnly();
    }
    trayOpen_ = trayOpen;
    return true;
}

bool OpticalDevice::load(const std::string& discPath, std::string* error) {
    std::lock_guard lock(mutex_);
    // Unsaved writes to the current disc must reach its file first; if saving fails, the drive
    // keeps its disc and nothing below changes.
    if (medium_ && !medium_->save(error)) return false;
    // The disc going in may be the one in the drive: its hold is let go first.
    std::error_code ec;
    // Once reset here, the drive is left with no medium if the same file then fails to load or
    // hold.
    if (medium_ && std::filesystem::equivalent(medium_->path(), discPath, ec)) medium_.reset();
    auto m = Medium::load(discPath, error);
    if (!m || !m->hold(error)) return false;
    medium_ = std::move(*m);
    if (config_.checksumSectors) medium_->keepChecksumOnly();
    rec_ = {};
    format_ = {};
    blanking_ = {};
    sentStructures_.clear();
    trayOpen_ = false;
    // A newly loaded disc answers becoming-ready for spinUpCommands medium commands, then reports
    // one medium-changed attention (see dispatch).
    becomingReady_ = config_.spinUpCommands;
    unitAttention_ = true;
    playing_ = false;
    return true;
}

bool OpticalDevice::eject(std::string* error) {
    std::lock_guard lock(mutex_);
    // PREVENT ALLOW MEDIUM REMOVAL holds the disc in until the same host allows it or hostGone
    // releases it.
    if (prevented_) {
        if (error) *error = "the drive's medium removal is prevented";
        return false;
    }
    // A failed save keeps the disc in the drive.
    if (medium_ && !medium_->save(error)) return false;
    // Taking a disc out shows as "no medium"; only a disc going in raises an attention.
    medium_.reset();
    rec_ = {};
    format_ = {};
    blanking_ = {};
    sentStructures_.clear();
    trayOpen_ = true;
    playing_ = false;
    unitAttention_ = false;
    becomingReady_ = 0;
    return true;
}

bool OpticalDevice::flush(std::string* error) {
    std::lock_guard lock(mutex_);
    // An empty drive has nothing to save and counts as success.
    return !medium_ || medium_->save(error);
}

void OpticalDevice::hostGone(uint64_t host) {
    std::lock_guard lock(mutex_);
    // A simulation lives only in the drive's memory, and a medium-removal lock belongs to
    // the host that set it: a reset forgets both. A real session keeps what was burnt.
    if (rec_.testWrite && rec_.host == host) rec_ = {};
    // Only the host recorded in preventedBy_ loses the removal lock; another host's reset leaves
    // it in place.
    if (prevented_ && preventedBy_ == host) prevented_ = false;
}

// Returns a default result, the same value the other handlers return on success.
CommandResult OpticalDevice::nothing(CommandIo&) { return {}; }

}  // namespace qohelper
