// RenderContext: the engine's drawing helper on top of the device layer. Passes fill small
// CPU arrays of vertices and call draw() with a primitive type and count, in the style of
// an immediate-mode interface; the context uploads them into its one dynamic vertex
// buffer, binds the one input layout and draws. It also owns the fixed vertex shader and
// the four fixed pixel shaders for drawing that needs no preset shader, the world, view
// and projection matrices, and the operations that bind states, textures, targets and
// shaders. Only the render thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/device_resources.h"
#include "gpu/shader_params.h"
#include "platform/gfx/gfx.h"

namespace vortelle {

class ConstantTable;  // gpu/constant_table.h: a shader's reflected constant buffers

// The vertex records; the stride given to draw() tells which one an array holds. All three
// share the one 52-byte input layout, whose later elements overlap the next vertex for
// the shorter records (the fixed shaders never read those).
struct ColorVertex {
    float x, y, z;
    float r, g, b, a;
};
struct TexturedVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};
struct MeshVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v, u_base, v_base;
    float rad, ang;
};
static_assert(sizeof(ColorVertex) == 28);
static_assert(sizeof(TexturedVertex) == 36 && offsetof(TexturedVertex, u) == 28);
// The device resources keep mesh vertices as raw records of kMeshVertexFloats floats.
static_assert(sizeof(MeshVertex) == kMeshVertexFloats * sizeof(float));
static_assert(offsetof(MeshVertex, r) == 12 && offsetof(MeshVertex, u) == 28 &&
              offsetof(MeshVertex, rad) == 44);

// Primitive types of draw(); 1..5 equal the device's topologies, 6 is drawn through the
// fan index buffer.
enum class PrimitiveType : uint32_t {
    pointList = 1,
    lineList = 2,
    lineStrip = 3,
    triangleList = 4,
    triangleStrip = 5,
    triangleFan = 6,
};

// The fixed pixel shaders, in the order fixed_shaders.cpp gives their code; a
// fixedPixelShaderIndex is one of these.
enum class FixedShader : uint32_t {
    textureTimesColour = 0,      // rgb = saturate(texture.rgb * colour.rgb), a = saturate(colour.a)
    textureWithColourAlpha = 1,  // rgb = texture.rgb, a = colour.a
    colourOnly = 2,
    textureTimesColourUnsaturated = 3,  // texture * colour, all channels, not saturated
};
inline constexpr uint32_t kFixedPixelShaderCount = 4;

struct Matrix4 {
    float m[4][4];
};
static_assert(sizeof(Matrix4) == 64);

// Preset shader bindings (applyShaderParams) bind their textures and samplers through
// the render context during a frame, so it is their ShaderResourceBinder.
class RenderContext final : public ShaderResourceBinder {
  public:
    static constexpr uint32_t kMaxVertices = 3072;
    static constexpr uint32_t kVertexBytes = sizeof(MeshVertex);  // the input layout's stride
    static constexpr uint32_t kMaxFanTriangles = 509;

    // The device and its context are not owned and must outlive this object.
    RenderContext(gfx::Device& device, gfx::Context& context);
    ~RenderContext() override;
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Makes the shaders, layout, buffers and states and sets the matrices to identity.
    // Creation failures leave the object usable with whatever exists; the result says
    // whether everything was made.
    bool create();

    void draw(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride);

    // Meshes drawn by index (the warp mesh, the composite grid): their vertices go up once
    // into a buffer of their own, and each pass draws the triangles it keeps from an index
    // list, so a vertex that six triangles share is stored and shaded once.
    //
    //     std::span<MeshVertex> out = rc.beginMeshVertices(n);  // write all n, then
    //     rc.endMeshVertices();
    //     rc.drawMesh(mesh.indices);                            // the whole mesh
    //     rc.drawMeshKept(mesh.indices, 0, keep);               // some of its triangles
    //
    // beginMeshVertices() is empty when the buffer cannot be made; the draws then draw
    // nothing. The buffers are made by create() and only grow, so the device's object
    // count does not change with what the frames draw.
    std::span<MeshVertex> beginMeshVertices(size_t count);
    void endMeshVertices();
    // Draws `count` indices from index `first` (whole triangles; count past the end: to the
    // end) of the triangle list `list` over the vertices written last, each index offset
    // by baseVertex. The list is kept on the device for the next draw of the same list
    // (recognised by its content), so a mesh's full list goes up once. Triangles that name
    // a vertex not written are left out.
    void drawMesh(std::span<const uint32_t> list, int32_t baseVertex = 0, size_t first = 0,
                  size_t count = SIZE_MAX);
    // Draws only the triangles (a, b, c) of `indices` for which keep(a, b, c) holds; that
    // list goes up with the draw.
    template <typename Keep>
    void drawMeshKept(std::span<const uint32_t> indices, int32_t baseVertex, Keep keep);

