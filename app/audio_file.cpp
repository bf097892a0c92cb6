// Audio file decoding through libavformat, libavcodec and libswresample,
// a packet at a time so that long files need no more memory than short ones.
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

}  // namespace

// Holds the libav objects behind the header's forward declaration. Samples flow from format_
// through packet_, codec_, frame_ and resampler_ into scratch_, and end as stereo in pending_.
struct AudioFileReader::Impl {
    bool open(const std::string& path, std::int32_t outputRate, std::string& error);
    // Decodes one more packet (or drains the decoder at the end) into pending.
    bool step(std::string& error);
    // A null frame means the end of input and flushes the resampler.
    bool convert(const AVFrame* frame, std::string& error);
    bool receiveFrames(std::string& error);

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    // Resampler output in outChannels_ channels; kept between calls so that its memory is reused.
    std::vector<float> scratch_;
    // Decoded stereo samples not handed out yet, from pendingStart_ on.
    std::vector<float> pending_;
    // Counted in floats, not frames. It stays even, because both the samples added and the samples
    // taken come in left and right pairs.
    std::size_t pendingStart_ = 0;
    int stream_ = -1;
    // Channels the resampler produces, 1 or 2. pending_ holds two per frame in either case.
    int outChannels_ = 2;
    std::int32_t outRate_ = 0;
    std::int64_t statedFrames_ = -1;
    // The file's end was reached. Samples may still wait in pending_, so this alone does not mean
    // finished.
    bool drained_ = false;
};

bool AudioFileReader::Impl::open(const std::string& path, std::int32_t outputRate,
                                 std::string& error) {
    // On failure avformat_open_input leaves nothing to free, so format_ takes ownership only after
    // it succeeds.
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
    // Picks the audio stream and its decoder together; a negative result means that no stream
    // suits.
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

    // Some files give only a channel count. The resampler needs to know which channel is which, so
    // such a file gets the default layout for its count.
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
    const AVStream* stream = format->streams[stream_];
    // The stream's own duration is preferred, and the container's, in AV_TIME_BASE units, is the
    // fallback. For example, 441000 ticks of 1/44100 s at an output rate of 48000 give 480000
    // frames. With neither, the -1 stays.
    if (stream->duration > 0 && stream->time_base.den > 0) {
        statedFrames_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, outRate_});
    } else if (format->duration > 0) {
        statedFrames_ = av_rescale(format->duration, outRate_, AV_TIME_BASE);
    }

    SwrContext* resampler = nullptr;
    rc = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, outRate_, &inLayout,
                             codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
    // The resampler has its own copies by now, so both layouts are released before the check and
    // the error path needs no cleanup.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || resampler == nullptr) {
        error = "cannot set up sample conversion: " + avErrorText(rc);
        return false;
    }
    // Ownership is taken before swr_init, so a failed initialisation still frees the context.
    resampler_.reset(resampler);
    rc = swr_init(resampler);
    if (rc < 0) {
        error = "cannot set up sample conversion: " + avErrorText(rc);
        return false;
    }
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) {
        error = "out of memory";
        return false;
    }
    return true;
}

// Resamples one frame, or flushes with null, and appends the result to pending_ as interleaved
// stereo.
bool AudioFileReader::Impl::convert(const AVFrame* frame, std::string& error) {
    const int inSamples = frame ? frame->nb_samples : 0;
    // An upper bound per channel, which also counts samples the resampler kept from earlier calls.
    // A capacity of 1152 with two channels needs 2304 floats in scratch_.
    const int capacity = swr_get_out_samples(resampler_.get(), inSamples);
    if (capacity < 0) {
        error = "sample conversion failed";
        return false;
    }
    if (capacity == 0) return true;
    scratch_.resize(static_cast<std::size_t>(capacity) * outChannels_);
    // The output format is interleaved, so a single plane pointer is enough. Planar input has one
    // pointer per channel, and extended_data lists them all even when there are more than fit in
    // the frame's data array.
    auto* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const int produced = swr_convert(
        resampler_.get(), &dst, capacity,
        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (produced < 0) {
        error = "sample conversion failed: " + avErrorText(produced);
        return false;
    }
    // The old size is where the new samples begin. The pointer is taken after the resize, since
    // growing can move the buffer.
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
    return true;
}

// One packet can yield several frames or none, so this loops until the decoder wants more input
// (EAGAIN) or is fully drained (EOF). Both count as success.
bool AudioFileReader::Impl::receiveFrames(std::string& error) {
    for (;;) {
        const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = "decoding failed: " + avErrorText(rc);
            return false;
        }
        const bool ok = convert(frame_.get(), error);
        // Releases the frame's buffers whether or not the conversion worked; the frame itself is
        // reused on the next turn.
        av_frame_unref(frame_.get());
        if (!ok) return false;
    }
}

// Packets of other streams are passed over until one of ours has been decoded. Success does not
// promise new samples, since a decoder may hold its first frames back, so read() calls this in a
// loop.
bool AudioFileReader::Impl::step(std::string& error) {
    for (;;) {
        const int rc = av_read_frame(format_.get(), packet_.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            error = "reading failed: " + avErrorText(rc);
            return false;
        }
        // Remembered now because av_packet_unref resets the packet's fields, stream_index
        // included.
        const bool ours = packet_->stream_index == stream_;
        if (ours) {
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            // A damaged packet is skipped, as players do; the rest still decodes.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet_.get());
                error = "decoding failed: " + avErrorText(sent);
                return false;
            }
        }
        av_packet_unref(packet_.get());
        if (ours) return receiveFrames(error);
    }
    // Tells read() to stop calling step(). The null packet then puts the decoder into draining
    // mode, so that it gives up the frames it was delaying, and these must pass through the
    // resampler before that is flushed in turn.
    drained_ = true;
    avcodec_send_packet(codec_.get(), nullptr);
    if (!receiveFrames(error)) return false;
    // What the resampler still holds.
    return convert(nullptr, error);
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

bool AudioFileReader::read(std::int64_t frames, std::vector<float>& out, std::string& error) {
    out.clear();
    if (!impl_ || frames <= 0) return true;
    Impl& d = *impl_;
    // Counted in floats: 800 frames are 1600. If a step then adds 1152 frames, 2304 floats, 704
    // remain for the next call.
    const std::size_t wanted = static_cast<std::size_t>(frames) * 2;
    while (d.pending_.size() - d.pendingStart_ < wanted && !d.drained_) {
        if (!d.step(error)) return false;
    }
    // Less than wanted only once the decoder is drained; that is how the last, shorter piece comes
    // about.
    const std::size_t available = d.pending_.size() - d.pendingStart_;
    const std::size_t take = available < wanted ? available : wanted;
    out.assign(d.pending_.begin() + static_cast<std::ptrdiff_t>(d.pendingStart_),
               d.pending_.begin() + static_cast<std::ptrdiff_t>(d.pendingStart_ + take));
    d.pendingStart_ += take;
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

// Gathers the file in pieces of 65536 frames. After a decode error `out` keeps the samples
// gathered before it.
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
    return true;
}

}  // namespace vortelle::app
