// The texture cache: which texture eviction picks, that eviction empties the
// slots pointing at it, the count and byte budgets, where files are looked for
// and in which order, that names from shaders never leave the two folders,
// and the random pick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "gpu/shader_params.h"
#include "gpu/texture_cache.h"
#include "image/draw_probe.h"
#include "support/engine_random.h"
#include "texture_files.h"

namespace vortelle {
namespace {

gfx::Device& device() { return test::probeDevice(); }

gfx::Texture smallTexture() { return device().makeTexture({.width = 1, .height = 1}); }

TEST(TextureCache, EvictionChoice) {
    static const gfx::Texture placeholder;  // any non-null texture pointer will do
    struct Entry {
        int32_t age, size;
        bool evictable = true;
    };
    struct Case {
        const char* name;
        int32_t switches;
        std::vector<Entry> entries;
        int want;
    } cases[] = {
        {"same age: the largest", 10, {{3, 100}, {3, 300}, {3, 200}}, 1},
        {"same age and size: the first", 10, {{3, 100}, {3, 100}}, 0},
        {"current and previous preset are kept", 10, {{9, 900}, {10, 900}, {2, 10}}, 2},
        {"nothing old enough", 10, {{9, 900}, {10, 900}}, -1},
        {"fixed and sizeless entries are kept", 10, {{1, 0}, {1, 500, false}, {1, 5}}, 2},
        // Score (age - min) / (max - min) + 1 times size: 100 x 1 against 60 x 2.
        {"age weighs the size", 10, {{0, 100}, {5, 60}}, 1},
        {"a large old one still wins", 10, {{0, 300}, {5, 140}}, 0},
        {"empty cache", 10, {}, -1},
    };
    for (const Case& c : cases) {
        std::vector<TexInfo> entries(c.entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].texture = &placeholder;
            entries[i].age = c.entries[i].age;
            entries[i].sizeInBytes = c.entries[i].size;
            entries[i].evictable = c.entries[i].evictable;
        }
        EXPECT_EQ(chooseEvictionCandidate(entries, c.switches), c.want) << c.name;
    }
}

TEST(TextureCache, EvictionEmptiesEverySlotThatPointsAtTheTexture) {
    ASSERT_TRUE(device().valid()) << device().error();
    TextureCache cache;
    const gfx::Texture* a = cache.addOwned("a", smallTexture(), 1, true, 0, 100);
    const gfx::Texture* b = cache.addOwned("b", smallTexture(), 1, true, 0, 900);
    const gfx::Texture* c = cache.addOwned("c", smallTexture(), 1, true, 0, 100);
    CShaderParams one, two;
    one.slots[0].texture = b;
    one.slots[5].texture = a;
    two.slots[2].texture = b;
    CShaderParams copy = one;  // copies register too
    ASSERT_TRUE(cache.evictTexture(5));
    EXPECT_EQ(one.slots[0].texture, nullptr);
    EXPECT_EQ(two.slots[2].texture, nullptr);
    EXPECT_EQ(copy.slots[0].texture, nullptr);
    EXPECT_EQ(one.slots[5].texture, a);
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].name, "a");
    EXPECT_EQ(cache.entries()[1].name, "c");
    EXPECT_EQ(cache.entries()[1].texture, c);
    // Names keep at most 254 bytes.
    cache.addOwned(std::string(300, 'n'), smallTexture(), 1, true, 0, 1);
    EXPECT_EQ(cache.entries().back().name, std::string(254, 'n'));
    cache.clear();
    EXPECT_TRUE(cache.entries().empty());
    EXPECT_EQ(one.slots[5].texture, nullptr);
}

class TextureLoading : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device().valid()) << device().error();
        cache.setDevice(&device());
        cache.setFolders(folders.base(), folders.presets());
    }
    test::TextureFolders folders;
    TextureCache cache;
};

