// What a tool asks of every engine start beyond the built-in defaults: its
// own preset folder, a first preset of its choosing and its own pace of
// automatic changes. The defaults are written first, these replace some of
// them, and the usual validation then corrects the result, so the device
// allocation and the first preset already see them.
#pragma once

#include <optional>
#include <string>

namespace vortelle {

struct StartOptions {
    // Empty: the data folder's presets/.
    std::string presetFolder;
    // Loaded as a hard cut in place of a random pick from the list; empty:
    // the pick.
    std::string firstPreset;
    std::optional<float> timeBetweenPresets;
    std::optional<float> randomExtraTime;
    std::optional<bool> automaticChanges;
};

}  // namespace vortelle
