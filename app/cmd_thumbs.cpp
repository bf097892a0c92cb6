// `vortelle thumbs DIR -o SHEET.png`: a contact sheet of a preset folder, so
// that a preset author, or a user choosing presets, sees the folder at a
// glance. Each preset is rendered on its own from the start of the demo
// track (or --audio), in lockstep on a virtual clock as `vortelle render`
// does, and captured at --at seconds. A preset that cannot be read, or whose
// programs or shaders do not compile, would not show its own picture (the
// engine quietly draws defaults and fallbacks in their place), so it gets a
// labelled placeholder and a line on stderr instead; the sheet is written
// all the same.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio_file.h"
#include "commands.h"
#include "contact_sheet.h"
#include "data_folder.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "font.h"
#include "gpu/shader_record.h"
#include "gpu/shader_sources.h"
#include "host/audio_intake.h"
#include "host/frame_watchdog.h"
#include "host/render_loop.h"
#include "number_arguments.h"
#include "output_file.h"
#include "platform/gfx/gfx.h"
#include "platform/image/png_writer.h"
#include "preset/preset_programs.h"
#include "preset/preset_scan.h"
#include "preset/preset_state.h"
#include "program_budget_report.h"
#include "support/data_folder.h"
#include "support/regular_file.h"

namespace vortelle::app {

namespace {

namespace fs = std::filesystem;

constexpr int kMinTileSide = 16;
constexpr int kMaxTileSide = 2048;
constexpr double kMaxAt = 600.0;

void printThumbsUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle thumbs DIR -o SHEET.png [options]\n"
                 "\n"
                 "Renders every preset (.vort) of DIR on its own from the start of the demo\n"
                 "track and writes a contact sheet: each preset's picture at --at seconds with\n"
                 "its name under it, in name order. A preset that cannot be read, or whose\n"
                 "programs or shaders do not compile, gets a placeholder tile and a line on\n"
                 "stderr; the sheet is written all the same.\n"
                 "\n"
                 "options:\n"
                 "  -o SHEET.png     where the sheet goes (required)\n"
                 "  -y               overwrite SHEET.png when it exists (else it is refused)\n"
                 "  --audio FILE     the music the presets hear (default: the demo track)\n"
                 "  --at S           the moment captured, 0 to %g seconds (default 4)\n"
                 "  --tile WxH       the size of each picture, %d to %d (default 256x144)\n"
                 "  --columns N      tiles per row (default: about as many as rows)\n"
                 "  --fps N          frames per second of the renders, 1 to 240 (default 30)\n"
                 "  --font FILE      TrueType font of the names (default: DejaVu Sans, from\n"
                 "                   Debian's fonts-dejavu-core)\n"
                 "  --data DIR       engine data folder (default as for vortelle render)\n"
                 "  --seed N         seed of every random choice (default 1)\n"
                 "  --help           show this text\n"
                 "\n"
                 "Exit status: 0 when the sheet was written, 1 when a file or folder cannot be\n"
                 "read or written, 2 for a usage error.\n",
                 kMaxAt, kMinTileSide, kMaxTileSide);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "vortelle thumbs: %s\nRun 'vortelle thumbs --help' for usage.\n",
                 message.c_str());
    return 2;
}

