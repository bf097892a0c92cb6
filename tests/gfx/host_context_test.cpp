// The device layer in a host's own GL context (made here with EGL directly, as a host
// program makes it): a borrowed device draws into the host's framebuffer through the
// host's viewport and blend state, leaves every GL binding it touched as the host had
// it, deletes what it made, and neither it nor an owned device on the same display ends
// the host's context or display.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/gl_host.h"
#include "platform/gfx/gfx.h"

namespace vortelle::gfx {
namespace {

// As the shader compiler emits them: y flipped into memory order.
ShaderCode vertexCode() {
    return {.stage = ShaderStage::vertex,
            .glsl =
                "#version 330\n"
                "in vec4 a_POSITION0;\nin vec4 a_TEXCOORD0;\nout vec4 v_TEXCOORD0;\n"
                "void main() {\n"
                "    v_TEXCOORD0 = a_TEXCOORD0;\n"
                "    gl_Position = vec4(a_POSITION0.x, -a_POSITION0.y, 0.0, 1.0);\n"
                "}\n",
            .attributes = {{"a_POSITION0", "POSITION", 0}, {"a_TEXCOORD0", "TEXCOORD", 0}}};
}

ShaderCode samplingCode() {
    return {.stage = ShaderStage::pixel,
            .glsl =
                "#version 330\nin vec4 v_TEXCOORD0;\nlayout(location = 0) out vec4 o;\n"
                "uniform sampler2D t;\nvoid main() { o = texture(t, v_TEXCOORD0.xy); }\n",
            .samplers = {{"t", 2, 0}}};
}

// The host state a draw in its context could disturb, read back with glGet.
struct HostBindings {
    GLint program, vao, arrayBuffer, copyBuffer, uniformBuffer, block3, active, unpack;
    GLint unit0, unit2, sampler0, sampler2;
    GLint framebuffer, viewport[4], blend, blendSource;

