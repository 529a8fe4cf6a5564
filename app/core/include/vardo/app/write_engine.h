// The engine calls of a running job: starting the passes, polling them, reading a source
// disc to a file, and the mastering tree of a data job.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vardo::app {

struct QoBindings;

struct MasteredVolume {
    std::string label, publisher, preparer, application;
};

struct ImageSummary {
    int32_t discKind = 0, medium = 0, trackCount = 0, usedSectors = 0;
};

class WriteEngine {
public:
    virtual ~WriteEngine() = default;
    // Overall status: 80 running, 1 finished, 81 stopped, negative failed.
    virtual int32_t getStatus(int32_t ctx, bool abort, int32_t& progress, int32_t& total) = 0;
    virtual int32_t getDriveStatus(int32_t ctx, int32_t drive, int32_t& progress, int32_t& total) = 0;
    virtual int32_t writeMastered(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags,
                                  int32_t buffers, int32_t tree, int32_t masteringFlags, const MasteredVolume& volume) = 0;
    virtual int32_t writeImage(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags,
                               int32_t buffers, const std::string& globalImage) = 0;
    virtual int32_t writeImageFile(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags,
                                   int32_t buffers, const std::string& trackImage) = 0;
    virtual int32_t copyDisc(int32_t ctx, int32_t source, std::span<const int32_t> drives, int32_t speed, int32_t flags,
                             int32_t buffers) = 0;
    virtual int32_t readDiscToImage(int32_t ctx, int32_t drive, const std::string& file, int32_t readOption,
                                    int32_t flags) = 0;
    virtual int32_t readImageInfo(int32_t ctx, const std::string& file, ImageSummary& summary) = 0;
    // Audio: the catalog number (13 digits or empty), then the tracks, then the write.
    virtual int32_t beginTracks(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags,
                                const std::string& catalog) = 0;
    virtual int32_t addTrack(int32_t ctx, const std::string& source, int32_t flags, int32_t pregap,
                             const std::string& isrc) = 0;
    virtual int32_t writeTracks(int32_t ctx, int32_t buffers) = 0;
    // Reads an audio range of a disc into a WAV file (asynchronous: 78, then getStatus).
    virtual int32_t ripAudio(int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&) { return -28; }
    // The CD-TEXT the recorder writes into the lead-in (three CR LF lists, disc first; empty
    // lists for none). -20 when it does not fit a lead-in.
    virtual int32_t setCdText(int32_t, int32_t, const std::string&, const std::string&, const std::string&) {
        return -28;
    }
    virtual int32_t createImageTree(int32_t cancelContext, int32_t flags, int32_t cacheThreshold,
                                    const std::string& catalog, const std::string& cache) = 0;
    virtual int32_t closeImageTree(int32_t tree) = 0;
    // The source files a write could not read whole, or that changed after the scan
    // (CR LF separated); empty when every file went out as scanned.
    virtual std::string unreadableFiles(int32_t /*tree*/) { return {}; }
    // The files of a disc's earlier session into the tree (`track` 0-based; flags 4: the
    // Joliet names), so that the new session carries them.
    virtual int32_t importSession(int32_t /*ctx*/, int32_t /*tree*/, int32_t /*drive*/, int32_t /*flags*/,
                                  int32_t /*track*/) {
        return -28;
    }
};

std::unique_ptr<WriteEngine> makeQoWriteEngine(const QoBindings& qo);

}  // namespace vardo::app
