/*
 * Computes where each file of AUDIO_TS and VIDEO_TS sits, in sectors from the file area's start,
 * by reading the manager and title-set IFO files and following the positions they state. Placer
 * appends DvdPlacement entries to the caller's vector in image order; backups are appended without
 * a start and given one by resolveBackups, which then checks order, set bounds and the sector
 * limit. Any inconsistency throws Failure, which orderDvdFiles catches to clear every placement
 * and return -1012. AUDIO_TS goes first from sector 0, and VIDEO_TS starts at its end.
 */
#include "dvd_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"
#include "vardo/base/fd_io.h"

namespace vardo::mas {
namespace {

constexpr uint32_t kSector = 2048;
constexpr uint64_t kLimit = 0x7FFFFFFF;  // no image reaches further
constexpr int32_t kMisplaced = -1012;

bool sameName(std::string_view a, std::string_view b) { return compareIgnoringCase(a, b) == 0; }

// Thrown by every check; caught only in orderDvdFiles.
struct Failure {};

class Placer {
public:
    Placer(const ImageTree& tree, std::vector<DvdPlacement>& out) : tree_(tree), out_(out) {}

    // A depth-1 folder counts only when the next entry has depth 2, which relies on a folder's
    // contents following it directly; an empty folder gives nullopt and is skipped.
    std::optional<uint32_t> folder(std::string_view name) const {
        const auto& entries = tree_.entries();
        for (uint32_t i = 0; i < entries.size(); ++i) {
            const TreeEntry& e = entries[i];
            if (e.depth != 1 || !e.isFolder() || !sameName(tree_.name(e), name)) continue;
            if (i + 1 < entries.size() && entries[i + 1].depth == 2) return i;  // has contents
        }
        return std::nullopt;
    }

    // Places the files of VIDEO_TS (or AUDIO_TS) from `base`; returns the folder's end.
    uint64_t video(uint32_t dir, uint64_t base) {
        folder_ = dir;
        const size_t first = out_.size();
        const uint32_t ifo = require("VIDEO_TS.IFO");
        // Two sectors: the second holds the title table that titleSets reads.
        auto vmg = read(ifo, 2);
        place(ifo, base);
        const uint32_t ifoSectors = sectors(ifo);
        checkOwnSize(vmg, ifoSectors);
        if (rdBe32(&vmg[0xC0]) != 0) {
            // The menu's position must be what the IFO says it is: right after the IFO.
            if (rdBe32(&vmg[0xC0]) != ifoSectors) throw Failure{};
            place(require("VIDEO_TS.VOB"), base + ifoSectors);
        }
        placeBackup(require("VIDEO_TS.BUP"));
        // The manager's own files stay inside the sectors its IFO claims.
        setEnds_.push_back({out_.size(), base + uint64_t(rdBe32(&vmg[0x0C])) + 1, base});
        titleSets(vmg, base, 12, 6, 8, "VTS_%02u_0.IFO", "VTS_%02u_0.VOB", "VTS_%02u_%u.VOB", "VTS_%02u_0.BUP");
        resolveBackups(first);
        return endOf(first);
    }