    static HostBindings read() {
        HostBindings b{};
        glGetIntegerv(GL_CURRENT_PROGRAM, &b.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &b.vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &b.arrayBuffer);
        glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &b.copyBuffer);
        glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &b.uniformBuffer);
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &b.block3);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &b.active);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &b.unpack);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.unit0);
        glGetIntegerv(GL_SAMPLER_BINDING, &b.sampler0);
        glActiveTexture(GL_TEXTURE2);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.unit2);
        glGetIntegerv(GL_SAMPLER_BINDING, &b.sampler2);
        glActiveTexture(GLenum(b.active));
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.framebuffer);
        glGetIntegerv(GL_VIEWPORT, b.viewport);
        glGetIntegerv(GL_BLEND, &b.blend);
        glGetIntegerv(GL_BLEND_SRC_RGB, &b.blendSource);
        return b;
    }
    bool operator==(const HostBindings& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

TEST(HostContext, ABorrowedDeviceDrawsInTheHostsTargetAndLeavesItsStateAsItWas) {
    GlHost host;
    char why[128] = "";
    ASSERT_TRUE(glHostOpen(&host, 8, 8, 0, why, sizeof why)) << why;

    // The host's own state: a vertex array, buffers, textures and samplers on two
    // units, a uniform buffer range, pixel-store state, additive blending and a
    // viewport over the left half of its target.
    GLuint vao = 0, buffers[3] = {}, textures[2] = {}, samplers[2] = {};
    glGenVertexArrays(1, &vao);
    glGenBuffers(3, buffers);
    glGenTextures(2, textures);
    glGenSamplers(2, samplers);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffers[1]);
    glBufferData(GL_COPY_WRITE_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    glBindBufferRange(GL_UNIFORM_BUFFER, 3, buffers[1], 0, 64);
    glBindBuffer(GL_UNIFORM_BUFFER, buffers[2]);
    for (int unit : {0, 2}) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit / 2]);
        glBindSampler(GLuint(unit), samplers[unit / 2]);
    }
    glActiveTexture(GL_TEXTURE5);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glHostClear(&host, 0.25f, 0, 0, 1);
    glViewport(0, 0, 4, 8);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    const HostBindings before = HostBindings::read();

    {
        Device device({host.device.eglDisplay, host.device.eglContext});
        ASSERT_TRUE(device.valid()) << device.error();
        Context& context = device.context();
        HostScope scope(context);
        // 2 x 2 texels, first row in memory the top: red, green over blue, white.
        const uint8_t texels[16] = {255, 0, 0,   255, 0,   255, 0,   255,
                                    0,   0, 255, 255, 255, 255, 255, 255};
        const SubresourceData level{texels};
        Texture picture = device.makeTexture({.width = 2, .height = 2, .initialData = {&level, 1}});
        Sampler point =
            device.makeSampler({.addressU = Address::clamp, .addressV = Address::clamp});
        const float quad[] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, -1, 1, 1};
        Buffer vertices =
            device.makeBuffer({.usage = Usage::immutable, .size = sizeof quad, .data = quad});
        static const VertexElement kLayout[] = {{.semantic = "POSITION", .components = 2},
                                                {.semantic = "TEXCOORD", .components = 2}};
        InputLayout layout = device.makeInputLayout({.elements = kLayout});
        VertexShader vs = device.makeVertexShader(vertexCode());
        PixelShader ps = device.makePixelShader(samplingCode());
        ASSERT_TRUE(picture && point && vertices && layout && vs && ps) << device.error();
        context.setTexture(2, &picture);
        context.setSampler(0, &point);
        context.setVertexBuffer(&vertices, 4 * sizeof(float));
        context.setInputLayout(&layout);
        context.setVertexShader(&vs);
        context.setPixelShader(&ps);
        context.setRasterizer({.cull = Cull::none});
        context.draw(Primitive::triangleStrip, 4);
        picture.reset(), point.reset(), vertices.reset(), layout.reset(), vs.reset(), ps.reset();
        EXPECT_EQ(device.liveObjectCount(), 0);
    }
    EXPECT_TRUE(HostBindings::read() == before);
    EXPECT_EQ(eglGetCurrentContext(), host.device.eglContext);
    EXPECT_EQ(glHostError(), 0u);

    // The picture fills the host's viewport, top row first, added to the host's red;
    // the right half of the target is the host's.
    std::vector<uint8_t> pixels(8 * 8 * 4);
    glHostRead(&host, pixels.data());
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[size_t(y * 8 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(3, 0), (std::vector<int>{64, 255, 0}));
    EXPECT_EQ(at(0, 7), (std::vector<int>{64, 0, 255}));
    EXPECT_EQ(at(3, 7), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(4, 0), (std::vector<int>{64, 0, 0}));
    EXPECT_EQ(at(7, 7), (std::vector<int>{64, 0, 0}));

    // A device of the layer's own on the host's display leaves the display to the host.
    {
        Device own;
        ASSERT_TRUE(own.valid()) << own.error();
        EXPECT_EQ(own.native().display, host.device.eglDisplay);
    }
    EXPECT_NE(eglQueryString(host.device.eglDisplay, EGL_VERSION), nullptr);
    ASSERT_TRUE(glHostMakeCurrent(&host, 1));
    glHostClear(&host, 0, 1, 0, 1);
    glHostRead(&host, pixels.data());
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(glHostError(), 0u);

    // Borrowing needs the context current here.
    ASSERT_TRUE(glHostMakeCurrent(&host, 0));
    Device notCurrent({host.device.eglDisplay, host.device.eglContext});
    EXPECT_FALSE(notCurrent.valid());
    EXPECT_NE(notCurrent.error().find("not current"), std::string::npos) << notCurrent.error();
    glHostMakeCurrent(&host, 1);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(3, buffers);
    glDeleteTextures(2, textures);
    glDeleteSamplers(2, samplers);
    glHostClose(&host);
}

}  // namespace
}  // namespace vortelle::gfx
