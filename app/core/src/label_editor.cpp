/*
 * Holds the editing model for one disc label: helpers that work out hit rectangles for the text
 * block and the picture, zoom stepping for the view, and LabelDocument, which keeps the current
 * record, its file path, the files picked since the last load or save, and a changed flag. Each
 * edit goes through a setter that skips changes with no effect and calls touch(). Saving first
 * builds a copy whose picture references are rewritten by recordFor, which copies outside files
 * beside the target through adoptLabelInput. The held record and path are replaced only after the
 * write succeeds. newLabel, open and saveAs each clear the picked list and the changed flag.
 */
#include "vardo/app/label_editor.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "vardo/base/format_message.h"

namespace vardo::app {

namespace fs = std::filesystem;

// Each menu entry pairs a caption with the field template it stands for.
const LabelFieldEntry kLabelFieldMenu[6] = {
    {"作成番号(&C)", "{c3,1,1}"},
    {"ラウンド番号(&R)", "{r3,1,1}"},
    {"日付(&D)", "{d}"},
    {"時刻(&T)", "{t}"},
    {"テキストデータのマージ(作成)(&M)", "{m1,data.csv,1}"},
    {"テキストデータのマージ(ラウンド)(&E)", "{e1,data.csv,1}"},
};

// Splits only on CRLF, so a bare LF stays inside a line. Empty text gives no lines, and a trailing
// CRLF adds no empty line: "a\r\nb" gives two lines, while "a\r\n" gives one.
std::vector<std::string> labelTextLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find("\r\n");
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return lines;
}

TwipsRect drawnPictureRect(const LabelObject& p) {
    // The minimum size keeps a picture with zero width or height drawable and clickable.
    return {p.x, p.y, std::max(p.width, kMinDrawnPictureTwips), std::max(p.height, kMinDrawnPictureTwips)};
}

TwipsRect pictureHitRect(const LabelObject& p) {
    TwipsRect r = drawnPictureRect(p);
    // Adds 15 twips on every side, so a 1000 by 1000 picture at 0,0 is hit from -15,-15 over 1030
    // by 1030.
    return {r.left - 15, r.top - 15, r.width + 30, r.height + 30};
}

TwipsRect textHitRect(const LabelObject& t, const TextMeasure& m) {
    const auto lines = labelTextLines(t.text);
    double widest = 0;
    // Without a lineWidth callback every width is 0, and the rectangle is then only the 60 twips
    // of padding.
    for (const auto& line : lines) widest = std::max(widest, m.lineWidth ? m.lineWidth(line) : 0.0);
    double left = t.x;
    // x is the anchor point, so the left edge moves for centred or right-aligned text: 600 twips
    // wide and centred at x=100 gives left -200, and the hit rectangle runs from -230 over 660.
    if (t.align == kAlignCentre) left -= widest / 2;
    if (t.align == kAlignRight) left -= widest;
    return {left - 30, t.y, widest + 60, double(lines.size()) * m.lineHeight};
}

LabelPart hitTest(const DiscFaceRecord& label, double x, double y, const TextMeasure& measure) {
    const LabelObject& text = label.textBlock();
    // Text is tested before the picture, so the text wins where the two overlap.
    if (text.state == kObjectText && !text.text.empty() && textHitRect(text, measure).contains(x, y))
        return LabelPart::Text;
    const LabelObject& picture = label.picture();
    if (picture.state == kObjectPicture && pictureHitRect(picture).contains(x, y)) return LabelPart::Picture;
    return LabelPart::None;
}

double LabelView::pixelsPerTwip() const {
    // The ring and 240 twips around it fill the smaller side at 100 %.
    const double side = std::max(1.0, std::min(width, height));
    // With side 600 and outerDiameter 1020 this is 600/1500 = 0.4 pixels per twip at 100 %, and
    // 0.8 at 200 %. The max calls stop a zero size from dividing by zero.
    return side / (double(std::max(outerDiameter, 1)) + 480.0) * zoomPercent / 100.0;
}

// The 0.5 tolerance keeps a value sitting on a step from counting as above or below it. Going up
// returns the first step more than 0.5 above, or else the last step; going down returns the last
// step more than 0.5 below, or else the first.
double nextViewZoom(double current, int direction) {
    if (direction > 0) {
        for (double z : kViewZoomSteps)
            if (z > current + 0.5) return z;
        return std::size(kViewZoomSteps) ? kViewZoomSteps[std::size(kViewZoomSteps) - 1] : current;
    }
    for (auto it = std::rbegin(kViewZoomSteps); it != std::rend(kViewZoomSteps); ++it)
        if (*it < current - 0.5) return *it;
    return kViewZoomSteps[0];
}

