// The data track of a mastered tree: sectors pulled from the mastering engine's build
// thread. The end of its data, or a short delivery, is padded with zeros up to the track's
// length, which is longer than the image by the run-out the engine adds.
#pragma once
#include <functional>

#include "record/recorder.h"

namespace qo::record {

// (tree, count, buffer, delivered*) as the mastering engine's ReadImageSectors.
using ReadImageSectorsFn = std::function<int32_t(int32_t, int32_t, void*, int32_t*)>;

inline constexpr int32_t kMasteringNoMoreData = -1006;

class MasteringSource final : public SectorSource {
public:
    MasteringSource(ReadImageSectorsFn read, int32_t tree) : read_(std::move(read)), tree_(tree) {}
    int32_t openTrack(const LayoutTrack& track) override;
    int32_t read(std::span<uint8_t> out, int32_t sectors) override;

private:
    ReadImageSectorsFn read_;
    int32_t tree_;
    int32_t sectorSize_ = 2048;
    bool ended_ = false;
};

// The four volume texts of a mastered image (identifier, publisher, preparer, application);
// null stands for an empty text.
struct VolumeTexts {
    const char* id = nullptr;
    const char* publisher = nullptr;
    const char* preparer = nullptr;
    const char* application = nullptr;
};

// Lays the tree's image out from `start` (mastering function 1050), or restarts the image
// laid out by an earlier pass when `flags` carry 0x100 (1040); `read` then streams it. -28
// without the mastering library, else the mastering engine's result. `xaForm` is the layout's
// XA form switch: for a tree of XA Mode 2 blocks it sets their size (1: 2336, 0: 2332); other
// trees ignore it.
int32_t startMasteredImage(int32_t tree, int32_t flags, const VolumeTexts& texts, int32_t start, bool xaForm,
                           int32_t& imageSectors, ReadImageSectorsFn& read);

// The track a mastered tree makes: Mode 1 of 2048-byte sectors, or with the mastering option
// XaMode2 (0x100) Mode 2 blocks, of 2332 bytes when they go to recorders as written
// track-at-once and of 2336 (a whole block, as images hold them) otherwise.
struct MasteredForm {
    int32_t mode = 1;
    int32_t sectorSize = 2048;
    bool xaForm = true;
};
MasteredForm masteredForm(int32_t masteringOptions, bool writtenAsMode2TrackAtOnce);

// The track length for an image of `imageSectors`: 150 blocks of run-out unless the
// mastering options (0x8) leave them out, and never under 300 blocks.
int32_t masteredTrackLength(int32_t imageSectors, int32_t masteringOptions);

}  // namespace qo::record
