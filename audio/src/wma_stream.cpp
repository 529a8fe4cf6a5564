#include "wma_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "asf_header.h"
#include "audio_codes.h"
#include "resampler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace vardo::audio {
namespace {

struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

struct Opened {
    FormatPtr format;
    CodecPtr codec;
    int stream = -1;
};

// Only the ASF demuxer and only the local file: a path is never taken as a URL or as a
// protocol of FFmpeg's, and other containers FFmpeg knows are not passed off as WMA.
Opened openAsf(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
    Opened o;
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    std::string url = "file:" + path;
    int rc = avformat_open_input(&raw, url.c_str(), av_find_input_format("asf"), &options);
    av_dict_free(&options);
    if (rc < 0) return o;
    o.format.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return o;
    const AVCodec* decoder = nullptr;
    int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) return o;
    CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), raw->streams[index]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return o;
    o.codec = std::move(codec);
    o.stream = index;
    return o;
}

int64_t durationMs(const Opened& o) {
    // FFmpeg gives the playing time in microseconds (the ASF header counts in 100 ns units,
    // less the preroll), never in milliseconds.
    if (o.format->duration != AV_NOPTS_VALUE && o.format->duration > 0) return o.format->duration / 1000;
    const AVStream* s = o.format->streams[o.stream];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return av_rescale_q(s->duration, s->time_base, AVRational{1, 1000});
    return 0;
}

class WmaStream final : public PcmStream {
public:
    explicit WmaStream(Opened o) : o_(std::move(o)), packet_(av_packet_alloc()), frame_(av_frame_alloc()) {}
    bool ready() const { return packet_ && frame_; }

protected:
    bool decodeMore(std::vector<uint8_t>& pending) override {
        while (pending.empty()) {
            int rc = avcodec_receive_frame(o_.codec.get(), frame_.get());
            if (rc == 0) {
                if (!deliver(pending)) return false;
                continue;
            }
            if (rc == AVERROR_EOF) {
                if (resampler_) flushInto(pending);
                return false;
            }
            if (rc != AVERROR(EAGAIN)) return false;
            if (!feed()) return false;
        }
        return true;
    }

private:
    // Sends the next packet of the audio stream, or the end of input; false on a failure.
    bool feed() {
        while (true) {
            int rc = av_read_frame(o_.format.get(), packet_.get());
            if (rc < 0) return avcodec_send_packet(o_.codec.get(), nullptr) == 0;
            bool ours = packet_->stream_index == o_.stream;
            // A damaged packet is the decoder's affair: it is skipped and decoding goes on.
            if (ours) (void)avcodec_send_packet(o_.codec.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (ours) return true;
        }
    }

    bool deliver(std::vector<uint8_t>& pending) {
        const AVFrame* f = frame_.get();
        if (!resampler_ || f->sample_rate != rate_ || f->format != format_ ||
            av_channel_layout_compare(&f->ch_layout, &layout_) != 0) {
            if (resampler_) flushInto(pending);
            av_channel_layout_uninit(&layout_);
            if (av_channel_layout_copy(&layout_, &f->ch_layout) < 0) return false;
            rate_ = f->sample_rate;
            format_ = f->format;
            resampler_ = Resampler::create(layout_, AVSampleFormat(format_), rate_);
            if (!resampler_) return false;
        }
        bool ok = resampler_->convert(f->extended_data, f->nb_samples, converted_);
        moveConverted(pending);
        av_frame_unref(frame_.get());
        return ok;
    }

    void flushInto(std::vector<uint8_t>& pending) {
        resampler_->flush(converted_);
        moveConverted(pending);
    }

    void moveConverted(std::vector<uint8_t>& pending) {
        if (resampler_ && resampler_->outChannels() == 1)
            appendWidened(converted_, pending);
        else
            pending.insert(pending.end(), converted_.begin(), converted_.end());
        converted_.clear();
    }

    Opened o_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<Resampler> resampler_;
    AVChannelLayout layout_{};
    int rate_ = 0;
    int format_ = -1;
    std::vector<uint8_t> converted_;

public:
    ~WmaStream() override { av_channel_layout_uninit(&layout_); }
};

}  // namespace

WmaFacts probeWma(const std::string& path, const InputFile& file) {
    if (isEncryptedAsf(file)) return {kWmaRefused, 0};
    Opened o = openAsf(path);
    if (!o.codec) return {kProbeNotPlayable, 0};
    int64_t ms = durationMs(o);
    if (ms <= 0) return {kProbeNotPlayable, 0};
    return {kProbeWma, ms};
}

std::unique_ptr<PcmStream> openWmaStream(const std::string& path, const InputFile& file) {
    if (isEncryptedAsf(file)) return nullptr;
    Opened o = openAsf(path);
    if (!o.codec) return nullptr;
    auto stream = std::make_unique<WmaStream>(std::move(o));
    if (!stream->ready()) return nullptr;
    return stream;
}

}  // namespace vardo::audio
