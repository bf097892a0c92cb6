// The shared command-line reading of the commands.
#include "command_line.h"

#include <algorithm>
#include <cctype>

#include "data_folder.h"

namespace vortelle::app {

namespace {

// The widest line of a usage text.
constexpr size_t kLineWidth = 79;

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string leftColumn(const Option& option) {
    if (option.valueName.empty()) return option.name;
    if (option.optionalValue) return option.name + " [" + option.valueName + "]";
    return option.name + " " + option.valueName;
}

}  // namespace

std::string detail::withRange(std::string help, const std::string& range) {
    const size_t at = help.find("{range}");
    if (at != std::string::npos) help.replace(at, 7, range);
    return help;
}

int usageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "vortelle %s: %s\nRun 'vortelle %s --help' for usage.\n", command,
                 message.c_str(), command);
    return 2;
}

int fileError(const char* command, const std::string& file, const std::string& message) {
    std::fprintf(stderr, "vortelle %s: %s: %s\n", command, file.c_str(), message.c_str());
    return 1;
}

int failure(const char* command, const std::string& message) {
    std::fprintf(stderr, "vortelle %s: %s\n", command, message.c_str());
    return 1;
}

bool isPngName(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() <= 4) return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

std::string rangeText(const IntegerRange& range) {
    if (range.high == INT64_MAX) return std::to_string(range.low) + " or more";
    return std::to_string(range.low) + " to " + std::to_string(range.high);
}

std::string rangeText(const DecimalRange& range) {
    if (range.high < DecimalRange::kUnbounded) {
        return numberText(range.low) + " to " + numberText(range.high);
    }
    return range.aboveLow ? "above " + numberText(range.low) : numberText(range.low) + " or more";
}

std::string needsText(const IntegerRange& range) {
    if (range.high == INT64_MAX) return "a whole number of at least " + std::to_string(range.low);
    return "a whole number from " + rangeText(range);
}

std::string needsText(const DecimalRange& range) {
    if (range.high < DecimalRange::kUnbounded)
        return "a number of seconds from " + rangeText(range);
    return "a number of seconds " +
           (range.aboveLow ? rangeText(range) : "from " + numberText(range.low) + " on");
}

Option customOption(std::string name, std::string valueName, std::string help,
                    std::function<std::string(const std::string& value)> read) {
    return {.name = std::move(name),
            .valueName = std::move(valueName),
            .help = std::move(help),
            .read = std::move(read)};
}

Option flagOption(std::string name, std::string help, bool& field) {
    return customOption(std::move(name), "", std::move(help), [&field](const std::string&) {
        field = true;
        return std::string();
    });
}

Option textOption(std::string name, std::string valueName, std::string help, const char* what,
                  std::string& field) {
    Option option = customOption(std::move(name), std::move(valueName), std::move(help),
                                 [what, &field](const std::string& value) {
                                     if (value.empty()) return std::string(what);
                                     field = value;
                                     return std::string();
                                 });
    option.quiet = true;
    return option;
}

std::string dataFolderSearchText() {
    return std::string("beside this program, else ../share/vortelle/ from it, else ") +
           VORTELLE_SOURCE_DIR + "/, else " + kInstalledDataFolder;
}

Option dataOption(std::string& field, std::string help) {
    if (help.empty()) help = "engine data folder (default: " + dataFolderSearchText() + ")";
    return textOption("--data", "DIR", std::move(help), "a folder", field);
}

Option seedOption(std::uint32_t& field) {
    return wholeNumberOption("--seed", "N", "seed of every random choice (default 1)",
                             {0, 4294967295LL}, field);
}

Option presetsOption(std::string& field) {
    return textOption("--presets", "DIR", "preset folder (default: the shipped presets)",
                      "a folder", field);
}

std::string namedSizesText(bool sizesFirst, bool namesOnly) {
    std::string text;
    for (size_t i = 0; i < std::size(kNamedSizes); ++i) {
        const NamedSize& size = kNamedSizes[i];
        const std::string dimensions =
            std::to_string(size.width) + "x" + std::to_string(size.height);
        text += i == 0 ? "" : i + 1 == std::size(kNamedSizes) ? " or " : ", ";
        text += namesOnly    ? std::string(size.name)
                : sizesFirst ? dimensions + " (or " + size.name + ")"
                             : std::string(size.name) + " (" + dimensions + ")";
    }
    return text;
}

bool parseSize(const std::string& text, IntegerRange sides, int& width, int& height) {
    for (const NamedSize& size : kNamedSizes) {
        if (text == size.name) {
            width = size.width;
            height = size.height;
            return true;
        }
    }
    return parseDimensions(text, static_cast<int>(sides.low), static_cast<int>(sides.high), width,
                           height);
}

Option sizeOption(std::string help, IntegerRange sides, int& width, int& height) {
    return customOption("--size", "SIZE", detail::withRange(std::move(help), rangeText(sides)),
                        [sides, &width, &height](const std::string& value) {
                            if (parseSize(value, sides, width, height)) return std::string();
                            return "WxH with sides from " + rangeText(sides) + ", or " +
                                   namedSizesText(false, true);
                        });
}

int CommandLine::parse(int argc, char** argv, std::vector<std::string>& operands) const {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return -1;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) { return o.name == name; });
        if (option == options.end()) return error("unknown option '" + name + "'");
        std::string value;
        if (equals != std::string::npos) {
            if (option->valueName.empty()) return error(name + " takes no value");
            value = arg.substr(equals + 1);
        } else if (option->optionalValue) {
            if (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0') value = argv[++i];
        } else if (!option->valueName.empty()) {
            if (i + 1 >= argc) return error(name + " needs a value");
            value = argv[++i];
        }
        if (const std::string needs = option->read(value); !needs.empty()) {
            if (option->wholeMessage) return error(needs);
            return error(name + " needs " + needs + (option->quiet ? "" : ", not '" + value + "'"));
        }
    }
    return 0;
}

void CommandLine::printUsage(FILE* out) const {
    std::fprintf(out, "usage: vortelle %s %s\n\n%s\noptions:\n", command, synopsis,
                 description.c_str());
    size_t width = 6;  // "--help"
    for (const Option& option : options) width = std::max(width, leftColumn(option).size());
    width += 2;
    // The help is wrapped at word ends to the terminal's customary width;
    // a '\n' in it breaks the line where it stands.
    const size_t room = width + 2 < kLineWidth - 20 ? kLineWidth - width - 2 : 20;
    const auto row = [&](const std::string& left, const std::string& help) {
        std::string column = left;
        std::string line;
        const auto flush = [&] {
            std::fprintf(out, "  %-*s%s\n", static_cast<int>(width), column.c_str(), line.c_str());
            column.clear();
            line.clear();
        };
        size_t start = 0;
        while (start <= help.size()) {
            size_t end = help.find_first_of(" \n", start);
            if (end == std::string::npos) end = help.size();
            const std::string word = help.substr(start, end - start);
            if (!line.empty() && line.size() + 1 + word.size() > room) flush();
            line += (line.empty() ? "" : " ") + word;
            if (end < help.size() && help[end] == '\n') flush();
            start = end + 1;
        }
        if (!line.empty() || !column.empty()) flush();
    };
    for (const Option& option : options) row(leftColumn(option), option.help);
    row("--help", "show this text");
    if (!epilogue.empty()) std::fprintf(out, "\n%s", epilogue.c_str());
}

}  // namespace vortelle::app
