// Output files in both forms, the unnamed file and the locked hidden one a
// file system without unnamed files gets: nothing under any name until
// commit, an existing file or link kept unless replacing is asked for (and a
// link then replaced, never written through), and the hidden files of a
// killed writer removed by the next run while a living writer's stay.
#include "output_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using vortelle::app::OutputFile;
using vortelle::app::OutputFileOptions;
using vortelle::testing::readWholeFile;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool writeText(OutputFile& file, const std::string& text, std::string& error) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return file.write({bytes, text.size()}, error);
}

class OutputFileForms : public ::testing::TestWithParam<bool> {
  protected:
    OutputFileOptions options() const { return {.named = GetParam()}; }
};

TEST_P(OutputFileForms, NothingIsNamedUntilCommitAndALinkIsReplacedNotFollowed) {
    vortelle::testing::TempFolder folder("output-file");
    const std::string target = folder.file("out.png");
    std::string error;
    {
        OutputFile file;
        ASSERT_TRUE(file.create(target, error, options())) << error;
        ASSERT_TRUE(writeText(file, "half", error)) << error;
        // A named temporary is hidden; nothing has the target's name.
        for (const std::string& name : entries(folder.root())) {
            EXPECT_TRUE(vortelle::app::isTemporaryName(name)) << name;
        }
    }
    EXPECT_EQ(entries(folder.root()), std::vector<std::string>{});  // dropped uncommitted

    OutputFile file;
    ASSERT_TRUE(file.create(target, error, options())) << error;
    ASSERT_TRUE(writeText(file, "whole", error)) << error;
    ASSERT_TRUE(file.commit(false, error)) << error;
    EXPECT_EQ(readWholeFile(target), "whole");
    EXPECT_EQ(entries(folder.root()), std::vector<std::string>{"out.png"});

    // Without replacing, an existing file stays and nothing else is left.
    OutputFile refused;
    ASSERT_TRUE(refused.create(target, error, options())) << error;
    ASSERT_TRUE(writeText(refused, "new", error)) << error;
    EXPECT_FALSE(refused.commit(false, error));
    EXPECT_EQ(refused.errnoOfFailure(), EEXIST);
    refused.discard();
    EXPECT_EQ(readWholeFile(target), "whole");
    EXPECT_EQ(entries(folder.root()), std::vector<std::string>{"out.png"});

    // A link in the target's place is replaced; what it points to is not
    // touched, with or without replacing.
    const std::string victim = folder.write("victim.txt", "someone's file");
    const std::string linked = folder.file("linked.png");
    fs::create_symlink(victim, linked);
    for (const bool replace : {false, true}) {
        OutputFile overLink;
        ASSERT_TRUE(overLink.create(linked, error, options())) << error;
        ASSERT_TRUE(writeText(overLink, "frame", error)) << error;
        EXPECT_EQ(overLink.commit(replace, error), replace) << error;
        EXPECT_EQ(readWholeFile(victim), "someone's file");
    }
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_EQ(readWholeFile(linked), "frame");
    EXPECT_EQ(entries(folder.root()),
              (std::vector<std::string>{"linked.png", "out.png", "victim.txt"}));

    EXPECT_FALSE(OutputFile().create(folder.file("missing/out.png"), error, options()));
    EXPECT_EQ(error, std::strerror(ENOENT));
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, OutputFileForms, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST(OutputFileTemporaries, AKilledWritersFilesGoAndALivingWritersStay) {
    vortelle::testing::TempFolder folder("output-stale");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile file;
        std::string error;
        if (!file.create(folder.file("killed.mp4"), error, {.named = true})) ::_exit(1);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(entries(folder.root()).size(), 1u);  // what a kill leaves

    OutputFile living;
    std::string error;
    ASSERT_TRUE(living.create(folder.file("living.mp4"), error, {.named = true})) << error;
    folder.write(".notes.txt.vortelle-backup", "someone else's hidden file");
    EXPECT_EQ(vortelle::app::removeStaleTemporaries(folder.root().string()), 1);
    const std::vector<std::string> left = entries(folder.root());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".living.mp4.vortelle-part-", 0), 0u) << left[0];
    EXPECT_EQ(left[1], ".notes.txt.vortelle-backup");
    ASSERT_TRUE(living.commit(false, error)) << error;
    EXPECT_TRUE(fs::exists(folder.file("living.mp4")));
}

}  // namespace