TEST_F(TextureLoading, ExtensionsFirstThenTheTexturesFolderBeforeThePresetFolder) {
    // Same name in several places: the size tells which file was loaded.
    ASSERT_TRUE(test::makeImage(folders.textures() + "both.png", 3, 1));
    ASSERT_TRUE(test::makeImage(folders.presets() + "both.png", 4, 1));
    ASSERT_TRUE(test::makeImage(folders.presets() + "both.jpg", 5, 1));
    ASSERT_TRUE(test::makeImage(folders.textures() + "plain.png", 6, 1));
    ASSERT_TRUE(test::makeImage(folders.presets() + "local.tga", 7, 2));
    // A broken jpg does not stop the search: the png after it loads.
    test::writeText(folders.textures() + "broken.jpg", "not a picture at all");
    ASSERT_TRUE(test::makeImage(folders.textures() + "broken.png", 8, 1));
    ASSERT_TRUE(test::makeImage(folders.textures() + "old.bmp", 2, 2));
    ASSERT_TRUE(test::makeImage(folders.textures() + "older.dib", 1, 3));
    // Names ignore case, as on the platform presets come from; an exact match
    // in the textures folder still comes before one in another case.
    ASSERT_TRUE(test::makeImage(folders.presets() + "Clouds.JPG", 9, 1));
    ASSERT_TRUE(test::makeImage(folders.textures() + "Mixed.png", 10, 1));
    ASSERT_TRUE(test::makeImage(folders.textures() + "mixed.png", 11, 1));
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"both", 5, 1}, {"plain", 6, 1}, {"local", 7, 2},  {"broken", 8, 1},
                 {"old", 2, 2},  {"older", 1, 3}, {"clouds", 9, 1}, {"mixed", 11, 1}};
    for (const Case& c : cases) {
        const gfx::Texture* t = cache.acquire(c.name, 3);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->width(), c.width) << c.name;
        TexInfo* e = cache.find(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->height, c.height);
        EXPECT_EQ(e->depth, 1);
        EXPECT_TRUE(e->evictable);
        EXPECT_EQ(e->age, 3);
        EXPECT_EQ(e->sizeInBytes, c.width * c.height * 4 + 16384) << c.name;
    }
    EXPECT_EQ(cache.acquire("missing", 3), nullptr);
    EXPECT_EQ(cache.entries().size(), 8u);
    // A later lookup finds the entry and marks it used now.
    EXPECT_EQ(cache.acquire("plain", 9), cache.find("plain")->texture);
    EXPECT_EQ(cache.find("plain")->age, 9);
}

TEST_F(TextureLoading, NamesFromShadersStayInsideTheirFolders) {
    // Files a hostile name could reach if it were used as a path.
    ASSERT_TRUE(test::makeImage(folders.base() + "secret.png", 1, 1));
    ASSERT_TRUE(test::makeImage(folders.root() + "outside.png", 1, 1));
    std::filesystem::create_directories(folders.textures() + "sub");
    ASSERT_TRUE(test::makeImage(folders.textures() + "sub/inner.png", 1, 1));
    ASSERT_TRUE(test::makeImage(folders.textures() + "fine.png", 1, 1));
    const std::string withNul("fine\0x", 6);
    for (std::string_view name :
         {std::string_view("../secret"), std::string_view("../../outside"),
          std::string_view("sub/inner"), std::string_view("sub\\inner"), std::string_view(".."),
          std::string_view("a..b"), std::string_view(withNul), std::string_view(""),
          std::string_view("/tmp/x"), std::string_view("[rand03] *")}) {
        EXPECT_FALSE(isSafeTextureName(name)) << name;
        EXPECT_EQ(cache.acquire(name, 1), nullptr) << name;
    }
    EXPECT_TRUE(cache.entries().empty());
    EXPECT_TRUE(isSafeTextureName("fine"));
    EXPECT_TRUE(isSafeTextureName("my texture (2)"));
    EXPECT_NE(cache.acquire("fine", 1), nullptr);
}

