// The label editor's logic, free of windows: the label being edited with its changed flag,
// the edits the editor's controls make, the view's scale, and which object a click hits.
// Positions are twips from the disc centre, Y downwards; view positions are pixels.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/label_file.h"
#include "vardo/app/print_position.h"

namespace vardo::app {

inline constexpr std::string_view kEditorTitle = "ディスクフェースエディタ";
inline constexpr std::string_view kUntitled = "無題";
inline constexpr std::string_view kMsgLabelChanged = "ファイル「%1」は更新されています。変更を保存しますか?";
inline constexpr std::string_view kMsgPreviewCopy = "コピー%1をベリファイします";
// The editor never draws a picture smaller than this, so that it can still be caught.
inline constexpr float kMinDrawnPictureTwips = 240;
inline constexpr float kMaxPictureZoom = 4000;

// Lines of a label text as drawn and printed: split at CR LF, a missing final line break
// supplied, an empty line kept as one blank line.
std::vector<std::string> labelTextLines(std::string_view text);

// The field menu: its entries in order and what each inserts.
struct LabelFieldEntry {
    std::string_view menuText;
    std::string_view placeholder;
};
extern const LabelFieldEntry kLabelFieldMenu[6];

struct TwipsRect {
    double left = 0, top = 0, width = 0, height = 0;
    bool contains(double x, double y) const { return x >= left && x <= left + width && y >= top && y <= top + height; }
};

// Widths of text lines in twips, measured by whoever draws them.
struct TextMeasure {
    std::function<double(std::string_view line)> lineWidth;
    double lineHeight = 0;
};

// The picture as the editor draws it (never below kMinDrawnPictureTwips either way).
TwipsRect drawnPictureRect(const LabelObject& picture);
// What a click catches: the drawn picture enlarged by 15 twips on each side; the text block
// (its widest line placed by the alignment, 30 twips wider on both sides, lines × height down).
TwipsRect pictureHitRect(const LabelObject& picture);
TwipsRect textHitRect(const LabelObject& text, const TextMeasure& measure);

enum class LabelPart { None, Picture, Text };
// Tested from the last object to the first, so the text wins over the picture beneath it.
LabelPart hitTest(const DiscFaceRecord& label, double x, double y, const TextMeasure& measure);

// The drawing area's scale: the disc's outer ring plus a margin fills the smaller side at
// 100 %; zoom enlarges around the area's centre.
struct LabelView {
    double width = 0, height = 0;  // pixels
    double zoomPercent = 100;
    int32_t outerDiameter = 6710;
    double pixelsPerTwip() const;
    double centreX() const { return width / 2; }
    double centreY() const { return height / 2; }
    double toViewX(double twipsX) const { return centreX() + twipsX * pixelsPerTwip(); }
    double toViewY(double twipsY) const { return centreY() + twipsY * pixelsPerTwip(); }
    double toTwipsX(double viewX) const { return (viewX - centreX()) / pixelsPerTwip(); }
    double toTwipsY(double viewY) const { return (viewY - centreY()) / pixelsPerTwip(); }
};
inline constexpr double kViewZoomSteps[] = {25, 50, 75, 100, 150, 200, 300, 400, 800};
double nextViewZoom(double current, int direction);

// The label being edited. Every edit sets the changed flag; opening and saving clear it.
class LabelDocument {
public:
    const DiscFaceRecord& label() const { return label_; }
    const std::filesystem::path& path() const { return path_; }
    bool changed() const { return changed_; }
    // The file's name or "無題".
    std::string displayName() const;
    // The window caption: the path or "無題", " - ", the editor's title.
    std::string caption() const;

    void newLabel();
    // Refused files leave the label as it was; `error` carries the operator's text.
    bool open(const std::filesystem::path& file, LabelFileError* error);
    // Pictures named outside the target's folder are copied beside it first, so the label
    // still finds them when opened again (it opens only files in its own folder).
    bool saveAs(const std::filesystem::path& file, LabelFileError* error);
    // The record as it would be saved to `file`.
    DiscFaceRecord recordFor(const std::filesystem::path& file) const;
    // A stored picture or bitmap name as a file to open: one the operator picked in this
    // session, or one inside the current file's folder.
    std::optional<std::filesystem::path> inputPath(std::string_view stored) const;
    // After opening: a picture that cannot be read is dropped (state 0).
    void dropPicture();

    // Text: typing into an empty text makes the text object, emptying it removes it.
    void setText(std::string_view text);
    void setTextFont(const LabelFont& font, int32_t colour);
    void setTextAlign(int32_t align);
    void removeText();
    void moveText(double dx, double dy);

    // Picture: `file` as chosen, its size in pixels.
    void selectPicture(const std::filesystem::path& file, int widthPx, int heightPx);
    void fitPicture(int32_t outerDiameter, bool vertical);
    void resetPicture();
    void setPictureZoom(float zoom);
    void setPicturePosition(float x, float y);
    void movePicture(double dx, double dy);
    void removePicture();

    void setBackgroundColor(int32_t colour);
    void setBackgroundBitmap(const std::filesystem::path& file);
    void removeBackgroundBitmap();

    void move(LabelPart part, double dx, double dy);

private:
    void touch() { changed_ = true; }
    // Remembers a file the operator chose: only such files are taken from outside the
    // label's own folder.
    std::string pick(const std::filesystem::path& file);
    DiscFaceRecord label_;
    std::filesystem::path path_;
    std::vector<std::filesystem::path> picked_;
    bool changed_ = false;
};

// A picture named for a label to be stored in `labelFolder`: its name relative to the
// folder when it lies inside, else a copy put beside the label (a free name when another
// file is there). nullopt when the copy fails.
std::optional<std::string> adoptLabelInput(const std::filesystem::path& labelFolder, const std::filesystem::path& file);

}  // namespace vardo::app
