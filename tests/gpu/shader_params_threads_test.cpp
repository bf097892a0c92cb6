// The process-wide CShaderParams registry under load: records made, copied and
// destroyed on several threads while another walks the registry clearing a
// texture, as eviction does. Run under ThreadSanitizer by CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gpu/shader_params.h"

namespace vortelle {
namespace {

TEST(ShaderParamsThreads, RegistryStaysConsistent) {
    static const gfx::Texture texture;  // only its address is used
    const size_t before = liveShaderParamsCount();
    std::atomic<bool> stop{false};
    std::thread walker([&] {
        while (!stop.load()) {
            forEachShaderParams([](CShaderParams& p) { p.forgetTexture(&texture); });
        }
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t) {
        makers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                CShaderParams a;
                CShaderParams b = a;
                std::vector<CShaderParams> many(3, b);
                many.push_back(a);
            }
        });
    }
    for (std::thread& m : makers) m.join();
    stop = true;
    walker.join();
    EXPECT_EQ(liveShaderParamsCount(), before);
}

}  // namespace
}  // namespace vortelle