    uint64_t audio(uint32_t dir, uint64_t base) {
        folder_ = dir;
        const size_t first = out_.size();
        // AUDIO_PP.IFO opens the folder at `base`, with AUDIO_TS.IFO right after it.
        const uint32_t pp = require("AUDIO_PP.IFO");
        place(pp, base);
        const uint32_t ifo = require("AUDIO_TS.IFO");
        auto amg = read(ifo, 2);
        place(ifo, base + sectors(pp));
        uint64_t at = base + sectors(pp) + sectors(ifo);
        if (rdBe32(&amg[0xC0]) != 0) {
            const uint32_t vob = require("AUDIO_TS.VOB");
            place(vob, at);
            at += sectors(vob);
        }
        const uint32_t bup = require("AUDIO_TS.BUP");
        placeBackup(bup);
        if (rdBe32(&amg[0x30]) != 0) {
            const uint32_t sv = require("AUDIO_SV.IFO");
            // Leaves a gap the size of AUDIO_TS.BUP, which resolveBackups fills; e.g. PP 1, IFO 2
            // and BUP 2 sectors put AUDIO_SV.IFO at base + 5 and the backup at base + 3.
            at += sectors(bup);  // room for AUDIO_TS.BUP
            place(sv, at);
            at += sectors(sv);
            place(require("AUDIO_SV.VOB"), at);
            placeBackup(require("AUDIO_SV.BUP"));
        }
        // No menu name: audio sets skip the own-size check, the menu and the set-end bound.
        titleSets(amg, base, 14, 4, 6, "ATS_%02u_0.IFO", nullptr, "ATS_%02u_%u.AOB", "ATS_%02u_0.BUP");
        resolveBackups(first);
        return endOf(first);
    }

private:
    // Title entries of the manager's second sector: set number at `numberAt`, start at
    // `startAt` within entries of `stride` bytes from byte 8.
    void titleSets(const std::vector<uint8_t>& manager, uint64_t base, size_t stride, size_t numberAt,
                   size_t startAt, const char* ifoName, const char* menuName, const char* titleName,
                   const char* bupName) {
        // The title count is the first 16 bits of the second sector.
        const uint16_t titles = rdBe16(&manager[kSector]);
        int previous = -1;
        for (uint16_t k = 0; k < titles; ++k) {
            const size_t at = kSector + 8 + stride * k;
            if (at + startAt + 4 > manager.size()) throw Failure{};  // the table runs past the sector read
            const unsigned set = manager[at + numberAt];
            // Only consecutive entries with the same set number are skipped.
            if (static_cast<int>(set) == previous) continue;
            previous = static_cast<int>(set);
            // Title set starts are relative to `base`.
            const uint64_t s = base + rdBe32(&manager[at + startAt]);
            const uint32_t ifo = require(name(ifoName, set));
            auto vts = read(ifo, 1);
            if (menuName) checkOwnSize(vts, sectors(ifo));  // the video sets' IFO states its size
            place(ifo, s);
            if (menuName && rdBe32(&vts[0xC0]) != 0) {
                std::optional<uint32_t> menu = find(name(menuName, set));
                if (menu) place(*menu, s + rdBe32(&vts[0xC0]));
            }
            uint64_t titleAt = s + rdBe32(&vts[0xC4]);
            // Title objects are numbered from 1 and placed back to back; numbering stops at the
            // first one missing.
            for (unsigned n = 1; n <= 9; ++n) {
                std::optional<uint32_t> title = find(name(titleName, set, n));
                if (!title) {
                    if (n == 1) throw Failure{};  // the first title object is required
                    break;
                }
                place(*title, titleAt);
                titleAt += sectors(*title);
            }
            placeBackup(require(name(bupName, set)));
            // Video title sets state their last sector: every file of the set stays inside.
            if (menuName) setEnds_.push_back({out_.size(), s + uint64_t(rdBe32(&vts[0x0C])) + 1, s});
        }
    }

    // Both arguments are always passed; a pattern with one conversion uses only the set.
    // ("VTS_%02u_%u.VOB", 3, 1) gives "VTS_03_1.VOB".
    static std::string name(const char* pattern, unsigned set, unsigned n = 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, pattern, set, n);
        return buf;
    }

    // Looks only at direct file children of folder_, scanning until the entries leave its subtree.
    std::optional<uint32_t> find(std::string_view wanted) const {
        const auto& entries = tree_.entries();
        for (uint32_t j = folder_ + 1; j < entries.size() && entries[j].depth > 1; ++j)
            if (entries[j].depth == 2 && !entries[j].isFolder() && sameName(tree_.name(entries[j]), wanted)) return j;
        return std::nullopt;
    }

    uint32_t require(std::string_view wanted) const {
        auto found = find(wanted);
        // A recorded entry counts as unusable, just like a missing one.
        if (!found || tree_.entries()[*found].isRecorded()) throw Failure{};
        return *found;
    }

