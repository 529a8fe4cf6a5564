/*
 * Reads, checks and writes the binary disc-face label record. visitLabel and visitObject give the
 * field order once; Writer walks it for encoding and Reader for decoding. Decoding then demands
 * the exact byte length and runs checkLabel and checkObject, which check ranges, fonts and counter
 * fields. loadLabelFile and saveLabelFile wrap this with file I/O and fill LabelFileError with a
 * formatted message and a reason. It also holds helpers for default text objects, font strings,
 * picture zoom and placement, and for resolving a stored file name inside the label folder.
 */
#include "vardo/app/label_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "vardo/app/job_file.h"
#include "vardo/app/label_fields.h"
#include "vardo/base/atomic_file.h"
#include "vardo/base/codepage.h"
#include "vardo/base/format_message.h"
#include "vardo/base/le_record.h"

namespace vardo::app {

namespace {

// The stored order, once for the writer and the reader. Reserved areas are written as
// zeros and skipped when read: older writers did not always clear them.
template <class V, class O>
void visitObject(V& v, O& o) {
    v.i32(o.state);
    v.f32(o.x);
    v.f32(o.y);
    v.f32(o.width);
    v.f32(o.height);
    v.f32(o.zoom);
    v.i32(o.align);
    v.reserved(12);
    v.str(o.imagePath);
    // Each reserved string is written as an empty length prefix and skipped by its stored length
    // when read.
    v.reservedStrings(1);
    v.f32(o.imageWidth);
    v.f32(o.imageHeight);
    v.str(o.text);
    v.str(o.font);
    v.reservedStrings(4);
    v.i32(o.color);
    v.reserved(12);
}

template <class V, class R>
void visitLabel(V& v, R& r) {
    v.u32(r.signature);
    v.str(r.backgroundBitmap);
    v.i32(r.backgroundColor);
    v.reserved(4);
    for (auto& o : r.obj) visitObject(v, o);
    v.reserved(16);
    v.reservedStrings(4);
    v.u32(r.endSignature);
}

// An oversized string only sets tooLong and writes an empty length, so the walk completes and
// encodeDiscFace fails afterwards.
struct Writer {
    LeWriter w;
    bool tooLong = false;
    void u32(uint32_t x) { w.u32(x); }
    void i32(int32_t x) { w.i32(x); }
    void f32(float x) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof x);
        std::memcpy(&bits, &x, sizeof bits);
        w.u32(bits);
    }
    void reserved(size_t n) { w.zeros(n); }
    void reservedStrings(int n) {
        for (int i = 0; i < n; ++i) w.u16(0);
    }
    void str(const std::string& s) {
        if (s.size() > kMaxStoredString) {
            tooLong = true;
            w.u16(0);
            return;
        }
        w.u16(uint16_t(s.size()));
        w.bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    }
};

// Reads past the end are not checked here; decodeDiscFace checks r.ok() once the whole walk is
// done.
struct Reader {
    LeReader r;
    void u32(uint32_t& x) { x = r.u32(); }
    void i32(int32_t& x) { x = r.i32(); }
    void f32(float& x) {
        uint32_t bits = r.u32();
        std::memcpy(&x, &bits, sizeof x);
    }
    void reserved(size_t n) { r.skip(n); }
    void reservedStrings(int n) {
        for (int i = 0; i < n; ++i) r.skip(r.u16());
    }
    void str(std::string& s) {
        uint16_t n = r.u16();
        auto b = r.bytes(n);
        // The stored bytes go through fromStoredText before landing in the string.
        s = fromStoredText({reinterpret_cast<const char*>(b.data()), b.size()});
    }
};

// Returns false so checks can read "return fail(...)"; detail may be null.
bool fail(std::string* detail, std::string why) {
    if (detail) *detail = std::move(why);
    return false;
}

// Colours hold blue, green and red in the low three bytes; the top byte must be zero.
bool isColour(int32_t c) { return c >= 0 && c <= 0x00FFFFFF; }

// Far beyond any disc or printer page, yet small enough that twips times any printer
// density stays a sane pixel count.
bool isPosition(float v) { return std::isfinite(v) && std::fabs(v) <= 1.0e6f; }
// Sizes and zoom must also be non-negative; isfinite rejects NaN and infinities.
bool isSize(float v) { return std::isfinite(v) && v >= 0 && v <= 1.0e6f; }
bool isZoom(float v) { return std::isfinite(v) && v >= 0 && v <= 1.0e6f; }

