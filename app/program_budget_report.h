// The host program's word on presets whose programs spend their whole budget
// of loop body runs (kMaxBodyRunsPerFrame, each run weighed by its body's
// operations) frame after frame. The engine then cuts
// their loops short, so the picture is not what the author meant, but it says
// nothing, as it must inside a DJ host; the host program tells the user, once
// per preset, on stderr.
#pragma once

#include <set>
#include <string>

namespace vortelle {
struct PresetSwitcher;
}

namespace vortelle::app {

// A preset is reported when this many frames in a row spent the budget.
constexpr int kSpentFramesToReport = 3;

class ProgramBudgetReport {
  public:
    // `command` names the program on each line: "render", "thumbs".
    explicit ProgramBudgetReport(const char* command) : command_(command) {}

    // After each frame the engine drew.
    void frameDone(const PresetSwitcher& switcher);

  private:
    const char* command_;
    std::set<std::string> told_;
};

}  // namespace vortelle::app