    uint32_t sectors(uint32_t index) const { return tree_.entries()[index].sectors; }

    // Reads the first `count` sectors from the entry's source path; a shorter file fails.
    std::vector<uint8_t> read(uint32_t index, uint32_t count) const {
        auto f = tree_.fields(tree_.entries()[index]);
        if (!f) throw Failure{};
        std::string source(f->source);
        int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw Failure{};
        std::vector<uint8_t> data(size_t(count) * kSector);
        auto got = vardo::preadFull(fd, data.data(), data.size(), 0);
        ::close(fd);
        if (!got || *got < data.size()) throw Failure{};
        return data;
    }

    // An IFO's stated last sector of itself (byte 0x1C) must match its file.
    static void checkOwnSize(const std::vector<uint8_t>& ifo, uint32_t sectors) {
        // A stated value of 9 requires a file of exactly 10 sectors.
        if (uint64_t(rdBe32(&ifo[0x1C])) + 1 != sectors) throw Failure{};
    }

    void place(uint32_t index, uint64_t start) {
        if (start > kLimit) throw Failure{};
        out_.push_back({index, start, sectors(index), false});
    }
    // Start stays 0 until resolveBackups sets it.
    void placeBackup(uint32_t index) { out_.push_back({index, 0, sectors(index), true}); }

    // A backup ends right before the next placement: next at 100, length 10, start 90. A last
    // backup follows the previous file by at least 16 sectors: previous at 200, length 5, start
    // 216.
    void resolveBackups(size_t first) {
        for (size_t i = first; i < out_.size(); ++i) {
            DvdPlacement& p = out_[i];
            if (!p.backup) continue;
            if (i + 1 < out_.size()) {
                if (out_[i + 1].start < p.length) throw Failure{};
                p.start = out_[i + 1].start - p.length;
            } else if (i > first) {
                const DvdPlacement& before = out_[i - 1];
                p.start = before.start + std::max<uint64_t>(before.length, 16);
            }
        }
        // Positions only ever move forward: an IFO that names an earlier or overlapping
        // place for a file does not describe these files.
        for (size_t i = first + 1; i < out_.size(); ++i)
            if (out_[i].start < out_[i - 1].start + out_[i - 1].length) throw Failure{};
        // Within each set's placements, one that starts at or after the set's start must end by
        // the set's stated end.
        for (const SetEnd& s : setEnds_)
            for (size_t i = first; i < s.count && i < out_.size(); ++i)
                if (out_[i].start >= s.setStart && out_[i].start + out_[i].length > s.end) throw Failure{};
        // Cleared so a folder's bounds do not carry into the next folder.
        setEnds_.clear();
        if (endOf(first) > kLimit) throw Failure{};
    }

    // The largest end of the placements from `first`, or 0 when there are none.
    uint64_t endOf(size_t first) const {
        uint64_t end = 0;
        for (size_t i = first; i < out_.size(); ++i) end = std::max(end, out_[i].start + out_[i].length);
        return end;
    }

    struct SetEnd {
        size_t count;      // placements up to and including the set's backup
        uint64_t end;      // sector after the set's stated last sector
        uint64_t setStart;
    };

    const ImageTree& tree_;
    std::vector<DvdPlacement>& out_;
    uint32_t folder_ = 0;
    std::vector<SetEnd> setEnds_;
};

}  // namespace

// The end of AUDIO_TS becomes the base of VIDEO_TS; on failure nothing stays placed and end
// returns to 0.
int32_t orderDvdFiles(const ImageTree& tree, std::vector<DvdPlacement>& placements, uint64_t& end) {
    placements.clear();
    end = 0;
    Placer placer(tree, placements);
    try {
        if (auto audio = placer.folder("AUDIO_TS")) end = placer.audio(*audio, end);
        if (auto video = placer.folder("VIDEO_TS")) end = placer.video(*video, end);
    } catch (const Failure&) {
        placements.clear();
        end = 0;
        return kMisplaced;
    }
    return result::kOk;
}

}  // namespace vardo::mas
