// Entry point of `vortelle`: picks the subcommand and hands it the rest of the
// command line.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

// Looks up the first argument in a table of subcommands and runs the match, whose return value
// becomes the exit status. The same table feeds the usage text, so an added entry is both callable
// and listed. Requested help goes to stdout with status 0, while a missing or unknown command puts
// the usage on stderr with status 2.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"expr", "compile and run an expression program, print its variables",
     vortelle::app::runExprCommand},
    {"analyze", "print the sound levels an audio file drives, frame by frame",
     vortelle::app::runAnalyzeCommand},
    {"presets", "list a preset folder as the engine sorts and rates it",
     vortelle::app::runPresetsCommand},
    {"check", "load presets and report programs and shaders that fail",
     vortelle::app::runCheckCommand},
    {"render", "render an audio file offline to a video file or PNG frames",
     vortelle::app::runRenderCommand},
    {"thumbs", "render every preset of a folder into one contact sheet picture",
     vortelle::app::runThumbsCommand},
    {"play", "play music (or the desktop's sound) in a window with the plug-in's picture",
     vortelle::app::runPlayCommand},
    {"edit", "show a preset in a window that redraws it each time its file is saved",
     vortelle::app::runEditCommand},
};

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle COMMAND [ARGS...]\n"
                 "\n"
                 "Vortelle renders audio-reactive feedback animations driven by presets.\n"
                 "\n"
                 "commands:\n");
    for (const Command& command : kCommands) {
        // Pads names to ten columns so that the summaries line up; a longer name is not cut but
        // pushes its summary to the right.
        std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    }
    std::fprintf(out, "\nRun 'vortelle COMMAND --help' for the options of a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
        std::strcmp(name, "help") == 0) {
        printUsage(stdout);
        return 0;
    }
    for (const Command& command : kCommands) {
        if (std::strcmp(name, command.name) == 0) {
            // Drops the program name, so the command finds its own name in argv[0]: for "vortelle
            // render a.wav", argc goes from 3 to 2 and argv[1] is "a.wav".
            return command.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "vortelle: unknown command '%s'\n", name);
    printUsage(stderr);
    return 2;
}
