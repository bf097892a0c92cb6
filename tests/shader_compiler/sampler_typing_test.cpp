// DX9 samplers take the dimension of the calls that read them, in the GLSL and in the
// reflection; a sampler read both ways, and more samplers than the device has slots,
// fail with a message that points at the right line.
#include <gtest/gtest.h>

#include <string>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::shader_compiler {
namespace {

CompiledShader compilePs(const std::string& source) {
    return compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
}

ResourceDimension dimensionOf(const CompiledShader& cs, const char* name) {
    const BoundResource* texture = cs.reflection.findResource(name, ResourceKind::texture);
    return texture != nullptr ? texture->dimension : ResourceDimension::unknown;
}

TEST(SamplerTyping, SamplersTakeTheDimensionOfTheirReads) {
    constexpr auto k2d = ResourceDimension::texture2d;
    constexpr auto k3d = ResourceDimension::texture3d;
    struct Case {
        const char* name;
        const char* declarations;  // before the function
        const char* body;          // the returned expression; uvw is a float3
        ResourceDimension a, b;    // of samplers a and b (unknown: not reported)
    } cases[] = {
        {"untyped, tex3D", "sampler a;", "tex3D(a, uvw)", k3d, {}},
        {"sampler2D, tex3Dlod", "sampler2D a;", "tex3Dlod(a, float4(uvw, 0))", k3d, {}},
        {"tex3Dbias", "sampler a;", "tex3Dbias(a, float4(uvw, 0))", k3d, {}},
        {"sampler3D read as 2-D", "sampler3D a;", "tex2D(a, uvw.xy)", k2d, {}},
        {"untyped, tex2D", "sampler a;", "tex2D(a, uvw.xy)", k2d, {}},
        {"alias macro", "#define tex3d tex3D\nsampler a;", "tex3d(a, uvw)", k3d, {}},
        {"read inside a used macro", "sampler a;\n#define VOL(p) tex3D(a, p)", "VOL(uvw)", k3d, {}},
        // The include's helpers read samplers 2-D; unused, they decide nothing.
        {"unused macro", "sampler a;\n#define FLAT(p) tex2D(a, p)", "tex3D(a, uvw)", k3d, {}},
        {"one declaration, two dimensions", "sampler a, b : register(s3);",
         "tex3D(a, uvw) + tex2D(b, uvw.xy)", k3d, k2d},
        {"declaration over two lines", "sampler\n  a,\n  b;", "tex2D(a, uvw.xy) + tex3D(b, uvw)",
         k2d, k3d},
        // Comments and other scopes are not reads or declarations.
        {"comments", "sampler a; // tex2D(a, x)\n/* tex2D(a, y) */", "tex3D(a, uvw)", k3d, {}},
        // A parameter hides the global of its name and is typed by its own reads.
        {"function parameters",
         "sampler a, b;\nfloat4 f(sampler a, float3 p) : COLOR0 { return tex2D(a, p.xy); }\n"
         "float4 g(sampler2D v, float3 p) { return tex3D(v, p); }",
         "f(b, uvw) + g(a, uvw) + tex3D(a, uvw)", k3d, k2d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = std::string(c.declarations) +
                             "\nfloat4 PS(float3 uvw : TEXCOORD0) : COLOR0 { return " + c.body +
                             "; }\n";
        CompiledShader cs = compilePs(source);
        ASSERT_TRUE(cs.ok) << cs.errors << "\n" << source;
        EXPECT_EQ(dimensionOf(cs, "a"), c.a);
        EXPECT_EQ(dimensionOf(cs, "b"), c.b);
        const std::string volume = "sampler3D";
        EXPECT_EQ(cs.code.glsl.find(volume) != std::string::npos, c.a == k3d || c.b == k3d)
            << cs.code.glsl;
    }
}

TEST(SamplerTyping, ASamplerReadBothWaysFailsAtTheLineThatDisagrees) {
    const std::string source =
        "sampler a;\n"
        "float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {\n"
        "    float4 flat = tex2D(a, uvw.xy);\n"
        "    return flat + tex3D(a, uvw);\n"
        "}\n";
    CompiledShader cs = compilePs(source);
    ASSERT_FALSE(cs.ok);
    ASSERT_EQ(cs.messages.size(), 1u) << cs.errors;
    EXPECT_EQ(cs.messages[0].line, 4);
    EXPECT_NE(cs.messages[0].text.find("'a'"), std::string::npos) << cs.messages[0].text;
    EXPECT_NE(cs.messages[0].text.find("both"), std::string::npos) << cs.messages[0].text;
}

// n samplers, each read once, summed.
std::string samplersShader(int n) {
    std::string declarations, sum = "float4(0, 0, 0, 0)";
    for (int i = 0; i < n; ++i) {
        declarations += "sampler s" + std::to_string(i) + ";\n";
        sum += " + tex2D(s" + std::to_string(i) + ", uv)";
    }
    return declarations + "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return " + sum + "; }\n";
}

TEST(SamplerTyping, SixteenSamplersCompileAndSeventeenFailNamingTheCount) {
    CompiledShader sixteen = compilePs(samplersShader(16));
    ASSERT_TRUE(sixteen.ok) << sixteen.errors;
    uint32_t highest = 0;
    for (const BoundResource& r : sixteen.reflection.resources) {
        if (r.kind == ResourceKind::sampler) highest = std::max(highest, r.bindPoint);
    }
    EXPECT_EQ(highest, 15u);

    CompiledShader seventeen = compilePs(samplersShader(17));
    EXPECT_FALSE(seventeen.ok);
    EXPECT_NE(seventeen.errors.find("17 samplers"), std::string::npos) << seventeen.errors;
    EXPECT_NE(seventeen.errors.find("16"), std::string::npos) << seventeen.errors;

    // Declared but unread samplers take no slot, as on the platform.
    std::string unread = "sampler extra0;\nsampler extra1;\n" + samplersShader(16);
    EXPECT_TRUE(compilePs(unread).ok);
}

TEST(SamplerTyping, CompilerMessagesCarryTheirSourceLines) {
    CompiledShader cs = compilePs(
        "float4 PS(float2 uv : TEXCOORD0) : COLOR0 {\n"
        "    float4 a = 1;\n"
        "    return a * undeclared_thing;\n"
        "}\n");
    ASSERT_FALSE(cs.ok);
    ASSERT_FALSE(cs.messages.empty());
    EXPECT_EQ(cs.messages[0].line, 3);
    EXPECT_NE(cs.messages[0].text.find("undeclared_thing"), std::string::npos);
    EXPECT_EQ(cs.messages[0].text.find("ERROR"), std::string::npos) << cs.messages[0].text;

    struct Case {
        const char* log;
        int line;
        const char* text;
    } cases[] = {
        {"ERROR: 0:12: 'x' : unknown variable ", 12, "'x' : unknown variable"},
        {"WARNING: 0:3: 'y' : something", 3, "warning: 'y' : something"},
        {"(7): error at column 4, HLSL parsing failed.", 7,
         "error at column 4, HLSL parsing failed."},
        {"ERROR: 2 compilation errors.  No code generated.", 0,
         "2 compilation errors.  No code generated."},
        {"shader translation failed: 0:1: odd", 0, "shader translation failed: 0:1: odd"},
        {"ERROR: 0:99999999999: huge", 0, "0:99999999999: huge"},
    };
    // The parse failure that glslang adds after an error of the same line is dropped.
    std::vector<Message> repeat =
        parseMessages("ERROR: 0:7: 'x' : Expected\n(7): error at column 4, HLSL parsing failed.\n");
    ASSERT_EQ(repeat.size(), 1u);
    EXPECT_EQ(repeat[0].text, "'x' : Expected");
    for (const Case& c : cases) {
        std::vector<Message> m = parseMessages(std::string(c.log) + "\r\n\n");
        ASSERT_EQ(m.size(), 1u) << c.log;
        EXPECT_EQ(m[0].line, c.line) << c.log;
        EXPECT_EQ(m[0].text, c.text) << c.log;
    }
}

}  // namespace
}  // namespace vortelle::shader_compiler
