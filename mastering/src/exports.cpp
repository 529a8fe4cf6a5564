// The mastering engine's C interface: handles in, result codes out.
#include <dlfcn.h>

#include <cstring>

#include "image_tree.h"
#include "iso_names.h"
#include "qomas_api.h"
#include "vardo/base/handle_table.h"

using vardo::mas::EntryInfo;
using vardo::mas::ImageTree;
namespace result = vardo::mas::result;

namespace {

// Enumeration state of one FindFirstTreeEntry walk: the tree handle it belongs to, the index of
// the next entry to examine and the depth that direct children have. It lives until
// FindCloseTreeEntry or until its tree is closed.
struct Cursor {
    int32_t tree = 0;
    uint32_t next = 0;
    int32_t childDepth = 0;
};

// Process-wide table of open trees, built on first use. Its integer ids are the handles the C
// callers hold.
vardo::HandleTable<ImageTree>& trees() {
    static vardo::HandleTable<ImageTree> table;
    return table;
}

// Cursors live in a separate table of their own, so each one is closed apart from its tree.
vardo::HandleTable<Cursor>& cursors() {
    static vardo::HandleTable<Cursor> table;
    return table;
}

// Texts handed out are catalog fields, so they never pass the catalog's 1023-byte lines.
constexpr size_t kTextBuffer = 1024;

// Caller buffers must hold kTextBuffer bytes. A 2000-byte text is cut to 1023 bytes with the
// terminator at out[1023]. A null buffer is skipped.
void copyText(char* out, const std::string& text) {
    if (!out) return;
    size_t n = std::min(text.size(), kTextBuffer - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Writes only through a non-null pointer, so every out parameter of the C interface may be passed
// as null.
template <class T>
void set(T* out, T value) {
    if (out) *out = value;
}

// Splits the 64-bit size and time into 32-bit halves, low half first. A size of 0x100000002 gives
// sizeLow 2 and sizeHigh 1. Flags come out as 0 or 1.
void report(const EntryInfo& e, int32_t* isFolder, int32_t* depth, int32_t* attributes, uint32_t* sizeLow,
            uint32_t* sizeHigh, uint32_t* timeLow, uint32_t* timeHigh, int32_t* recorded, char* source) {
    set(isFolder, e.isFolder ? 1 : 0);
    set(depth, e.depth);
    set(attributes, static_cast<int32_t>(e.attributes));
    set(sizeLow, static_cast<uint32_t>(e.size));
    set(sizeHigh, static_cast<uint32_t>(e.size >> 32));
    set(timeLow, static_cast<uint32_t>(e.time));
    set(timeHigh, static_cast<uint32_t>(e.time >> 32));
    set(recorded, e.recorded ? 1 : 0);
    copyText(source, e.source);
}

// A null identifier becomes an empty string rather than an error.
vardo::mas::Identifiers identifiers(const char* volume, const char* publisher, const char* preparer,
                                    const char* application) {
    auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
    return {text(volume), text(publisher), text(preparer), text(application)};
}

// The device engine's abort flag, when the engine is loaded in this process.
ImageTree::CancelHook cancelHookFor(int32_t context) {
    using AbortQuery = int32_t (*)(int32_t);
    // Context 0 means no cancellation: an empty hook makes ImageTree::cancelled() return false.
    if (context == 0) return {};
    // Searches the symbols already loaded into the process. If the device engine is absent, dlsym
    // gives null and the tree gets no hook.
    auto query = reinterpret_cast<AbortQuery>(dlsym(RTLD_DEFAULT, "Qo_IsAbortRequested"));
    if (!query) return {};
    // The engine is asked afresh on each cancellation check, with the context given at creation.
    return [query, context] { return query(context) != 0; };
}

}  // namespace

// A missing or empty catalog path fails before anything is created. `error` starts as out of
// memory, and create overwrites it on each failure path.
int32_t CreateImageTreeEx(int32_t cancelContext, int32_t flags, int32_t cacheThreshold, const char* catalogPath,
                          const char* cachePath) {
    if (!catalogPath || !*catalogPath) return result::kWriteFailed;
    int32_t error = result::kOutOfMemory;
    auto tree = ImageTree::create(static_cast<uint32_t>(flags), cacheThreshold, catalogPath,
                                  cachePath ? cachePath : "", &error);
    if (!tree) return error;
    // The hook is installed before the tree gets a handle, so no caller can reach the tree without
    // it.
    tree->setCancelHook(cancelHookFor(cancelContext));
    int32_t id = trees().add(std::move(tree));
    // Handles are positive. A failed insertion is reported as out of memory.
    return id > 0 ? id : result::kOutOfMemory;
}

// Same as CreateImageTreeEx with cancellation disabled.
int32_t CreateImageTree(int32_t flags, int32_t cacheThreshold, const char* catalogPath, const char* cachePath) {
    return CreateImageTreeEx(0, flags, cacheThreshold, catalogPath, cachePath);
}

int32_t AddTreeFolder(int32_t tree, const char* imagePath, int32_t attributes, uint32_t timeLow, uint32_t timeHigh) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    // A null path is reported with the same code ImageTree uses for malformed paths.
    if (!imagePath) return result::kBadCharacters;
    return t->addFolder(imagePath, attributes, timeLow, timeHigh);
}

int32_t AddTreeFile(int32_t tree, const char* imagePath, const char* source, int32_t attributes, uint32_t size,
                    uint32_t timeLow, uint32_t timeHigh) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    // Files need both an image path and a source. For recorded entries the source is a sector
    // address.
    if (!imagePath || !source) return result::kBadCharacters;
    return t->addFile(imagePath, source, attributes, size, timeLow, timeHigh);
}

