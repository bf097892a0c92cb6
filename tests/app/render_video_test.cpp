// `vortelle render` to video files through the real binary, at 160 x 90 on a
// two-second sweep made with sox. Each file is probed through libavformat:
// its codecs, its frame count, the two streams' lengths from their
// timestamps, and its sound against the input's from the same start. Also
// the refusal of an existing file, the errors that must leave nothing
// behind, a full disk, Ctrl-C (once or twice) leaving a file that plays and a
// kill leaving the old file, and damaged audio giving a video up to the
// damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "audio_file.h"
#include "common/run_vortelle.h"
#include "common/scratch_mount.h"
#include "common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using vortelle::testing::shellQuoted;
using Result = vortelle::testing::ProgramRun;

constexpr int kRate = 44100;

// What a file holds, as its container says.
struct Probe {
    bool opened = false;
    std::string videoCodec;
    std::string audioCodec;
    std::int64_t videoPackets = 0;
    double fps = 0.0;
    // How the video's samples are to be read, as the stream is tagged.
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVChromaLocation chroma = AVCHROMA_LOC_UNSPECIFIED;
    // The start of the video and the end of each stream from the packets'
    // timestamps, in seconds.
    double videoStart = 1e9;
    double videoEnd = 0.0;
    double audioEnd = 0.0;
};

Probe probe(const std::string& path) {
    Probe p;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return p;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return p;
    }
    p.opened = true;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0) {
        p.videoCodec = avcodec_get_name(format->streams[video]->codecpar->codec_id);
        p.fps = av_q2d(format->streams[video]->avg_frame_rate);
        const AVCodecParameters* par = format->streams[video]->codecpar;
        p.range = par->color_range;
        p.matrix = par->color_space;
        p.chroma = par->chroma_location;
    }
    if (audio >= 0) p.audioCodec = avcodec_get_name(format->streams[audio]->codecpar->codec_id);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        const double end =
            static_cast<double>(packet->pts + packet->duration) * av_q2d(stream->time_base);
        if (packet->stream_index == video) {
            ++p.videoPackets;
            p.videoStart = std::min(p.videoStart,
                                    static_cast<double>(packet->pts) * av_q2d(stream->time_base));
            p.videoEnd = std::max(p.videoEnd, end);
        } else if (packet->stream_index == audio) {
            p.audioEnd = std::max(p.audioEnd, end);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return p;
}

// Left plus right of decoded stereo.
std::vector<double> mono(const vortelle::app::DecodedAudio& audio) {
    std::vector<double> out(static_cast<size_t>(audio.frames()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = audio.samples[2 * i] + audio.samples[2 * i + 1];
    return out;
}

struct Match {
    double correlation = 0.0;
    int lag = 0;  // samples the output runs late
};

// The best normalised correlation of `output` against `input` from
// `inputStart` on, over lags of up to `maxLag` samples either way.
Match bestMatch(const std::vector<double>& input, size_t inputStart,
                const std::vector<double>& output, int maxLag) {
    Match best;
    const int length =
        static_cast<int>(std::min(output.size(), input.size() - inputStart)) - 2 * maxLag;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double dot = 0.0, in2 = 0.0, out2 = 0.0;
        for (int i = maxLag; i < length; ++i) {
            const double a = input[inputStart + static_cast<size_t>(i)];
            const double b = output[static_cast<size_t>(i + lag)];
            dot += a * b;
            in2 += a * a;
            out2 += b * b;
        }
        const double correlation = in2 > 0.0 && out2 > 0.0 ? dot / std::sqrt(in2 * out2) : 0.0;
        if (correlation > best.correlation) best = {correlation, lag};
    }
    return best;
}

class RenderVideo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::exists(VORTELLE_BINARY_DIR "/app/vortelle"))
            << "build the vortelle target first";
        ASSERT_EQ(std::system("command -v sox >/dev/null"), 0) << "sox is needed (scripts/setup)";
        folder_ = new vortelle::testing::TempFolder("render-video");
        // The decoders' notes on Opus pre-skip timestamps are not faults.
        av_log_set_level(AV_LOG_ERROR);
        // A rising sweep: its correlation with itself has one clear peak.
        ASSERT_EQ(std::system(("sox -q -R -n -r 44100 -c 2 " + shellQuoted(file("sweep.wav")) +
                               " synth 2 sine 150-4000 vol 0.5 2>/dev/null")
                                  .c_str()),
                  0);
        folder_->write("a-file", "a file where a folder is expected\n");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    static std::string file(const std::string& name) { return folder_->file(name); }
    static Result render(const std::string& args) {
        return vortelle::testing::runVortelle("render " + shellQuoted(file("sweep.wav")) +
                                              " --size 160x90 --quiet " + args);
    }
    // Everything in the folder but the fixture's own files.
    static std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(folder_->root())) {
            const std::string name = e.path().filename().string();
            if (name != "sweep.wav" && name != "a-file") names.push_back(name);
        }
        return names;
    }

    static inline vortelle::testing::TempFolder* folder_ = nullptr;
};

