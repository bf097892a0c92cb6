// Audio file decoding through libavformat, libavcodec and libswresample,
// a packet at a time so that long files need no more memory than short ones.
#include "audio_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The libav free functions take a pointer to the pointer and null it. Each deleter passes the
// address of its own parameter copy, so the unique_ptr that calls it is not touched.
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

// Turns a negative libav return code into text. The buffer starts zeroed, so it is a terminated
// string whatever av_strerror writes.
std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Why a rate or channel count cannot be used, or empty.
std::string unsupportedParameters(std::int64_t rate, std::int64_t channels) {
    if (rate != 0 && (rate < kMinSampleRate || rate > kMaxSampleRate)) {
        return "its sample rate of " + std::to_string(rate) + " Hz is outside the " +
               std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) +
               " Hz supported";
    }
    if (channels < 0 || channels > kMaxChannels) {
        return "it has " + std::to_string(channels) + " channels; 1 to " +
               std::to_string(kMaxChannels) + " are supported";
    }
    return {};
}

}  // namespace

struct AudioFileReader::Impl {
    bool open(const std::string& path, std::int32_t outputRate, std::string& error);
    // Decodes one more packet (or drains the decoder at the end) into
    // pending. A failure once audio has come ends the track with a warning;
    // false only for a failure before the first samples.
    bool step(std::string& error);
    bool decodeStep(std::string& error);
    bool convert(const AVFrame* frame, std::string& error);
    bool receiveFrames(std::string& error);
    // Sets the resampler up for the frame's format, rate and channels when
    // they differ from the last frame's (first draining what it holds).
    bool configure(const AVFrame& frame, std::string& error);

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    std::vector<float> scratch_;
    // Decoded stereo samples not handed out yet, from pendingStart_ on.
    std::vector<float> pending_;
    std::size_t pendingStart_ = 0;
    int stream_ = -1;
    int outChannels_ = 2;
    std::int32_t outputRate_ = 0;  // asked for; 0 keeps the file's
    std::int32_t outRate_ = 0;
    // What the resampler is set up for.
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
    std::int64_t statedFrames_ = -1;
    std::int64_t decodedFrames_ = 0;  // at the output rate
    std::int64_t handedOut_ = 0;
    std::string warning_;
    // The decoder's failure ahead of the first samples, kept to say why a
    // file gave none.
    std::string firstFault_;
    bool decoderFault_ = false;
    bool drained_ = false;
    bool eofSent_ = false;

    ~Impl() { av_channel_layout_uninit(&inLayout_); }
};

bool AudioFileReader::Impl::open(const std::string& path, std::int32_t outputRate,
                                 std::string& error) {
    outputRate_ = outputRate;
    // Opened here first, so that a file that cannot be opened is told apart
    // from one whose contents the library cannot read.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        error = "cannot open it: " + std::string(std::strerror(errno));
        return false;
    }
    AVFormatContext* format = nullptr;
    int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        if (rc == AVERROR_INVALIDDATA) {
            error = "not a sound file this system can read (" + avErrorText(rc) + ")";
        } else if (rc == AVERROR_EOF) {
            error = "it is cut short: the file ends inside its container's header (" +
                    avErrorText(rc) + ")";
        } else {
            error = "cannot read its container: " + avErrorText(rc);
        }
        return false;
    }
    format_.reset(format);
    // What the header claims is checked before probing decodes anything
    // sized by it.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (std::string why = unsupportedParameters(p->sample_rate, p->ch_layout.nb_channels);
            !why.empty()) {
            error = why;
            return false;
        }
    }
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
        error = "cannot read its container (" + std::string(format->iformat->name) +
                "): " + avErrorText(rc);
        return false;
    }
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ == AVERROR_DECODER_NOT_FOUND) {
        const int any = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        error = "this system has no decoder for its audio (" +
                std::string(any >= 0 ? avcodec_get_name(format->streams[any]->codecpar->codec_id)
                                     : "unknown codec") +
                ")";
        return false;
    }
    if (stream_ < 0 || codec == nullptr) {
        error = "it holds no audio";
        return false;
    }
    const AVCodecParameters* params = format->streams[stream_]->codecpar;
    if (std::string why = unsupportedParameters(params->sample_rate, params->ch_layout.nb_channels);
        !why.empty()) {
        error = why;
        return false;
    }
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) {
        error = "out of memory";
        return false;
    }
    rc = avcodec_parameters_to_context(codec_.get(), params);
    if (rc >= 0) rc = avcodec_open2(codec_.get(), codec, nullptr);
    if (rc < 0) {
        error = "cannot open its " + std::string(codec->name) + " decoder: " + avErrorText(rc);
        return false;
    }
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) {
        error = "out of memory";
        return false;
    }
    // The first samples settle the rate and show that there is audio at all.
    while (pending_.empty() && !drained_) {
        if (!step(error)) return false;
    }
    if (pending_.empty()) {
        error = firstFault_.empty() ? "it holds no audio samples"
                                    : "it holds no decodable audio: " + firstFault_;
        return false;
    }
    const AVStream* stream = format->streams[stream_];
    if (stream->duration > 0 && stream->time_base.den > 0) {
        statedFrames_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, outRate_});
    } else if (format->duration > 0) {
        statedFrames_ = av_rescale(format->duration, outRate_, AV_TIME_BASE);
    }
    return true;
}

