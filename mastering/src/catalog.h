// The tree's catalog: one text line per added folder or file, appended in call order and
// never rewritten, read back through the line offsets kept in memory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::mas {

inline constexpr char kCatalogSeparator = 0x0E;
inline constexpr char kPathSeparator = 0x07;   // stands for "\" in stored image paths
inline constexpr size_t kMaxCatalogLine = 1023; // the line length field has 10 bits

struct CatalogFields {
    uint64_t size = 0;
    uint64_t time = 0;
    uint16_t attributes = 0;
    std::string_view imagePath;  // with kPathSeparator for "\"
    std::string_view source;
};

// The line for one entry, CR LF included. Attributes keep their low 16 bits only, so the
// fixed columns of the line never move.
std::string formatCatalogLine(uint32_t size, uint64_t time, uint32_t attributes, std::string_view imagePath,
                              std::string_view source);

// Checks every fixed column; nullopt for a line that is not one of ours.
std::optional<CatalogFields> parseCatalogLine(std::string_view line);

// Upper-cases ASCII letters only: multibyte characters compare as they are.
int compareIgnoringCase(std::string_view a, std::string_view b);

class CatalogFile {
public:
    ~CatalogFile();
    CatalogFile(const CatalogFile&) = delete;
    CatalogFile& operator=(const CatalogFile&) = delete;

    // Creates (or empties) the file; nullptr when that fails.
    static std::unique_ptr<CatalogFile> create(const std::filesystem::path& path);

    // Appends a whole line; its offset, or nullopt when the catalog can no longer be
    // written. Lines are gathered and written in large pieces; a piece that fails makes
    // every later append and flush fail, so no tree is laid out from a partial catalog.
    std::optional<uint64_t> append(std::string_view line);
    bool flush();

    // A line previously appended; empty when the range is not inside the file. The view
    // stays valid until the catalog is destroyed.
    std::string_view line(uint64_t offset, uint32_t length);

    const std::filesystem::path& path() const { return path_; }

private:
    explicit CatalogFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    bool mapAtLeast(uint64_t end);
    bool flushLocked();

    struct Mapping {
        void* address = nullptr;
        size_t length = 0;
    };
    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;      // bytes appended, written or not
    uint64_t written_ = 0;   // bytes in the file
    std::string pending_;
    bool failed_ = false;
    std::mutex mapMutex_;
    std::vector<Mapping> mappings_;  // older mappings stay until the end: views into them live on
};

}  // namespace vardo::mas
