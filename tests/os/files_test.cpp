// Files and folders through platform/os: UTF-8 names on every system, what
// a folder listing says of each kind of entry, and opening that never blocks
// and tells plain files from the rest.
#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "common/temp_folder.h"

namespace vortelle {
namespace {

std::map<std::string, os::FolderEntry> listing(const std::string& folder) {
    std::map<std::string, os::FolderEntry> entries;
    os::FolderListing dir(folder);
    EXPECT_TRUE(dir.isOpen()) << folder;
    os::FolderEntry entry;
    while (dir.next(entry)) {
        entries[entry.name] = entry;
    }
    return entries;
}

// Names beyond ASCII, as presets from anywhere carry them.
const std::string kUtf8Name =
    "Gr\xc3\xbc\xc3\x9f"
    "e \xe6\x98\x9f \xf0\x9f\x8c\x80.vort";

TEST(OsFiles, FolderListingNamesKindsInUtf8) {
    testing::TempFolder folder("os-files");
    folder.write("plain.vort", "plain");
    folder.write(kUtf8Name, "wide");
    folder.makeFolder("sub \xc3\xa9");

    const auto entries = listing(folder.path());
    ASSERT_EQ(entries.size(), 5u);  // with "." and ".."
    EXPECT_EQ(entries.at(".").kind, os::EntryKind::folder);
    EXPECT_EQ(entries.at("..").kind, os::EntryKind::folder);
    EXPECT_EQ(entries.at("sub \xc3\xa9").kind, os::EntryKind::folder);
    for (const std::string& name : {std::string("plain.vort"), kUtf8Name}) {
        const os::FolderEntry& entry = entries.at(name);
        EXPECT_EQ(entry.kind, os::EntryKind::file) << name;
        EXPECT_TRUE(entry.listedAsRegular) << name;
    }
    // Without the trailing separator too.
    std::string bare = folder.path();
    bare.pop_back();
    EXPECT_EQ(listing(bare).size(), 5u);
    EXPECT_FALSE(os::FolderListing(folder.file("missing")).isOpen());
}

TEST(OsFiles, OpensAndReadsByUtf8PathAndThroughTheListing) {
    testing::TempFolder folder("os-files");
    const std::string text(3000, 'v');
    folder.write(kUtf8Name, text);

    EXPECT_TRUE(os::pathExists(folder.file(kUtf8Name)));
    EXPECT_TRUE(os::pathExists(folder.path()));
    EXPECT_FALSE(os::pathExists(folder.file("missing.vort")));

    os::InputFile byPath(folder.file(kUtf8Name));
    ASSERT_TRUE(byPath.isOpen());
    EXPECT_TRUE(byPath.isRegular());
    char buffer[4096];
    EXPECT_EQ(byPath.read(buffer, 100), 100u);
    EXPECT_EQ(byPath.read(buffer, sizeof buffer), text.size() - 100);
    EXPECT_EQ(byPath.read(buffer, sizeof buffer), 0u);

    os::FolderListing dir(folder.path());
    os::InputFile byName = dir.open(kUtf8Name);
    ASSERT_TRUE(byName.isOpen());
    EXPECT_EQ(byName.read(buffer, sizeof buffer), text.size());
    EXPECT_FALSE(dir.open("missing.vort").isOpen());

    std::FILE* file = os::openFile(folder.file(kUtf8Name), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fread(buffer, 1, 10, file), 10u);
    std::fclose(file);
}

TEST(OsFiles, FoldersAndDevicesAreNotRegularFiles) {
    testing::TempFolder folder("os-files");
    folder.makeFolder("dir.vort");
    os::InputFile dir(folder.file("dir.vort"));
    EXPECT_FALSE(dir.isOpen() && dir.isRegular());
    // The null device: "nul.vort" in any folder on Windows, /dev/null here.
    const std::string device =
        std::strchr(os::kPathSeparators, '\\') ? folder.file("nul.vort") : "/dev/null";
    os::InputFile null(device);
    ASSERT_TRUE(null.isOpen()) << device;
    EXPECT_FALSE(null.isRegular()) << device;
}

TEST(OsFiles, NamesSplitAtEverySeparatorOfTheSystem) {
    const std::string path = "a\\b/c\\name.vort";
    const std::size_t cut = path.find_last_of(os::kPathSeparators);
    const std::string name = path.substr(cut + 1);
    if (std::strchr(os::kPathSeparators, '\\')) {
        EXPECT_EQ(name, "name.vort");
    } else {
        EXPECT_EQ(name, "c\\name.vort");  // a backslash is part of a POSIX name
    }
    EXPECT_NE(std::strchr(os::kPathSeparators, '/'), nullptr);
}

}  // namespace
}  // namespace vortelle
