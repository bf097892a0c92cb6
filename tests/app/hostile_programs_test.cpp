// Presets written to take the show down, through the real `vortelle render`
// (a few frames at a small size) and `vortelle check`: each ends by itself,
// with no signal, the right exit status and a line naming the file and the
// limit it ran into. Loops in programs that run thousands of times a frame
// share one budget per frame; a FIFO carrying the extension is refused
// instead of waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"

namespace vortelle {
namespace {

using testing::runVortelle;
using testing::shellQuoted;

struct HostileCase {
    const char* name;
    const char* text;  // null: a FIFO is made under the name
    int renderExit;
    const char* renderMessage;  // on stderr, after "FILE: "
    int checkExit;
};

constexpr char kBudgetMessage[] =
    "its programs use up the budget of 10000000 loop body operations a frame in every frame";

const HostileCase kCases[] = {
    {"per_vertex_loop.vort", "[preset00]\nper_pixel_1=loop(10000000, zoom = zoom + 0.0000001);\n",
     0, kBudgetMessage, 0},
    {"per_point_loop.vort",
     "[preset00]\nwavecode_0_enabled=1\nwavecode_0_samples=512\n"
     "wave_0_per_point1=loop(10000000, x = x + 0.0000001);\n",
     0, kBudgetMessage, 0},
    {"instances_loop.vort",
     "[preset00]\nshapecode_0_enabled=1\nshapecode_0_num_inst=1024\n"
     "shape_0_per_frame1=loop(10000000, ang = ang + 0.0000001);\n",
     0, kBudgetMessage, 0},
    {"memcpy_loop.vort", "[preset00]\nper_frame_1=loop(10000000, memcpy(0, 1, 8000000));\n", 0,
     kBudgetMessage, 0},
    {"x.vort", nullptr, 1, "is not a regular file (a FIFO)", 1},
};

TEST(HostilePrograms, EachEndsByItselfNamingTheFileAndTheLimit) {
    testing::TempFolder folder("hostile");
    const std::string audio = std::string(VORTELLE_SOURCE_DIR) + "/data/demo.wav";
    for (const HostileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.text ? folder.write(c.name, c.text) : folder.file(c.name);
        if (!c.text) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }

        const testing::ProgramRun render = runVortelle(
            "render " + shellQuoted(audio) + " -o " + shellQuoted(folder.file("f/%03d.png")) +
            " -y --size 64x48 --frames 4 --quiet --preset " + shellQuoted(path));
        EXPECT_EQ(render.exitCode, c.renderExit) << render.err;
        EXPECT_NE(render.err.find(path + ": " + c.renderMessage), std::string::npos) << render.err;

        const testing::ProgramRun check = runVortelle("check --no-shaders " + shellQuoted(path));
        EXPECT_EQ(check.exitCode, c.checkExit) << check.out << check.err;
        if (!c.text) {
            EXPECT_NE(check.err.find(path + "': " + c.renderMessage), std::string::npos)
                << check.err;
        }
    }
}

}  // namespace
}  // namespace vortelle
