/*
 * Emulates a sequential-access SCSI device over a container file in which each record is a 4-byte
 * little-endian length, the data padded to an even size, and the length again, and a tape mark is
 * a zero length. dispatch finds the opcode in the commands() table, checks CDB length, pending
 * unit attention and tape presence, then calls the handler through its member pointer and keeps
 * the resulting sense for REQUEST SENSE. The handlers share position_ (a byte offset into the
 * file) and blockNumber_ (records passed, not counting marks), moving them through next,
 * skipForward and stepBack. appendRecord and appendMark cut the file at position_ before writing.
 * The load, eject, flush and insertAtStart entry points take mutex_.
 */
#include "tape_device.h"

#include <cstring>

#include <vardo/base/le_record.h>

namespace qohelper {

namespace {
using D = Direction;
using T = TapeDevice;

// Largest record length accepted, 16777215, the most a 3-byte field holds; READ BLOCK LIMITS
// reports it, and MODE SELECT rejects block sizes above it.
constexpr uint32_t kMaxRecord = 0x00FFFFFF;



// Sets the sense information field, which the handlers use for residue counts.
Sense withInfo(Sense s, int32_t info) {
    s.infoValid = true;
    s.info = info;
    return s;
}

// The sense values the handlers return; dispatch stores whichever one ends a command in lastSense_
// for the next REQUEST SENSE.
const Sense kFilemark{0x0, 0x00, 0x01, true};
const Sense kEndOfData{0x8, 0x00, 0x05};
const Sense kBeginning{0x0, 0x00, 0x04};
const Sense kBadFormat{0x3, 0x30, 0x01};
const Sense kNoTape{0x2, 0x3A, 0x00};
const Sense kWriteError{0x3, 0x0C, 0x00};

}  // namespace

// Each row holds the opcode, name, minimum CDB length, data direction, whether a tape must be
// loaded, and the handler. dispatch and commandName search it linearly; rows with needsTape false
// still answer with no tape loaded.
std::span<const TapeDevice::Command> TapeDevice::commands() {
    // The one table of the commands this device answers.
    static constexpr std::array<TapeDevice::Command, 15> kCommands{{
    {0x00, "TEST UNIT READY", 6, D::None, true, &T::testUnitReady},
    {0x01, "REWIND", 6, D::None, true, &T::rewind},
    {0x03, "REQUEST SENSE", 6, D::FromDevice, false, &T::requestSense},
    {0x05, "READ BLOCK LIMITS", 6, D::FromDevice, false, &T::readBlockLimits},
    {0x08, "READ(6)", 6, D::FromDevice, true, &T::read6},
    {0x0A, "WRITE(6)", 6, D::ToDevice, true, &T::write6},
    {0x10, "WRITE FILEMARKS", 6, D::None, true, &T::writeFilemarks},
    {0x11, "SPACE", 6, D::None, true, &T::space},
    {0x12, "INQUIRY", 6, D::FromDevice, false, &T::inquiry},
    {0x15, "MODE SELECT(6)", 6, D::ToDevice, false, &T::modeSelect},
    {0x19, "ERASE", 6, D::None, true, &T::erase},
    {0x1A, "MODE SENSE(6)", 6, D::FromDevice, false, &T::modeSense},
    {0x1B, "LOAD UNLOAD", 6, D::None, false, &T::loadUnload},
    {0x1E, "PREVENT ALLOW MEDIUM REMOVAL", 6, D::None, false, &T::preventAllow},
    {0x34, "READ POSITION", 10, D::FromDevice, true, &T::readPosition},
}};
    return kCommands;
}

// compression_ is the 16-byte mode page 0x0F: the page code, then 0x0E (14) bytes after it. MODE
// SENSE returns it and MODE SELECT replaces it.
TapeDevice::TapeDevice(DeviceConfig config) : Device(std::move(config)) {
    compression_ = {0x0F, 0x0E, 0xC0, 0x80, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 0};
}

// Syncs the file through closeTape before it closes.
TapeDevice::~TapeDevice() { closeTape(); }

std::string_view TapeDevice::commandName(uint8_t opcode) const {
    for (const auto& k : commands())
        if (k.opcode == opcode) return k.name;
    // Unknown opcodes get an empty name.
    return "";
}

void TapeDevice::closeTape() {
    // The sync result is ignored here; flush is the call that reports it.
    if (tape_) tape_->sync();
    tape_.reset();
    position_ = 0;
    blockNumber_ = 0;
}

// Opens the new file before closing the current one, so a failed open leaves the old tape loaded
// and in place.
bool TapeDevice::openTape(const std::string& path, std::string* error) {
    auto file = SectorFile::open(path, true, error);
    if (!file) return false;
    closeTape();
    tape_ = std::move(*file);
    path_ = path;
    return true;
}

bool TapeDevice::insertAtStart(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    // An empty path succeeds with no tape. Unlike load, this raises no unit attention.
    return path.empty() || openTape(path, error);
}

bool TapeDevice::load(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    if (!openTape(path, error)) return false;
    // The next command other than INQUIRY or REQUEST SENSE fails once with medium changed, and the
    // flag is then cleared.
    unitAttention_ = true;
    return true;
}

bool TapeDevice::eject(std::string* error) {
    std::lock_guard lock(mutex_);
    // prevented_ is set by PREVENT ALLOW MEDIUM REMOVAL; while it is set the tape stays open.
    if (prevented_) {
        if (error) *error = "the drive's medium removal is prevented";
        return false;
    }
    closeTape();
    return true;
}

bool TapeDevice::flush(std::string* error) {
    std::lock_guard lock(mutex_);
    if (tape_ && !tape_->sync()) {
        if (error) *error = "cannot flush tape " + path_;
        return false;
    }
    return true;
}

CommandResult TapeDevice::dispatch(CommandIo& io) {
    const Command* c = nullptr;
    for (const auto& k : commands())
        if (!io.cdb.empty() && k.opcode == io.cdb[0]) c = &k;
    // An empty CDB matches no row and so reports an invalid opcode.
    if (!c) return {Outcome::CheckCondition, lastSense_ = sense::kInvalidOpcode};
    if (io.cdb.size() < c->length) return {Outcome::CheckCondition, lastSense_ = sense::kInvalidFieldInCdb};
    // REQUEST SENSE skips the unit-attention check and the lastSense_ update, so it can report the
    // previous command's sense; it clears lastSense_ itself.
    if (c->opcode == 0x03) return (this->*c->handler)(io);
    if (unitAttention_ && c->opcode != 0x12) {
        unitAttention_ = false;
        return {Outcome::CheckCondition, lastSense_ = sense::kMediumChanged};
    }
    if (c->needsTape && !tape_) return {Outcome::CheckCondition, lastSense_ = kNoTape};
    CommandResult r = (this->*c->handler)(io);
    // A good result clears lastSense_, so only the most recent failure is kept.
    lastSense_ = r.outcome == Outcome::CheckCondition ? r.sense : Sense{};
    return r;
}

TapeDevice::Item TapeDevice::next(uint32_t& length) {
    uint8_t h[4];
    // A failed header read, such as one at the end of the file, counts as end of data, as does the
    // 0xFFFFFFFF marker.
    if (!tape_->read(position_, h)) return Item::End;
    length = vardo::loadLe32(h);
    if (length == 0) return Item::Mark;
    if (length == 0xFFFFFFFF) return Item::End;
    // Masks off the high bit before the size check: a header of 0x80000200 gives a 512-byte
    // Record.
    length &= 0x7FFFFFFF;
    if (length > kMaxRecord) return Item::Bad;
    return Item::Record;
}

bool TapeDevice::skipForward(Item item, uint32_t length) {
    if (item == Item::Mark) {
        position_ += 4;
        return true;
    }
    // A record spans 8 + length + pad bytes; for length 5 that is 8 + 5 + 1 = 14. Tape marks do
    // not advance blockNumber_.
    position_ += 8 + length + (length & 1);
    ++blockNumber_;
    return true;
}

// Reads the trailer just before position_ to size the previous item. At position 14 with trailer 5
// the size is 14, so position_ returns to 0. Returns false at the beginning or when the trailer is
// implausible.
bool TapeDevice::stepBack(Item& item) {
    if (position_ < 4) return false;
    uint8_t h[4];
    if (!tape_->read(position_ - 4, h)) return false;
    uint32_t length = vardo::loadLe32(h) & 0x7FFFFFFF;
    if (length == 0) {
        item = Item::Mark;
        position_ -= 4;
        return true;
    }
    uint64_t size = 8 + uint64_t(length) + (length & 1);
    if (length > kMaxRecord || position_ < size) return false;
    item = Item::Record;
    position_ -= size;
    if (blockNumber_ > 0) --blockNumber_;
    return true;
}

bool TapeDevice::appendRecord(std::span<const uint8_t> data) {
    // Writing ends the tape here: whatever followed is gone, as on a real drive.
    if (!tape_->truncate(position_)) return false;
    // The buffer is zero-filled, so the pad byte written for an odd length is 0.
    std::vector<uint8_t> rec(8 + data.size() + (data.size() & 1), 0);
    vardo::storeLe32(rec.data(), static_cast<uint32_t>(data.size()));
    std::memcpy(rec.data() + 4, data.data(), data.size());
    vardo::storeLe32(rec.data() + rec.size() - 4, static_cast<uint32_t>(data.size()));
    if (!tape_->write(position_, rec)) return false;
    position_ += rec.size();
    ++blockNumber_;
    return true;
}

bool TapeDevice::appendMark() {
    // A mark also discards everything after position_, and it does not count as a block.
    const uint8_t z[4] = {0, 0, 0, 0};
    if (!tape_->truncate(position_) || !tape_->write(position_, z)) return false;
    position_ += 4;
    return true;
}

CommandResult TapeDevice::testUnitReady(CommandIo&) { return {}; }

CommandResult TapeDevice::requestSense(CommandIo& io) {
    Sense s = lastSense_;
    // With no error pending and no tape loaded, reports no tape instead of no sense.
    if (s.key == 0 && !s.filemark && !tape_) s = kNoTape;
    lastSense_ = {};
    auto b = fixedSense(s);
    io.dataIn.assign(b.begin(), b.end());
    return {};
}

CommandResult TapeDevice::inquiry(CommandIo& io) {
    // Rejects the EVPD bit and any nonzero page code; only the standard inquiry data is served.
    if (io.cdb[1] & 1 || io.cdb[2] != 0) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    io.dataIn = standardInquiry(config_, peripheralType());
    return {};
}

CommandResult TapeDevice::rewind(CommandIo&) {
    position_ = 0;
    blockNumber_ = 0;
    return {};
}

CommandResult TapeDevice::readBlockLimits(CommandIo& io) {
    // Bytes 1–3 hold the maximum record length and bytes 4–5 the minimum of 1.
    io.dataIn = {0, static_cast<uint8_t>(kMaxRecord >> 16), static_cast<uint8_t>(kMaxRecord >> 8),
                 static_cast<uint8_t>(kMaxRecord), 0, 1};
    return {};
}

CommandResult TapeDevice::read6(CommandIo& io) {
    // With the fixed bit, count is a number of blockSize_ records; otherwise a single record of up
    // to count bytes is read. SILI suppresses the short-record error only in variable mode.
    const bool fixed = io.cdb[1] & 0x01, sili = io.cdb[1] & 0x02;
    const uint32_t count = vardo::loadBe24(io.cdb.data() + 2);
    if (fixed && blockSize_ == 0) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    const uint32_t blocks = fixed ? count : (count ? 1 : 0);
    const uint32_t want = fixed ? blockSize_ : count;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t length = 0;
        Item item = next(length);
        if (item == Item::Bad) return {Outcome::CheckCondition, kBadFormat};
        // End of data is not consumed. The information field holds the residue: blocks left in
        // fixed mode, or the full requested length in variable mode.
        if (item == Item::End) return {Outcome::CheckCondition, withInfo(kEndOfData, int32_t(fixed ? blocks - b : count))};
        if (item == Item::Mark) {
            // The mark is consumed, so the next READ continues after it.
            skipForward(item, 0);
            return {Outcome::CheckCondition, withInfo(kFilemark, int32_t(fixed ? blocks - b : count))};
        }
        std::vector<uint8_t> rec(length);
        if (!tape_->read(position_ + 4, rec)) return {Outcome::CheckCondition, kBadFormat};
        skipForward(item, length);
        size_t n = std::min<size_t>(length, want);
        io.dataIn.insert(io.dataIn.end(), rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(n));
        // Variable mode with count 512: a 300-byte record returns 300 bytes and ILI with info 212
        // (none with SILI), while a 600-byte record returns 512 bytes and info -88. Either way
        // position_ is already past the whole record.
        if (length != want && !(sili && !fixed && length < want)) {
            Sense s;
            s.ili = true;
            return {Outcome::CheckCondition, withInfo(s, fixed ? int32_t(blocks - b - 1) : int32_t(want) - int32_t(length))};
        }
    }
    return {};
}

