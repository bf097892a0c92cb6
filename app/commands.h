// The subcommands of `vortelle`. Each lives in its own cmd_*.cpp, takes the
// arguments after its name and returns the process exit code.
#pragma once

namespace vortelle::app {

int runExprCommand(int argc, char** argv);
int runAnalyzeCommand(int argc, char** argv);
int runPresetsCommand(int argc, char** argv);
int runCheckCommand(int argc, char** argv);
int runRenderCommand(int argc, char** argv);
int runThumbsCommand(int argc, char** argv);
int runPlayCommand(int argc, char** argv);
int runEditCommand(int argc, char** argv);

}  // namespace vortelle::app