bool checkObject(const LabelObject& o, size_t index, std::string* detail) {
    const std::string at = "object " + std::to_string(index + 1) + ": ";
    // Slot 0 may hold only a picture and slot 1 only text; later slots must be unused, and an
    // unused state is accepted in every slot.
    const int32_t allowed = index == 0 ? kObjectPicture : index == 1 ? kObjectText : kObjectUnused;
    if (o.state != kObjectUnused && o.state != allowed)
        return fail(detail, at + "state " + std::to_string(o.state) + " is not allowed here");
    if (!isPosition(o.x) || !isPosition(o.y)) return fail(detail, at + "position out of range");
    if (!isSize(o.width) || !isSize(o.height) || !isSize(o.imageWidth) || !isSize(o.imageHeight))
        return fail(detail, at + "size out of range");
    if (!isZoom(o.zoom)) return fail(detail, at + "zoom out of range");
    if (o.align < kAlignLeft || o.align > kAlignRight) return fail(detail, at + "alignment " + std::to_string(o.align));
    if (!isColour(o.color)) return fail(detail, at + "colour is not 0x00BBGGRR");
    // An empty font is accepted; any other must parse as a name and four numbers.
    if (!o.font.empty() && !parseLabelFont(o.font)) return fail(detail, at + "font \"" + o.font + "\" is not five values");
    if (hasOversizedField(o.text)) return fail(detail, at + "a number field is too wide");
    return true;
}

bool checkLabel(const DiscFaceRecord& r, std::string* detail) {
    if (r.signature != kLabelSignature) return fail(detail, "the first mark is not 0x04F003D7");
    if (r.endSignature != kLabelSignature) return fail(detail, "the end mark is not 0x04F003D7");
    if (!isColour(r.backgroundColor)) return fail(detail, "background colour is not 0x00BBGGRR");
    for (size_t i = 0; i < r.obj.size(); ++i)
        if (!checkObject(r.obj[i], i, detail)) return false;
    return true;
}

