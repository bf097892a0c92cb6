// Entries of the preset list and the order the list is shown and chosen in.
// The scan thread fills the list in folder order and sorts it once the whole
// folder is read; the weighted random choice walks the cumulative ratings.
#pragma once

#include <string>
#include <vector>

namespace vortelle {

struct PresetInfo {
    std::string name;               // file name with extension, or '*' and the sub-folder name
    float rating = 0.0f;            // 0 ... 5; 0 for a sub-folder
    float cumulativeRating = 0.0f;  // this rating plus the previous entry's sum
};

// True when a sorts strictly before b: sub-folders ('*' names) first, then by
// name through the collation table, a prefix before the longer name.
bool presetSortsBefore(const PresetInfo& a, const PresetInfo& b);

// The collation weight of one byte of a name: letters ignore case and the
// space comes after every other byte.
unsigned char presetCollation(unsigned char c);

// Stable sort of list[first ... last], both included. Out-of-range bounds are
// clipped to the list.
void sortPresetList(std::vector<PresetInfo>& list, int first, int last);

// Recomputes every cumulativeRating in the list's current order.
void accumulateRatings(std::vector<PresetInfo>& list);

}  // namespace vortelle
