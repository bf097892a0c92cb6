// `vortelle check` on the textures a preset's shaders sample: a missing, an
// unreadable and an oversized image are each one line naming the shader line, the
// texture and why; an image that loads, random textures and the engine's own
// (previous image, blur levels, noise) are not faults.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/large_png.h"
#include "common/run_vortelle.h"
#include "common/temp_folder.h"

namespace vortelle {
namespace {

TEST(CheckTextures, MissingUnreadableAndRefusedImagesAreFaults) {
    const testing::TempFolder folder("check-textures");
    testing::writeBlackPng(folder.file("fine.png"), 64, 32);
    testing::writeBlackPng(folder.file("wide.png"), 4097, 1);
    std::ofstream(folder.file("broken.png"), std::ios::binary) << "\x89PNG not really";
    const std::string preset = folder.file("textures.vort");
    std::ofstream(preset, std::ios::binary)
        << "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
           "[preset00]\n"
           "warp_1=`sampler sampler_fine; sampler sampler_pc_broken;\n"
           "warp_2=`sampler sampler_nowhere;\n"
           "warp_3=`sampler sampler_wide; sampler sampler_rand03_x; sampler sampler_fw_blur2;\n"
           "warp_4=`shader_body {\n"
           "warp_5=`    ret = tex2D(sampler_fine, uv).xyz + tex2D(sampler_pc_broken, uv).xyz;\n"
           "warp_6=`    ret += tex2D(sampler_nowhere, uv).xyz + tex2D(sampler_wide, uv).xyz;\n"
           "warp_7=`    ret += tex2D(sampler_rand03_x, uv).xyz + tex2D(sampler_fw_blur2, uv).xyz;\n"
           "warp_8=`    ret += tex2D(sampler_noise_hq, uv).xyz + tex2D(sampler_main, uv).xyz;\n"
           "warp_9=`}\n";
    const testing::ProgramRun run = testing::runVortelle("check " + testing::shellQuoted(preset));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string head = preset + ": warp_shader: ";
    EXPECT_EQ(run.out, head + "line 1: texture 'broken': " + folder.file("broken.png") +
                           ": corrupt or truncated image file\n" + head +
                           "line 2: texture 'nowhere': no image file of that name in " +
                           VORTELLE_SOURCE_DIR "/data/textures/ or " + folder.path() + "\n" + head +
                           "line 3: texture 'wide': " + folder.file("wide.png") +
                           ": image over the texture limit of 4096 texels a side and 64 MiB "
                           "decoded\n");
}

}  // namespace
}  // namespace vortelle
