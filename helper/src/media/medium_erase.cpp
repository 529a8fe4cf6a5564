#include "medium.h"

namespace qohelper {

bool Medium::eraseAll(std::string* error) {
    DiscLayout blankLayout;
    blankLayout.kind = layout_.kind;
    blankLayout.state = DiscState::Blank;
    blankLayout.capacity = layout_.capacity;
    blankLayout.leadInStart = layout_.leadInStart;
    blankLayout.layers = layout_.layers;
    blankLayout.layer0Blocks = layout_.layer0Blocks;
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

}  // namespace qohelper