bool AudioFileReader::Impl::configure(const AVFrame& frame, std::string& error) {
    if (resampler_ && frame.format == inFormat_ && frame.sample_rate == inRate_ &&
        av_channel_layout_compare(&frame.ch_layout, &inLayout_) == 0) {
        return true;
    }
    if (std::string why = unsupportedParameters(frame.sample_rate, frame.ch_layout.nb_channels);
        !why.empty() || frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0) {
        error = why.empty() ? "the decoder gives no sample rate or no channels" : why;
        return false;
    }
    if (resampler_ && !convert(nullptr, error)) return false;
    if (outRate_ == 0) outRate_ = outputRate_ > 0 ? outputRate_ : frame.sample_rate;

    AVChannelLayout inLayout{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, frame.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inLayout, &frame.ch_layout) < 0) {
        error = "out of memory";
        return false;
    }
    // Mono is decoded as mono and copied to both sides, since the
    // resampler's upmix would lower its level.
    outChannels_ = inLayout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    SwrContext* resampler = nullptr;
    int rc = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, outRate_, &inLayout,
                                 static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                 nullptr);
    resampler_.reset(resampler);
    if (rc >= 0 && resampler != nullptr && inLayout.order != AV_CHANNEL_ORDER_NATIVE &&
        outChannels_ == 2) {
        // Channels without named places (counts no standard layout has): the
        // resampler cannot mix them on its own, so even ones go left and odd
        // ones right, each side their mean.
        const int in = inLayout.nb_channels;
        std::vector<double> matrix(static_cast<std::size_t>(2 * in), 0.0);
        for (int c = 0; c < in; ++c) {
            const int side = c % 2;
            const int onSide = in / 2 + (side == 0 ? in % 2 : 0);
            matrix[static_cast<std::size_t>(side * in + c)] = 1.0 / onSide;
        }
        rc = swr_set_matrix(resampler, matrix.data(), in);
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc >= 0 && resampler != nullptr) rc = swr_init(resampler);
    if (rc < 0 || resampler == nullptr) {
        const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame.format));
        error = "cannot convert its samples (" + std::string(name ? name : "unknown format") +
                ", " + std::to_string(frame.ch_layout.nb_channels) + " channels, " +
                std::to_string(frame.sample_rate) + " Hz): " + avErrorText(rc);
        resampler_.reset();
        return false;
    }
    inFormat_ = frame.format;
    inRate_ = frame.sample_rate;
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &frame.ch_layout);
    return true;
}

bool AudioFileReader::Impl::convert(const AVFrame* frame, std::string& error) {
    if (!resampler_) return true;
    const int inSamples = frame ? frame->nb_samples : 0;
    const int capacity = swr_get_out_samples(resampler_.get(), inSamples);
    if (capacity < 0) {
        error = "sample conversion failed: " + avErrorText(capacity);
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
    const std::size_t base = pending_.size();
    pending_.resize(base + static_cast<std::size_t>(produced) * 2);
    float* dstOut = pending_.data() + base;
    for (int i = 0; i < produced; ++i) {
        if (outChannels_ == 1) {
            dstOut[2 * i] = dstOut[2 * i + 1] = scratch_[i];
        } else {
            dstOut[2 * i] = scratch_[2 * i];
            dstOut[2 * i + 1] = scratch_[2 * i + 1];
        }
    }
    decodedFrames_ += produced;
    return true;
}

bool AudioFileReader::Impl::receiveFrames(std::string& error) {
    for (;;) {
        const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            decoderFault_ = true;
            error =
                "the " + std::string(codec_->codec->name) + " decoder failed: " + avErrorText(rc);
            return false;
        }
        const bool ok = configure(*frame_, error) && convert(frame_.get(), error);
        av_frame_unref(frame_.get());
        if (!ok) return false;
    }
}

