// The video writer's encoders, threads and file handling, on libavformat,
// libavcodec, libswscale and libswresample.
#include "video_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "frame_conversion.h"
#include "output_file.h"
#include "work_queue.h"

namespace vortelle::app {

namespace {

struct Container {
    const char* extension;
    const char* format;  // libavformat's name
    VideoCodecs codecs;
};
// Extensions must be lower case here, because containerFor() compares them with a lower-cased
// path. The error text in open() names the same four and has to be kept in step.
constexpr Container kContainers[] = {
    {".mp4", "mp4", VideoCodecs::h264Aac},
    {".mkv", "matroska", VideoCodecs::h264Aac},
    {".mov", "mov", VideoCodecs::h264Aac},
    {".webm", "webm", VideoCodecs::vp9Opus},
};

// Matches the end of the path without regard to case, so "clip.MP4" finds the mp4 entry. A path
// that is nothing but the extension does not match. The result points into the static table and
// needs no freeing.
const Container* containerFor(const std::string& path) {
    std::string lower = path;
    // The cast to unsigned char matters for non-ASCII bytes: std::tolower is undefined for
    // negative values other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Container& container : kContainers) {
        const std::string extension = container.extension;
        if (lower.size() > extension.size() &&
            lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0) {
            return &container;
        }
    }
    return nullptr;
}

// The frames the pipeline holds between two stages: enough to ride out an
// uneven frame, few enough to keep memory small at large sizes.
constexpr std::size_t kQueuedFrames = 3;
// Both rates are in bits per second for the whole stereo stream.
constexpr std::int64_t kAacBitRate = 192'000;
constexpr std::int64_t kOpusBitRate = 128'000;

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// avformat_free_context() does not close the output file, so it is closed first, while the context
// still holds the pointer. finish() closes it earlier to see the result; avio_closep() then leaves
// pb null and this step is skipped.
struct FormatFreer {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
// The libav free functions want the address of a pointer and set it to null; here that is the
// parameter's own copy, which is enough because the unique_ptr is letting go of it anyway.
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// The encoder's rate nearest to what it is given: the samples' own rate when
// the encoder takes it (AAC does), else 48 kHz or its first (Opus).
int audioRateFor(const AVCodec* codec, int rate) {
    // Without a list there is nothing to choose from, so the samples keep their rate. With a list
    // of 48000 and 24000, an input of 24000 stays and one of 44100 becomes 48000; openAudio() sets
    // up the resampler for the difference.
    if (codec->supported_samplerates == nullptr) return rate;
    bool has48k = false;
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == rate) return rate;
        has48k = has48k || *r == 48000;
    }
    return has48k ? 48000 : codec->supported_samplerates[0];
}

// Takes the first float format listed, planar or interleaved, since the samples arrive as floats.
// A list of S16 then FLT gives FLT. With no float format the encoder's first one is used and the
// resampler converts to it.
AVSampleFormat sampleFormatFor(const AVCodec* codec) {
    if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
    }
    return codec->sample_fmts[0];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Uses the same lookup as open(), so a path accepted here is not refused there for its extension.
std::optional<VideoCodecs> videoCodecsFor(const std::string& path) {
    const Container* container = containerFor(path);
    if (container == nullptr) return std::nullopt;
    return container->codecs;
}

// The top of each encoder's quality scale, where a higher number means a smaller file and lower
// quality.
int maxCrf(VideoCodecs codecs) { return codecs == VideoCodecs::h264Aac ? 51 : 63; }

// Used by openVideo() when the settings give no crf. The two scales differ, so a number chosen for
// one codec does not mean the same quality on the other.
int defaultCrf(VideoCodecs codecs) { return codecs == VideoCodecs::h264Aac ? 23 : 32; }

struct VideoWriter::Impl {
    struct RawFrame {
        std::vector<std::uint8_t> bytes;
        std::vector<float> samples;
    };
    // The samples pass through the converter untouched, so that a picture and the sound of its
    // period reach the encoder together.
    struct ConvertedFrame {
        FramePtr picture;
        std::vector<float> samples;
    };