CommandResult TapeDevice::write6(CommandIo& io) {
    const bool fixed = io.cdb[1] & 0x01;
    const uint32_t count = vardo::loadBe24(io.cdb.data() + 2);
    if (fixed && blockSize_ == 0) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    // Uses 64 bits because up to 0xFFFFFF blocks times a block size of up to 0xFFFFFF overflows 32
    // bits.
    const uint64_t bytes = fixed ? uint64_t(count) * blockSize_ : count;
    if (io.dataOut.size() < bytes) return {Outcome::CheckCondition, sense::kParameterListLength};
    if (fixed) {
        for (uint32_t b = 0; b < count; ++b)
            if (!appendRecord(io.dataOut.subspan(size_t(b) * blockSize_, blockSize_))) return {Outcome::CheckCondition, kWriteError};
    } else if (count > 0 && !appendRecord(io.dataOut.first(count))) {
        return {Outcome::CheckCondition, kWriteError};
    }
    return {};
}

CommandResult TapeDevice::writeFilemarks(CommandIo& io) {
    const uint32_t count = vardo::loadBe24(io.cdb.data() + 2);
    // Counts above 1000 are refused. A count of 0 writes nothing and does not truncate.
    if (count > 1000) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    for (uint32_t i = 0; i < count; ++i)
        if (!appendMark()) return {Outcome::CheckCondition, kWriteError};
    return {};
}