TEST_F(TextureLoading, BudgetEvictsOldTexturesBeforeLoading) {
    ASSERT_TRUE(test::makeImage(folders.textures() + "small.png", 8, 8));    // 16640
    ASSERT_TRUE(test::makeImage(folders.textures() + "large.png", 64, 64));  // 32768
    ASSERT_TRUE(test::makeImage(folders.textures() + "third.png", 8, 8));
    ASSERT_TRUE(test::makeImage(folders.textures() + "fourth.png", 8, 8));
    cache.addOwned("fixed", smallTexture(), 1, false, 0, 0);  // never counted nor evicted
    cache.settings.maxTextureCount = 2;
    ASSERT_NE(cache.acquire("small", 0), nullptr);
    ASSERT_NE(cache.acquire("large", 0), nullptr);
    EXPECT_EQ(cache.evictableCount(), 2);
    // Two presets later both are old; at the count limit the larger goes first.
    ASSERT_NE(cache.acquire("third", 2), nullptr);
    EXPECT_EQ(cache.find("large"), nullptr);
    EXPECT_NE(cache.find("small"), nullptr);
    EXPECT_NE(cache.find("fixed"), nullptr);
    EXPECT_EQ(cache.evictableCount(), 2);
    // Everything left is used by the current preset: the cache grows past the limit.
    cache.acquire("small", 2);
    ASSERT_NE(cache.acquire("fourth", 2), nullptr);
    EXPECT_EQ(cache.evictableCount(), 3);

    // The byte budget: three 8x8 textures hold 49920 bytes; at 40000 one must go.
    cache.settings.maxTextureCount = 100;
    cache.settings.maxTextureBytes = 40000;
    ASSERT_NE(cache.acquire("large", 10), nullptr);
    EXPECT_EQ(cache.find("small"), nullptr);  // same age and size: the first goes
    EXPECT_LT(cache.evictableBytes() - cache.find("large")->sizeInBytes, 40000);
    EXPECT_EQ(cache.evictableCount(), 3);
}

// A tool that saw an image file change releases its texture, and the next
// acquire reads the file again; textures that come from no file stay.
TEST_F(TextureLoading, AReleasedImageIsReadAgainAndOthersStay) {
    ASSERT_TRUE(test::makeImage(folders.textures() + "Changing.png", 2, 1));
    ASSERT_NE(cache.acquire("changing", 1), nullptr);
    const gfx::Texture* noise = cache.addOwned("noise_lq", smallTexture(), 1, false, 1, 0);
    gfx::Texture blur = smallTexture();
    cache.addBorrowed("blur1", &blur, 1);
    CShaderParams params;
    params.slots[0].texture = cache.find("changing")->texture;

    ASSERT_TRUE(test::makeImage(folders.textures() + "Changing.png", 5, 1));
    EXPECT_FALSE(cache.releaseFileTexture("noise_lq"));
    EXPECT_FALSE(cache.releaseFileTexture("blur1"));
    EXPECT_TRUE(cache.releaseFileTexture("CHANGING"));
    EXPECT_FALSE(cache.releaseFileTexture("changing"));
    EXPECT_EQ(params.slots[0].texture, nullptr);
    EXPECT_EQ(cache.find("noise_lq")->texture, noise);
    EXPECT_NE(cache.find("blur1"), nullptr);
    const gfx::Texture* again = cache.acquire("changing", 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->width(), 5);
    cache.clear();  // before the borrowed texture goes
}

TEST_F(TextureLoading, RandomPickByPrefix) {
    for (const char* file : {"SmallTiles_a.PNG", "smalltiles_b.jpg", "other.png"}) {
        ASSERT_TRUE(test::makeImage(folders.textures() + file, 2, 2));
    }
    test::writeText(folders.textures() + "smalltiles_notes.txt", "not an image");
    std::filesystem::create_directories(folders.textures() + "smalltiles_dir.png");
    seedEngineRandom(7);
    std::set<std::string> seen, any;
    std::string name;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(cache.pickRandomTexture("smallTILES", name));
        seen.insert(name);
        ASSERT_TRUE(cache.pickRandomTexture("", name));
        any.insert(name);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"SmallTiles_a.PNG", "smalltiles_b.jpg"}));
    EXPECT_EQ(any, (std::set<std::string>{"SmallTiles_a.PNG", "smalltiles_b.jpg", "other.png"}));
    EXPECT_FALSE(cache.pickRandomTexture("zzz", name));
    // The list is kept until forgotten.
    ASSERT_TRUE(test::makeImage(folders.textures() + "zzz.bmp", 2, 2));
    EXPECT_FALSE(cache.pickRandomTexture("zzz", name));
    cache.forgetFileList();
    EXPECT_TRUE(cache.pickRandomTexture("zzz", name));
    EXPECT_EQ(name, "zzz.bmp");

    TextureCache empty;
    empty.setFolders(folders.root() + "nowhere/", folders.presets());
    EXPECT_FALSE(empty.pickRandomTexture("", name));
}

}  // namespace
}  // namespace vortelle
