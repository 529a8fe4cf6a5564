// DDP 2.00 image sets on DLT: ANSI labels around three files (DDPID, CONTROL.DAT,
// MAIN.DAT), written with raw SCSI sequential-access commands.
#include "vardo/app/tape_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qosub.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/recorder_speeds.h"
#include "vardo/app/run_support.h"
#include "vardo/base/format_message.h"

namespace vardo::app {
namespace {

constexpr int32_t kTapeKind = 87;
constexpr uint32_t kSector = 2048;
constexpr uint32_t kSectorsPerBlock = 16;
constexpr uint32_t kDataBlock = kSector * kSectorsPerBlock;  // 32,768
// Tape labels are 80-byte records and DDP identifier and map records are 128 bytes, and each is
// written as one block of that size.
constexpr size_t kLabel = 80;
constexpr size_t kDdpRecord = 128;
constexpr int32_t kCommandTimeout = 60000;
constexpr int32_t kRewindTimeout = 200000;

constexpr char kMsgBadImage[] = "ファイル「%1」は無効かまたは壊れています。";
constexpr char kMsgNotReady[] = "%1ドライブが使用できません。";
constexpr char kMsgBadTape[] = "無効なテープのタイプです。";
constexpr char kMsgWriteError[] = "テープに書き込み中にエラーが発生しました。";
constexpr char kMsgDone[] = "正常に終了しました。";
constexpr char kRewinding[] = "テープを巻き戻し中...";
constexpr char kWriting[] = "テープに書き込み中";

// One text field: cut or blank-padded to its width.
void field(std::string& record, size_t at, std::string_view text, size_t width) {
    // The value is always exactly width long, so the record keeps its length as long as at + width
    // stays within it, which holds for every call here.
    std::string v(text.substr(0, width));
    v.resize(width, ' ');
    record.replace(at, width, v);
}

// Zero-pads to width and keeps only the low-order digits when the number is longer. For example,
// digits(7, 4) gives "0007" and digits(1234567, 6) gives "234567".
std::string digits(uint64_t value, size_t width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llu", static_cast<int>(width), static_cast<unsigned long long>(value));
    std::string s(buf);
    return s.size() > width ? s.substr(s.size() - width) : s;
}

// "0", two-digit year, three-digit day of the year (labels of this century).
std::string labelDate(std::time_t now) {
    std::tm tm{};
    // tm_yday counts from 0, so one is added to get a day number starting at 1.
    localtime_r(&now, &tm);
    return "0" + digits(static_cast<uint64_t>(tm.tm_year % 100), 2) + digits(static_cast<uint64_t>(tm.tm_yday + 1), 3);
}

// blockLength and recordLength are printed into the second header and end labels. MAIN.DAT packs
// 16 sectors of 2048 bytes per block, while the two 128-byte files use one record per block.
struct TapeFile {
    const char* id;        // 17 characters
    uint32_t blockLength;
    uint32_t recordLength;
};
// The order here is the order of the files on tape. Their sequence numbers and blockCounts in
// writeDdpImageSet are indexed the same way.
constexpr TapeFile kFiles[] = {
    {"DDPID", kDdpRecord, kDdpRecord},
    {"CONTROL.DAT", kDdpRecord, kDdpRecord},
    {"MAIN.DAT", kDataBlock, kSector},
};

std::string volumeLabel() {
    std::string r(kLabel, ' ');
    field(r, 0, "VOL1", 4);
    field(r, 4, "DVD", 6);  // volume identifier
    r[79] = '3';            // label standard version
    return r;
}

// A kind ending in '1' (HDR1, EOF1) gets the file identifier, sequence and block count layout. Any
// other kind gets the fixed-record layout. For MAIN.DAT that gives "F", "32768" and "02048".
// Header labels are written with a block count of 0, end labels with the real count.
std::string headerLabel(const char* kind, const TapeFile& f, unsigned sequence, uint32_t blocks, std::time_t now) {
    std::string r(kLabel, ' ');
    const std::string type(kind);
    if (type.back() == '1') {
        field(r, 0, type, 4);
        field(r, 4, f.id, 17);
        field(r, 21, "DVD", 6);
        field(r, 27, "0001", 4);
        field(r, 31, digits(sequence, 4), 4);
        field(r, 35, "0001", 4);
        field(r, 39, "01", 2);
        field(r, 41, labelDate(now), 6);
        field(r, 47, labelDate(now), 6);
        field(r, 54, digits(blocks, 6), 6);
    } else {
        field(r, 0, type, 4);
        field(r, 4, "F", 1);
        field(r, 5, digits(f.blockLength, 5), 5);
        field(r, 10, digits(f.recordLength, 5), 5);
        field(r, 50, "00", 2);
    }
    return r;
}

std::string ddpIdentifier() {
    std::string r(kDdpRecord, ' ');
    field(r, 0, "DDP 2.00", 8);
    field(r, 37, "UNKNOWN", 48);  // master identifier
    field(r, 86, "DV", 2);        // image type
    // Sides, side, layers, layer, direction: one side, one layer, inner to outer.
    field(r, 88, "1010I", 5);
    return r;
}

// For example, a D0 packet for "MAIN.DAT" with 100 sectors gives start "00000000", length
// "00000100" and stream length "008". The D2 packet has an empty stream, so its length field is
// "000" and its name field is blank.
std::string mapPacket(const char* type, uint32_t start, uint32_t length, std::string_view stream) {
    std::string r(kDdpRecord, ' ');
    field(r, 0, "VVVM", 4);
    field(r, 4, type, 2);
    field(r, 6, digits(start, 8), 8);
    field(r, 14, digits(length, 8), 8);
    field(r, 71, digits(stream.size(), 3), 3);
    field(r, 74, stream, 17);
    return r;
}

// Sends six-byte command blocks through TapeCommands and keeps the last result, so failure() can
// describe whatever failed most recently. Only a result of 1 counts as success.
class Writer {
public:
    Writer(TapeCommands& tape, const TapeObserver& observer) : tape_(tape), observer_(observer) {}

