#include "medium.h"

namespace qohelper {

namespace {

// The same medium with nothing on it: its kind, size and geometry only.
DiscLayout emptyLike(const DiscLayout& d) {
    DiscLayout e;
    e.kind = d.kind;
    e.state = DiscState::Blank;
    e.capacity = d.capacity;
    e.leadInStart = d.leadInStart;
    e.layers = d.layers;
    e.layer0Blocks = d.layer0Blocks;
    return e;
}

}  // namespace

bool Medium::eraseAll(std::string* error) {
    DiscLayout blankLayout = emptyLike(layout_);
    // The layout goes first: a disc file that says blank never points into a cut sector file.
    DiscLayout before = std::move(layout_);
    layout_ = std::move(blankLayout);
    if (!save(error)) {
        layout_ = std::move(before);
        return false;
    }
    if (sectors_ && !sectors_->truncate(0)) {
        if (error) *error = "cannot empty the sector file of " + path_.string();
        return false;
    }
    return true;
}

bool Medium::formatWhole(int32_t blocks, bool keepData, std::string* error) {
    if (blocks <= 0 || blocks > layout_.capacity) {
        if (error) *error = "format size out of range";
        return false;
    }
    if (!sectors_) {
        auto sf = SectorFile::open(sectorFileFor(path_), true, error);
        if (!sf) return false;
        sectors_ = std::move(*sf);
    }
    // The sector file is cut and grown back, so unwritten blocks read zeros without taking
    // space; the layout is saved only once the file is long enough for it.
    const uint64_t bytes = uint64_t(blocks) * 2048;
    if ((!keepData && !sectors_->truncate(0)) || !sectors_->truncate(bytes)) {
        if (error) *error = "cannot size the sector file of " + path_.string();
        return false;
    }
    DiscLayout formatted = emptyLike(layout_);
    formatted.state = DiscState::Closed;
    Track t;
    t.start = t.pregapStart = 0;
    t.end = blocks;
    formatted.tracks.push_back(t);
    formatted.sessions.push_back(Session{1, 0x00, blocks});
    DiscLayout before = std::move(layout_);
    layout_ = std::move(formatted);
    if (!save(error)) {
        layout_ = std::move(before);
        return false;
    }
    return true;
}

}  // namespace qohelper