    // Factors are Direct3D 11 blend factors (1 ZERO ... 10 INV_DEST_COLOR).
    void setBlend(bool enable, gfx::Blend srcFactor, gfx::Blend dstFactor);
    void setDepth(bool on);
    void setCullNone();
    // depth null: keep the depth target bound now. texture null: no colour target.
    void setRenderTarget(const gfx::Texture* texture, const gfx::Texture* depth = nullptr);
    // Point, linear or anisotropic filtering with wrap or clamp addressing. Any other
    // combination binds nothing and the slot keeps its sampler.
    void setSampler(int slot, gfx::Filter filter, gfx::Address address) override;
    void setTexture(int slot, const gfx::Texture* texture) override;
    // constants: commits the table and binds its buffers to slots 0..n-1 in table order.
    // shader null: the fixed vertex shader (with the matrix buffer at slot 0).
    void setVertexShader(const gfx::VertexShader* shader, ConstantTable* constants = nullptr);
    // shader null: the fixed pixel shader chosen by fixedPixelShaderIndex.
    void setPixelShader(const gfx::PixelShader* shader, ConstantTable* constants = nullptr);
    void resetState();

    // The states the calls above set, for describing draws ahead of time (warm-ups).
    static gfx::BlendDesc blendDesc(bool enable, gfx::Blend srcFactor, gfx::Blend dstFactor);
    static gfx::DepthStencilDesc depthDesc(bool on);
    static gfx::RasterizerDesc cullNoneDesc() {
        return {.fill = gfx::Fill::solid, .cull = gfx::Cull::none};
    }
    // The one input layout's elements (stride kVertexBytes).
    static std::span<const gfx::VertexElement> vertexLayout();
    // The sampler setSampler binds for filter and address (a default one for others).
    gfx::SamplerDesc samplerDesc(gfx::Filter filter, gfx::Address address) const;

    gfx::Device& device() { return device_; }
    const gfx::Device& device() const { return device_; }
    gfx::Context& context() { return context_; }
    const gfx::VertexShader& fixedVertexShader() const { return fixedVertexShader_; }
    const gfx::PixelShader& fixedPixelShader(uint32_t index) const {
        return fixedPixelShaders_[index % kFixedPixelShaderCount];
    }
    const gfx::PixelShader& fixedPixelShader(FixedShader shader) const {
        return fixedPixelShader(uint32_t(shader));
    }

    // The contents of the vertex shader's constant buffer cbTransforms (g_world, g_view,
    // g_proj), uploaded as one block by the next draw when matricesDirty is set.
    Matrix4 world;
    Matrix4 view;
    Matrix4 projection;
    bool matricesDirty = true;
    uint32_t fixedPixelShaderIndex = 0;

  private:
    // A full index list kept on the device, with the copy it is recognised by.
    struct KeptIndexList {
        std::vector<uint32_t> indices;
        gfx::Buffer buffer;
        uint32_t largest = 0;
        uint64_t lastUse = 0;
    };
    // The warp mesh's and the composite grid's.
    static constexpr size_t kKeptIndexLists = 2;

    void uploadMatrices();
    // Whether triangle (a, b, c) names only vertices that were written.
    bool meshTriangleValid(uint32_t a, uint32_t b, uint32_t c, int32_t baseVertex) const;
    // Draws the whole triangles of meshIndices_ through the dynamic index buffer.
    void drawMeshIndices(int32_t baseVertex);
    void bindMeshAndDraw(const gfx::Buffer& indices, size_t first, size_t count,
                         int32_t baseVertex);
    // Makes `buffer` (dynamic) at least `bytes` large, keeping it when it already is.
    bool reserve(gfx::Buffer& buffer, gfx::BufferType type, size_t bytes);

    gfx::Device& device_;
    gfx::Context& context_;
    gfx::VertexShader fixedVertexShader_;
    gfx::PixelShader fixedPixelShaders_[kFixedPixelShaderCount];
    gfx::InputLayout inputLayout_;
    gfx::Buffer vertexBuffer_;
    gfx::Buffer fanIndexBuffer_;
    gfx::Buffer matrixBuffer_;
    gfx::Buffer meshVertexBuffer_;
    gfx::Buffer meshIndexBuffer_;
    size_t meshVertexCount_ = 0;         // written by the last endMeshVertices()
    size_t meshVerticesMapped_ = 0;      // between beginMeshVertices() and endMeshVertices()
    std::vector<uint32_t> meshIndices_;  // the list drawMeshKept() builds
    KeptIndexList keptIndexLists_[kKeptIndexLists];
    uint64_t meshDraws_ = 0;
    gfx::BlendDesc blend_;
    // The six shared samplers: point, linear, anisotropic, each wrap then clamp.
    gfx::Sampler samplers_[6];
};

// ---------------------------------------------------------------------------------------

template <typename Keep>
void RenderContext::drawMeshKept(std::span<const uint32_t> indices, int32_t baseVertex, Keep keep) {
    meshIndices_.clear();
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (!meshTriangleValid(a, b, c, baseVertex) || !keep(a, b, c)) continue;
        meshIndices_.insert(meshIndices_.end(), {a, b, c});
    }
    drawMeshIndices(baseVertex);
}

}  // namespace vortelle
