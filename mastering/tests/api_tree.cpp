/*
 * Wraps one image tree of the C API for tests. The constructor creates the tree with catalog and
 * cache files unique within the process. Methods forward to the add, layout, read and
 * unreadable-list calls, and `layout` also works out the block size that `stream` needs. `stream`
 * must therefore follow `layout`. `extract` writes an image to disk and runs an external
 * extraction command on it.
 */
#include "api_tree.h"

#include <sys/stat.h>

#include <stdexcept>

namespace mastest {

ApiTree::ApiTree(const ScratchDir& dir, int32_t flags, int32_t cacheThreshold, int32_t cancelContext)
    : flags_(flags) {
    // A process-wide counter gives each tree its own scratch file names.
    static int serial = 0;
    ++serial;
    catalog_ = dir / ("catalog" + std::to_string(serial) + ".tmp");
    cache_ = dir / ("cache" + std::to_string(serial) + ".tmp");
    id_ = CreateImageTreeEx(cancelContext, flags, cacheThreshold, catalog_.c_str(), cache_.c_str());
    // A non-positive id is a failure.
    if (id_ <= 0) throw std::runtime_error("CreateImageTreeEx failed: " + std::to_string(id_));
}

ApiTree::~ApiTree() { close(); }

int32_t ApiTree::close() {
    // Closing twice returns -1002 without calling the API, and resetting `id_` keeps the
    // destructor from closing again.
    if (id_ <= 0) return -1002;
    int32_t r = CloseImageTree(id_);
    id_ = 0;
    return r;
}

int32_t ApiTree::folder(const std::string& path, int32_t attributes) {
    return AddTreeFolder(id_, path.c_str(), attributes, 0, 0);
}

int32_t ApiTree::file(const std::string& path, const fs::path& source, int32_t attributes) {
    struct stat st{};
    // The size comes from `stat`, is 0 when `stat` fails and is cut to 32 bits.
    uint32_t size = ::stat(source.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    return AddTreeFile(id_, path.c_str(), source.c_str(), attributes, size, 0x12345678, 0x01D00000);
}

int32_t ApiTree::layout(int32_t start, int32_t xaForm, const char* label) {
    // Bit 0x100 clear gives 2048; set, it gives 2332 with xaForm 0 and 2336 otherwise.
    blockSize_ = !(flags_ & 0x100) ? 2048 : (xaForm ? 2336 : 2332);
    return LayoutImage(id_, label, "PUBLISHER", "PREPARER", "APP", start, xaForm, &total_);
}

std::string ApiTree::stream(int32_t chunk, int32_t* last) {
    std::string image;
    std::string buffer(static_cast<size_t>(chunk) * blockSize_, '\0');
    int32_t r = kOk;
    // Reads until the first result other than `kOk`; blocks delivered by that final call are still
    // appended.
    while (r == kOk) {
        int32_t delivered = -1;
        r = ReadImageSectors(id_, chunk, buffer.data(), &delivered);
        if (delivered < 0 || delivered > chunk) throw std::runtime_error("bad delivered count");
        image.append(buffer, 0, static_cast<size_t>(delivered) * blockSize_);
    }
    if (last) *last = r;
    return image;
}

std::string ApiTree::unreadable() {
    char text[1024] = {};
    GetUnreadableFiles(id_, text);
    // The buffer starts zeroed, so the string ends at the first NUL the call leaves.
    return text;
}

Extracted extract(const ScratchDir& dir, const std::string& image, const std::string& name) {
    Extracted e;
    e.image = dir / (name + ".iso");
    e.tree = dir / (name + "-files");
    writeFile(e.image, image);
    e.tool = run("osirrox -indev " + quote(e.image) + " -extract / " + quote(e.tree));
    return e;
}

}  // namespace mastest