int fileError(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "vortelle thumbs: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

struct ThumbsOptions {
    std::string folder;
    std::string sheetPath;
    std::string audioPath;
    double at = 4.0;
    int tileWidth = 256;
    int tileHeight = 144;
    std::optional<int> columns;
    int fps = 30;
    std::string fontPath;
    std::string dataFolder;
    std::uint32_t seed = 1;
    bool overwrite = false;
};

bool endsWithPng(const std::string& path) {
    std::string lower = fs::path(path).extension().string();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".png";
}

// 0 to go on, else the exit code (help: -1).
int parseOptions(int argc, char** argv, ThumbsOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printThumbsUsage(stdout);
            return -1;
        }
        if (arg == "-y") {
            o.overwrite = true;
            continue;
        }
        if (arg.empty() || arg[0] != '-') {
            if (!o.folder.empty()) return usageError("more than one folder given ('" + arg + "')");
            o.folder = arg;
            continue;
        }
        std::string name, value;
        if (!readOptionValue(argc, argv, i, name, value)) return usageError(arg + " needs a value");
        const char* v = value.c_str();
        std::int64_t integer = 0;
        if (name == "-o") {
            if (!endsWithPng(value))
                return usageError("the sheet '" + value + "' must end in .png");
            o.sheetPath = value;
        } else if (name == "--audio") {
            if (value.empty()) return usageError("--audio needs a file");
            o.audioPath = value;
        } else if (name == "--at") {
            if (!parseDecimal(v, 0.0, kMaxAt, o.at)) {
                return usageError("--at needs a number of seconds from 0 to 600, not '" + value +
                                  "'");
            }
        } else if (name == "--tile") {
            if (!parseDimensions(value, kMinTileSide, kMaxTileSide, o.tileWidth, o.tileHeight)) {
                return usageError("--tile needs WxH with sides from 16 to 2048, not '" + value +
                                  "'");
            }
        } else if (name == "--columns") {
            if (!parseInteger(v, 1, 256, integer)) {
                return usageError("--columns needs a whole number from 1 to 256, not '" + value +
                                  "'");
            }
            o.columns = static_cast<int>(integer);
        } else if (name == "--fps") {
            if (!parseInteger(v, 1, 240, integer)) {
                return usageError("--fps needs a whole number from 1 to 240, not '" + value + "'");
            }
            o.fps = static_cast<int>(integer);
        } else if (name == "--font") {
            if (value.empty()) return usageError("--font needs a file");
            o.fontPath = value;
        } else if (name == "--data") {
            if (value.empty()) return usageError("--data needs a folder");
            o.dataFolder = value;
        } else if (name == "--seed") {
            if (!parseInteger(v, 0, 4294967295LL, integer)) {
                return usageError("--seed needs a whole number from 0 to 4294967295, not '" +
                                  value + "'");
            }
            o.seed = static_cast<std::uint32_t>(integer);
        } else {
            return usageError("unknown option '" + name + "'");
        }
    }
    if (o.folder.empty()) return usageError("no preset folder given");
    if (o.sheetPath.empty()) return usageError("no sheet given (-o sheet.png)");
    return 0;
}

// The .vort files of a folder, in name order.
std::vector<fs::path> presetFiles(const std::string& folder, std::string& error) {
    std::vector<fs::path> files;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (hasPresetExtension(it->path().filename().string())) files.push_back(it->path());
    }
    if (failure) error = failure.message();
    std::sort(files.begin(), files.end());
    return files;
}

// Checks presets as the engine would load them, with what it reads from
// its data folder and a device of its own for the shaders.
class PresetChecker {
  public:
    bool open(const std::string& dataFolder, std::string& error) {
        if (!readEngineShaderTexts(dataFolder, texts_) || texts_.warpPs.empty() ||
            texts_.compPs.empty()) {
            error = "cannot read the engine files in '" +
                    dataFolderPath(dataFolder, DataFolderPart::engineFiles) + "'";
            return false;
        }
        if (!device_.valid()) {
            error = "no GL device: " + device_.error();
            return false;
        }
        return true;
    }

    // Why the preset would not show its own picture; empty when it would.
    std::string fault(const std::string& path, int width, int height) {
        PresetFrameInputs inputs;
        inputs.fps = 30.0;
        inputs.meshX = 48.0;
        inputs.meshY = 36.0;
        inputs.pixelsX = width;
        inputs.pixelsY = height;
        inputs.aspectX = width > height ? static_cast<double>(height) / width : 1.0;
        inputs.aspectY = height > width ? static_cast<double>(width) / height : 1.0;
        std::string why;
        if (!openRegularFile(path, why).isOpen()) return "cannot be read: " + why;
        if (!state_->load(path, inputs, {texts_.warpPs, texts_.compPs})) return "cannot be read";
        if (const std::vector<ProgramFault> faults = findProgramFaults(*state_); !faults.empty()) {
            return "its " + faults.front().program +
                   " program does not compile: " + faults.front().errorText;
        }
        const PresetShaderSource source{.warpText = state_->warpShaderText,
                                        .compText = state_->compShaderText,
                                        .warpVersion = state_->warpShaderVersion,
                                        .compVersion = state_->compShaderVersion};
        const std::vector<ShaderFailure> failures =
            checkPresetShaders(device_, texts_.include, source);
        if (!failures.empty()) {
            const char* kind = failures.front().kind == ShaderKind::warp ? "warp" : "composite";
            return std::string("its ") + kind + " shader does not compile";
        }
        return {};
    }

