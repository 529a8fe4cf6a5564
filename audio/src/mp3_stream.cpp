#include "mp3_stream.h"

#include <mpg123.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio_codes.h"
#include "resampler.h"

namespace vardo::audio {
namespace {

struct Mpg123Delete {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Delete>;

// libmpg123 reads a descriptor a byte at a time while it hunts for a frame header, which
// makes refusing a file that is no MP3 slow; it reads through this buffer instead.
class BufferedReader {
public:
    explicit BufferedReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

    static mpg123_ssize_t read(void* self, void* out, size_t n) {
        auto* r = static_cast<BufferedReader*>(self);
        if (r->pos_ == r->len_) {
            if (n >= r->buffer_.size()) return r->readRaw(out, n);
            ssize_t got = r->readRaw(r->buffer_.data(), r->buffer_.size());
            if (got <= 0) return got;
            r->pos_ = 0;
            r->len_ = size_t(got);
        }
        size_t take = std::min(n, r->len_ - r->pos_);
        std::memcpy(out, r->buffer_.data() + r->pos_, take);
        r->pos_ += take;
        return mpg123_ssize_t(take);
    }

    static off_t seek(void* self, off_t offset, int whence) {
        auto* r = static_cast<BufferedReader*>(self);
        // The descriptor is ahead of the reader by what is still buffered.
        if (whence == SEEK_CUR) offset -= off_t(r->len_ - r->pos_);
        r->pos_ = r->len_ = 0;
        return ::lseek(r->fd_, offset, whence);
    }

private:
    ssize_t readRaw(void* out, size_t n) const {
        ssize_t got;
        do got = ::read(fd_, out, n);
        while (got < 0 && errno == EINTR);
        return got;
    }

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, len_ = 0;
};

// Returns a decoder positioned on the first frame, or null when there is none. `stereo`
// makes mono streams come out as two equal channels.
Mpg123Ptr openDecoder(BufferedReader& reader, bool stereo) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = 0;
    Mpg123Ptr h(mpg123_new(nullptr, &err));
    if (!h) return nullptr;
    long flags = MPG123_QUIET | MPG123_GAPLESS | (stereo ? MPG123_FORCE_STEREO : 0);
    if (mpg123_param(h.get(), MPG123_FLAGS, flags, 0) != MPG123_OK) return nullptr;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    mpg123_format_none(h.get());
    int channels = stereo ? MPG123_STEREO : (MPG123_MONO | MPG123_STEREO);
    for (size_t i = 0; i < count; ++i) mpg123_format(h.get(), rates[i], channels, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(h.get(), &BufferedReader::read, &BufferedReader::seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(h.get(), &reader) != MPG123_OK)
        return nullptr;
    long rate = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(h.get(), &rate, &ch, &enc) != MPG123_OK || rate <= 0 || ch <= 0) return nullptr;
    return h;
}

class Mp3Stream final : public PcmStream {
public:
    Mp3Stream(InputFile file, std::unique_ptr<BufferedReader> reader, Mpg123Ptr decoder)
        : file_(std::move(file)), reader_(std::move(reader)), decoder_(std::move(decoder)) {}

    bool setFormat() {
        long rate = 0;
        int ch = 0, enc = 0;
        if (mpg123_getformat(decoder_.get(), &rate, &ch, &enc) != MPG123_OK || rate <= 0) return false;
        resampler_.reset();
        if (rate == kCdRate) return true;
        AVChannelLayout stereo;
        av_channel_layout_default(&stereo, 2);
        resampler_ = Resampler::create(stereo, AV_SAMPLE_FMT_S16, int(rate));
        return resampler_ != nullptr;
    }

protected:
    bool decodeMore(std::vector<uint8_t>& pending) override {
        // mpg123 may answer a few times without output (headers, a new format) before a frame.
        for (int idle = 0; idle < 64; ++idle) {
            size_t got = 0;
            int rc = mpg123_read(decoder_.get(), chunk_.data(), chunk_.size(), &got);
            if (got > 0 && !deliver(std::span(chunk_.data(), got), pending)) return false;
            if (rc == MPG123_NEW_FORMAT) {
                if (!drain(pending) || !setFormat()) return false;
                continue;
            }
            // A damaged stream ends here: what was decoded is delivered, the rest is silence.
            if (rc != MPG123_OK) {
                drain(pending);
                return false;
            }
            if (got > 0) return true;
        }
        drain(pending);
        return false;
    }

private:
    bool deliver(std::span<const uint8_t> pcm, std::vector<uint8_t>& pending) {
        if (!resampler_) {
            pending.insert(pending.end(), pcm.begin(), pcm.end());
            return true;
        }
        const uint8_t* planes[1] = {pcm.data()};
        return resampler_->convert(planes, int(pcm.size() / 4), pending);
    }
    bool drain(std::vector<uint8_t>& pending) { return !resampler_ || resampler_->flush(pending); }

    InputFile file_;  // the decoder reads this descriptor through reader_
    std::unique_ptr<BufferedReader> reader_;
    Mpg123Ptr decoder_;
    std::unique_ptr<Resampler> resampler_;
    std::array<uint8_t, 4 * 4608> chunk_{};
};

}  // namespace

std::optional<Mp3Facts> probeMp3(const InputFile& file) {
    BufferedReader reader(file.fd());
    auto h = openDecoder(reader, false);
    if (!h) return std::nullopt;
    long rate = 0;
    int ch = 0, enc = 0;
    mpg123_getformat(h.get(), &rate, &ch, &enc);
    // Counting the frames is exact for files without a VBR header, where an estimate from
    // the first frames would cut a track short or pad it with silence.
    if (mpg123_scan(h.get()) != MPG123_OK) return std::nullopt;
    off_t samples = mpg123_length(h.get());
    if (samples <= 0) return std::nullopt;
    return Mp3Facts{int32_t(rate), int32_t(ch), int64_t(samples) * 1000 / rate};
}

std::unique_ptr<PcmStream> openMp3Stream(InputFile file) {
    auto reader = std::make_unique<BufferedReader>(file.fd());
    auto h = openDecoder(*reader, true);
    if (!h) return nullptr;
    auto stream = std::make_unique<Mp3Stream>(std::move(file), std::move(reader), std::move(h));
    if (!stream->setFormat()) return nullptr;
    return stream;
}

}  // namespace vardo::audio