    // Shorter command lists are zero-filled to six bytes. As used in this file, direction 0 moves
    // no data, 1 reads into data and 2 sends data.
    bool command(std::initializer_list<uint8_t> cdb, std::span<uint8_t> data = {}, int32_t direction = 0,
                 int32_t timeout = kCommandTimeout) {
        std::array<uint8_t, 6> block{};
        std::copy(cdb.begin(), cdb.end(), block.begin());
        last_ = tape_.execute(block, data, direction, timeout);
        return last_ == 1;
    }
    bool write(std::string_view bytes) {
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        return write(data);
    }
    // The byte count goes big-endian into bytes 2 to 4 of the command, so 32768 becomes 0x00,
    // 0x80, 0x00. One call writes one tape block of that length.
    bool write(std::span<uint8_t> data) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        return command({0x0A, 0x00, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0x00}, data, 2);
    }
    bool mark() { return command({0x10, 0x00, 0x00, 0x00, 0x01, 0x00}); }
    bool rewind() { return command({0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {}, 0, kRewindTimeout); }

    std::string failure() const {
        // Only the -10 result adds the drive's own error text; every other failure reports the
        // numeric engine result.
        if (last_ == -10) return std::string(kMsgWriteError) + "\n" + tape_.lastErrorText();
        return std::string(kMsgWriteError) + "\n" +
               formatMessage(kMsgEngineError, {std::to_string(last_)});
    }

    void status(const std::string& text) const {
        if (observer_.status) observer_.status(text);
    }

private:
    TapeCommands& tape_;
    const TapeObserver& observer_;
    int32_t last_ = 1;
};

}  // namespace

// Checks the tape and sets its mode, then writes the volume label. Each of the three files follows
// as first header, second header, mark, body, mark, first end label, second end label, mark, and a
// final rewind comes last. The Closer closes the image on every return path, failures included.
TapeResult writeDdpImageSet(TapeCommands& tape, TapeImageSource& image, const std::string& imagePath,
                            const TapeObserver& observer, std::time_t now) {
    uint32_t sectors = 0;
    if (!image.open(imagePath, sectors)) return {false, formatMessage(kMsgBadImage, {imagePath})};
    struct Closer {
        TapeImageSource& image;
        ~Closer() { image.close(); }
    } closer{image};
    Writer w(tape, observer);

    // The first test may only report the tape change; the second must find it ready.
    for (;;) {
        // The first result is deliberately ignored. If the second fails, the retry callback
        // decides whether to test again; without a callback the call fails at once.
        w.command({0x00, 0, 0, 0, 0, 0});
        if (w.command({0x00, 0, 0, 0, 0, 0})) break;
        const std::string text = formatMessage(kMsgNotReady, {"DLT"});
        if (!observer.retry || !observer.retry(text)) return {false, text};
    }
    if (!w.command({0x1E, 0, 0, 0, 0, 0})) return {false, w.failure()};
    w.status(kRewinding);
    if (!w.rewind()) return {false, w.failure()};
    // The mode data read here becomes the basis of the select buffer. The density, the block count
    // and the page bytes from byte 12 onward are carried over, with only the bytes set below
    // changed.
    std::array<uint8_t, 28> mode{};
    if (!w.command({0x1A, 0x00, 0x0F, 0x00, 0x1C, 0x00}, mode, 1)) return {false, w.failure()};
    const uint8_t density = mode[4];
    // Any density outside these four values is rejected before anything is written.
    if (density != 24 && density != 25 && density != 128 && density != 129) return {false, kMsgBadTape};
    std::array<uint8_t, 28> select{};
    select[2] = 0x10;  // buffered mode 1
    select[3] = 0x08;  // one block descriptor
    select[4] = density;
    std::copy(mode.begin() + 5, mode.begin() + 8, select.begin() + 5);  // block count as read
    std::copy(mode.begin() + 12, mode.end(), select.begin() + 12);     // compression page
    select[12] &= 0x3F;
    select[14] = 0x40;  // compression capable, off
    if (!w.command({0x15, 0x10, 0x00, 0x00, 0x1C, 0x00}, select, 2)) return {false, w.failure()};

    // Rounds up to whole blocks. For example, 100 sectors gives (100 + 15) / 16 = 7 blocks, and
    // the last block carries only 4 sectors.
    const uint32_t dataBlocks = (sectors + kSectorsPerBlock - 1) / kSectorsPerBlock;
    const uint32_t blockCounts[] = {1, 2, dataBlocks};
    if (!w.write(volumeLabel())) return {false, w.failure()};
    for (unsigned f = 0; f < 3; ++f) {
        const TapeFile& file = kFiles[f];
        if (!w.write(headerLabel("HDR1", file, f + 1, 0, now)) || !w.write(headerLabel("HDR2", file, f + 1, 0, now)) ||
            !w.mark())
            return {false, w.failure()};
        bool ok = true;
        if (f == 0) {
            ok = w.write(ddpIdentifier());
        } else if (f == 1) {
            // The D0 packet covers the image from sector 0 for all its sectors. The D2 packet
            // starts right after it with length 0.
            ok = w.write(mapPacket("D0", 0, sectors, "MAIN.DAT")) && w.write(mapPacket("D2", sectors, 0, ""));
        } else {
            std::vector<uint8_t> block(kDataBlock);
            uint64_t done = 0;
            w.status(kWriting);
            while (ok && done < sectors) {
                // The last block may be short: with 100 sectors the seventh read asks for 4
                // sectors, and 8192 bytes are written.
                const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kSectorsPerBlock, sectors - done));
                // A short or failed read stops the whole write with the bad-image message, leaving
                // the file without its end labels.
                if (image.read(block.data(), want) != static_cast<int32_t>(want))
                    return {false, formatMessage(kMsgBadImage, {imagePath})};
                ok = w.write(std::span<uint8_t>(block.data(), size_t(want) * kSector));
                done += want;
                // progress gets the running and total sector counts after each block, and pump
                // runs between blocks.
                if (observer.progress) observer.progress(done, sectors);
                if (observer.pump) observer.pump();
            }
        }
        if (!ok || !w.mark() || !w.write(headerLabel("EOF1", file, f + 1, blockCounts[f], now)) ||
            !w.write(headerLabel("EOF2", file, f + 1, blockCounts[f], now)) || !w.mark())
            return {false, w.failure()};
    }
    w.status(kRewinding);
    if (!w.rewind()) return {false, w.failure()};
    return {true, kMsgDone};
}