std::string LabelDocument::displayName() const { return path_.empty() ? std::string(kUntitled) : path_.string(); }

std::string LabelDocument::caption() const { return displayName() + " - " + std::string(kEditorTitle); }

void LabelDocument::newLabel() {
    label_ = DiscFaceRecord{};
    path_.clear();
    picked_.clear();
    changed_ = false;
}

// If loading fails, the document keeps its record, path and flags.
bool LabelDocument::open(const fs::path& file, LabelFileError* error) {
    auto loaded = loadLabelFile(file, error);
    if (!loaded) return false;
    label_ = std::move(*loaded);
    path_ = file;
    picked_.clear();
    changed_ = false;
    return true;
}

// Paths picked this session are stored absolute and normalized, so an exact match is used as it
// stands. Any other reference is resolved against the label's folder, which fails while the label
// has no path.
std::optional<fs::path> LabelDocument::inputPath(std::string_view stored) const {
    if (stored.empty()) return std::nullopt;
    if (std::find(picked_.begin(), picked_.end(), fs::path(stored)) != picked_.end()) return fs::path(stored);
    if (path_.empty()) return std::nullopt;
    return labelInputPath(path_.parent_path(), stored);
}

// Returns a copy with references rewritten for the target's folder, taken as "." when the target
// has no parent. Failure is reported by clearing the signature, which saveAs checks.
DiscFaceRecord LabelDocument::recordFor(const fs::path& file) const {
    DiscFaceRecord r = label_;
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    auto adopt = [&](std::string& stored) {
        if (stored.empty()) return true;
        auto source = inputPath(stored);
        if (!source) return true;  // kept as it was: nothing of ours to carry along
        auto name = adoptLabelInput(folder, *source);
        if (!name) return false;
        stored = *name;
        return true;
    };
    // The || stops early, so the picture is not adopted once the background fails.
    if (!adopt(r.backgroundBitmap) || !adopt(r.picture().imagePath)) r.signature = 0;  // marks the failure
    return r;
}

// Files that recordFor copied stay in the folder even if the write below then fails.
bool LabelDocument::saveAs(const fs::path& file, LabelFileError* error) {
    DiscFaceRecord r = recordFor(file);
    if (r.signature != kLabelSignature) {
        if (error) *error = {formatMessage(kMsgLabelFileWriteError, {file.string()}), "a picture could not be copied beside the label"};
        return false;
    }
    if (!saveLabelFile(file, r, error)) return false;
    label_ = std::move(r);
    path_ = file;
    picked_.clear();
    changed_ = false;
    return true;
}

std::string LabelDocument::pick(const fs::path& file) {
    // Normalizing here is what lets inputPath match the stored string later.
    fs::path p = fs::absolute(file).lexically_normal();
    picked_.push_back(p);
    return p.string();
}

void LabelDocument::dropPicture() {
    // Unlike removePicture, this leaves the changed flag as it is.
    label_.picture() = LabelObject{};
}

void LabelDocument::setText(std::string_view text) {
    LabelObject& t = label_.textBlock();
    // Setting the same text marks nothing. Empty text clears the whole block, and the first
    // non-empty text starts from newTextObject.
    if (t.state == kObjectText && t.text == text) return;
    if (text.empty()) {
        t = LabelObject{};
    } else {
        if (t.state != kObjectText) t = newTextObject();
        t.text = std::string(text);
    }
    touch();
}

void LabelDocument::setTextFont(const LabelFont& font, int32_t colour) {
    LabelObject& t = label_.textBlock();
    if (t.state != kObjectText) return;
    t.font = labelFontText(font);
    // Only the low 24 bits are kept: 0x12345678 becomes 0x345678.
    t.color = colour & 0x00FFFFFF;
    touch();
}

void LabelDocument::setTextAlign(int32_t align) {
    LabelObject& t = label_.textBlock();
    if (t.state != kObjectText || align < kAlignLeft || align > kAlignRight || t.align == align) return;
    t.align = align;
    touch();
}

void LabelDocument::removeText() {
    if (label_.textBlock().state == kObjectUnused) return;
    label_.textBlock() = LabelObject{};
    touch();
}

void LabelDocument::moveText(double dx, double dy) {
    LabelObject& t = label_.textBlock();
    if (t.state != kObjectText || (dx == 0 && dy == 0)) return;
    // Positions are rounded to whole twips: 100 + 2.6 gives 103.
    t.x = float(std::lround(t.x + dx));
    t.y = float(std::lround(t.y + dy));
    touch();
}

