// The command line of every `vortelle` command, read from one table of its
// options. Each row names an option, the value it takes (with its range) and
// the field it fills; the usage text and the error messages are made from the
// same row, so a range is written down once. The options several commands
// share (--data, --seed, --presets, --size) are made here too, as are the
// command's two kinds of error line.
//
// A command describes itself once:
//
//     int fps = 60;
//     const CommandLine line{
//         .command = "analyze",
//         .synopsis = "AUDIO [--fps N]",
//         .description = "Feeds AUDIO ...\n",
//         .options = {wholeNumberOption("--fps", "N", "frames per second, {range}",
//                                       {1, 1000}, fps)}};
//     std::vector<std::string> operands;
//     if (const int code = line.parse(argc, argv, operands); code != 0) return code < 0 ? 0 : code;
//
// Options may come anywhere among the operands, as "--name value" or
// "--name=value"; "--" ends them; "-" alone is an operand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "number_arguments.h"

namespace vortelle::app {

// "vortelle COMMAND: MESSAGE" and the pointer to --help on stderr; returns 2,
// the exit code of a usage error.
int usageError(const char* command, const std::string& message);
// "vortelle COMMAND: FILE: MESSAGE" on stderr; returns 1, the exit code of a
// file that cannot be read or written.
int fileError(const char* command, const std::string& file, const std::string& message);
// "vortelle COMMAND: MESSAGE" on stderr; returns 1.
int failure(const char* command, const std::string& message);

// Whether a path names a PNG file: its last part is a name and ".png", in any
// case. A frame pattern is held to the same rule as a single file.
bool isPngName(std::string_view path);

// A whole-number range; high at its largest means "no upper bound" in texts.
struct IntegerRange {
    std::int64_t low;
    std::int64_t high = INT64_MAX;
};

// A range of decimals; `aboveLow` excludes low itself. A high of kUnbounded
// (ten million seconds, four months) is "no upper bound" in texts.
struct DecimalRange {
    double low;
    double high = kUnbounded;
    bool aboveLow = false;
    static constexpr double kUnbounded = 1e7;
};

struct Option {
    std::string name;       // "--fps", "-o"
    std::string valueName;  // "N", "DIR"; empty for a flag
    // The usage text, wrapped to the usage's width (a '\n' breaks a line where
    // it stands); "{range}" stands for the range ("1 to 1000").
    std::string help;
    // Reads the value into the option's field. Empty, or what the option needs
    // ("a whole number from 1 to 1000"): the message is then "NAME needs WHAT,
    // not 'VALUE'".
    std::function<std::string(const std::string& value)> read;
    // The value is optional and only taken when given with '=' or when the
    // next argument is no option ("--live [SOURCE]").
    bool optionalValue = false;
    // The value is left out of the error message ("--data needs a folder":
    // only an empty one is refused).
    bool quiet = false;
    // What read() returns is the whole error message, not what is needed.
    bool wholeMessage = false;
};

// A flag: no value, sets `field`.
Option flagOption(std::string name, std::string help, bool& field);
// Whole numbers in `range`.
template <typename Field>
Option wholeNumberOption(std::string name, std::string valueName, std::string help,
                         IntegerRange range, Field& field);
// Seconds (or another decimal) in `range`.
template <typename Field>
Option secondsOption(std::string name, std::string valueName, std::string help, DecimalRange range,
                     Field& field);
// A non-empty text: `what` is "a folder", "a file".
Option textOption(std::string name, std::string valueName, std::string help, const char* what,
                  std::string& field);
// An option of its own: `read` returns empty or what the option needs.
Option customOption(std::string name, std::string valueName, std::string help,
                    std::function<std::string(const std::string& value)> read);

// The shared options.
// --data DIR; the help says where the engine data folder is looked for
// unless `help` says it otherwise.
Option dataOption(std::string& field, std::string help = "");
// Where the engine data folder is looked for when none is named:
// "beside this program, else ../share/vortelle/ from it, else ...".
std::string dataFolderSearchText();
Option seedOption(std::uint32_t& field);
Option presetsOption(std::string& field);

// The named picture sizes, in the order the texts give them.
struct NamedSize {
    const char* name;
    int width;
    int height;
};
inline constexpr NamedSize kNamedSizes[] = {
    {"sd", 720, 576}, {"hd", 1280, 720}, {"fhd", 1920, 1080}, {"4k", 3840, 2160}};
// The named sizes in a text: "sd (720x576), hd (1280x720), fhd (1920x1080)
// or 4k (3840x2160)"; with `sizesFirst` "720x576 (or sd), ..."; with
// `namesOnly` "sd, hd, fhd or 4k".
std::string namedSizesText(bool sizesFirst = false, bool namesOnly = false);
// WxH with sides in `sides`, or a named size.
bool parseSize(const std::string& text, IntegerRange sides, int& width, int& height);
// --size SIZE: WxH with sides in `sides` ("{range}" in the help), or a named
// size.
Option sizeOption(std::string help, IntegerRange sides, int& width, int& height);

// The text of a range as the usage gives it: "1 to 1000", "0 or more", "above 0".
std::string rangeText(const IntegerRange& range);
std::string rangeText(const DecimalRange& range);

struct CommandLine {
    const char* command = "";   // "render"
    const char* synopsis = "";  // "AUDIO -o OUT [options]"
    // The text between the usage line and the options, and after them; both
    // end in '\n' when not empty.
    std::string description = {};
    std::vector<Option> options = {};
    std::string epilogue = {};

    // Reads argv[1..argc) into the options' fields and `operands`. 0 to go on,
    // -1 when --help printed the usage, else the exit code of a usage error
    // (already printed).
    int parse(int argc, char** argv, std::vector<std::string>& operands) const;
    void printUsage(FILE* out) const;
    // usageError() for this command.
    int error(const std::string& message) const { return usageError(command, message); }
};

// What a value out of its range is told to need.
std::string needsText(const IntegerRange& range);
std::string needsText(const DecimalRange& range);

namespace detail {
// The help text with "{range}" replaced.
std::string withRange(std::string help, const std::string& range);
template <typename T>
struct Unwrapped {
    using type = T;
};
template <typename T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};
}  // namespace detail

template <typename Field>
Option wholeNumberOption(std::string name, std::string valueName, std::string help,
                         IntegerRange range, Field& field) {
    using Value = typename detail::Unwrapped<Field>::type;
    return customOption(std::move(name), std::move(valueName),
                        detail::withRange(std::move(help), rangeText(range)),
                        [range, &field](const std::string& value) {
                            std::int64_t number = 0;
                            if (!parseInteger(value.c_str(), range.low, range.high, number)) {
                                return needsText(range);
                            }
                            field = static_cast<Value>(number);
                            return std::string();
                        });
}

template <typename Field>
Option secondsOption(std::string name, std::string valueName, std::string help, DecimalRange range,
                     Field& field) {
    return customOption(std::move(name), std::move(valueName),
                        detail::withRange(std::move(help), rangeText(range)),
                        [range, &field](const std::string& value) {
                            double number = 0.0;
                            if (!parseDecimal(value.c_str(), range.low, range.high, number) ||
                                (range.aboveLow && number <= range.low)) {
                                return needsText(range);
                            }
                            field = number;
                            return std::string();
                        });
}

}  // namespace vortelle::app