CommandResult TapeDevice::space(CommandIo& io) {
    const uint8_t code = io.cdb[1] & 0x07;
    // Sign-extends the 24-bit count, so 0xFFFFFF becomes -1 and spaces backward one item.
    int32_t count = static_cast<int32_t>(vardo::loadBe24(io.cdb.data() + 2));
    if (count & 0x800000) count -= 0x1000000;
    // Code 3 stops at the End item, leaving position_ where a following write appends.
    if (code == 3) {
        for (;;) {
            uint32_t length = 0;
            Item item = next(length);
            if (item == Item::End) return {};
            if (item == Item::Bad) return {Outcome::CheckCondition, kBadFormat};
            skipForward(item, length);
        }
    }
    if (code != 0 && code != 1) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    // Code 0 spaces over blocks and code 1 over marks; a count of 0 moves nothing.
    const Item wanted = code == 0 ? Item::Record : Item::Mark;
    int32_t done = 0;
    const int32_t total = count < 0 ? -count : count;
    while (done < total) {
        Item item;
        if (count > 0) {
            uint32_t length = 0;
            item = next(length);
            if (item == Item::End) return {Outcome::CheckCondition, withInfo(kEndOfData, total - done)};
            if (item == Item::Bad) return {Outcome::CheckCondition, kBadFormat};
            skipForward(item, length);
        } else if (!stepBack(item)) {
            return {Outcome::CheckCondition, withInfo(kBeginning, total - done)};
        }
        // When spacing over marks, records passed on the way are skipped without being counted.
        if (item == wanted) ++done;
        else if (code == 0) {
            // Spacing over blocks stops at a tape mark and reports it.
            return {Outcome::CheckCondition, withInfo(kFilemark, total - done)};
        }
    }
    return {};
}