    bool open(const VideoSettings& settings);
    bool openVideo(const AVCodec* codec);
    bool openAudio(const AVCodec* codec);
    void convertFrames();
    std::size_t frameBytes() const;
    void encodeFrames();
    bool encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);
    bool addSamples(const float* interleaved, int frames);
    bool sendAudio(int samples, bool last);
    bool flushAudio();
    void fail(const std::string& message);
    bool failed() const { return failed_.load(); }
    bool hurried() const { return settings_.hurry != nullptr && settings_.hurry->load(); }
    void stopThreads();
    void removeTemporary();

    VideoSettings settings_;
    VideoCodecs codecs_ = VideoCodecs::h264Aac;
    OutputFile file_;
    std::unique_ptr<AVFormatContext, FormatFreer> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> video_;
    std::unique_ptr<AVCodecContext, CodecFreer> audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    std::unique_ptr<SwsContext, ScalerFreer> scaler_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo_;
    FramePtr resampled_;  // scratch of the resampler's output
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    std::int64_t videoPts_ = 0;
    std::int64_t audioPts_ = 0;
    std::atomic<std::int64_t> videoPackets_{0};
    int audioFrameSize_ = 0;

    // Converted frames' buffers, waiting to be filled again.
    std::mutex spareMutex_;
    // Guarded by spareMutex_: the converter puts buffers in and the caller's thread takes them out
    // through spareFrame().
    std::vector<std::vector<std::uint8_t>> spare_;

    // The bound is what limits memory: an RGBA frame of 1280x720 takes 3,686,400 bytes, so three
    // waiting here hold about 11 MB.
    WorkQueue<RawFrame> raw_{kQueuedFrames};
    WorkQueue<ConvertedFrame> converted_{kQueuedFrames};
    std::thread converter_;
    std::thread encoder_;
    std::atomic<bool> failed_{false};
    mutable std::mutex errorMutex_;
    std::string error_;
    VideoWriterTimings timings_;  // each field written by its own thread only
    // Set by finish() and abandon(), after which write() refuses frames and neither of the two
    // does its ending twice.
    bool finished_ = false;
};

// May be called from any of the three threads. The first message is kept, so that later
// consequences, such as the "abandoned" of a cleanup, do not hide the cause. Aborting both queues
// is what ends the threads' loops when the raw queue is never closed.
void VideoWriter::Impl::fail(const std::string& message) {
    {
        std::lock_guard<std::mutex> hold(errorMutex_);
        if (error_.empty()) error_ = message;
    }
    // Set after the message is stored, so that whoever sees the flag finds the reason already
    // there.
    failed_ = true;
    raw_.abort();
    converted_.abort();
}

bool VideoWriter::Impl::open(const VideoSettings& settings) {
    settings_ = settings;
    const Container* container = containerFor(settings.path);
    if (container == nullptr) {
        fail("the file name ends in none of .mp4, .mkv, .mov and .webm");
        return false;
    }
    codecs_ = container->codecs;
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
        settings.height % 2 != 0 || settings.fps <= 0 || settings.audioRate <= 0) {
        fail("a video needs an even width and height, a frame rate and an audio rate");
        return false;
    }
    const char* videoName = codecs_ == VideoCodecs::h264Aac ? "libx264" : "libvpx-vp9";
    const char* audioName = codecs_ == VideoCodecs::h264Aac ? "aac" : "libopus";
    const AVCodec* videoCodec = avcodec_find_encoder_by_name(videoName);
    const AVCodec* audioCodec = avcodec_find_encoder_by_name(audioName);
    if (videoCodec == nullptr || audioCodec == nullptr) {
        fail(std::string("this system's libavcodec has no ") +
             (videoCodec == nullptr ? videoName : audioName) + " encoder");
        return false;
    }

    AVFormatContext* format = nullptr;
    int rc = avformat_alloc_output_context2(&format, nullptr, container->format, nullptr);
    if (rc < 0 || format == nullptr) {
        fail("cannot set up the " + std::string(container->format) +
             " container: " + avErrorText(rc));
        return false;
    }
    format_.reset(format);
    packet_.reset(av_packet_alloc());
    if (!packet_ || !openVideo(videoCodec) || !openAudio(audioCodec)) {
        if (!failed()) fail("out of memory");
        return false;
    }

    // Beside the target: the same file system, so that finish() only links it
    // into place. What a killed run left there under our naming goes first.
    const std::filesystem::path target(settings.path);
    removeStaleTemporaries(target.has_parent_path() ? target.parent_path().string() : ".");
    std::string why;
    if (!file_.create(settings.path, why)) {
        fail("cannot write into its folder: " + why);
        return false;
    }
    rc = avio_open(&format_->pb, ("file:" + file_.writablePath()).c_str(), AVIO_FLAG_WRITE);
    if (rc >= 0) rc = avformat_write_header(format_.get(), nullptr);
    if (rc < 0) {
        fail("cannot start the file: " + avErrorText(rc));
        return false;
    }
    converter_ = std::thread([this] { convertFrames(); });
    encoder_ = std::thread([this] { encodeFrames(); });
    return true;
}

