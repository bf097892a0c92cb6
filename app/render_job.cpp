// The offline render: audio in, the render loop in lockstep, frames out as
// PNG files or through the video writer.
#include "render_job.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio_file.h"
#include "data_folder.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "frame_writer.h"
#include "host/audio_intake.h"
#include "host/render_loop.h"
#include "output_file.h"
#include "platform/gfx/gfx.h"
#include "platform/image/png_writer.h"
#include "program_budget_report.h"
#include "render_stats.h"
#include "support/regular_file.h"

namespace vortelle::app {

namespace {

int fileError(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "vortelle render: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why FILE cannot be used as a preset, or empty.
std::string unusablePresetReason(const std::string& path) {
    std::string why;
    openRegularFile(path, why);
    return why;
}

// Makes the folder a frame goes into when it is missing, and clears it of
// what a killed run left there. Empty, or why not.
std::string prepareFolderOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) {
        removeStaleTemporaries(".");
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot make the output folder '" + folder.string() + "': " + error.message();
    if (::access(folder.c_str(), W_OK) != 0) {
        return "cannot write into the output folder '" + folder.string() +
               "': " + std::strerror(errno);
    }
    removeStaleTemporaries(folder.string());
    return {};
}

// The first sample of frame k: rounded from the exact frame time, so periods
// differ by at most one sample and never drift.
std::int64_t frameBoundary(std::int64_t frame, std::int64_t rate, std::int64_t fps) {
    return (2 * frame * rate + fps) / (2 * fps);
}

// The stderr lines: preset changes, and on a terminal one progress line that
// is rewritten in place.
class Reporter {
  public:
    Reporter(bool quiet, std::int64_t total, int fps)
        : quiet_(quiet),
          progress_(!quiet && ::isatty(STDERR_FILENO) == 1),
          total_(total),
          fps_(fps),
          begun_(std::chrono::steady_clock::now()) {}

    void presetChanged(std::int64_t frame, const char* name) {
        if (quiet_) return;
        clearProgress();
        std::fprintf(stderr, "preset at %.3f s: %s\n", static_cast<double>(frame) / fps_, name);
    }

    void frameDone(std::int64_t done) {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total_ && now - lastShown_ < std::chrono::milliseconds(100)) return;
        lastShown_ = now;
        const double wall = std::chrono::duration<double>(now - begun_).count();
        const double speed = wall > 0.0 ? static_cast<double>(done) / fps_ / wall : 0.0;
        if (total_ > 0) {
            const double left = done > 0 ? wall * static_cast<double>(total_ - done) / done : 0.0;
            const long long seconds = std::llround(left);
            std::fprintf(stderr, "\r\033[Kframe %lld/%lld  %.2fx real time  %lld:%02lld left",
                         static_cast<long long>(done), static_cast<long long>(total_), speed,
                         seconds / 60, seconds % 60);
        } else {
            std::fprintf(stderr, "\r\033[Kframe %lld  %.2fx real time",
                         static_cast<long long>(done), speed);
        }
        shown_ = true;
    }

    void finish() { clearProgress(); }

  private:
    void clearProgress() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

    bool quiet_;
    bool progress_;
    std::int64_t total_;
    int fps_;
    std::chrono::steady_clock::time_point begun_;
    std::chrono::steady_clock::time_point lastShown_{};
    bool shown_ = false;
};

// Skips `frames` stereo frames of the audio. False on a decode error.
bool skipAudio(AudioFileReader& audio, std::int64_t frames, std::string& error) {
    std::vector<float> chunk;
    while (frames > 0 && !audio.finished()) {
        const std::int64_t step = std::min<std::int64_t>(frames, 1 << 16);
        if (!audio.read(step, chunk, error)) return false;
        if (chunk.empty()) break;
        frames -= static_cast<std::int64_t>(chunk.size() / 2);
    }
    return true;
}

// Ctrl-C (and a polite kill) ends a render after the frame in hand, so that
// a video is finished and plays and every PNG frame begun is whole. A second
// one hurries: frames still queued for the writers are dropped and the file
// is finished sooner. A third ends the program at once, which still leaves no
// partial file (output_file.h).
volatile std::sig_atomic_t interruptCount = 0;
std::atomic<bool> hurryRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onInterrupt(int signal) {
    interruptCount = interruptCount + 1;
    if (interruptCount < 2) return;
    hurryRequested.store(true);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal == SIGINT ? SIGTERM : SIGINT, &fallback, nullptr);
    ::sigaction(signal, &fallback, nullptr);
}