TEST_F(RenderVideo, FilesHoldTheirCodecsFramesAndTheSoundThatDroveThem) {
    struct Case {
        const char* name;
        const char* videoCodec;
        const char* audioCodec;
    };
    const Case cases[] = {
        {"out.mp4", "h264", "aac"},
        {"out.webm", "vp9", "opus"},
        {"out.mkv", "h264", "aac"},
        {"out.mov", "h264", "aac"},
    };
    vortelle::app::DecodedAudio input;
    std::string error;
    ASSERT_TRUE(vortelle::app::decodeAudioFile(file("sweep.wav"), input, error)) << error;
    const std::vector<double> inputMono = mono(input);
    constexpr int kFps = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 45 frames from a quarter second in.
        const Result r =
            render("--fps 30 --start 0.25 --seconds 1.5 -o " + shellQuoted(file(c.name)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Probe p = probe(file(c.name));
        ASSERT_TRUE(p.opened);
        EXPECT_EQ(p.videoCodec, c.videoCodec);
        EXPECT_EQ(p.audioCodec, c.audioCodec);
        EXPECT_EQ(p.videoPackets, 45);
        EXPECT_NEAR(p.fps, kFps, 1e-9);
        EXPECT_EQ(p.range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(p.matrix, AVCOL_SPC_BT709);
        EXPECT_EQ(p.chroma, AVCHROMA_LOC_CENTER);
        EXPECT_NEAR(p.videoEnd - p.videoStart, 1.5, 0.5 / kFps);
        EXPECT_NEAR(p.audioEnd, p.videoEnd, 1.0 / kFps);

        vortelle::app::DecodedAudio output;
        ASSERT_TRUE(vortelle::app::decodeAudioFile(file(c.name), output, error, kRate)) << error;
        EXPECT_NEAR(static_cast<double>(output.frames()) / kRate, 1.5, 1.0 / kFps);
        // The sound is the input's from 0.25 s on, heard as the first frame
        // shows: Matroska keeps the AAC encoder's priming samples and starts
        // the video that much later instead of cutting them, as MP4 does.
        const Match match = bestMatch(inputMono, kRate / 4, mono(output), kRate / 20);
        EXPECT_GT(match.correlation, 0.9);
        EXPECT_NEAR(match.lag, p.videoStart * kRate, 0.002 * kRate);
        fs::remove(file(c.name));
    }
}

TEST_F(RenderVideo, AnExistingFileIsRefusedUnlessOverwriteIsAsked) {
    const std::string out = folder_->write("taken.mp4", "someone's file\n");
    Result r = render("--frames 3 -o " + shellQuoted(out));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-y"), std::string::npos) << r.err;
    EXPECT_EQ(vortelle::testing::readWholeFile(out), "someone's file\n");

    r = render("--frames 3 -y -o " + shellQuoted(out));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(probe(out).videoPackets, 3);
    fs::remove(out);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RenderVideo, ErrorsAreClearAndLeaveNoFileBehind) {
    struct Case {
        std::string args;
        int exitCode;
        std::string named;  // in the message
    };
    const std::string out = " -o " + shellQuoted(file("out.mp4"));
    const Case cases[] = {
        {"-o " + shellQuoted(file("out.avi")), 2, "out.avi"},
        {"-o " + shellQuoted(file("out")), 2, ".webm"},
        {"--size 161x90" + out, 2, "even"},
        {"--crf 52" + out, 2, "--crf"},
        {"--crf 20 -o " + shellQuoted(file("frames/%d.png")), 2, "--crf"},
        {"-o " + shellQuoted(file("a-file/out.mp4")), 1, file("a-file")},
        {"-o /proc/vortelle-test.webm", 1, "/proc/vortelle-test.webm"},
        // The engine cannot start once the file is begun: no include.fx there.
        {"--data " + shellQuoted(folder_->path()) + out, 1, "include.fx"},
    };
    for (const Case& c : cases) {
        const Result r = render(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.args;
    }
    const Result missing = vortelle::testing::runVortelle(
        "render " + shellQuoted(file("missing.wav")) + " --size 160x90" + out);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(file("missing.wav")), std::string::npos) << missing.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Ten minutes asked for over someone's file, with -y, stopped after a
// moment: an interrupt, once or twice, finishes a file that plays; a kill
// leaves the old file. Nothing else is left either way.
TEST_F(RenderVideo, InterruptsFinishAFileThatPlaysAndAKillLeavesTheOldOne) {
    struct Case {
        std::vector<std::string> signals;
        int exitCode;
    };
    const Case cases[] = {{{"INT"}, 130}, {{"INT", "INT"}, 130}, {{"KILL"}, 128 + SIGKILL}};
    const std::string out = file("stopped.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signals.size() == 2 ? "INT twice" : c.signals[0]);
        folder_->write("stopped.mp4", "someone's file\n");
        // Signalled once its unnamed file holds some frames.
        const Result r = vortelle::testing::runVortelleSignalled(
            "render " + shellQuoted(file("sweep.wav")) +
                " --size 160x90 --quiet --seconds 600 -y -o " + shellQuoted(out),
            "find /proc/$pid/fd -lname " + shellQuoted(folder_->root().string() + "/#*") +
                " 2>/dev/null | while read f; do [ \"$(stat -L -c %s \"$f\")\" -gt 16384 ] && "
                "echo y; done | grep -q y",
            0.5, c.signals);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{"stopped.mp4"});
        if (c.exitCode != 130) {
            EXPECT_EQ(vortelle::testing::readWholeFile(out), "someone's file\n");
            continue;
        }
        const Probe p = probe(out);
        ASSERT_TRUE(p.opened) << r.err;
        EXPECT_GT(p.videoPackets, 0);
        EXPECT_LT(p.videoPackets, 600 * 60);
        EXPECT_NE(r.err.find("holds the first " + std::to_string(p.videoPackets) + " frames"),
                  std::string::npos)
            << r.err;
        EXPECT_NEAR(p.videoEnd, static_cast<double>(p.videoPackets) / 60.0, 0.5 / 60.0);
        EXPECT_NEAR(p.audioEnd, p.videoEnd, 1.0 / 60.0);
    }
    fs::remove(out);
}

TEST_F(RenderVideo, AFullDiskLeavesNoFileAndSaysWhy) {
    const vortelle::testing::ScratchMount disk(folder_->root() / "small-disk", "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const Result r = render("--seconds 2 -o " + shellQuoted(disk.file("out.mp4")));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(disk.file("out.mp4")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(disk.file("")));
}

// A WAV file cut inside a sample and a FLAC file with garbage in its middle:
// the render ends where decoding stops, says so, and keeps the video.
TEST_F(RenderVideo, DamagedAudioGivesAVideoThatPlaysToTheDamage) {
    const std::string wav16 = file("sweep16.wav");
    ASSERT_EQ(std::system(("sox -q " + shellQuoted(file("sweep.wav")) + " -b 16 " +
                           shellQuoted(wav16) + " && sox -q " + shellQuoted(file("sweep.wav")) +
                           " " + shellQuoted(file("sweep.flac")))
                              .c_str()),
              0);
    // 1.5 s of 16-bit stereo after the 44-byte header, and one byte more.
    const std::string whole = vortelle::testing::readWholeFile(wav16);
    folder_->write("cut.wav", whole.substr(0, 44 + kRate * 3 / 2 * 4 + 1));
    std::string flac = vortelle::testing::readWholeFile(file("sweep.flac"));
    for (size_t i = flac.size() / 2; i < flac.size() / 2 + 3000; ++i) {
        flac[i] = static_cast<char>(i * 37 % 251);
    }
    folder_->write("damaged.flac", flac);
    struct Case {
        const char* audio;
        double earliest;  // where decoding may stop, in seconds
        double latest;
    };
    const Case cases[] = {{"cut.wav", 1.5, 1.5}, {"damaged.flac", 0.5, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        const Result r = vortelle::testing::runVortelle("render " + shellQuoted(file(c.audio)) +
                                                        " --size 160x90 --fps 30 --quiet -o " +
                                                        shellQuoted(file("damaged.mp4")));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string head = file(c.audio) + ": warning: decoding stopped at ";
        const size_t at = r.err.find(head);
        ASSERT_NE(at, std::string::npos) << r.err;
        const double stopped = std::stod(r.err.substr(at + head.size()));
        EXPECT_GE(stopped, c.earliest - 0.001);
        EXPECT_LE(stopped, c.latest + 0.001);
        const Probe p = probe(file("damaged.mp4"));
        ASSERT_TRUE(p.opened);
        EXPECT_NEAR(p.videoEnd, stopped, 1.0 / 30);
        EXPECT_NEAR(p.audioEnd, stopped, 1.0 / 30);
        fs::remove(file("damaged.mp4"));
    }
    for (const char* name : {"sweep16.wav", "sweep.flac", "cut.wav", "damaged.flac"}) {
        fs::remove(file(name));
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Two Ogg streams one after the other, the second at half the rate and in
// mono: the decoder's output changes mid-track and the sound goes on.
TEST_F(RenderVideo, AStreamThatChangesRateAndChannelsPlaysThrough) {
    const std::string sweep = shellQuoted(file("sweep.wav"));
    ASSERT_EQ(std::system(("sox -q " + sweep + " " + shellQuoted(file("a.ogg")) + " && sox -q " +
                           sweep + " -r 22050 -c 1 " + shellQuoted(file("b.ogg")) + " && cat " +
                           shellQuoted(file("a.ogg")) + " " + shellQuoted(file("b.ogg")) + " >" +
                           shellQuoted(file("chained.ogg")))
                              .c_str()),
              0);
    const Result r = vortelle::testing::runVortelle("render " + shellQuoted(file("chained.ogg")) +
                                                    " --size 160x90 --fps 30 --quiet -o " +
                                                    shellQuoted(file("chained.mp4")));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Probe p = probe(file("chained.mp4"));
    EXPECT_NEAR(p.videoEnd, 4.0, 1.5 / 30);
    EXPECT_NEAR(p.audioEnd, 4.0, 1.5 / 30);
    for (const char* name : {"a.ogg", "b.ogg", "chained.ogg", "chained.mp4"})
        fs::remove(file(name));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