bool VideoWriter::Impl::openVideo(const AVCodec* codec) {
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) return false;
    AVCodecContext& c = *video_;
    c.width = settings_.width;
    c.height = settings_.height;
    c.time_base = AVRational{1, settings_.fps};
    c.framerate = AVRational{settings_.fps, 1};
    // x264 works on interleaved chroma itself, which spares it interleaving
    // the planes again; VP9 takes them apart.
    c.pix_fmt = settings_.frames == VideoFrames::yuv420 && codecs_ == VideoCodecs::h264Aac
                    ? AV_PIX_FMT_NV12
                    : AV_PIX_FMT_YUV420P;
    c.thread_count = settings_.encoderThreads;
    // What the conversion produces (kVideoYuv), told to players.
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    // Both conversions filter each chroma sample about the centre of its 2 x 2
    // block; a player not told assumes an H.264 sample sits left of that.
    c.chroma_sample_location = AVCHROMA_LOC_CENTER;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int crf = settings_.crf.value_or(defaultCrf(codecs_));
    if (codecs_ == VideoCodecs::h264Aac) {
        // "veryfast" keeps encoding well ahead of real time on a few cores, at
        // a size a little above the slower presets' for the same quality.
        av_opt_set(c.priv_data, "preset", "veryfast", 0);
        av_opt_set_int(c.priv_data, "crf", crf, 0);
    } else {
        // Constant quality needs the bit rate at 0; "good" at speed 5 with
        // row threads is the fast end of libvpx's offline modes.
        c.bit_rate = 0;
        av_opt_set_int(c.priv_data, "crf", crf, 0);
        av_opt_set(c.priv_data, "deadline", "good", 0);
        av_opt_set_int(c.priv_data, "cpu-used", 5, 0);
        av_opt_set_int(c.priv_data, "row-mt", 1, 0);
    }
    int rc = avcodec_open2(&c, codec, nullptr);
    if (rc < 0) {
        fail(std::string("cannot open the ") + codec->name + " encoder: " + avErrorText(rc));
        return false;
    }
    videoStream_ = avformat_new_stream(format_.get(), nullptr);
    if (videoStream_ == nullptr) return false;
    videoStream_->time_base = c.time_base;
    videoStream_->avg_frame_rate = c.framerate;
    rc = avcodec_parameters_from_context(videoStream_->codecpar, &c);
    if (rc < 0) {
        fail("cannot describe the video stream: " + avErrorText(rc));
        return false;
    }
    if (settings_.frames == VideoFrames::yuv420) return true;

    SwsContext* scaler = sws_alloc_context();
    if (scaler == nullptr) return false;
    scaler_.reset(scaler);
    av_opt_set_int(scaler, "srcw", c.width, 0);
    av_opt_set_int(scaler, "srch", c.height, 0);
    av_opt_set_int(scaler, "src_format", AV_PIX_FMT_RGBA, 0);
    av_opt_set_int(scaler, "dstw", c.width, 0);
    av_opt_set_int(scaler, "dsth", c.height, 0);
    av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
    // Slices on several threads: one thread of conversion is slower than the
    // drawing at large sizes.
    av_opt_set_int(scaler, "threads", 0, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        fail("cannot set up the colour conversion");
        return false;
    }
    // Full-range RGB in, limited-range BT.709 out.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    return true;
}

