// The order of the preset list and the quick rating read of preset heads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/platform_fixtures.h"
#include "preset/preset_list.h"
#include "preset/preset_rating.h"
#include "temp_preset_folder.h"

namespace vortelle {
namespace {

// Each entry starts with both numbers at 0, so the sort tests depend on the names alone until a
// test writes a rating itself.
std::vector<PresetInfo> entries(std::initializer_list<const char*> names) {
    std::vector<PresetInfo> list;
    for (const char* name : names) {
        list.push_back({name, 0.0f, 0.0f});
    }
    return list;
}

// Reduces a list to its names in order, so one EXPECT_EQ can compare a whole order and print both
// sequences when it fails.
std::vector<std::string> names(const std::vector<PresetInfo>& list) {
    std::vector<std::string> out;
    for (const PresetInfo& entry : list) {
        out.push_back(entry.name);
    }
    return out;
}

TEST(PresetListSort, FoldersFirstLettersIgnoreCaseSpaceLast) {
    std::vector<PresetInfo> list = entries({"b.vort", "A.vort", "a b.vort", "ab.vort", "*z"});
    // Both bounds are inclusive indexes: five entries make the range 0 to 4.
    sortPresetList(list, 0, 4);
    // '.' is 46 and 'b' is 98, so "A.vort" comes before "ab.vort". The space counts as 255, which
    // puts "a b.vort" behind "ab.vort".
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"*z", "A.vort", "ab.vort", "a b.vort", "b.vort"}));
}

TEST(PresetListSort, CollationCases) {
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
    };
    // A tie shows as false in both directions, so the pair "a " and "a\xff" is listed both ways
    // round. '[' is 91 and stays below 'a' (97); folding case by setting a bit would lift it to
    // 123 and reverse that row. The last row needs unsigned bytes: 0xc3 is 195, above 'z' (122),
    // but negative as a signed char.
    const Case cases[] = {
        {"ab", "abc", true},                  // a prefix first
        {"abc", "ab", false},                 //
        {"a b", "a~b", false},                // the space after every other byte
        {"a ", "a\xff", false},               // ... and ties with byte 255 itself
        {"a\xff", "a ", false},               //
        {"Zebra", "apple", false},            // case ignored
        {"*zz", "a", true},                   // a sub-folder before any file
        {"*b", "*A", false},                  // folders among themselves by name
        {"_x", "ax", true},                   // '_' (95) before the letters (97 ...)
        {"[x", "ax", true},                   // '[' compares as itself, not as a letter
        {"\xc3\xa9t\xc3\xa9", "zed", false},  // UTF-8 bytes above every letter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presetSortsBefore({c.a}, {c.b}), c.aFirst) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(presetCollation(' '), 255);
    EXPECT_EQ(presetCollation('Q'), 'q');
}

TEST(PresetListSort, EqualNamesKeepTheirOrderAndRangesAreRespected) {
    std::vector<PresetInfo> list = entries({"c", "B", "b", "A", "a", "b"});
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].rating = static_cast<float>(i);  // marks the original position
    }
    sortPresetList(list, 1, 5);  // the first entry stays where it is
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "A", "a", "B", "b", "b"}));
    // The marks show that "B", "b", "b" came from positions 1, 2 and 5. The names alone could not
    // reveal a swap of the two "b" entries.
    EXPECT_EQ(list[3].rating, 1.0f);
    EXPECT_EQ(list[4].rating, 2.0f);
    EXPECT_EQ(list[5].rating, 5.0f);
}

// The merge must give exactly what any stable sort gives under the same order.
TEST(PresetListSort, MatchesAStableSortOnRandomLists) {
    // A fixed seed repeats the same lists on each run with the same C library, so a reported round
    // can be reproduced.
    std::srand(7);
    // Few characters and names of 0 to 3 bytes make equal keys frequent, and without equal keys
    // stability would go untested.
    const char alphabet[] = {'a', 'A', 'b', 'B', ' ', '.', '*', 'z', '\xe9', '~'};
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 0 to 299. For an empty list the sort below gets the range 0 to -1, which
        // has to do nothing.
        std::vector<PresetInfo> list(static_cast<size_t>(std::rand() % 300));
        for (size_t i = 0; i < list.size(); ++i) {
            const int length = std::rand() % 4;
            for (int k = 0; k < length; ++k) {
                list[i].name.push_back(alphabet[std::rand() % sizeof alphabet]);
            }
            list[i].rating = static_cast<float>(i);
        }
        std::vector<PresetInfo> expected = list;
        std::stable_sort(expected.begin(), expected.end(), presetSortsBefore);
        sortPresetList(list, 0, static_cast<int>(list.size()) - 1);
        ASSERT_EQ(list.size(), expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i].name, expected[i].name) << "round " << round << " at " << i;
            ASSERT_EQ(list[i].rating, expected[i].rating) << "round " << round << " at " << i;
        }
    }
}

TEST(PresetListSort, AccumulateRatingsSumsInListOrder) {
    // The folder adds 0, so its running total repeats 1.5, and the last entry reaches 1.5 + 3 =
    // 4.5.
    std::vector<PresetInfo> list = {{"a", 1.5f}, {"*f", 0.0f}, {"b", 3.0f}};
    accumulateRatings(list);
    EXPECT_FLOAT_EQ(list[0].cumulativeRating, 1.5f);
    EXPECT_FLOAT_EQ(list[1].cumulativeRating, 1.5f);
    EXPECT_FLOAT_EQ(list[2].cumulativeRating, 4.5f);
}