int32_t SetBootImage(int32_t tree, int32_t emulation, const char* bootImagePath, int32_t loadSegment,
                     int32_t sectorCount) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    return t->setBootImage(emulation, bootImagePath ? bootImagePath : "", loadSegment, sectorCount);
}

int32_t LayoutImage(int32_t tree, const char* volumeId, const char* publisher, const char* preparer,
                    const char* application, int32_t startAddress, int32_t xaForm, int32_t* totalSectors) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    return t->layoutImage(identifiers(volumeId, publisher, preparer, application), startAddress, xaForm,
                          totalSectors);
}

int32_t RestartImage(int32_t tree, const char* volumeId, const char* publisher, const char* preparer,
                     const char* application, int32_t* totalSectors) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    return t->restartImage(identifiers(volumeId, publisher, preparer, application), totalSectors);
}

// `delivered` is cleared even for an unknown handle, so callers never read a stale count.
int32_t ReadImageSectors(int32_t tree, int32_t count, void* buffer, int32_t* delivered) {
    auto t = trees().get(tree);
    if (!t) {
        set(delivered, 0);
        return result::kNotATree;
    }
    return t->readSectors(count, static_cast<uint8_t*>(buffer), delivered);
}

int32_t GetUnreadableFiles(int32_t tree, char* text) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    std::string list = t->unreadableFiles();
    // With no unreadable files the buffer is left untouched and the result is still kOk, so
    // callers should clear it first.
    if (!list.empty()) copyText(text, list);
    return result::kOk;
}

int32_t CloseImageTree(int32_t tree) {
    // The tree leaves the table first, so no new call can reach it while its cursors are being
    // dropped.
    auto t = trees().remove(tree);
    if (!t) return result::kNotATree;
    std::vector<int32_t> open;
    // Ids are collected first and removed afterwards, so the cursor table is not changed while
    // forEach walks it.
    cursors().forEach([&](int32_t id, const Cursor& c) {
        if (c.tree == tree) open.push_back(id);
    });
    for (int32_t id : open) cursors().remove(id);
    return result::kOk;  // the last reference stops the build thread and deletes the files
}

int32_t MakeIsoName(const char* name, int32_t flags, char* outName, int32_t number) {
    if (!name) return result::kBadCharacters;
    std::string out;
    // With no output buffer, makeIsoName gets a null target but its result code is still returned.
    int32_t r = vardo::mas::makeIsoName(name, static_cast<uint32_t>(flags), static_cast<uint32_t>(number),
                                        outName ? &out : nullptr);
    // An ISO 9660 identifier has at most 255 bytes; the caller's buffer holds 256.
    if (outName) {
        size_t n = std::min<size_t>(out.size(), 255);
        std::memcpy(outName, out.data(), n);
        outName[n] = '\0';
    }
    return r;
}

int32_t FindTreeEntry(int32_t tree, const char* imagePath) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    // Returns kFound for any path present, file or folder. A null path counts as not found.
    return imagePath ? t->findEntry(imagePath) : result::kFolderNotFound;
}

int32_t FindTreeFile(int32_t tree, const char* folderPath, const char* fileName) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    if (!folderPath) return result::kFolderNotFound;
    // A null file name becomes empty, which makes findFile only check that the folder exists.
    return t->findFile(folderPath, fileName ? fileName : "");
}

// Reports the folder's own values, not its first child. Children come from FindNextTreeEntry with
// the returned cursor.
int32_t FindFirstTreeEntry(int32_t tree, const char* folderPath, int32_t* cursor, int32_t* isFolder, int32_t* depth,
                           int32_t* attributes, uint32_t* sizeLow, uint32_t* sizeHigh, uint32_t* timeLow,
                           uint32_t* timeHigh, int32_t* recorded, char* source) {
    auto t = trees().get(tree);
    if (!t) return result::kNotATree;
    if (!folderPath) return result::kFolderNotFound;
    EntryInfo folder;
    Cursor c{tree, 0, 0};
    int32_t r = t->findFirst(folderPath, folder, c.next, c.childDepth);
    if (r != result::kOk) return r;
    // A cursor is registered only after findFirst succeeded, so failed calls leave nothing to
    // close.
    int32_t id = cursors().add(std::make_shared<Cursor>(c));
    if (id <= 0) return result::kOutOfMemory;
    set(cursor, id);
    report(folder, isFolder, depth, attributes, sizeLow, sizeHigh, timeLow, timeHigh, recorded, source);
    return result::kOk;
}

int32_t FindNextTreeEntry(int32_t tree, int32_t cursor, char* imagePath, int32_t* isFolder, int32_t* depth,
                          int32_t* attributes, uint32_t* sizeLow, uint32_t* sizeHigh, uint32_t* timeLow,
                          uint32_t* timeHigh, int32_t* recorded, char* source) {
    // An unknown cursor reads as the end of the folder.
    auto c = cursors().get(cursor);
    if (!c) return result::kFolderNotFound;
    auto t = trees().get(c->tree);
    // A tree argument of 0 accepts the cursor's own tree. Any other value must match it.
    if (!t || (tree != 0 && tree != c->tree)) return result::kNotATree;
    EntryInfo child;
    // findNext advances c->next inside the stored cursor, so the following call resumes after this
    // child.
    int32_t r = t->findNext(c->next, c->childDepth, child);
    if (r != result::kOk) return r;
    copyText(imagePath, child.imagePath);
    report(child, isFolder, depth, attributes, sizeLow, sizeHigh, timeLow, timeHigh, recorded, source);
    return result::kOk;
}

// The tree argument is ignored, and closing an unknown cursor still returns kOk.
int32_t FindCloseTreeEntry(int32_t, int32_t cursor) {
    cursors().remove(cursor);
    return result::kOk;
}