bool VideoWriter::Impl::openAudio(const AVCodec* codec) {
    audio_.reset(avcodec_alloc_context3(codec));
    if (!audio_) return false;
    AVCodecContext& c = *audio_;
    c.sample_rate = audioRateFor(codec, settings_.audioRate);
    c.sample_fmt = sampleFormatFor(codec);
    av_channel_layout_default(&c.ch_layout, 2);
    c.bit_rate = codecs_ == VideoCodecs::h264Aac ? kAacBitRate : kOpusBitRate;
    c.time_base = AVRational{1, c.sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(&c, codec, nullptr);
    if (rc < 0) {
        fail(std::string("cannot open the ") + codec->name + " encoder: " + avErrorText(rc));
        return false;
    }
    // An encoder that takes frames of any length reports 0; blocks of 1024 samples are used then.
    audioFrameSize_ = c.frame_size > 0 ? c.frame_size : 1024;
    // Matroska states Opus's pre-skip as the track's codec delay, which players
    // take off the audio's timestamps; the first packet is then stamped where
    // the pre-skip ends, so the muxer need not shift every stream (the video
    // would start that much late).
    if (codecs_ == VideoCodecs::vp9Opus) audioPts_ = c.initial_padding;
    audioStream_ = avformat_new_stream(format_.get(), nullptr);
    if (audioStream_ == nullptr) return false;
    audioStream_->time_base = c.time_base;
    rc = avcodec_parameters_from_context(audioStream_->codecpar, &c);
    if (rc < 0) {
        fail("cannot describe the audio stream: " + avErrorText(rc));
        return false;
    }

    SwrContext* resampler = nullptr;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    // The input side is fixed as interleaved stereo floats at the given rate, whatever the encoder
    // wants on the other side.
    rc = swr_alloc_set_opts2(&resampler, &c.ch_layout, c.sample_fmt, c.sample_rate, &stereo,
                             AV_SAMPLE_FMT_FLT, settings_.audioRate, 0, nullptr);
    av_channel_layout_uninit(&stereo);
    if (rc < 0 || resampler == nullptr || swr_init(resampler) < 0) {
        if (resampler != nullptr) swr_free(&resampler);
        fail("cannot set up the audio conversion");
        return false;
    }
    resampler_.reset(resampler);
    // Four encoder frames are only the starting size; av_audio_fifo_write() enlarges the fifo when
    // needed.
    fifo_.reset(av_audio_fifo_alloc(c.sample_fmt, 2, audioFrameSize_ * 4));
    resampled_.reset(av_frame_alloc());
    return fifo_ && resampled_;
}

void VideoWriter::Impl::convertFrames() {
    RawFrame frame;
    while (raw_.pop(frame)) {
        if (hurried()) continue;
        const auto start = std::chrono::steady_clock::now();
        FramePtr picture(av_frame_alloc());
        if (!picture) return fail("out of memory");
        picture->format = video_->pix_fmt;
        picture->width = settings_.width;
        picture->height = settings_.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) return fail("out of memory");
        if (settings_.frames == VideoFrames::yuv420) {
            const bool interleaved = picture->format == AV_PIX_FMT_NV12;
            unpackYuv420(frame.bytes.data(), settings_.width, settings_.height,
                         {.y = picture->data[0],
                          .yPitch = picture->linesize[0],
                          .cb = picture->data[1],
                          .cr = interleaved ? picture->data[1] + 1 : picture->data[2],
                          .chromaPitch = picture->linesize[1],
                          .chromaStep = interleaved ? 2 : 1});
        } else {
            const std::uint8_t* source[1] = {frame.bytes.data()};
            const int stride[1] = {settings_.width * 4};
            sws_scale(scaler_.get(), source, stride, 0, settings_.height, picture->data,
                      picture->linesize);
        }
        {
            std::lock_guard<std::mutex> hold(spareMutex_);
            if (spare_.size() < kQueuedFrames) spare_.push_back(std::move(frame.bytes));
        }
        timings_.conversion += secondsSince(start);
        if (!converted_.push({std::move(picture), std::move(frame.samples)})) return;
    }
    converted_.close();
}

void VideoWriter::Impl::encodeFrames() {
    ConvertedFrame frame;
    while (converted_.pop(frame)) {
        if (hurried()) continue;
        const auto start = std::chrono::steady_clock::now();
        if (!addSamples(frame.samples.data(), static_cast<int>(frame.samples.size() / 2))) return;
        frame.picture->pts = videoPts_++;
        if (!encode(video_.get(), videoStream_, frame.picture.get())) return;
        timings_.encoding += secondsSince(start);
    }
    if (failed()) return;
    const auto start = std::chrono::steady_clock::now();
    // The ends of both streams: what the resampler and the encoders still hold.
    // Drained even in a hurry: the encoder holds frames that packets already
    // written refer to, and leaving them out would leave a hole in the video.
    if (flushAudio() && encode(audio_.get(), audioStream_, nullptr)) {
        encode(video_.get(), videoStream_, nullptr);
    }
    timings_.encoding += secondsSince(start);
}

