/*
 * Passes disc orders from a sender to servers through a shared folder. A sender reserves an order
 * number by creating an empty image file exclusively. completeOrder then copies the label
 * pictures, saves the label and writes the control record last, and its presence marks the order
 * complete. A server lists waiting control files in name order and claims one by renaming it. It
 * checks the file's size, its fields and that every file it names belongs to the same order. Bad
 * orders are renamed aside with a note, and returnOrder puts a claimed one back. Each order's
 * files share a base made of the prefix and three digits.
 */
#include "vardo/app/server_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "vardo/app/label_file.h"
#include "vardo/app/server_order.h"
#include "vardo/base/atomic_file.h"
#include "vardo/base/codepage.h"
#include "vardo/base/fd_io.h"
#include "vardo/base/format_message.h"
#include "vardo/base/le_record.h"

namespace vardo::app {

namespace fs = std::filesystem;

namespace {

// The stored length is a 16-bit count, so the encoder refuses longer texts.
constexpr size_t kMaxStoredText = 65534;
// A picture larger than this is no label picture.
constexpr size_t kMaxPictureBytes = 64u << 20;

// Each text is stored as a 16-bit length followed by its raw bytes.
void putText(LeWriter& w, const std::string& s) {
    w.u16(uint16_t(s.size()));
    w.bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

// Reads the length, then that many bytes, and converts them with fromStoredText.
std::string getText(LeReader& r) {
    const uint16_t n = r.u16();
    auto b = r.bytes(n);
    return fromStoredText({reinterpret_cast<const char*>(b.data()), b.size()});
}

// lstat does not follow links, so a symbolic link is never a plain file, even when it points at
// one.
bool isPlainFile(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Any entry counts, including a link whose target is missing.
bool entryExists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The name a record gives for one of the order's files: only its last part counts, as the
// sender's folder may be mounted elsewhere; it must be exactly the order's own name.
bool namesOwnFile(std::string_view stored, const std::string& expected) {
    // Both slash kinds end a folder part, e.g. "D:\out\x.gi" and "/mnt/out/x.gi" both give "x.gi".
    const size_t slash = stored.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    return name == expected;
}

// The file name extension of a picture copy: letters and digits only, at most five.
std::string pictureExtension(const fs::path& source) {
    std::string ext;
    // Example: ".jp-g" keeps "jpg"; an extension with no letters or digits, or one longer than
    // five, becomes "img".
    for (char c : source.extension().string())
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ext += c;
    if (ext.empty() || ext.size() > 5) ext = "img";
    return ext;
}

// Copies the label's pictures beside it as "<base>.pN.ext" and points the label at them.
bool copyPictures(DiscFaceRecord& label, const fs::path& labelFolder, const OrderReservation& order) {
    int n = 0;
    // One counter numbers every copied picture, background first, so names stay distinct across
    // the label.
    auto copyOne = [&](std::string& stored) {
        if (stored.empty()) return true;
        fs::path source(stored);
        // Relative picture paths are resolved against the label file's own folder.
        if (source.is_relative()) source = labelFolder / source;
        // A failed read or write fails the whole copy; pictures copied before it stay in the
        // folder.
        auto bytes = readWholeFile(source, kMaxPictureBytes);
        if (!bytes) return false;
        const std::string name = order.base + ".p" + std::to_string(n++) + "." + pictureExtension(source);
        if (!replaceFileAtomically(order.folder / name, *bytes)) return false;
        stored = name;  // relative: the server opens it inside its own folder
        return true;
    };
    if (!copyOne(label.backgroundBitmap)) return false;
    for (auto& o : label.obj)
        if (o.state == kObjectPicture && !copyOne(o.imagePath)) return false;
    return true;
}

// Returns false so callers can report and fail in one statement; a null error pointer only skips
// the message.
bool fail(std::string* error, std::string_view message) {
    if (error) *error = std::string(message);
    return false;
}

}  // namespace

// Layout: copies, then the image, label and control texts, then each unused number and each unused
// text; any text over the limit gives no bytes at all.
std::optional<std::vector<uint8_t>> encodeControlRecord(const ControlRecord& record, std::string* detail) {
    LeWriter w;
    w.i32(record.copies);
    for (const std::string* s : {&record.image, &record.label, &record.control}) {
        if (s->size() > kMaxStoredText) {
            if (detail) *detail = "a path is longer than 65534 bytes";
            return std::nullopt;
        }
        putText(w, *s);
    }
    for (uint32_t v : record.unusedNumbers) w.u32(v);
    for (const auto& s : record.unusedTexts) {
        if (s.size() > kMaxStoredText) {
            if (detail) *detail = "a text is longer than 65534 bytes";
            return std::nullopt;
        }
        putText(w, s);
    }
    return w.take();
}

std::optional<ControlRecord> decodeControlRecord(std::span<const uint8_t> bytes, std::string* detail) {
    auto bad = [&](const char* why) -> std::optional<ControlRecord> {
        if (detail) *detail = why;
        return std::nullopt;
    };
    LeReader r(bytes);
    ControlRecord c;
    c.copies = r.i32();
    c.image = getText(r);
    c.label = getText(r);
    c.control = getText(r);
    for (auto& v : c.unusedNumbers) v = r.u32();
    for (auto& s : c.unusedTexts) s = getText(r);
    // All fields are read before any check; then the reader's state, trailing bytes and the copy
    // range are checked, in that order.
    if (!r.ok()) return bad("the record is cut short");
    if (!r.atEnd()) return bad("bytes follow the record");
    if (c.copies < 1 || c.copies > kMaxOrderCopies) return bad("copies are not 1 to 9999");
    return c;
}

std::string orderBase(int number) {
    char digits[8];
    // Example: 7 gives the prefix followed by "007"; orderNumberOf accepts exactly three digits
    // back.
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string(kOrderPrefix) + digits;
}

int orderNumberOf(std::string_view name, std::string_view extension) {
    const size_t length = kOrderPrefix.size() + 3 + extension.size();
    // Returns 0 for a wrong length, prefix, extension or non-digit; "000" also gives 0, which
    // callers treat as no order.
    if (name.size() != length || !name.starts_with(kOrderPrefix) || !name.ends_with(extension)) return 0;
    int n = 0;
    for (char c : name.substr(kOrderPrefix.size(), 3)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string checkSendRequest(const fs::path& folder, bool folderWritable, const fs::path& labelFile) {
    // An empty result means the request may be sent; the label file is optional but must be a
    // plain file when given.
    if (folder.empty() || !folderWritable) return std::string(kMsgServerFolderInvalid);
    if (!labelFile.empty() && !isPlainFile(labelFile)) return std::string(kMsgServerLabelInvalid);
    return {};
}

std::optional<OrderReservation> reserveOrder(const fs::path& folder, std::string* error) {
    // Numbers are tried from 1 upward; the exclusive create makes the image file itself the
    // reservation, and only one creator of a name succeeds.
    for (int n = 1; n <= kMaxOrderNumber; ++n) {
        OrderReservation r{folder, orderBase(n), folder / (orderBase(n) + ".gi")};
        // A control file of this number, left over or not, would complete the order early.
        if (entryExists(folder / (r.base + ".go")) || entryExists(folder / (r.base + ".gr"))) continue;
        const int fd = ::open(r.image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return r;
        }
        // An existing image moves on to the next number; any other open error stops the search and
        // reports the folder error.
        if (errno != EEXIST) break;
    }
    fail(error, kMsgServerFolderError);
    return std::nullopt;
}

void abandonOrder(const OrderReservation& order) {
    // Passes the image and label paths to deleteServerOrder, with no control file named.
    deleteServerOrder(order.folder, ServerOrder{order.image.string(), (order.folder / (order.base + ".qof")).string(), {}});
}

bool completeOrder(const OrderReservation& order, int32_t copies, const fs::path& labelFile, std::string* error) {
    // The copy count is checked here against the same range decodeControlRecord enforces on the
    // server.
    if (copies < 1 || copies > kMaxOrderCopies) return fail(error, kMsgServerFolderError);
    ControlRecord record;
    record.copies = copies;
    record.image = order.image.string();
    record.control = (order.folder / (order.base + ".go")).string();
    if (!labelFile.empty()) {
        LabelFileError labelError;
        auto label = loadLabelFile(labelFile, &labelError);
        if (!label) return fail(error, formatMessage(kMsgControlFileInvalid, {labelFile.string()}));
        // Pictures are copied before the label is saved, so the saved label already points at the
        // copies.
        if (!copyPictures(*label, labelFile.parent_path(), order)) return fail(error, kMsgServerFolderError);
        const fs::path target = order.folder / (order.base + ".qof");
        if (!saveLabelFile(target, *label, &labelError)) return fail(error, kMsgServerFolderError);
        // The record names a label only when one was given; an empty label path means none.
        record.label = target.string();
    }
    auto bytes = encodeControlRecord(record);
    // Written last, and whole under its name at once: its presence means the order is complete.
    if (!bytes || !replaceFileAtomically(record.control, *bytes)) return fail(error, kMsgServerFolderError);
    return true;
}

std::vector<std::string> waitingOrders(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An unreadable folder or an iteration error ends the listing with what was gathered so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only plain files whose names fit the pattern with a number above 0 are listed; sorting
        // puts the lowest number first.
        if (orderNumberOf(name, ".go") > 0 && isPlainFile(it->path())) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool setOrderAside(const fs::path& taken) {
    fs::path aside = taken;
    // The taken file gets the extension .bad, so it is no longer listed or claimed.
    aside.replace_extension(".bad");
    return ::rename(taken.c_str(), aside.c_str()) == 0;
}

// Renames the claimed file back to its control name, so it is listed again.
bool returnOrder(const TakenOrder& order) { return ::rename(order.taken.c_str(), order.control.c_str()) == 0; }

std::optional<TakenOrder> takeNextOrder(const fs::path& folder, const FolderNote& note) {
    auto tell = [&](int32_t code, std::string_view text) {
        if (note) note(code, text);
    };
    for (const std::string& name : waitingOrders(folder)) {
        TakenOrder o;
        // Drops the three characters of ".go" to get the order's base.
        o.base = name.substr(0, name.size() - 3);
        o.control = folder / name;
        o.taken = takenControlFile(o.control);
        // The rename decides: a server that loses the race finds the file gone and moves on.
        if (::rename(o.control.c_str(), o.taken.c_str()) != 0) continue;
        auto setAside = [&](std::string_view why) {
            setOrderAside(o.taken);
            tell(kLogOrderSetAside, formatMessage(kMsgControlFileInvalid, {o.control.string()}) + " (" + std::string(why) + ")");
        };
        // The entry was a plain file when listed; whatever lies under the name now is opened
        // without following links or waiting on a FIFO.
        const int fd = ::open(o.taken.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // A control file that is not regular or is larger than kMaxControlFileBytes is set aside
        // without being read.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxControlFileBytes) {
            if (fd >= 0) ::close(fd);
            setAside("not a control file");
            continue;
        }
        std::vector<uint8_t> bytes(size_t(st.st_size));
        const auto got = preadFull(fd, bytes.data(), bytes.size(), 0);
        ::close(fd);
        std::string detail;
        std::optional<ControlRecord> record;
        // A short read counts as unreadable; only a complete read is decoded.
        if (got && *got == bytes.size()) record = decodeControlRecord(bytes, &detail);
        else detail = "unreadable";
        if (!record) {
            setAside(detail);
            continue;
        }
        // Each stored path must end in this order's own file name, so a record cannot point the
        // server at another order's files or elsewhere.
        if (!namesOwnFile(record->image, o.base + ".gi") || !namesOwnFile(record->control, name) ||
            (!record->label.empty() && !namesOwnFile(record->label, o.base + ".qof"))) {
            setAside("it names files of another order or outside the folder");
            continue;
        }
        o.image = folder / (o.base + ".gi");
        o.copies = record->copies;
        // A missing image deletes the claimed control file and reports it; the order is not set
        // aside.
        if (!entryExists(o.image)) {
            ::unlink(o.taken.c_str());
            tell(kLogOrderImageMissing, formatMessage("ファイル「%1」は見つかりませんでした。", {o.image.string()}));
            continue;
        }
        if (!isPlainFile(o.image)) {
            setAside("the image is not a plain file");
            continue;
        }
        const fs::path label = folder / (o.base + ".qof");
        // The label is used only when the record names one and the file is plain and loads; a load
        // failure is noted, and the order still goes ahead without a label.
        if (!record->label.empty() && isPlainFile(label)) {
            LabelFileError labelError;
            if (loadLabelFile(label, &labelError)) o.label = label;
            else tell(kLogOrderSetAside, labelError.message + " (" + labelError.detail + ")");
        }
        // The order is returned under its taken name; returnOrder can put it back for listing.
        return o;
    }
    return std::nullopt;
}

}  // namespace vardo::app
