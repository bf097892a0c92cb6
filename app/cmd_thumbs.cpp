// `vortelle thumbs DIR -o SHEET.png`: a contact sheet of a preset folder, so
// that a preset author, or a user choosing presets, sees the folder at a
// glance. Each preset is rendered on its own from the start of the demo
// track (or --audio), in lockstep on a virtual clock as `vortelle render`
// does, and captured at --at seconds. A preset that cannot be read, or whose
// programs or shaders do not compile, would not show its own picture (the
// engine quietly draws defaults and fallbacks in their place), so it gets a
// labelled placeholder and a line on stderr instead; the sheet is written
// all the same.
#include <algorithm>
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
#include "command_line.h"
#include "commands.h"
#include "contact_sheet.h"
#include "data_folder.h"
#include "engine/plugin.h"
#include "font.h"
#include "host/frame_watchdog.h"
#include "host/render_loop.h"
#include "lockstep.h"
#include "number_arguments.h"
#include "output_file.h"
#include "platform/image/png_writer.h"
#include "preset/preset_scan.h"
#include "preset_checker.h"
#include "program_budget_report.h"
#include "support/data_folder.h"

namespace vortelle::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommand = "thumbs";
constexpr IntegerRange kTileSides{16, 2048};
constexpr IntegerRange kColumns{1, 256};
constexpr IntegerRange kFps{1, 240};
constexpr DecimalRange kAt{0.0, 600.0};

int fileError(const std::string& file, const std::string& message) {
    return app::fileError(kCommand, file, message);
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

// 0 to go on, else the exit code (help: -1).
int parseOptions(int argc, char** argv, ThumbsOptions& o) {
    Option sheet = customOption("-o", "SHEET.png", "where the sheet goes (required)",
                                [&o](const std::string& value) {
                                    if (!isPngName(value)) {
                                        return "the sheet '" + value + "' must end in .png";
                                    }
                                    o.sheetPath = value;
                                    return std::string();
                                });
    sheet.wholeMessage = true;
    const CommandLine line{
        .command = kCommand,
        .synopsis = "DIR -o SHEET.png [options]",
        .description =
            "Renders every preset (.vort) of DIR on its own from the start of the demo\n"
            "track and writes a contact sheet: each preset's picture at --at seconds with\n"
            "its name under it, in name order. A preset that cannot be read, or whose\n"
            "programs or shaders do not compile, gets a placeholder tile and a line on\n"
            "stderr; the sheet is written all the same.\n",
        .options =
            {
                std::move(sheet),
                flagOption("-y", "overwrite SHEET.png when it exists (else it is refused)",
                           o.overwrite),
                textOption("--audio", "FILE",
                           "the music the presets hear (default: the demo track)", "a file",
                           o.audioPath),
                secondsOption("--at", "S", "the moment captured, {range} seconds (default 4)", kAt,
                              o.at),
                customOption(
                    "--tile", "WxH",
                    "the size of each picture, " + rangeText(kTileSides) + " (default 256x144)",
                    [&o](const std::string& value) {
                        if (parseDimensions(value, static_cast<int>(kTileSides.low),
                                            static_cast<int>(kTileSides.high), o.tileWidth,
                                            o.tileHeight)) {
                            return std::string();
                        }
                        return "WxH with sides from " + rangeText(kTileSides);
                    }),
                wholeNumberOption("--columns", "N",
                                  "tiles per row (default: about as many as rows)", kColumns,
                                  o.columns),
                wholeNumberOption("--fps", "N",
                                  "frames per second of the renders, {range} (default 30)", kFps,
                                  o.fps),
                textOption("--font", "FILE",
                           "TrueType font of the names (default: DejaVu Sans, from Debian's "
                           "fonts-dejavu-core)",
                           "a file", o.fontPath),
                dataOption(o.dataFolder),
                seedOption(o.seed),
            },
        .epilogue =
            "Exit status: 0 when the sheet was written, 1 when a file or folder cannot be\n"
            "read or written, 2 for a usage error.\n",
    };
    std::vector<std::string> operands;
    if (const int code = line.parse(argc, argv, operands); code != 0) return code;
    if (operands.size() > 1)
        return line.error("more than one folder given ('" + operands[1] + "')");
    if (operands.empty()) return line.error("no preset folder given");
    o.folder = operands[0];
    if (o.sheetPath.empty()) return line.error("no sheet given (-o sheet.png)");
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

// Why the preset would not show its own picture; empty when it would.
std::string presetFault(PresetChecker& checker, const std::string& path, const ThumbsOptions& o) {
    const PresetFaults faults =
        checker.check(path, presetCheckInputs(o.tileWidth, o.tileHeight, 30.0));
    if (!faults.read) {
        return "cannot be read" + (faults.unreadable.empty() ? "" : ": " + faults.unreadable);
    }
    if (!faults.programs.empty()) {
        return "its " + faults.programs.front().program +
               " program does not compile: " + faults.programs.front().errorText;
    }
    if (!faults.shaders.empty()) {
        const char* kind = faults.shaders.front().kind == ShaderKind::warp ? "warp" : "composite";
        return std::string("its ") + kind + " shader does not compile";
    }
    return {};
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
    Lockstep lockstep(o.fps, audio.sampleRate);
    RenderLoop loop(engine, lockstep.clock(), lockstep.intake());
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
    std::vector<float> chunk;
    FrameWatchdog watchdog;
    while (lockstep.frame() < frames) {
        const std::int64_t first = frameBoundary(lockstep.frame(), audio.sampleRate, o.fps);
        const std::int64_t available =
            std::clamp<std::int64_t>(audio.frames() - first, 0, lockstep.period());
        chunk.clear();
        if (available > 0) {
            chunk.assign(audio.samples.begin() + first * 2,
                         audio.samples.begin() + (first + available) * 2);
        }
        lockstep.feed(chunk);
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
    // The same count as in renderTile, turned into the first sample after the captured frame. For
    // --at 4 at 30 fps and 44100 Hz that is 121 * 1470 = 177870 sample frames, so a long piece of
    // music is not decoded to its end.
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
        return failure(kCommand,
                       "no font for the preset names: install fonts-dejavu-core (scripts/setup "
                       "does) or name a TrueType file with --font (looked for " +
                           looked + ")");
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
    if (!checker.readEngineTexts(dataFolder, error) || !checker.makeDevice(error)) {
        return failure(kCommand, error);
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
        const std::string fault = presetFault(checker, preset.string(), o);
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
                return failure(kCommand, error);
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