class InterruptGuard {
  public:
    InterruptGuard() {
        interruptCount = 0;
        hurryRequested = false;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        // One handler at a time, so the count is never torn.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        ::sigaction(SIGINT, &action, &previousInt_);
        ::sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptGuard() {
        ::sigaction(SIGINT, &previousInt_, nullptr);
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    bool requested() const { return interruptCount != 0; }
    const std::atomic<bool>* hurry() const { return &hurryRequested; }

  private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// The software rasteriser allocates and frees buffer stores and scene memory
// many times a frame. With the C library's defaults every free at the top of
// the heap hands memory back to the kernel, and the next allocation brings it
// back as fresh zeroed pages, faulted in one at a time on the render thread
// (four times the page faults of a heap that keeps them). A render is one
// long job whose working set stays the same from frame to frame, so the heap
// keeps what it has had, and frame-sized blocks come from it too.
void keepFreedMemory() {
    constexpr int kTrimThreshold = 256 << 20;
    constexpr int kTopPad = 64 << 20;
    constexpr int kMmapThreshold = 32 << 20;
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    ::mallopt(M_TOP_PAD, kTopPad);
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first file (or link) in the way of the frames the run would write, or
// empty. Without a count every frame number counts, since the track's length
// is only an estimate until its end. Frames found later still never replace
// anything without -y (FrameWriter), so the checks here only make the refusal
// come before any work.
std::string existingFrame(const FramePattern& pattern, std::optional<std::int64_t> count) {
    constexpr std::int64_t kMaxLooked = 1'000'000;
    const auto wanted = [&](long long n) {
        return n >= 0 && n <= INT_MAX && (!count || n < *count);
    };
    if (pattern.after.find('/') == std::string::npos) {
        // The number is in the file name: one listing of the folder serves.
        const std::size_t slash = pattern.before.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : pattern.before.substr(0, slash + 1);
        const std::string prefix =
            slash == std::string::npos ? pattern.before : pattern.before.substr(slash + 1);
        std::error_code failure;
        for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, failure), end;
             !failure && it != end; it.increment(failure)) {
            const std::string name = it->path().filename().string();
            if (name.size() <= prefix.size() + pattern.after.size() || name.rfind(prefix, 0) != 0 ||
                name.compare(name.size() - pattern.after.size(), pattern.after.size(),
                             pattern.after) != 0) {
                continue;
            }
            const std::string middle =
                name.substr(prefix.size(), name.size() - prefix.size() - pattern.after.size());
            char* parsed = nullptr;
            errno = 0;
            const long long n = std::strtoll(middle.c_str(), &parsed, 10);
            if (errno == 0 && parsed != middle.c_str() && wanted(n) &&
                pattern.path(n) == folder + name) {
                return folder + name;
            }
        }
        return {};
    }
    // A number in a folder's name: each frame looked at in turn.
    const std::int64_t last = std::min(count.value_or(1), kMaxLooked);
    for (std::int64_t n = 0; n < last; ++n) {
        struct stat info {};
        if (::lstat(pattern.path(n).c_str(), &info) == 0) return pattern.path(n);
    }
    return {};
}

std::string secondsText(std::int64_t frames, std::int64_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / rate);
    return text;
}

}  // namespace