CommandResult TapeDevice::modeSense(CommandIo& io) {
    const uint8_t page = io.cdb[2] & 0x3F;
    const bool dbd = io.cdb[1] & 0x08;
    // Page control 3 (saved values) is refused.
    if ((io.cdb[2] >> 6) == 3) return {Outcome::CheckCondition, sense::kSavingNotSupported};
    if (page != 0x0F && page != 0x3F && page != 0x00) return {Outcome::CheckCondition, sense::kInvalidFieldInCdb};
    std::vector<uint8_t>& out = io.dataIn;
    // Byte 3 is the block descriptor length: 8, or 0 when DBD is set.
    out = {0, 0, 0x10, static_cast<uint8_t>(dbd ? 0 : 8)};
    if (!dbd) {
        out.insert(out.end(), {density_, 0, 0, 0, 0, static_cast<uint8_t>(blockSize_ >> 16),
                               static_cast<uint8_t>(blockSize_ >> 8), static_cast<uint8_t>(blockSize_)});
    }
    // Page 0x00 returns only the header and descriptor.
    if (page != 0x00) out.insert(out.end(), compression_.begin(), compression_.end());
    // The length excludes byte 0 itself: with a descriptor and page 0x0F, 4 + 8 + 16 = 28 bytes
    // gives 27.
    out[0] = static_cast<uint8_t>(out.size() - 1);
    return {};
}