constexpr const char* kHead = "VORTELLE_PRESET_VERSION=201\nPSVERSION_WARP=2\n";

TEST(PresetRating, HeadCases) {
    struct Case {
        std::string text;
        int shaderLevel;
        std::optional<float> rating;  // empty: the file is left out
    };
    const std::string head = kHead;
    // A rating is clamped to 0 to 5, one that is no number gives 0, and a head without a usable
    // rating line gives 3. The section header is still found as the 10th line (two head lines and
    // seven letters) but not as the 13th.
    const Case cases[] = {
        {head + "[preset00]\nfRating=4.5\n", 4, 4.5f},
        {head + "[preset00]\nfRating=7\n", 4, 5.0f},
        {head + "[preset00]\nfRating=-2\n", 4, 0.0f},
        {head + "[preset00]\nfRating=much\n", 4, 0.0f},
        {head + "[preset00]\nfRating=nan\n", 4, 0.0f},
        {head + "[preset00]\nfRating=4.5\r\n", 4, 4.5f},
        {head + "fDecay=0.9\n[preset00]\nfDecay=1\nfRating=1\n", 4, 3.0f},  // not right after
        {head + "zoom=1\n", 4, 3.0f},                                       // no [preset00]
        {head + "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n[preset00]\nfRating=1\n", 4, 3.0f},  // too far
        {head + "a\nb\nc\nd\ne\nf\ng\n[preset00]\nfRating=1\n", 4, 1.0f},
        {"VORTELLE_PRESET_VERSION=201\nfDecay=1\n[preset00]\nfRating=1\n", 4, 3.0f},
        {"VORTELLE_PRESET_VERSION=201", 4, 3.0f},
        {"VORTELLE_PRESET_VERSION=200\nPSVERSION=3\n[preset00]\nfRating=2\n", 2, std::nullopt},
        {"VORTELLE_PRESET_VERSION=200\nPSVERSION=3\n[preset00]\nfRating=2\n", 3, 2.0f},
        {"VORTELLE_PRESET_VERSION=201\nPSVERSION_COMP=3\n", 1, std::nullopt},  // counts as 2
        {"VORTELLE_PRESET_VERSION=201\nPSVERSION_COMP=3\n", 2, 3.0f},
        {"VORTELLE_PRESET_VERSION=200\r\n\r\nPSVERSION=9\n", 4,
         std::nullopt},  // blank lines skipped
        {"[preset00]\nfRating=2.25\n", 4, 2.25f},
        {"\n\n[preset00]\nfRating=1.5\n", 4, 1.5f},
        {"", 4, 3.0f},
    };
    for (const Case& c : cases) {
        // An empty result and a rating of 0 differ: the first drops the file, the second keeps it
        // with the lowest rating.
        EXPECT_EQ(ratePresetHead(c.text, c.shaderLevel), c.rating) << c.text;
    }
}

TEST(PresetRating, ReadsOnlyTheHeadOfTheFile) {
    testing::TempPresetFolder folder;
    // 158 characters are kept: the rating line is cut after "1.2", or right
    // after its '=' (no number: 0).
    const std::string padding(140, 'x');
    folder.write("cut.vort", "[preset00]" + std::string(136, 'x') + "\nfRating=1.2345\n");
    folder.write("cut-number.vort", "[preset00]" + std::string(139, 'x') + "\nfRating=1.2345\n");
    folder.write("late.vort", padding + "\n[preset00]\nfRating=1\n");
    // CR LF counts as one character, so this rating still fits the head.
    std::string crlf;
    for (int i = 0; i < 7; ++i) {
        crlf += std::string(18, 'y') + "\r\n";
    }
    folder.write("crlf.vort", crlf + "[preset00]\r\nfRating=4\r\n");
    // (Not "nul.vort": on Windows that names the null device.)
    folder.write("nul-byte.vort", std::string("[preset00]\n\0fRating=1\n", 23));

    EXPECT_EQ(readPresetRating(folder.file("cut.vort"), 4), 1.2f);
    EXPECT_EQ(readPresetRating(folder.file("cut-number.vort"), 4), 0.0f);
    EXPECT_EQ(readPresetRating(folder.file("late.vort"), 4), 3.0f);
    EXPECT_EQ(readPresetRating(folder.file("crlf.vort"), 4), 4.0f);
    EXPECT_EQ(readPresetRating(folder.file("nul-byte.vort"), 4), 3.0f);
}

TEST(PresetRating, WhatCannotBeReadAsAFileIsLeftOut) {
    testing::TempPresetFolder folder;
    folder.makeFolder("dir.vort");
    ASSERT_TRUE(testing::makeFifo(folder.file("pipe.vort")));
    EXPECT_EQ(readPresetRating(folder.file("missing.vort"), 4), std::nullopt);
    EXPECT_EQ(readPresetRating(folder.file("dir.vort"), 4), std::nullopt);
    EXPECT_EQ(readPresetRating(folder.file("pipe.vort"), 4), std::nullopt);  // and no hang
}

}  // namespace
}  // namespace vortelle