  private:
    EngineShaderTexts texts_;
    gfx::Device device_;
    // Heap: a preset state is large.
    std::unique_ptr<PresetState> state_ = std::make_unique<PresetState>();
};

// The first sample of frame k, as `vortelle render` counts them.
std::int64_t frameBoundary(std::int64_t frame, std::int64_t rate, std::int64_t fps) {
    return (2 * frame * rate + fps) / (2 * fps);
}

// Renders one preset from the start of `samples` and returns the frame at
// the captured moment; an empty picture when the engine cannot start, or
// when the preset's frames keep taking too long in real time (`tooSlow`:
// the frame watchdog's bound, as in the plug-in), so that one preset cannot
// hold up the sheet.
RgbImage renderTile(CPlugin& engine, const ThumbsOptions& o, const std::string& dataFolder,
                    const std::string& preset, const DecodedAudio& audio,
                    ProgramBudgetReport& budgetReport, bool& tooSlow, std::string& error) {
    tooSlow = false;
    VirtualClock clock(1.0 / o.fps);
    AudioIntake intake;
    RenderLoop loop(engine, clock, intake);
    RenderLoopConfig config{.dataFolder = dataFolder,
                            .renderWidth = o.tileWidth,
                            .renderHeight = o.tileHeight,
                            .seed = o.seed};
    config.options.presetFolder = o.folder;
    config.options.firstPreset = preset;
    config.options.automaticChanges = false;
    if (!loop.start(config)) {
        error = loop.error();
        return {};
    }
    const std::int64_t frames = std::llround(o.at * o.fps) + 1;
    const std::int64_t rate = audio.sampleRate;
    std::vector<float> chunk;
    FrameWatchdog watchdog;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const std::int64_t first = frameBoundary(frame, rate, o.fps);
        const std::int64_t period = frameBoundary(frame + 1, rate, o.fps) - first;
        chunk.assign(static_cast<size_t>(period) * 2, 0.0f);
        const std::int64_t available = std::clamp<std::int64_t>(audio.frames() - first, 0, period);
        std::copy_n(audio.samples.begin() + first * 2, available * 2, chunk.begin());
        intake.submit(chunk.data(), static_cast<std::int32_t>(period),
                      static_cast<std::int32_t>(rate));
        const auto started = std::chrono::steady_clock::now();
        loop.turn({.hostReady = true});
        // The turn only flushes: waiting for the GPU counts the whole frame.
        loop.device().context().finish();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        budgetReport.frameDone(engine.switcher);
        if (watchdog.frameDone(spent.count(), engine.switcher.presetSwitchCount) !=
            FrameWatchdog::Step::none) {
            tooSlow = true;
            loop.stop();
            return {};
        }
    }
    RgbImage picture;
    picture.width = o.tileWidth;
    picture.height = o.tileHeight;
    picture.rgb = image::rgb8FromRgba32f(loop.device().context().readRgba32f(loop.output()));
    loop.stop();
    return picture;
}

// Decodes the part of the audio the renders hear.
bool readAudio(const std::string& path, const ThumbsOptions& o, DecodedAudio& audio,
               std::string& error) {
    AudioFileReader reader;
    if (!reader.open(path, error)) return false;
    audio.sampleRate = reader.sampleRate();
    const std::int64_t frames = std::llround(o.at * o.fps) + 1;
    return reader.read(frameBoundary(frames, audio.sampleRate, o.fps), audio.samples, error);
}

}  // namespace

