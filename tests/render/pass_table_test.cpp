// The frame's two pass tables: one blended change per row, with and without warp
// and composite shaders on each side. The blend pattern is set so that the left
// half of the mesh has weight 0 (all previous preset) and the right half weight 1
// (all current preset); each side must then show its own preset's pass.
#include <gtest/gtest.h>

#include "engine_frames.h"

namespace vortelle {
namespace {

using testing::EngineFrames;
using testing::Rgba;

// Starts a blended change from `from` to `to` and runs it to the switch, then sets
// the blend pattern: weight 0 left of the centre column, 1 right of it.
void blendHalves(EngineFrames& e, const std::string& to) {
    e.load(to, 30.0f);
    for (int i = 0; i < 8 && e.engine.switcher.pendingStage > 0; ++i) e.run(1);
    ASSERT_EQ(e.engine.switcher.pendingStage, 0);
    ASSERT_TRUE(e.current().isBlending);
    MeshArrays& mesh = e.engine.resources.mesh;
    for (int r = 0; r <= mesh.gridY; ++r) {
        for (int c = 0; c <= mesh.gridX; ++c) {
            float* aux = mesh.aux.data() + size_t(r * (mesh.gridX + 1) + c) * kMeshAuxFloats;
            aux[kAuxBlendSlope] = 0.0f;
            aux[kAuxBlendOffset] = c <= mesh.gridX / 2 ? -1.0f : 2.0f;
        }
    }
}

bool near(const Rgba& p, Rgba want, int tolerance = 3) {
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
           std::abs(p.b - want.b) <= tolerance;
}

std::string describe(const Rgba& p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
}

const Rgba kRed{255, 0, 0}, kGreen{0, 255, 0}, kGrey{128, 128, 128}, kDarkGrey{64, 64, 64};

TEST(PassTables, WarpRowsShowEachPresetWhereItsWeightIsWhole) {
    struct Row {
        const char* from;
        const char* to;
        Rgba left, right;  // previous preset's look, current preset's look
    };
    // Shader warps paint their colour; fixed warps keep the grey image darkened by
    // the decay. With both sides fixed one fixed pass draws everything with the
    // mixed decay, which at the start of the blend is still the previous one's.
    const Row rows[] = {
        {"warp_red", "warp_green", kRed, kGreen},
        {"warp_red", "fixed_full", kRed, kGrey},
        {"fixed_half", "warp_green", kDarkGrey, kGreen},
        {"fixed_half", "fixed_full", kDarkGrey, kDarkGrey},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
        EngineFrames e({row.from, row.to});
        ASSERT_TRUE(e.ok()) << e.error();
        e.run(1);
        blendHalves(e, row.to);
        e.fillPrevious([](int, int) { return Rgba{128, 128, 128, 255}; });
        e.run(1);
        const Rgba left = e.previous(6, 32), right = e.previous(57, 32);
        EXPECT_TRUE(near(left, row.left)) << describe(left);
        EXPECT_TRUE(near(right, row.right)) << describe(right);
    }
}

TEST(PassTables, CompositeRowsShowEachPresetWhereItsWeightIsWhole) {
    struct Row {
        const char* from;
        const char* to;
        Rgba left, right;
    };
    // Shader composites paint their colour; the fixed composite shows the grey image.
    const Row rows[] = {
        {"comp_red", "comp_green", kRed, kGreen},
        {"comp_red", "fixed_full", kRed, kGrey},
        {"fixed_full", "comp_green", kGrey, kGreen},
        {"identity", "fixed_full", kGrey, kGrey},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
        EngineFrames e({row.from, row.to});
        ASSERT_TRUE(e.ok()) << e.error();
        e.run(1);
        blendHalves(e, row.to);
        // The grey image in both frame images: the shader composite reads the
        // previous one, the fixed composite the new one.
        e.fillPrevious([](int, int) { return Rgba{128, 128, 128, 255}; });
        e.run(1);
        e.fillPrevious([](int, int) { return Rgba{128, 128, 128, 255}; });
        e.run(1);
        const Rgba left = e.output(4, 32), right = e.output(59, 32);
        EXPECT_TRUE(near(left, row.left)) << describe(left);
        EXPECT_TRUE(near(right, row.right)) << describe(right);
    }
}

}  // namespace
}  // namespace vortelle