CommandResult TapeDevice::modeSelect(CommandIo& io) {
    const uint32_t length = io.cdb[4];
    if (io.dataOut.size() < length) return {Outcome::CheckCondition, sense::kParameterListLength};
    auto d = io.dataOut.first(length);
    // A zero-length parameter list changes nothing and succeeds.
    if (d.size() < 4) return length == 0 ? CommandResult{} : CommandResult{Outcome::CheckCondition, sense::kParameterListLength};
    const size_t bd = d[3];
    if ((bd != 0 && bd != 8) || d.size() < 4 + bd) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    uint8_t density = density_;
    uint32_t block = blockSize_;
    if (bd == 8) {
        if (d[4] != 0) density = d[4];
        // The block length is taken from bytes 5–7 of the descriptor, which are list bytes 9–11.
        block = vardo::loadBe24(&d[9]);
        if (block > kMaxRecord) return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
    }
    size_t at = 4 + bd;
    // Any data after the descriptor must be a complete 16-byte page 0x0F; a single trailing byte
    // is ignored.
    if (at + 2 <= d.size()) {
        if ((d[at] & 0x3F) != 0x0F || d[at + 1] != 0x0E || at + 16 > d.size())
            return {Outcome::CheckCondition, sense::kInvalidFieldInParameters};
        std::copy(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + 16), compression_.begin());
        // Byte 0 is forced back to the plain page code, dropping any flag bits the host sent.
        compression_[0] = 0x0F;
    }
    // Density and block size are committed only after every check passes, so a rejected list
    // leaves them unchanged.
    density_ = density;
    blockSize_ = block;
    return {};
}

CommandResult TapeDevice::loadUnload(CommandIo& io) {
    if (!tape_) return {Outcome::CheckCondition, kNoTape};
    // With the LOAD bit clear this is an unload, refused while removal is prevented. In both cases
    // the tape only rewinds and stays open.
    if (!(io.cdb[4] & 0x01) && prevented_) return {Outcome::CheckCondition, sense::kRemovalPrevented};
    position_ = 0;
    blockNumber_ = 0;
    return {};
}

CommandResult TapeDevice::preventAllow(CommandIo& io) {
    prevented_ = io.cdb[4] & 0x01;
    return {};
}

CommandResult TapeDevice::readPosition(CommandIo& io) {
    io.dataIn.assign(20, 0);
    // 20-byte short form: bit 7 of byte 0 marks the beginning of the tape. The first and last
    // block locations both hold blockNumber_, which does not count marks.
    io.dataIn[0] = static_cast<uint8_t>(position_ == 0 ? 0x80 : 0x00);
    vardo::storeBe32(&io.dataIn[4], blockNumber_);
    vardo::storeBe32(&io.dataIn[8], blockNumber_);
    return {};
}

CommandResult TapeDevice::erase(CommandIo&) {
    // Discards everything from the current position to the end of the file.
    if (!tape_->truncate(position_)) return {Outcome::CheckCondition, kWriteError};
    return {};
}

}  // namespace qohelper
