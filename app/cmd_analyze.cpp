// `vortelle analyze AUDIO [--fps N]`: runs an audio file through the audio
// intake and the engine's clock and sound analysis exactly as a host playing
// it at N video frames per second would, on a virtual clock, and prints the
// levels of every frame as CSV. No device is needed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio_file.h"
#include "commands.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "host/audio_intake.h"

namespace vortelle::app {

namespace {

constexpr int kMaxFps = 1000;

void printAnalyzeUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle analyze AUDIO [--fps N]\n"
                 "\n"
                 "Feeds AUDIO (any format the system's decoders read) to the sound analysis\n"
                 "in the chunks a host sends at N video frames per second and prints one CSV\n"
                 "line per frame: the engine time, the bass, mid and treble levels relative to\n"
                 "their long-term averages, their smoothed forms and the three band sums.\n"
                 "\n"
                 "options:\n"
                 "  --fps N    video frames per second, 1 to %d (default 60)\n"
                 "  --help     show this text\n",
                 kMaxFps);
}

bool parseFps(const char* text, int& fps) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxFps) return false;
    fps = static_cast<int>(value);
    return true;
}

int usageError(const char* format, const char* detail) {
    std::fprintf(stderr, "vortelle analyze: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\nRun 'vortelle analyze --help' for usage.\n");
    return 2;
}

}  // namespace

int runAnalyzeCommand(int argc, char** argv) {
    const char* path = nullptr;
    int fps = 60;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printAnalyzeUsage(stdout);
            return 0;
        }
        const char* fpsText = nullptr;
        if (std::strcmp(arg, "--fps") == 0) {
            if (i + 1 >= argc) return usageError("%s needs a value", arg);
            fpsText = argv[++i];
        } else if (std::strncmp(arg, "--fps=", 6) == 0) {
            fpsText = arg + 6;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usageError("unknown option '%s'", arg);
        } else if (path != nullptr) {
            return usageError("more than one audio file given ('%s')", arg);
        } else {
            path = arg;
        }
        if (fpsText != nullptr && !parseFps(fpsText, fps)) {
            return usageError("--fps needs a whole number from 1 to 1000, not '%s'", fpsText);
        }
    }
    if (path == nullptr) return usageError("%s", "no audio file given");

    // The decoders' own chatter would only repeat what the error below says.
    av_log_set_level(AV_LOG_QUIET);
    AudioFileReader audio;
    std::string error;
    if (!audio.open(path, error)) {
        std::fprintf(stderr, "vortelle analyze: %s: %s\n", path, error.c_str());
        return 1;
    }

    VirtualClock clock(1.0 / fps);
    CPlugin engine;
    engine.setClockSource(clock);
    engine.initShell("", nullptr);
    engine.createDisplayRecord(0, 0);
    engine.setupShellTransform(1.0f);
    AudioIntake intake;

    const std::int64_t rate = audio.sampleRate();
    std::printf("frame,time,bass,mid,treb,bass_att,mid_att,treb_att,band0,band1,band2\n");
    std::vector<float> chunk;
    std::int64_t sent = 0;
    // Every video frame's chunk ends where the audio clock says that frame
    // ends, so chunk sizes vary by one and the total never drifts; a last,
    // shorter chunk still makes a frame.
    for (std::int64_t frame = 0;; ++frame) {
        const std::int64_t until = (frame + 1) * rate / fps;
        if (!audio.read(until - sent, chunk, error)) {
            std::fprintf(stderr, "vortelle analyze: %s: %s\n", path, error.c_str());
            return 1;
        }
        if (chunk.empty() && until > sent) break;
        const auto frames = static_cast<std::int64_t>(chunk.size() / 2);
        intake.submit(chunk.data(), static_cast<std::int32_t>(frames), audio.sampleRate());
        sent += frames;
        engine.frameStep(intake.engineWave());
        const SoundData& s = engine.sound;
        std::printf("%lld,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n",
                    static_cast<long long>(frame), engine.clock.time, s.bass, s.mid, s.treb,
                    s.bass_att, s.mid_att, s.treb_att, s.bandImm[0], s.bandImm[1], s.bandImm[2]);
        if (sent < until) break;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vortelle analyze: cannot write the output: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace vortelle::app