std::size_t VideoWriter::Impl::frameBytes() const {
    const std::size_t pixels = static_cast<std::size_t>(settings_.width) * settings_.height;
    return settings_.frames == VideoFrames::yuv420
               ? yuv420FrameBytes(settings_.width, settings_.height)
               : pixels * 4;
}

// Sends one frame (null: the end of the stream) and writes every packet the
// encoder has ready.
bool VideoWriter::Impl::encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
    int rc = avcodec_send_frame(encoder, frame);
    if (rc < 0) {
        fail(std::string("encoding failed (") + encoder->codec->name + "): " + avErrorText(rc));
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(encoder, packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            fail(std::string("encoding failed (") + encoder->codec->name + "): " + avErrorText(rc));
            return false;
        }
        av_packet_rescale_ts(packet_.get(), encoder->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        rc = av_interleaved_write_frame(format_.get(), packet_.get());
        // A full disk shows in the output's own error first; stopping there
        // spares rendering the rest for nothing.
        if (rc >= 0 && format_->pb != nullptr && format_->pb->error < 0) rc = format_->pb->error;
        if (rc < 0) {
            fail("cannot write the file: " + avErrorText(rc));
            return false;
        }
        if (stream == videoStream_) ++videoPackets_;
    }
}

// Resamples one frame period into the encoder's format and rate, and encodes
// every whole encoder frame that is ready.
bool VideoWriter::Impl::addSamples(const float* interleaved, int frames) {
    // An upper bound that includes samples the resampler still holds from earlier calls, so it can
    // exceed what this call produces.
    const int capacity = swr_get_out_samples(resampler_.get(), frames);
    if (capacity < 0) {
        fail("audio conversion failed");
        return false;
    }
    // The scratch frame only grows, and its nb_samples records the room in it, not the samples
    // last produced. The unref clears its fields, which is why format, rate and layout are set
    // again.
    if (capacity > resampled_->nb_samples) {
        av_frame_unref(resampled_.get());
        resampled_->format = audio_->sample_fmt;
        resampled_->sample_rate = audio_->sample_rate;
        resampled_->nb_samples = capacity;
        if (av_channel_layout_copy(&resampled_->ch_layout, &audio_->ch_layout) < 0 ||
            av_frame_get_buffer(resampled_.get(), 0) < 0) {
            fail("out of memory");
            return false;
        }
    }
    const auto* input = reinterpret_cast<const std::uint8_t*>(interleaved);
    // A null input asks the resampler for what it has held back; flushAudio() relies on this.
    const int produced = swr_convert(resampler_.get(), resampled_->data, capacity,
                                     frames > 0 ? &input : nullptr, frames);
    if (produced < 0 || av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(resampled_->data),
                                            produced) < produced) {
        fail("audio conversion failed");
        return false;
    }
    // With 735 samples a period and encoder frames of 1024, the first call sends nothing, the
    // second holds 1470, sends one frame and keeps 446, and the third reaches 1181 and keeps 157.
    while (av_audio_fifo_size(fifo_.get()) >= audioFrameSize_) {
        if (!sendAudio(audioFrameSize_, false)) return false;
    }
    return true;
}

// Encodes `samples` from the queue; the last, short frame is sent as it is
// where the encoder allows it and filled with silence where it does not.
bool VideoWriter::Impl::sendAudio(int samples, bool last) {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        fail("out of memory");
        return false;
    }
    const bool shortAllowed = audio_->codec->capabilities &
                              (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int size = last && !shortAllowed ? audioFrameSize_ : samples;
    frame->format = audio_->sample_fmt;
    frame->sample_rate = audio_->sample_rate;
    frame->nb_samples = size;
    if (av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0) {
        fail("out of memory");
        return false;
    }
    // Silence goes in before the read, which overwrites only the first `samples`. With 300 left
    // and a full frame of 1024 needed, the last 724 stay silent.
    av_samples_set_silence(frame->data, 0, size, 2, audio_->sample_fmt);
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), samples) < samples) {
        fail("audio conversion failed");
        return false;
    }
    frame->pts = audioPts_;
    // Advances by what was sent, padding included, so timestamps stay in step with the encoder.
    audioPts_ += size;
    return encode(audio_.get(), audioStream_, frame.get());
}

