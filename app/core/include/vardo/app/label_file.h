// Disc label files (".qof"): one DiscFaceRecord, field by field in the job file's record
// encoding (little-endian, strings as a 16-bit length and UTF-8 text; CP932 from labels
// made on Japanese systems is converted when read).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

inline constexpr uint32_t kLabelSignature = 0x04F003D7;
inline constexpr size_t kLabelObjectCount = 64;
inline constexpr size_t kNewLabelFileBytes = 5162;
// No label of ours comes near this: 326 strings of at most 64 KiB and fixed fields.
inline constexpr size_t kMaxLabelFileBytes = 24u << 20;

inline constexpr std::string_view kMsgLabelFileMissing = "ファイル「%1」は見つかりませんでした。";
inline constexpr std::string_view kMsgLabelFileInvalid = "ファイル「%1」は無効かまたは壊れています。";
inline constexpr std::string_view kMsgLabelFileWriteError = "ファイル「%1」に書き込み中にエラーが発生しました。";
inline constexpr std::string_view kMsgLabelPictureMissing = "イメージ「%1」が見つからないか無効です。";

enum LabelObjectState : int32_t { kObjectUnused = 0, kObjectPicture = 1, kObjectText = 4 };
enum LabelAlign : int32_t { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };

// Positions and sizes in twips from the disc centre, Y downwards.
struct LabelObject {
    int32_t state = kObjectUnused;
    float x = 0, y = 0, width = 0, height = 0, zoom = 0;
    int32_t align = kAlignLeft;
    std::string imagePath;
    float imageWidth = 0, imageHeight = 0;  // natural size (pixels × 15)
    std::string text;                       // lines joined by CR LF, with field placeholders
    std::string font;                       // "name,size twips,weight,italic,underline"
    int32_t color = 0;                      // 0x00BBGGRR
    bool operator==(const LabelObject&) const = default;
};

struct DiscFaceRecord {
    uint32_t signature = kLabelSignature;
    std::string backgroundBitmap;
    int32_t backgroundColor = 0x00FFFFFF;
    std::array<LabelObject, kLabelObjectCount> obj{};  // [0] the picture, [1] the text
    uint32_t endSignature = kLabelSignature;
    bool operator==(const DiscFaceRecord&) const = default;

    LabelObject& picture() { return obj[0]; }
    const LabelObject& picture() const { return obj[0]; }
    LabelObject& textBlock() { return obj[1]; }
    const LabelObject& textBlock() const { return obj[1]; }
};

// The text object made when text is first typed.
LabelObject newTextObject();

struct LabelFont {
    std::string name = "Arial";
    int32_t sizeTwips = 240;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
};
// The five values of `font`; nullopt when they are not five numbers in range.
std::optional<LabelFont> parseLabelFont(std::string_view font);
std::string labelFontText(const LabelFont& f);

// The picture scaled to span the outer diameter plus 30 twips across (fit X) or down
// (fit Y). False, and nothing changed, when the picture has no natural size.
bool fitPictureToDisc(LabelObject& picture, int32_t outerDiameter, bool vertical);
// Width and height follow a new zoom in percent.
void setPictureZoom(LabelObject& picture, float zoom);

// The stored bytes; nullopt when a string is too long to be stored (`detail` names it).
std::optional<std::vector<uint8_t>> encodeDiscFace(const DiscFaceRecord& label, std::string* detail = nullptr);
// A record from stored bytes: both marks, every state, number, colour, font and field
// placeholder checked; nullopt with `detail` otherwise.
std::optional<DiscFaceRecord> decodeDiscFace(std::span<const uint8_t> bytes, std::string* detail = nullptr);

struct LabelFileError {
    std::string message;  // the operator's text, with the file name
    std::string detail;   // what exactly is wrong
};
std::optional<DiscFaceRecord> loadLabelFile(const std::filesystem::path& path, LabelFileError* error = nullptr);
// Replaces the file atomically: on any failure the previous file stays as it was.
bool saveLabelFile(const std::filesystem::path& path, const DiscFaceRecord& label, LabelFileError* error = nullptr);

// A path named inside a label (picture, background, merge file) as the file to open:
// relative names are taken from the label's folder, and whatever it resolves to (links
// followed) must lie inside that folder. nullopt for anything else.
std::optional<std::filesystem::path> labelInputPath(const std::filesystem::path& labelFolder, std::string_view stored);

}  // namespace vardo::app