void LabelDocument::selectPicture(const fs::path& file, int widthPx, int heightPx) {
    LabelObject& p = label_.picture();
    p = LabelObject{};
    p.state = kObjectPicture;
    p.imagePath = pick(file);
    // Pixel sizes become twips at 15 per pixel, with negative sizes taken as 0.
    p.imageWidth = float(std::max(widthPx, 0)) * 15;
    p.imageHeight = float(std::max(heightPx, 0)) * 15;
    p.x = p.y = -3000;
    app::setPictureZoom(p, 100);
    touch();
}

void LabelDocument::fitPicture(int32_t outerDiameter, bool vertical) {
    LabelObject& p = label_.picture();
    if (p.state == kObjectPicture && fitPictureToDisc(p, outerDiameter, vertical)) touch();
}

void LabelDocument::resetPicture() {
    LabelObject& p = label_.picture();
    if (p.state != kObjectPicture) return;
    app::setPictureZoom(p, 100);
    // Reads width and height as they stand after the zoom call, putting the picture's centre at
    // 0,0.
    p.x = -p.width / 2;
    p.y = -p.height / 2;
    touch();
}

void LabelDocument::setPictureZoom(float zoom) {
    LabelObject& p = label_.picture();
    // NaN and infinite zooms are ignored. The equality test comes after clamping, so asking for
    // more than the maximum while already at it marks nothing.
    if (p.state != kObjectPicture || !std::isfinite(zoom)) return;
    zoom = std::clamp(zoom, 0.0f, kMaxPictureZoom);
    if (zoom == p.zoom) return;
    app::setPictureZoom(p, zoom);
    touch();
}

void LabelDocument::setPicturePosition(float x, float y) {
    LabelObject& p = label_.picture();
    if (p.state != kObjectPicture || (p.x == x && p.y == y)) return;
    p.x = std::clamp(x, -32000.0f, 32000.0f);
    p.y = std::clamp(y, -32000.0f, 32000.0f);
    touch();
}

void LabelDocument::movePicture(double dx, double dy) {
    const LabelObject& p = label_.picture();
    // The state check is left to setPicturePosition, which ignores a missing picture.
    setPicturePosition(float(std::lround(p.x + dx)), float(std::lround(p.y + dy)));
}

void LabelDocument::removePicture() {
    if (label_.picture().state == kObjectUnused) return;
    label_.picture() = LabelObject{};
    touch();
}

void LabelDocument::setBackgroundColor(int32_t colour) {
    colour &= 0x00FFFFFF;
    if (label_.backgroundColor == colour) return;
    label_.backgroundColor = colour;
    touch();
}

void LabelDocument::setBackgroundBitmap(const fs::path& file) {
    // Marks a change even when the same file is chosen again.
    label_.backgroundBitmap = pick(file);
    touch();
}

void LabelDocument::removeBackgroundBitmap() {
    if (label_.backgroundBitmap.empty()) return;
    label_.backgroundBitmap.clear();
    touch();
}

void LabelDocument::move(LabelPart part, double dx, double dy) {
    if (part == LabelPart::Picture) movePicture(dx, dy);
    // LabelPart::None moves nothing.
    if (part == LabelPart::Text) moveText(dx, dy);
}

namespace {

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Files whose sizes differ, or whose size cannot be read, count as different before any bytes
    // are compared.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb));
}

}  // namespace

// Returns the reference to store, relative to the label folder. A file that labelInputPath finds
// under the folder is used without copying. Any other file is copied as stem plus extension, then
// as stem-2, stem-3 and so on up to 999. An existing target with identical bytes is reused: with
// logo.png already taken by other content, the file is copied to logo-2.png. Gives nullopt for a
// file that is not regular, a failed copy, or when every name is taken.
std::optional<std::string> adoptLabelInput(const fs::path& labelFolder, const fs::path& file) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(labelFolder, ec), ec);
    if (ec) return std::nullopt;
    if (auto inside = labelInputPath(folder, file.string())) return inside->lexically_relative(folder).string();
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    const std::string stem = file.stem().string(), ext = file.extension().string();
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? stem + ext : stem + "-" + std::to_string(n) + ext;
        const fs::path target = folder / name;
        if (fs::exists(target, ec)) {
            if (sameContent(file, target)) return name;
            continue;
        }
        if (!fs::copy_file(file, target, ec) || ec) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace vardo::app