// Trims spaces only, not tabs, and accepts only values within int32.
std::optional<int32_t> parseInt(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// The font string has the form parseLabelFont accepts: size 240, weight 400, no italic or
// underline.
LabelObject newTextObject() {
    LabelObject o;
    o.state = kObjectText;
    o.x = -2000;
    o.y = -2000;
    o.width = 4000;
    o.height = 500;
    o.font = "Arial,240,400,0,0";
    o.color = 0;
    o.align = kAlignLeft;
    return o;
}

// Example: "Sans,Bold,240,700,0,-1" gives the name "Sans,Bold", size 240, weight 700, not italic,
// underlined.
std::optional<LabelFont> parseLabelFont(std::string_view font) {
    // The name may itself hold commas: the four numbers are taken from the end.
    std::array<std::string_view, 4> nums;
    for (int i = 3; i >= 0; --i) {
        size_t comma = font.rfind(',');
        if (comma == std::string_view::npos) return std::nullopt;
        nums[size_t(i)] = font.substr(comma + 1);
        font = font.substr(0, comma);
    }
    LabelFont f;
    f.name = std::string(font);
    auto size = parseInt(nums[0]), weight = parseInt(nums[1]), italic = parseInt(nums[2]), underline = parseInt(nums[3]);
    if (!size || !weight || !italic || !underline) return std::nullopt;
    // Booleans of older files may be -1.
    auto flag = [](int32_t v) { return v == 0 || v == 1 || v == -1; };
    // Size must be 1..32000 and weight 0..1000, and the name may not be empty.
    if (f.name.empty() || *size < 1 || *size > 32000 || *weight < 0 || *weight > 1000 || !flag(*italic) ||
        !flag(*underline))
        return std::nullopt;
    f.sizeTwips = *size;
    f.weight = *weight;
    f.italic = *italic != 0;
    f.underline = *underline != 0;
    return f;
}

// Flags are written as 0 or 1, so an older -1 becomes 1 when saved again.
std::string labelFontText(const LabelFont& f) {
    return f.name + "," + std::to_string(f.sizeTwips) + "," + std::to_string(f.weight) + "," + (f.italic ? "1" : "0") +
           "," + (f.underline ? "1" : "0");
}

// The zoom makes the chosen side D + 30 long: with D 12000 and natural 600, zoom = 1203000/600 =
// 2005, giving 12030. One edge lands at -D/2 and the other axis is centred. setPictureZoom must
// run first, since centring reads the new width or height. A natural size of zero or NaN fails.
bool fitPictureToDisc(LabelObject& p, int32_t outerDiameter, bool vertical) {
    const float natural = vertical ? p.imageHeight : p.imageWidth;
    if (!(natural > 0)) return false;
    setPictureZoom(p, (float(outerDiameter) * 100.0f + 3000.0f) / natural);
    if (vertical) {
        p.y = -float(outerDiameter) / 2;
        p.x = -p.width / 2;
    } else {
        p.x = -float(outerDiameter) / 2;
        p.y = -p.height / 2;
    }
    return true;
}

// Zoom is a percentage of the image's natural size: 200 doubles it.
void setPictureZoom(LabelObject& p, float zoom) {
    p.zoom = zoom;
    p.width = p.imageWidth * zoom / 100.0f;
    p.height = p.imageHeight * zoom / 100.0f;
}

std::optional<std::vector<uint8_t>> encodeDiscFace(const DiscFaceRecord& label, std::string* detail) {
    Writer w;
    visitLabel(w, label);
    if (w.tooLong) {
        fail(detail, "a text is longer than 65534 bytes");
        return std::nullopt;
    }
    return w.w.take();
}

// The record must fill the bytes exactly: a short file and trailing bytes are both rejected before
// the values are checked.
std::optional<DiscFaceRecord> decodeDiscFace(std::span<const uint8_t> bytes, std::string* detail) {
    Reader rd{LeReader(bytes)};
    DiscFaceRecord label;
    visitLabel(rd, label);
    if (!rd.r.ok()) {
        fail(detail, "the file ends inside the record");
        return std::nullopt;
    }
    if (!rd.r.atEnd()) {
        fail(detail, std::to_string(rd.r.remaining()) + " bytes follow the end mark");
        return std::nullopt;
    }
    if (!checkLabel(label, detail)) return std::nullopt;
    return label;
}

// A missing file gets its own message. Read and decode failures share the invalid-file message,
// with why supplied by readWholeFile or decodeDiscFace.
std::optional<DiscFaceRecord> loadLabelFile(const std::filesystem::path& path, LabelFileError* error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (error) *error = {formatMessage(kMsgLabelFileMissing, {path.string()}), "no such file"};
        return std::nullopt;
    }
    std::string why;
    auto bytes = readWholeFile(path, kMaxLabelFileBytes, &why);
    std::optional<DiscFaceRecord> label;
    if (bytes) label = decodeDiscFace(*bytes, &why);
    if (!label && error) *error = {formatMessage(kMsgLabelFileInvalid, {path.string()}), why};
    return label;
}

bool saveLabelFile(const std::filesystem::path& path, const DiscFaceRecord& label, LabelFileError* error) {
    std::string why;
    auto bytes = encodeDiscFace(label, &why);
    // When encoding fails, no file is touched.
    if (bytes && replaceFileAtomically(path, *bytes, &why)) return true;
    if (error) *error = {formatMessage(kMsgLabelFileWriteError, {path.string()}), why};
    return false;
}

// Returns the canonical path only if it lies strictly inside the label folder, comparing path
// components. Example: folder /l with stored "..\x.csv" resolves to /x.csv and is refused; the
// folder itself is refused as well.
std::optional<std::filesystem::path> labelInputPath(const std::filesystem::path& labelFolder, std::string_view stored) {
    namespace fs = std::filesystem;
    if (stored.empty() || labelFolder.empty() || stored.find('\0') != std::string_view::npos) return std::nullopt;
    // Labels made on Windows separate folders with backslashes.
    std::string name(stored);
    for (char& c : name)
        if (c == '\\') c = '/';
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(labelFolder, ec), ec);
    if (ec) return std::nullopt;
    // Drops an empty last component left by a trailing separator, which would otherwise never
    // match a component of resolved.
    if (folder.filename().empty()) folder = folder.parent_path();
    fs::path candidate = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
    fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec) return std::nullopt;
    auto [f, r] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
    if (f != folder.end() || r == resolved.end()) return std::nullopt;
    return resolved;
}

}  // namespace vardo::app
