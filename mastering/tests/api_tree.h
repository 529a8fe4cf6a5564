// A mastering tree driven through the library's C interface, for tests.
#pragma once
#include <cstdint>
#include <string>

#include "qomas_api.h"
#include "test_support.h"

namespace mastest {

inline constexpr int32_t kOk = 1001;
inline constexpr int32_t kComplete = 1002;

class ApiTree {
public:
    ApiTree(const ScratchDir& dir, int32_t flags, int32_t cacheThreshold = 0, int32_t cancelContext = 0);
    ~ApiTree();
    ApiTree(const ApiTree&) = delete;
    ApiTree& operator=(const ApiTree&) = delete;

    int32_t id() const { return id_; }
    int32_t folder(const std::string& path, int32_t attributes = 0x10);
    // Adds a file whose size is that of `source` now.
    int32_t file(const std::string& path, const fs::path& source, int32_t attributes = 0x20);
    int32_t layout(int32_t start = 0, int32_t xaForm = 1, const char* label = "TEST");
    int32_t total() const { return total_; }
    // Reads the whole image in requests of `chunk` sectors; `last` gets the final result.
    std::string stream(int32_t chunk, int32_t* last = nullptr);
    std::string unreadable();
    int32_t close();
    fs::path catalog() const { return catalog_; }
    fs::path cache() const { return cache_; }
    size_t blockSize() const { return blockSize_; }

private:
    int32_t id_ = 0;
    int32_t flags_;
    int32_t total_ = 0;
    size_t blockSize_ = 2048;
    fs::path catalog_, cache_;
};

// Writes an image to a file and extracts it with osirrox (Joliet names when present).
struct Extracted {
    fs::path image;
    fs::path tree;
    CommandResult tool;
};
Extracted extract(const ScratchDir& dir, const std::string& image, const std::string& name = "image");

}  // namespace mastest
