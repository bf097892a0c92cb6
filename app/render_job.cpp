// The offline render: audio in, the render loop in lockstep, frames out
// through a frame sink. One run goes through four steps: check (every
// refusal that needs no output and no engine), open (the output started, the
// engine started), run (the frames) and finish (the output completed and
// the run's last word).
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
#include "command_line.h"
#include "data_folder.h"
#include "engine/plugin.h"
#include "frame_sink.h"
#include "host/render_loop.h"
#include "lockstep.h"
#include "program_budget_report.h"
#include "render_budget.h"
#include "render_stats.h"
#include "support/regular_file.h"

namespace vortelle::app {

namespace {

constexpr const char* kCommand = "render";

int fileError(const std::string& file, const std::string& message) {
    return app::fileError(kCommand, file, message);
}

int failure(const std::string& message) { return app::failure(kCommand, message); }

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

class RenderJob {
  public:
    explicit RenderJob(const RenderOptions& options) : o_(options) {}
    // The sink lets go of the device before the loop closes it.
    ~RenderJob() {
        if (sink_) sink_->detach();
    }
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;

    int check();
    int open();
    int run();
    int finish(RenderTimings* timings);

  private:
    bool video() const { return !o_.videoPath.empty(); }
    void warnOfDamage();
    bool startEngine();

    const RenderOptions& o_;
    const std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
    std::optional<std::int64_t> frameLimit_;
    std::string dataFolder_;
    std::string presetFolder_;
    AudioFileReader audio_;
    std::int64_t rate_ = 0;
    std::int64_t skipped_ = 0;
    std::string warned_;
    std::vector<float> firstChunk_;
    std::int64_t expected_ = -1;

