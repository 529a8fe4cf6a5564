// File compare: a written disc's files, read through the engine (an emulated disc has no
// mount point, and a real one need not be mounted), against the job's source files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vardo::app {

struct QoBindings;

// Results of one file, as the compare list shows them: 0 equal, a positive count of
// differing bytes, or one of these.
enum MatchResult : int32_t {
    kMatchReadError = -1,        // "読み取りエラーです"
    kMatchSourceReadError = -2,  // "ソースの読み取りエラーです"
    kMatchWrongSize = -3,        // "サイズが不正です"
    kMatchNotFound = -4,         // "ファイルが見つかりません"
    kMatchSourceOpenError = -5,  // "ソースを開く際にエラーが発生しました"
};
std::string matchText(int32_t result);

class DiscFiles {
public:
    // Reads the last data session's directory of the disc in `drive` (engine drive number).
    // nullptr with `error` set (an engine result) when the disc has no readable session.
    static std::unique_ptr<DiscFiles> open(const QoBindings& qo, int32_t drive, const std::filesystem::path& tempFolder,
                                           int32_t& error);
    ~DiscFiles();
    DiscFiles(const DiscFiles&) = delete;
    DiscFiles& operator=(const DiscFiles&) = delete;

    // `discPath` as the job lays it out ("\a\b.txt"), matched without regard to case.
    int32_t match(std::string_view discPath, const std::string& source);
    size_t fileCount() const { return files_.size(); }

private:
    struct Place {
        uint32_t lba = 0;
        uint32_t size = 0;
    };
    DiscFiles(const QoBindings& qo, int32_t ctx, int32_t drive, int32_t track);
    const QoBindings& qo_;
    int32_t ctx_, drive_, track_;
    std::map<std::string, Place> files_;  // upper-cased disc path
};

}  // namespace vardo::app