namespace {

class QoTapeCommands final : public TapeCommands {
public:
    QoTapeCommands(const QoBindings& qo, int32_t ctx, int32_t drive, bool full)
        : qo_(qo), ctx_(ctx), drive_(drive), full_(full) {}
    int32_t execute(std::span<const uint8_t> cdb, std::span<uint8_t> data, int32_t direction,
                    int32_t timeoutMs) override {
        // When the binding is absent a fixed negative code is returned and no command is sent.
        if (!qo_.Qo_ExecuteCommand) return -28;
        return qo_.Qo_ExecuteCommand(ctx_, drive_, static_cast<int32_t>(cdb.size()), cdb.data(),
                                     static_cast<int32_t>(data.size()), data.data(), direction, timeoutMs);
    }
    // Fetches the last command block and sense data from the engine, classifies them when that
    // binding exists (0 otherwise), and formats them in short or full form depending on full_.
    std::string lastErrorText() override {
        std::array<uint8_t, kCommandBlockSize> cdb{};
        std::array<uint8_t, kSenseDataSize> sense{};
        if (qo_.Qo_GetDriveError) qo_.Qo_GetDriveError(ctx_, drive_, cdb.data(), sense.data());
        const int32_t senseClass = qo_.Qo_ClassifySense ? qo_.Qo_ClassifySense(drive_, cdb.data(), sense.data()) : 0;
        return senseText(cdb, sense, senseClass, full_);
    }

private:
    const QoBindings& qo_;
    int32_t ctx_, drive_;
    bool full_;
};

class SectorFileSource final : public TapeImageSource {
public:
    // A handle of 0 or less, or an empty file, counts as failure, and the source is closed again
    // so handle_ returns to 0.
    bool open(const std::string& path, uint32_t& sectors) override {
        int32_t n = 0;
        handle_ = OpenFileInSectors(path.c_str(), &n);
        if (handle_ <= 0 || n <= 0) {
            close();
            return false;
        }
        sectors = static_cast<uint32_t>(n);
        return true;
    }
    int32_t read(uint8_t* buffer, uint32_t count) override {
        int32_t got = 0;
        // Returns the sectors actually read only when the call reports 1, otherwise -1.
        // writeDdpImageSet treats any count other than the one it asked for as a bad image.
        return ReadFileInSectors(handle_, buffer, static_cast<int32_t>(count), &got) == 1 ? got : -1;
    }
    // Resetting handle_ to 0 makes a second close, such as from the destructor after an explicit
    // close, do nothing.
    void close() override {
        if (handle_ > 0) CloseFileInSectors(handle_);
        handle_ = 0;
    }
    ~SectorFileSource() override { close(); }

private:
    int32_t handle_ = 0;
};

}  // namespace

