// A disc read into image files: the whole disc into a global image, or chosen tracks into
// track images in their own sector size (Mode 1 2048, Mode 2 2336, audio 2352 bytes). A read
// that is stopped or fails removes every file it made.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

struct QoBindings;

class DiscReadEngine {
public:
    virtual ~DiscReadEngine() = default;
    virtual int32_t getStatus(int32_t ctx, bool stop, int32_t& done, int32_t& total) = 0;
    // The source drive's own result of the last operation (1, 10001, or a negative error).
    virtual int32_t getDriveStatus(int32_t ctx, int32_t drive) = 0;
    virtual int32_t readDiscToImage(int32_t ctx, int32_t drive, const std::string& file, int32_t readOption,
                                    int32_t flags) = 0;
    virtual int32_t extractTrack(int32_t ctx, int32_t drive, int32_t start, int32_t count, int32_t readOption,
                                 const std::string& file, int32_t flags) = 0;
};
std::unique_ptr<DiscReadEngine> makeQoDiscReadEngine(const QoBindings& qo);

struct DiscTrack {
    int32_t number = 0;
    int32_t mode = 0;  // 0 audio, 1 Mode 1, 2 Mode 2
    int32_t start = 0;
    int32_t length = 0;
};
int32_t sectorSizeOfMode(int32_t mode);


enum class DiscReadState { Ready, Running, Succeeded, Stopped, Failed };

class DiscImageReader {
public:
    DiscImageReader(DiscReadEngine& engine, int32_t ctx, int32_t drive, int32_t readOption, int32_t flags);
    ~DiscImageReader();
    // The whole disc into `file` (".gi" added when it has no extension; the explorer's naming).
    bool startGlobal(const std::string& file);
    // Each track into its own file: `file` itself for one track, numbered for several
    // ("track.iso", 5: "track 05.iso"); a name without extension gets ".iso", or ".img" for audio.
    bool startTracks(const std::string& file, std::vector<DiscTrack> tracks);
    // One poll; false once the read has ended.
    bool tick();
    void stop() { stopRequested_ = true; }

    DiscReadState state() const { return state_; }
    int32_t error() const { return error_; }  // the engine's result when it failed
    const std::vector<std::string>& files() const { return files_; }
    int32_t done() const { return done_; }
    int32_t total() const { return total_; }

private:
    bool startTrack();
    void end(DiscReadState state, int32_t error);

    DiscReadEngine& engine_;
    int32_t ctx_, drive_, readOption_, flags_;
    std::vector<DiscTrack> tracks_;
    size_t next_ = 0;
    std::vector<std::string> files_;
    std::string base_;
    DiscReadState state_ = DiscReadState::Ready;
    bool stopRequested_ = false;
    int32_t error_ = 0;
    int32_t done_ = 0, total_ = 0, finished_ = 0;
};

}  // namespace vardo::app
