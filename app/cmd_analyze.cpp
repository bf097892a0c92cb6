// `vortelle analyze AUDIO [--fps N]`: runs an audio file through the audio
// intake and the engine's clock and sound analysis exactly as a host playing
// it at N video frames per second would, on a virtual clock, and prints the
// levels of every frame as CSV. The track is cut into frames as `vortelle
// render` cuts it (lockstep.h), so both feed the engine the same chunks. No
// device is needed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio_file.h"
#include "command_line.h"
#include "commands.h"
#include "engine/plugin.h"
#include "lockstep.h"

namespace vortelle::app {

namespace {

constexpr const char* kCommand = "analyze";

}  // namespace

int runAnalyzeCommand(int argc, char** argv) {
    int fps = 60;
    const CommandLine line{
        .command = kCommand,
        .synopsis = "AUDIO [--fps N]",
        .description =
            "Feeds AUDIO (any format the system's decoders read) to the sound analysis\n"
            "in the chunks a host sends at N video frames per second and prints one CSV\n"
            "line per frame: the engine time, the bass, mid and treble levels relative to\n"
            "their long-term averages, their smoothed forms and the three band sums.\n",
        .options = {wholeNumberOption("--fps", "N", "video frames per second, {range} (default 60)",
                                      {1, 1000}, fps)},
    };
    std::vector<std::string> operands;
    if (const int code = line.parse(argc, argv, operands); code != 0) return code < 0 ? 0 : code;
    if (operands.size() > 1) {
        return line.error("more than one audio file given ('" + operands[1] + "')");
    }
    if (operands.empty()) return line.error("no audio file given");
    const std::string& path = operands[0];

    // The decoders' own chatter would only repeat what the error below says.
    av_log_set_level(AV_LOG_QUIET);
    AudioFileReader audio;
    std::string error;
    if (!audio.open(path, error)) return fileError(kCommand, path, error);

    Lockstep lockstep(fps, audio.sampleRate());
    CPlugin engine;
    engine.setClockSource(lockstep.clock());
    engine.initShell("", nullptr);
    engine.createDisplayRecord(0, 0);
    engine.setupShellTransform(1.0f);

    std::printf("frame,time,bass,mid,treb,bass_att,mid_att,treb_att,band0,band1,band2\n");
    std::vector<float> chunk;
    // The chunks `vortelle render` feeds: a last, shorter one still makes a
    // frame, padded with silence.
    for (;;) {
        const std::int64_t frame = lockstep.frame();
        const std::int64_t period = lockstep.period();
        if (!audio.read(period, chunk, error)) return fileError(kCommand, path, error);
        if (chunk.empty()) break;
        const bool last = static_cast<std::int64_t>(chunk.size() / 2) < period;
        lockstep.feed(chunk);
        engine.frameStep(lockstep.intake().engineWave());
        const SoundData& s = engine.sound;
        std::printf("%lld,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n",
                    static_cast<long long>(frame), engine.clock.time, s.bass, s.mid, s.treb,
                    s.bass_att, s.mid_att, s.treb_att, s.bandImm[0], s.bandImm[1], s.bandImm[2]);
        if (last) break;
    }
    if (std::fflush(stdout) != 0) {
        return failure(kCommand, std::string("cannot write the output: ") + std::strerror(errno));
    }
    return 0;
}

}  // namespace vortelle::app
