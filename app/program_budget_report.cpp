#include "program_budget_report.h"

#include <cstdio>

#include "preset/preset_state.h"
#include "preset/preset_switch.h"

namespace vortelle::app {

void ProgramBudgetReport::frameDone(const PresetSwitcher& switcher) {
    const PresetState& state = *switcher.currentState;
    // The count covers the frames before this one; this one is known by what
    // its runs left.
    const int inARow = state.programBudget > 0 ? 0 : state.budgetSpentFrames + 1;
    if (inARow < kSpentFramesToReport) return;
    if (!told_.insert(switcher.currentPresetPath).second) return;
    std::fprintf(stderr,
                 "vortelle %s: %s: its programs use up the budget of %lld loop body operations "
                 "a frame in every frame; their loops are cut short\n",
                 command_, switcher.currentPresetPath.c_str(),
                 static_cast<long long>(kMaxBodyRunsPerFrame));
}

}  // namespace vortelle::app