// addSamples() has already sent the whole frames, so what is left is shorter than one encoder
// frame and a single last send is enough.
bool VideoWriter::Impl::flushAudio() {
    if (!addSamples(nullptr, 0)) return false;
    const int left = av_audio_fifo_size(fifo_.get());
    return left == 0 || sendAudio(left, true);
}

// Only waits. The caller must first close the raw queue or call fail(), or the join would not
// return. The joinable checks allow a second call, and one before the threads were started.
void VideoWriter::Impl::stopThreads() {
    if (converter_.joinable()) converter_.join();
    if (encoder_.joinable()) encoder_.join();
}

void VideoWriter::Impl::removeTemporary() {
    format_.reset();
    file_.discard();
}

VideoWriter::VideoWriter() : impl_(std::make_unique<Impl>()) {}

// Without a successful finish() this removes the unfinished file. After one it has nothing to
// remove, because the temporary path is already empty.
VideoWriter::~VideoWriter() { abandon(); }

bool VideoWriter::open(const VideoSettings& settings) {
    if (impl_->open(settings)) return true;
    abandon();
    return false;
}

bool VideoWriter::write(std::vector<std::uint8_t> frame, std::vector<float> samples) {
    Impl& d = *impl_;
    if (d.failed() || d.finished_) return false;
    if (frame.size() != d.frameBytes()) {
        d.fail("a frame of the wrong size was given");
        return false;
    }
    return d.raw_.push({std::move(frame), std::move(samples)}) && !d.failed();
}

std::size_t VideoWriter::frameBytes() const { return impl_->frameBytes(); }

bool VideoWriter::finish() {
    Impl& d = *impl_;
    if (d.finished_) return !d.failed();
    d.finished_ = true;
    d.raw_.close();
    d.stopThreads();
    if (!d.failed() && d.format_) {
        const int rc = av_write_trailer(d.format_.get());
        if (rc < 0) d.fail("cannot finish the file: " + avErrorText(rc));
    }
    if (!d.failed() && d.format_) {
        const int rc = avio_closep(&d.format_->pb);
        if (rc < 0) d.fail("cannot finish the file: " + avErrorText(rc));
    }
    if (d.failed()) {
        d.removeTemporary();
        return false;
    }
    d.format_.reset();
    std::string why;
    if (d.file_.commit(d.settings_.overwrite, why)) return true;
    if (d.file_.errnoOfFailure() == EEXIST) {
        // Someone else's file: kept, and the finished video under a name
        // beside it.
        const std::filesystem::path target(d.settings_.path);
        const std::string kept =
            (target.parent_path() / (target.stem().string() + "-" + std::to_string(::getpid()) +
                                     target.extension().string()))
                .string();
        if (d.file_.commitAs(kept, why)) {
            d.fail("it appeared while rendering and is left alone; the video is in '" + kept + "'");
            return false;
        }
    }
    d.fail("cannot give the file its name: " + why);
    d.removeTemporary();
    return false;
}

// Failing first is what releases the threads for the join. After finish() both parts are already
// done and the calls do nothing more; after a failed open() the original message survives.
void VideoWriter::abandon() {
    Impl& d = *impl_;
    if (!d.finished_) {
        d.finished_ = true;
        d.fail("abandoned");
    }
    d.stopThreads();
    d.removeTemporary();
}

const std::string& VideoWriter::error() const { return impl_->error_; }

std::int64_t VideoWriter::framesWritten() const { return impl_->videoPackets_.load(); }

// Hands back a used buffer to spare an allocation of frame size. It still holds old pixels, and it
// is empty when none is waiting, so the caller must be ready to size it.
std::vector<std::uint8_t> VideoWriter::spareFrame() {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> hold(d.spareMutex_);
    if (d.spare_.empty()) return {};
    std::vector<std::uint8_t> frame = std::move(d.spare_.back());
    d.spare_.pop_back();
    return frame;
}

// The threads add to these figures without a lock, so they are complete once finish() or abandon()
// has joined them.
VideoWriterTimings VideoWriter::timings() const { return impl_->timings_; }

}  // namespace vortelle::app