std::unique_ptr<TapeCommands> makeQoTapeCommands(const QoBindings& qo, int32_t ctx, int32_t drive, bool fullReport) {
    return std::make_unique<QoTapeCommands>(qo, ctx, drive, fullReport);
}

std::unique_ptr<TapeImageSource> makeSectorFileSource() { return std::make_unique<SectorFileSource>(); }

// Returns the first drive of the tape kind and stops at the first negative drive handle. The top
// byte of the address is shown as the host and the next byte as the ID, so 0x02050000 gives
// "Host:2 ID:5". The name is cut at its first NUL, and trailing blanks are trimmed.
std::optional<TapeDrive> findTapeDrive(DriveEngine& engine, int32_t engineDriveCount) {
    for (int32_t i = 0; i < engineDriveCount; ++i) {
        const int32_t d = engine.getDrive(i);
        if (d < 0) break;
        int32_t caps = 0;
        if (engine.getDriveKindEx(d, &caps) != kTapeKind) continue;
        const uint32_t a = static_cast<uint32_t>(engine.getDriveAddress(d));
        std::string name;
        engine.getDriveName(d, name);
        name = name.substr(0, name.find('\0'));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return TapeDrive{d, formatMessage("Host:%1 ID:%2", {std::to_string(a >> 24), std::to_string((a >> 16) & 0xFF)}) +
                                " - " + name};
    }
    return std::nullopt;
}

}  // namespace vardo::app