    // Taken before any output is started and kept to the end, so that an
    // interrupt always finishes what was begun.
    std::optional<InterruptGuard> interrupt_;
    std::unique_ptr<FrameSink> sink_;
    VideoFrameSink* videoSink_ = nullptr;
    std::optional<Lockstep> lockstep_;
    // Heap: the engine object is large.
    std::unique_ptr<CPlugin> engine_;
    std::optional<RenderLoop> loop_;
    std::optional<Reporter> report_;
    std::optional<StatsReporter> stats_;
    ProgramBudgetReport budgetReport_{kCommand};
    double drawing_ = 0.0;
    std::int64_t frame_ = 0;
};

// Damage in the audio ends the track, said once (even with --quiet: the
// output is shorter than asked).
void RenderJob::warnOfDamage() {
    if (audio_.warning().empty() || audio_.warning() == warned_) return;
    if (report_) report_->finish();
    warned_ = audio_.warning();
    std::fprintf(stderr, "vortelle render: %s: warning: %s; the track ends there\n",
                 o_.audioPath.c_str(), warned_.c_str());
}

int RenderJob::check() {
    // As ffmpeg does: an existing file is kept unless overwriting is asked for.
    if (video() && !o_.overwrite &&
        std::filesystem::symlink_status(o_.videoPath).type() !=
            std::filesystem::file_type::not_found) {
        return fileError(o_.videoPath, "already exists (-y overwrites it)");
    }
    frameLimit_ = o_.frames;
    if (o_.seconds) frameLimit_ = std::llround(*o_.seconds * o_.fps);
    if (!video() && !o_.noFrames && !o_.overwrite) {
        if (const std::string found = existingFrame(o_.pattern, frameLimit_); !found.empty()) {
            return fileError(found, "already exists (-y overwrites the frames)");
        }
    }

    // The decoders' own chatter would only repeat what the errors below say.
    av_log_set_level(AV_LOG_QUIET);
    std::string error;
    if (!audio_.open(o_.audioPath, error)) return fileError(o_.audioPath, error);

    dataFolder_ = o_.dataFolder.empty() ? defaultDataFolder() : o_.dataFolder;
    if (dataFolder_.back() != '/') dataFolder_ += '/';
    if (!isFolder(dataFolder_)) return fileError(dataFolder_, "no such folder");
    presetFolder_ = o_.presetFolder.empty() ? presetFolderOf(dataFolder_) : o_.presetFolder;
    if (!o_.presetFolder.empty() && !isFolder(o_.presetFolder)) {
        return fileError(o_.presetFolder, "no such preset folder");
    }
    if (!o_.firstPreset.empty()) {
        if (const std::string why = unusablePresetReason(o_.firstPreset); !why.empty()) {
            return fileError(o_.firstPreset, why);
        }
    }
    rate_ = audio_.sampleRate();
    skipped_ = std::llround(o_.start * static_cast<double>(rate_));
    if (!skipAudio(audio_, skipped_, error)) return fileError(o_.audioPath, error);
    // The first frame's audio is read before anything is written, so that a
    // render with nothing to show is refused at once.
    lockstep_.emplace(o_.fps, rate_);
    const std::int64_t firstPeriod = lockstep_->period();
    if (!audio_.read(firstPeriod, firstChunk_, error)) return fileError(o_.audioPath, error);
    warnOfDamage();
    if (firstChunk_.empty() && skipped_ > 0) {
        char start[32];
        std::snprintf(start, sizeof start, "%g", o_.start);
        return fileError(o_.audioPath, "--start " + std::string(start) +
                                           " is at or past the end of the track, which is " +
                                           secondsText(audio_.position(), rate_) + " long");
    }
    if (!frameLimit_ && static_cast<std::int64_t>(firstChunk_.size() / 2) < firstPeriod) {
        return fileError(o_.audioPath,
                         "the track" + std::string(skipped_ > 0 ? " from --start on" : "") +
                             " is " + secondsText(audio_.position() - skipped_, rate_) +
                             " long, shorter than one frame at " + std::to_string(o_.fps) + " fps");
    }
    if (frameLimit_) {
        expected_ = *frameLimit_;
    } else if (audio_.statedFrames() > skipped_) {
        expected_ = (audio_.statedFrames() - skipped_) * o_.fps / rate_;
    }
    if (const std::string why = o_.noFrames
                                    ? std::string()
                                    : prepareFolderOf(video() ? o_.videoPath : o_.pattern.path(0));
        !why.empty()) {
        return failure(why);
    }
    return 0;
}

int RenderJob::open() {
    interrupt_.emplace();
    const ThreadBudget budget = defaultThreadBudget(std::thread::hardware_concurrency());
    setDrawThreads(o_.drawThreads.value_or(budget.draw), o_.drawThreads.has_value());
    // The video file is started before the engine, so that an output that
    // cannot be written is reported at once.
    if (video()) {
        auto videoSink = std::make_unique<VideoFrameSink>();
        if (!videoSink->open(
                {.path = o_.videoPath,
                 .width = o_.width,
                 .height = o_.height,
                 .fps = o_.fps,
                 .audioRate = static_cast<int>(rate_),
                 .crf = o_.crf,
                 .frames = o_.cpuColourConversion ? VideoFrames::rgba : VideoFrames::yuv420,
                 .encoderThreads = o_.encodeThreads.value_or(budget.encode),
                 .overwrite = o_.overwrite,
                 .hurry = interrupt_->hurry()})) {
            return failure(videoSink->error());
        }
        videoSink_ = videoSink.get();
        sink_ = std::move(videoSink);
    }

    keepFreedMemory();
    engine_ = std::make_unique<CPlugin>();
    loop_.emplace(*engine_, lockstep_->clock(), lockstep_->intake());
    RenderLoopConfig config{.dataFolder = dataFolder_,
                            .renderWidth = o_.width,
                            .renderHeight = o_.height,
                            .seed = o_.seed,
                            .shareOutput = false,
                            .waitForWholePresetList = true};
    config.options.presetFolder = presetFolder_;
    config.options.firstPreset = o_.firstPreset;
    config.options.shaderWorker = ShaderWorkerUse::lockstep;
    if (o_.switchSeconds) {
        config.options.timeBetweenPresets = static_cast<float>(*o_.switchSeconds);
        config.options.randomExtraTime = 0.0f;
    } else if (!o_.firstPreset.empty()) {
        config.options.automaticChanges = false;
    }
    if (!loop_->start(config)) return failure(loop_->error());

    report_.emplace(o_.quiet, expected_, o_.fps);
    stats_.emplace(o_.statsEvery, o_.fps);
    if (o_.noFrames) {
        sink_ = std::make_unique<DiscardFrameSink>(o_.width, o_.height);
    } else if (!video()) {
        sink_ = std::make_unique<PngFrameSink>(o_.pattern, o_.width, o_.height, o_.overwrite,
                                               interrupt_->hurry());
    }
    if (!sink_->attach(loop_->device())) return failure(sink_->error());
    return 0;
}

int RenderJob::run() {
    std::int32_t switchesSeen = 0;
    std::int64_t shownDone = 0;
    std::vector<float> chunk;
    std::string error;
    for (; !frameLimit_ || frame_ < *frameLimit_; ++frame_) {
        if (interrupt_->requested()) break;
        if (frame_ == 0) {
            chunk = std::move(firstChunk_);
        } else if (!audio_.read(lockstep_->period(), chunk, error)) {
            return fileError(o_.audioPath, error);
        }
        warnOfDamage();
        // The whole track ends with the last frame that still has audio;
        // frames asked for beyond it hear silence.
        if (!frameLimit_ && chunk.empty()) break;
        const auto drawn = std::chrono::steady_clock::now();
        lockstep_->feed(chunk);
        loop_->turn({.hostReady = true});
        drawing_ += secondsSince(drawn);
        budgetReport_.frameDone(engine_->switcher);

        if (engine_->switcher.presetSwitchCount != switchesSeen) {
            switchesSeen = engine_->switcher.presetSwitchCount;
            report_->presetChanged(frame_, loop_->presetName());
        }
        if (!sink_->take(loop_->device(), loop_->output(), frame_, chunk)) {
            report_->finish();
            return failure(sink_->error());
        }
        stats_->frameDone(frame_ + 1, *engine_, loop_->device());
        if (sink_->framesDone() != shownDone) {
            shownDone = sink_->framesDone();
            report_->frameDone(shownDone);
        }
    }
    return 0;
}

int RenderJob::finish(RenderTimings* timings) {
    const bool interrupted = interrupt_->requested();
    const bool finished = sink_->finish(interrupted);
    report_->finish();
    stats_->finish(frame_, *engine_, loop_->device());
    if (!finished) return failure(sink_->error());
    sink_->detach();
    loop_->stop();
    if (timings != nullptr && videoSink_ != nullptr) {
        const VideoSinkTimings spent = videoSink_->timings();
        *timings = {.frames = frame_,
                    .wall = secondsSince(begun_),
                    .drawing = drawing_,
                    .readStart = spent.readStart,
                    .readWait = spent.readWait,
                    .handOver = spent.handOver,
                    .writer = spent.writer};
    }
    if (interrupted) {
        failure(sink_->interruptedText(frame_));
        return 130;
    }
    return 0;
}

}  // namespace

int runRender(const RenderOptions& options, RenderTimings* timings) {
    RenderJob job(options);
    if (const int code = job.check(); code != 0) return code;
    if (const int code = job.open(); code != 0) return code;
    if (const int code = job.run(); code != 0) return code;
    return job.finish(timings);
}

}  // namespace vortelle::app
