#include "render/composite_pass.h"

namespace vortelle {

void drawFixedComposite(PassFrame& frame) {
    RenderContext& rc = *frame.context;
    rc.setTexture(0, &frame.resources->frameTextures[1]);
    rc.setVertexShader(nullptr);
    rc.setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
    rc.fixedPixelShaderIndex = 0;
    rc.setPixelShader(nullptr);
    setPassBlend(rc, PassBlend::opaque);
    const TexturedVertex quad[4] = {{-1, -1, 0, 1, 1, 1, 1, 0, 0},
                                    {1, -1, 0, 1, 1, 1, 1, 1, 0},
                                    {-1, 1, 0, 1, 1, 1, 1, 0, 1},
                                    {1, 1, 0, 1, 1, 1, 1, 1, 1}};
    rc.draw(PrimitiveType::triangleStrip, 2, quad, sizeof(TexturedVertex));
}

void drawShaderComposite(PassFrame&, bool, PassBlend, TriangleFilter) {}

}  // namespace vortelle