int runRender(const RenderOptions& o, RenderTimings* timings) {
    const auto begun = std::chrono::steady_clock::now();
    const bool video = !o.videoPath.empty();
    // As ffmpeg does: an existing file is kept unless overwriting is asked for.
    if (video && !o.overwrite &&
        std::filesystem::symlink_status(o.videoPath).type() !=
            std::filesystem::file_type::not_found) {
        return fileError(o.videoPath, "already exists (-y overwrites it)");
    }
    std::optional<std::int64_t> frameLimit = o.frames;
    if (o.seconds) frameLimit = std::llround(*o.seconds * o.fps);
    if (!video && !o.noFrames && !o.overwrite) {
        if (const std::string found = existingFrame(o.pattern, frameLimit); !found.empty()) {
            return fileError(found, "already exists (-y overwrites the frames)");
        }
    }

    // The decoders' own chatter would only repeat what the errors below say.
    av_log_set_level(AV_LOG_QUIET);
    AudioFileReader audio;
    std::string error;
    if (!audio.open(o.audioPath, error)) return fileError(o.audioPath, error);

    std::string dataFolder = o.dataFolder.empty() ? defaultDataFolder() : o.dataFolder;
    if (dataFolder.back() != '/') dataFolder += '/';
    if (!isFolder(dataFolder)) return fileError(dataFolder, "no such folder");
    std::string presetFolder = o.presetFolder.empty() ? presetFolderOf(dataFolder) : o.presetFolder;
    if (!o.presetFolder.empty() && !isFolder(o.presetFolder)) {
        return fileError(o.presetFolder, "no such preset folder");
    }
    if (!o.firstPreset.empty()) {
        if (const std::string why = unusablePresetReason(o.firstPreset); !why.empty()) {
            return fileError(o.firstPreset, why);
        }
    }
    const std::int64_t rate = audio.sampleRate();
    const std::int64_t skipped = std::llround(o.start * static_cast<double>(rate));
    std::string warned;
    // Damage in the audio ends the track, said once (even with --quiet: the
    // output is shorter than asked).
    const auto warnOfDamage = [&] {
        if (audio.warning().empty() || audio.warning() == warned) return;
        warned = audio.warning();
        std::fprintf(stderr, "vortelle render: %s: warning: %s; the track ends there\n",
                     o.audioPath.c_str(), warned.c_str());
    };
    if (!skipAudio(audio, skipped, error)) return fileError(o.audioPath, error);
    // The first frame's audio is read before anything is written, so that a
    // render with nothing to show is refused at once.
    std::vector<float> firstChunk;
    const std::int64_t firstPeriod = frameBoundary(1, rate, o.fps);
    if (!audio.read(firstPeriod, firstChunk, error)) return fileError(o.audioPath, error);
    warnOfDamage();
    if (firstChunk.empty() && skipped > 0) {
        char start[32];
        std::snprintf(start, sizeof start, "%g", o.start);
        return fileError(o.audioPath, "--start " + std::string(start) +
                                          " is at or past the end of the track, which is " +
                                          secondsText(audio.position(), rate) + " long");
    }
    if (!frameLimit && static_cast<std::int64_t>(firstChunk.size() / 2) < firstPeriod) {
        return fileError(o.audioPath,
                         "the track" + std::string(skipped > 0 ? " from --start on" : "") + " is " +
                             secondsText(audio.position() - skipped, rate) +
                             " long, shorter than one frame at " + std::to_string(o.fps) + " fps");
    }
    std::int64_t expected = -1;
    if (frameLimit) {
        expected = *frameLimit;
    } else if (audio.statedFrames() > skipped) {
        expected = (audio.statedFrames() - skipped) * o.fps / rate;
    }

    if (const std::string why =
            o.noFrames ? std::string() : prepareFolderOf(video ? o.videoPath : o.pattern.path(0));
        !why.empty()) {
        std::fprintf(stderr, "vortelle render: %s\n", why.c_str());
        return 1;
    }

    // Taken before any output file is started and kept to the end, so that
    // an interrupt always finishes what was begun.
    InterruptGuard interrupt;
    // The video file is started before the engine, so that an output that
    // cannot be written is reported at once.
    std::unique_ptr<VideoWriter> videoWriter;
    if (video) {
        videoWriter = std::make_unique<VideoWriter>();
        if (!videoWriter->open({.path = o.videoPath,
                                .width = o.width,
                                .height = o.height,
                                .fps = o.fps,
                                .audioRate = static_cast<int>(rate),
                                .crf = o.crf,
                                .overwrite = o.overwrite,
                                .hurry = interrupt.hurry()})) {
            return fileError(o.videoPath, videoWriter->error());
        }
    }

    keepFreedMemory();
    VirtualClock clock(1.0 / o.fps);
    AudioIntake intake;
    // Heap: the engine object is large.
    auto engine = std::make_unique<CPlugin>();
    RenderLoop loop(*engine, clock, intake);
    RenderLoopConfig config{.dataFolder = dataFolder,
                            .renderWidth = o.width,
                            .renderHeight = o.height,
                            .seed = o.seed,
                            .shareOutput = false,
                            .waitForWholePresetList = true};
    config.options.presetFolder = presetFolder;
    config.options.firstPreset = o.firstPreset;
    config.options.shaderWorker = ShaderWorkerUse::lockstep;
    if (o.switchSeconds) {
        config.options.timeBetweenPresets = static_cast<float>(*o.switchSeconds);
        config.options.randomExtraTime = 0.0f;
    } else if (!o.firstPreset.empty()) {
        config.options.automaticChanges = false;
    }
    if (!loop.start(config)) {
        std::fprintf(stderr, "vortelle render: %s\n", loop.error().c_str());
        return 1;
    }

    Reporter report(o.quiet, expected, o.fps);
    StatsReporter stats(o.statsEvery, o.fps);
    ProgramBudgetReport budgetReport("render");
    // Encoding a frame costs more than rendering one; a few encoders keep up.
    const unsigned cores = std::thread::hardware_concurrency();
    std::optional<FrameWriter> pngWriter;
    if (!video) {
        pngWriter.emplace(static_cast<int>(std::clamp(cores / 2, 1u, 6u)), o.overwrite,
                          interrupt.hurry());
    }
    gfx::PixelReader reader;
    if (video) {
        reader = loop.device().makePixelReader({.width = o.width, .height = o.height});
        if (!reader.valid()) {
            std::fprintf(stderr, "vortelle render: %s\n", loop.device().error().c_str());
            return 1;
        }
    }
    RenderTimings spent;
    // The samples of the frames whose pixels are still in the reader, oldest
    // first.
    std::vector<float> waitingSamples[gfx::PixelReader::kBuffers];
    std::vector<std::uint8_t> pixels;
    // Hands the oldest frame in the reader to the video writer.
    const auto handOverOldest = [&](std::int64_t done) {
        auto start = std::chrono::steady_clock::now();
        pixels = videoWriter->spareFrame();
        const bool read = loop.device().context().finishRead(reader, pixels);
        spent.readBack += secondsSince(start);
        if (!read) {
            report.finish();
            std::fprintf(stderr, "vortelle render: cannot read the frame back\n");
            return false;
        }
        start = std::chrono::steady_clock::now();
        std::vector<float> samples = std::move(waitingSamples[0]);
        waitingSamples[0] = std::move(waitingSamples[1]);
        const bool written = videoWriter->write(std::move(pixels), std::move(samples));
        spent.handOver += secondsSince(start);
        if (!written) {
            report.finish();
            fileError(o.videoPath, videoWriter->error());
            return false;
        }
        report.frameDone(done);
        return true;
    };

    std::int32_t switchesSeen = 0;
    std::vector<float> chunk;
    std::string folderMade =
        video ? std::string() : std::filesystem::path(o.pattern.path(0)).parent_path().string();
    std::int64_t frame = 0;
    for (; !frameLimit || frame < *frameLimit; ++frame) {
        if (interrupt.requested()) break;
        const std::int64_t period =
            frameBoundary(frame + 1, rate, o.fps) - frameBoundary(frame, rate, o.fps);
        if (frame == 0) {
            chunk = std::move(firstChunk);
        } else if (!audio.read(period, chunk, error)) {
            return fileError(o.audioPath, error);
        }
        if (!audio.warning().empty() && audio.warning() != warned) {
            report.finish();
            warnOfDamage();
        }
        // The whole track ends with the last frame that still has audio;
        // frames asked for beyond it hear silence.
        if (!frameLimit && chunk.empty()) break;
        chunk.resize(static_cast<size_t>(period) * 2, 0.0f);
        const auto drawn = std::chrono::steady_clock::now();
        intake.submit(chunk.data(), static_cast<std::int32_t>(period),
                      static_cast<std::int32_t>(rate));
        loop.turn({.hostReady = true});
        spent.drawing += secondsSince(drawn);
        budgetReport.frameDone(engine->switcher);

        if (engine->switcher.presetSwitchCount != switchesSeen) {
            switchesSeen = engine->switcher.presetSwitchCount;
            report.presetChanged(frame, loop.presetName());
        }
        if (video) {
            const auto start = std::chrono::steady_clock::now();
            const bool started = loop.device().context().beginRead(reader, loop.output());
            spent.readBack += secondsSince(start);
            if (!started) {
                report.finish();
                std::fprintf(stderr, "vortelle render: cannot read the frame back\n");
                return 1;
            }
            waitingSamples[reader.pending() - 1] = chunk;
            if (reader.pending() == gfx::PixelReader::kBuffers && !handOverOldest(frame)) return 1;
            continue;
        }
        const std::vector<float> pixels = loop.device().context().readRgba32f(loop.output());
        stats.frameDone(frame + 1, *engine, loop.device());
        if (o.noFrames) {
            report.frameDone(frame + 1);
            continue;
        }
        const std::string path = o.pattern.path(frame);
        if (const std::string folder = std::filesystem::path(path).parent_path().string();
            folder != folderMade) {
            if (const std::string why = prepareFolderOf(path); !why.empty()) {
                report.finish();
                std::fprintf(stderr, "vortelle render: %s\n", why.c_str());
                return 1;
            }
            folderMade = folder;
        }
        if (!pngWriter->write(path, o.width, o.height, image::rgb8FromRgba32f(pixels))) {
            report.finish();
            return fileError(pngWriter->failedPath(),
                             "cannot write the frame: " + pngWriter->failedReason());
        }
        report.frameDone(frame + 1);
    }

    if (!video) {
        const bool written = pngWriter->finish();
        report.finish();
        stats.finish(frame, *engine, loop.device());
        if (!written) {
            return fileError(pngWriter->failedPath(),
                             "cannot write the frame: " + pngWriter->failedReason());
        }
        loop.stop();
        if (interrupt.requested()) {
            if (o.noFrames) {
                std::fprintf(stderr, "vortelle render: interrupted after %lld frames\n",
                             static_cast<long long>(frame));
            } else {
                std::fprintf(stderr,
                             "vortelle render: interrupted; the first %lld frames are written\n",
                             static_cast<long long>(pngWriter->written()));
            }
            return 130;
        }
        return 0;
    }

    if (frame == 0 && interrupt.requested()) {
        // Nothing to play: no file rather than an empty one.
        report.finish();
        videoWriter->abandon();
        std::fprintf(stderr, "vortelle render: interrupted before the first frame\n");
        return 130;
    }
    while (reader.pending() > 0) {
        if (!handOverOldest(frame - reader.pending() + 1)) return 1;
    }
    const bool finished = videoWriter->finish();
    report.finish();
    if (!finished) return fileError(o.videoPath, videoWriter->error());
    reader.reset();
    loop.stop();
    spent.frames = frame;
    spent.wall = secondsSince(begun);
    spent.writer = videoWriter->timings();
    if (timings != nullptr) *timings = spent;
    if (interrupt.requested()) {
        const std::int64_t kept = videoWriter->framesWritten();
        std::fprintf(
            stderr, "vortelle render: interrupted; %s holds the first %lld frames (%.3f s)\n",
            o.videoPath.c_str(), static_cast<long long>(kept), static_cast<double>(kept) / o.fps);
        return 130;
    }
    return 0;
}

}  // namespace vortelle::app