int runThumbsCommand(int argc, char** argv) {
    ThumbsOptions o;
    if (const int code = parseOptions(argc, argv, o); code != 0) return code < 0 ? 0 : code;
    av_log_set_level(AV_LOG_QUIET);

    std::string error;
    const std::vector<fs::path> presets = presetFiles(o.folder, error);
    if (!error.empty()) return fileError(o.folder, error);
    if (presets.empty()) return fileError(o.folder, "holds no presets (.vort files)");

    std::string looked;
    const std::string fontPath = findFontFile(o.fontPath, looked);
    if (fontPath.empty()) {
        std::fprintf(stderr,
                     "vortelle thumbs: no font for the preset names: install fonts-dejavu-core "
                     "(scripts/setup does) or name a TrueType file with --font (looked for %s)\n",
                     looked.c_str());
        return 1;
    }
    Font font;
    if (!font.load(fontPath, error)) return fileError(fontPath, error);

    std::string dataFolder = o.dataFolder.empty() ? defaultDataFolder() : o.dataFolder;
    if (dataFolder.back() != '/') dataFolder += '/';
    const std::string audioPath =
        o.audioPath.empty() ? dataFolderPath(dataFolder, DataFolderPart::engineFiles, "demo.wav")
                            : o.audioPath;
    DecodedAudio audio;
    if (!readAudio(audioPath, o, audio, error)) return fileError(audioPath, error);
    PresetChecker checker;
    if (!checker.open(dataFolder, error)) {
        std::fprintf(stderr, "vortelle thumbs: %s\n", error.c_str());
        return 1;
    }

    // The sheet's file is started before any rendering, so that an output
    // that cannot be written is reported at once; it takes its name only
    // when whole.
    if (!o.overwrite && fs::symlink_status(o.sheetPath).type() != fs::file_type::not_found) {
        return fileError(o.sheetPath, "already exists (-y overwrites it)");
    }
    const fs::path sheetFolder = fs::path(o.sheetPath).parent_path();
    if (!sheetFolder.empty()) {
        std::error_code failure;
        fs::create_directories(sheetFolder, failure);
        if (failure) {
            return fileError(sheetFolder.string(), "cannot make the folder: " + failure.message());
        }
    }
    removeStaleTemporaries(sheetFolder.empty() ? "." : sheetFolder.string());
    OutputFile sheetFile;
    if (!sheetFile.create(o.sheetPath, error)) {
        return fileError(o.sheetPath, "cannot write the sheet: " + error);
    }

    // Heap: the engine object is large. One serves every preset in turn.
    auto engine = std::make_unique<CPlugin>();
    ProgramBudgetReport budgetReport("thumbs");
    std::vector<SheetTile> tiles;
    for (const fs::path& preset : presets) {
        SheetTile tile;
        tile.name = preset.stem().string();
        const std::string fault = checker.fault(preset.string(), o.tileWidth, o.tileHeight);
        bool tooSlow = false;
        if (fault.empty()) {
            tile.picture = renderTile(*engine, o, dataFolder, preset.string(), audio, budgetReport,
                                      tooSlow, error);
            if (tooSlow) {
                std::fprintf(stderr,
                             "vortelle thumbs: %s: its frames take over %.0f ms, %d in a row; "
                             "left out\n",
                             preset.string().c_str(), kSlowFrameSeconds * 1000.0,
                             kSlowFramesInARow);
                tile.placeholderText = "too slow";
            } else if (tile.picture.rgb.empty()) {
                std::fprintf(stderr, "vortelle thumbs: %s\n", error.c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "vortelle thumbs: %s: %s\n", preset.string().c_str(),
                         fault.c_str());
            tile.placeholderText = "does not load";
        }
        tiles.push_back(std::move(tile));
    }

    const int columns = o.columns.value_or(
        static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles.size())))));
    const RgbImage sheet = composeContactSheet(
        tiles, {.tileWidth = o.tileWidth, .tileHeight = o.tileHeight, .columns = columns}, font);
    const std::vector<std::uint8_t> png = image::encodePng(sheet.width, sheet.height, sheet.rgb);
    if (png.empty()) return fileError(o.sheetPath, "cannot encode the sheet");
    if (!sheetFile.write(png, error) || !sheetFile.commit(o.overwrite, error)) {
        return fileError(o.sheetPath, "cannot write the sheet: " + error);
    }
    return 0;
}

}  // namespace vortelle::app
