// Sort order of the preset list.
#include "preset/preset_list.h"

#include <algorithm>
#include <array>

namespace vortelle {

namespace {

constexpr std::array<unsigned char, 256> makeCollationTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[c] = static_cast<unsigned char>(c - 'A' + 'a');
    }
    // "a b" after "ab" and after "a.vort": word breaks come last.
    table[' '] = 255;
    return table;
}

constexpr std::array<unsigned char, 256> kCollation = makeCollationTable();

bool isFolderName(const std::string& name) { return !name.empty() && name[0] == '*'; }

// Merges the sorted runs [first, middle] and [middle + 1, last]; a right entry
// moves in front of a left one only when it sorts strictly before it, so equal
// names keep their order.
void mergeRuns(std::vector<PresetInfo>& list, int first, int middle, int last) {
    std::inplace_merge(list.begin() + first, list.begin() + middle + 1, list.begin() + last + 1,
                       presetSortsBefore);
}

void sortRange(std::vector<PresetInfo>& list, int first, int last) {
    const int size = last - first + 1;
    if (size == 2) {
        if (presetSortsBefore(list[last], list[first])) {
            std::swap(list[first], list[last]);
        }
        return;
    }
    if (size <= 2) {
        return;
    }
    const int middle = first + (last - first) / 2;
    sortRange(list, first, middle);
    sortRange(list, middle + 1, last);
    mergeRuns(list, first, middle, last);
}

}  // namespace

unsigned char presetCollation(unsigned char c) { return kCollation[c]; }

bool presetSortsBefore(const PresetInfo& a, const PresetInfo& b) {
    const bool aFolder = isFolderName(a.name);
    const bool bFolder = isFolderName(b.name);
    if (aFolder != bFolder) {
        return aFolder;
    }
    const size_t common = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char ca = kCollation[static_cast<unsigned char>(a.name[i])];
        const unsigned char cb = kCollation[static_cast<unsigned char>(b.name[i])];
        if (ca != cb) {
            return ca < cb;
        }
    }
    return a.name.size() < b.name.size();
}

void sortPresetList(std::vector<PresetInfo>& list, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(list.size()) - 1);
    if (first < last) {
        sortRange(list, first, last);
    }
}

void accumulateRatings(std::vector<PresetInfo>& list) {
    float sum = 0.0f;
    for (PresetInfo& entry : list) {
        sum += entry.rating;
        entry.cumulativeRating = sum;
    }
}

}  // namespace vortelle
