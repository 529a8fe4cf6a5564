// Image files as the image job and the finder see them: which names are track images, the
// texts that describe them, their size in sectors, the disc image options and the post-gap fix.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vardo/app/job_file.h"

namespace vardo::app {

struct JobRecord;

// ".iso", ".ima", ".img", ".udi", ".image" in any case; every other name is a global image.
bool isTrackImageName(std::string_view path);
// The extension in upper case with its dot (".IMAGE"); empty without one.
std::string upperExtension(std::string_view path);
// ".ISO ﾄﾗｯｸｲﾒｰｼﾞ".
std::string trackImageText(std::string_view path);

inline constexpr std::string_view kTrackImageWord = "ﾄﾗｯｸｲﾒｰｼﾞ";
inline constexpr std::string_view kGlobalImageWord = "ｸﾞﾛｰﾊﾞﾙｲﾒｰｼﾞ";
inline constexpr std::string_view kMsgNotAnImage = "有効なグローバルイメージかその他のディスクイメージを選択してください。";
inline constexpr std::string_view kMsgImageFileMissing = kMsgJobFileMissing;
inline constexpr std::string_view kMsgWriteError = kMsgJobFileWriteError;

// Sectors of a track image of whole blocks of `blockSize` bytes (2048, 2336 or 2352).
int64_t trackImageSectors(uint64_t bytes, uint32_t blockSize);

// --- Disc image options ------------------------------------------------------------------

inline constexpr std::array<std::string_view, 2> kImageWriteMethods = {
    "Disc at Once (DAO), Closed", "Disc at Once (DAO), Not Closed (Session at Once)"};
inline constexpr std::array<std::string_view, 3> kImageModes = {
    "CD Mode1 (Blocking 2048) - DVD", "CD Mode2 XA (Blocking 2336) - DDCD", "CD Mode2 XA (Blocking 2352)"};

struct ImageOptionChoice {
    int methodIndex = 0;  // into kImageWriteMethods
    int modeIndex = 0;    // into kImageModes
    bool checkPostGap = false;
};
ImageOptionChoice imageOptionsOf(const JobRecord& job);
// Stores a choice into the job's fields (write methods, mode, block size, post-gap check).
void storeImageOptions(JobRecord& job, const ImageOptionChoice& choice);

// --- The image job's file box -----------------------------------------------------------

inline constexpr std::string_view kImagePickerTitle = "ｸﾞﾛｰﾊﾞﾙｲﾒｰｼﾞ - ﾄﾗｯｸｲﾒｰｼﾞ";
inline constexpr std::string_view kImagePickerFilter =
    "グローバルイメージ(*.gi)|*.gi|その他のイメージ(*.iso;*.ima;*.img;*.udi)|*.iso;*.ima;*.img;*.udi|すべてのファイル(*.*)|*.*|";

struct ImageFileView {
    std::string text;      // ".ISO ﾄﾗｯｸｲﾒｰｼﾞ", or the global image's description (or its problem)
    bool options = false;  // the disc image options apply (track images only)
};
// A new name in the file box: stored in the job with its kind; a global image is described
// by `describeGlobal` (the drive manager's description of drive -1).
ImageFileView setImageFile(JobRecord& job, std::string_view path,
                           const std::function<std::string(const std::string&)>& describeGlobal);

// --- Post-gap ----------------------------------------------------------------------------

enum class PostGapFix { Unchanged, Added, Failed };
// A track image whose last 150 blocks are not all zero (or that is not longer than 150
// blocks) gets 150 zero blocks appended. A failed append leaves the file at its old length.
PostGapFix fixPostGap(const std::filesystem::path& image, uint32_t blockSize);

}  // namespace vardo::app