bool AudioFileReader::Impl::decodeStep(std::string& error) {
    for (;;) {
        const int rc = av_read_frame(format_.get(), packet_.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            error = "reading the file failed: " + avErrorText(rc);
            return false;
        }
        const bool ours = packet_->stream_index == stream_;
        if (ours) {
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                decoderFault_ = true;
                av_packet_unref(packet_.get());
                error = "the " + std::string(codec_->codec->name) +
                        " decoder failed: " + avErrorText(sent);
                return false;
            }
        }
        av_packet_unref(packet_.get());
        if (ours) return receiveFrames(error);
    }
    drained_ = true;
    if (!eofSent_) {
        eofSent_ = true;
        avcodec_send_packet(codec_.get(), nullptr);
        if (!receiveFrames(error)) return false;
    }
    // What the resampler still holds.
    return convert(nullptr, error);
}

bool AudioFileReader::Impl::step(std::string& error) {
    std::string why;
    decoderFault_ = false;
    if (decodeStep(why)) return true;
    if (decodedFrames_ == 0) {
        // A damaged packet ahead of the first samples is skipped, as players
        // skip junk ahead of a stream; nothing decodable at all is an error.
        if (decoderFault_ && !drained_) {
            firstFault_ = why;
            return true;
        }
        error = decoderFault_ ? "it holds no decodable audio: " + why : why;
        return false;
    }
    // Later damage ends the track at the last good sample.
    std::string ignored;
    convert(nullptr, ignored);
    drained_ = true;
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", static_cast<double>(decodedFrames_) / outRate_);
    warning_ = "decoding stopped at " + std::string(at) + " s: " + why;
    return true;
}

// Defined here rather than in the header because unique_ptr needs the complete Impl to destroy it.
AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

// Each call starts with a new Impl, so nothing of an earlier file remains. After a failure there
// is none, and the reader behaves as if never opened: rate 0, finished, and empty reads.
bool AudioFileReader::open(const std::string& path, std::string& error, std::int32_t outputRate) {
    impl_ = std::make_unique<Impl>();
    if (impl_->open(path, outputRate, error)) return true;
    impl_.reset();
    return false;
}

std::int32_t AudioFileReader::sampleRate() const { return impl_ ? impl_->outRate_ : 0; }

std::int64_t AudioFileReader::statedFrames() const { return impl_ ? impl_->statedFrames_ : -1; }

std::int64_t AudioFileReader::position() const { return impl_ ? impl_->handedOut_ : 0; }

const std::string& AudioFileReader::warning() const {
    static const std::string none;
    return impl_ ? impl_->warning_ : none;
}

bool AudioFileReader::read(std::int64_t frames, std::vector<float>& out, std::string& error) {
    out.clear();
    if (!impl_) {
        error = "not open";
        return false;
    }
    if (frames <= 0) return true;
    Impl& d = *impl_;
    const std::size_t wanted = static_cast<std::size_t>(frames) * 2;
    while (d.pending_.size() - d.pendingStart_ < wanted && !d.drained_) {
        if (!d.step(error)) return false;
    }
    const std::size_t available = d.pending_.size() - d.pendingStart_;
    const std::size_t take = available < wanted ? available : wanted;
    out.assign(d.pending_.begin() + static_cast<std::ptrdiff_t>(d.pendingStart_),
               d.pending_.begin() + static_cast<std::ptrdiff_t>(d.pendingStart_ + take));
    d.pendingStart_ += take;
    d.handedOut_ += static_cast<std::int64_t>(take / 2);
    // Drop what was handed out once it is most of the buffer, so the buffer
    // stays about one packet long however long the file is.
    if (d.pendingStart_ > d.pending_.size() / 2) {
        d.pending_.erase(d.pending_.begin(),
                         d.pending_.begin() + static_cast<std::ptrdiff_t>(d.pendingStart_));
        d.pendingStart_ = 0;
    }
    return true;
}

// Also true when no file is open, so a loop that waits for it ends.
bool AudioFileReader::finished() const {
    return !impl_ || (impl_->drained_ && impl_->pendingStart_ == impl_->pending_.size());
}

bool decodeAudioFile(const std::string& path, DecodedAudio& out, std::string& error,
                     std::int32_t outputRate) {
    AudioFileReader reader;
    out.samples.clear();
    if (!reader.open(path, error, outputRate)) return false;
    out.sampleRate = reader.sampleRate();
    std::vector<float> chunk;
    while (!reader.finished()) {
        if (!reader.read(1 << 16, chunk, error)) return false;
        out.samples.insert(out.samples.end(), chunk.begin(), chunk.end());
    }
    out.warning = reader.warning();
    return true;
}

}  // namespace vortelle::app
