// Audio file decoding through libavformat, libavcodec and libswresample.
#include "audio_file.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vortelle::app {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class Decoder {
  public:
    bool open(const std::string& path, std::int32_t outputRate, std::string& error);
    bool run(DecodedAudio& out, std::string& error);

  private:
    bool convert(const AVFrame* frame, DecodedAudio& out, std::string& error);
    bool receiveFrames(DecodedAudio& out, std::string& error);

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::vector<float> scratch_;
    int stream_ = -1;
    int outChannels_ = 2;
    std::int32_t outRate_ = 0;
};

bool Decoder::open(const std::string& path, std::int32_t outputRate, std::string& error) {
    AVFormatContext* format = nullptr;
    int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        error = avErrorText(rc);
        return false;
    }
    format_.reset(format);
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
        error = "cannot read stream information: " + avErrorText(rc);
        return false;
    }
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) {
        error = "no decodable audio stream";
        return false;
    }
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) {
        error = "out of memory";
        return false;
    }
    rc = avcodec_parameters_to_context(codec_.get(), format->streams[stream_]->codecpar);
    if (rc >= 0) rc = avcodec_open2(codec_.get(), codec, nullptr);
    if (rc < 0) {
        error = "cannot open the audio decoder: " + avErrorText(rc);
        return false;
    }
    if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0) {
        error = "the audio stream has no sample rate or no channels";
        return false;
    }

    AVChannelLayout inLayout{};
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, codec_->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inLayout, &codec_->ch_layout) < 0) {
        error = "out of memory";
        return false;
    }
    // Mono is decoded as mono and copied to both sides, since the
    // resampler's upmix would lower its level.
    outChannels_ = inLayout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    outRate_ = outputRate > 0 ? outputRate : codec_->sample_rate;

    SwrContext* resampler = nullptr;
    rc = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, outRate_, &inLayout,
                             codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || resampler == nullptr) {
        error = "cannot set up sample conversion: " + avErrorText(rc);
        return false;
    }
    resampler_.reset(resampler);
    rc = swr_init(resampler);
    if (rc < 0) {
        error = "cannot set up sample conversion: " + avErrorText(rc);
        return false;
    }
    frame_.reset(av_frame_alloc());
    if (!frame_) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool Decoder::convert(const AVFrame* frame, DecodedAudio& out, std::string& error) {
    const int inSamples = frame ? frame->nb_samples : 0;
    const int capacity = swr_get_out_samples(resampler_.get(), inSamples);
    if (capacity < 0) {
        error = "sample conversion failed";
        return false;
    }
    if (capacity == 0) return true;
    scratch_.resize(static_cast<std::size_t>(capacity) * outChannels_);
    auto* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const int produced = swr_convert(
        resampler_.get(), &dst, capacity,
        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (produced < 0) {
        error = "sample conversion failed: " + avErrorText(produced);
        return false;
    }
    const std::size_t base = out.samples.size();
    out.samples.resize(base + static_cast<std::size_t>(produced) * 2);
    float* dstOut = out.samples.data() + base;
    for (int i = 0; i < produced; ++i) {
        if (outChannels_ == 1) {
            dstOut[2 * i] = dstOut[2 * i + 1] = scratch_[i];
        } else {
            dstOut[2 * i] = scratch_[2 * i];
            dstOut[2 * i + 1] = scratch_[2 * i + 1];
        }
    }
    return true;
}

bool Decoder::receiveFrames(DecodedAudio& out, std::string& error) {
    for (;;) {
        const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = "decoding failed: " + avErrorText(rc);
            return false;
        }
        const bool ok = convert(frame_.get(), out, error);
        av_frame_unref(frame_.get());
        if (!ok) return false;
    }
}

bool Decoder::run(DecodedAudio& out, std::string& error) {
    out.sampleRate = outRate_;
    out.samples.clear();
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) {
        error = "out of memory";
        return false;
    }
    for (;;) {
        const int rc = av_read_frame(format_.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            error = "reading failed: " + avErrorText(rc);
            return false;
        }
        if (packet->stream_index == stream_) {
            const int sent = avcodec_send_packet(codec_.get(), packet.get());
            // A damaged packet is skipped, as players do; the rest still decodes.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                error = "decoding failed: " + avErrorText(sent);
                return false;
            }
        }
        av_packet_unref(packet.get());
        if (!receiveFrames(out, error)) return false;
    }
    avcodec_send_packet(codec_.get(), nullptr);
    if (!receiveFrames(out, error)) return false;
    // Drain what the resampler still holds.
    return convert(nullptr, out, error);
}

}  // namespace

bool decodeAudioFile(const std::string& path, DecodedAudio& out, std::string& error,
                     std::int32_t outputRate) {
    Decoder decoder;
    if (!decoder.open(path, outputRate, error)) return false;
    return decoder.run(out, error);
}

}  // namespace vortelle::app
