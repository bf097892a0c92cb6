// RenderContext: immediate-mode style drawing through one dynamic vertex buffer, the fixed
// shaders and the shared states, on the device layer.
#include "render/render_context.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "gpu/constant_table.h"
#include "platform/shader_compiler/shader_compiler.h"
#include "render/fixed_shaders.h"

namespace vortelle {

namespace {

Matrix4 identity() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The alpha equation uses each colour factor's alpha counterpart.
gfx::Blend alphaCounterpart(gfx::Blend b) {
    // Direct3D accepts no colour factors in the alpha equation; factors that are not colour based
    // pass through unchanged.
    switch (b) {
        case gfx::Blend::srcColor:
            return gfx::Blend::srcAlpha;
        case gfx::Blend::invSrcColor:
            return gfx::Blend::invSrcAlpha;
        case gfx::Blend::destColor:
            return gfx::Blend::destAlpha;
        case gfx::Blend::invDestColor:
            return gfx::Blend::invDestAlpha;
        default:
            return b;
    }
}

// Turns a primitive count into the vertices it consumes. A fan of 4 triangles needs 6: the centre
// and 5 points around it.
uint32_t vertexCountOf(PrimitiveType type, uint32_t count) {
    switch (type) {
        case PrimitiveType::pointList:
            return count;
        case PrimitiveType::lineList:
            return 2 * count;
        case PrimitiveType::lineStrip:
            return count + 1;
        case PrimitiveType::triangleList:
            return 3 * count;
        case PrimitiveType::triangleStrip:
            return count + 2;
        case PrimitiveType::triangleFan:
            return count + 2;
    }
    // Reached only for a value outside the enum, which then draws no vertices.
    return 0;
}

}  // namespace

// Only stores the device and context and sets the matrices; the device objects are made by
// create(), which has to run before drawing.
RenderContext::RenderContext(gfx::Device& device, gfx::Context& context)
    : world(identity()),
      view(identity()),
      projection(identity()),
      device_(device),
      context_(context) {}

RenderContext::~RenderContext() = default;

// Carries on after a failure and collects the outcome in ok, so false means at least one object
// could not be made, not that the work stopped there.
bool RenderContext::create() {
    bool ok = true;
    auto vs = shader_compiler::compile(
        {.source = fixed_shaders::kVertexShader, .entry = "VS", .profile = "vs_4_0_level_9_1"});
    if (vs.ok) fixedVertexShader_ = device_.makeVertexShader(vs.code);
    ok &= fixedVertexShader_.valid();
    for (uint32_t i = 0; i < kFixedPixelShaderCount; ++i) {
        auto ps = shader_compiler::compile({.source = fixed_shaders::kPixelShaders[i],
                                            .entry = "PS",
                                            .profile = "ps_4_0_level_9_1"});
        if (ps.ok) fixedPixelShaders_[i] = device_.makePixelShader(ps.code);
        ok &= fixedPixelShaders_[i].valid();
    }

    inputLayout_ = device_.makeInputLayout({.elements = vertexLayout()});
    ok &= inputLayout_.valid();

    vertexBuffer_ = device_.makeBuffer({.type = gfx::BufferType::vertex,
                                        .usage = gfx::Usage::dynamic,
                                        .size = kMaxVertices * kVertexBytes});
    ok &= vertexBuffer_.valid();

    // Triangle i of a fan is (0, i, i + 1), so one fixed list serves fans of different lengths:
    // two triangles use its first six indices, 0 1 2 and 0 2 3.
    std::vector<uint16_t> fan;
    fan.reserve(3 * kMaxFanTriangles);
    for (uint16_t i = 1; i <= kMaxFanTriangles; ++i) {
        fan.insert(fan.end(), {uint16_t(0), i, uint16_t(i + 1)});
    }
    fanIndexBuffer_ = device_.makeBuffer({.type = gfx::BufferType::index,
                                          .usage = gfx::Usage::immutable,
                                          .size = fan.size() * sizeof(uint16_t),
                                          .data = fan.data()});
    ok &= fanIndexBuffer_.valid();

    // Room for the default warp mesh drawn twice and its index list; they grow when a
    // larger mesh needs it.
    constexpr size_t kMeshBytes = size_t(2) * 49 * 37 * sizeof(MeshVertex);
    // Two triangles, hence six indices, for each of the 48 x 36 cells between 49 x 37 vertices:
    // 10368 indices or 41472 bytes.
    constexpr size_t kIndexBytes = size_t(6) * 48 * 36 * sizeof(uint32_t);
    ok &= reserve(meshVertexBuffer_, gfx::BufferType::vertex, kMeshBytes);
    ok &= reserve(meshIndexBuffer_, gfx::BufferType::index, kIndexBytes);
    // Each kept list has a buffer of its own, so alternating between lists needs no new upload.
    for (KeptIndexList& kept : keptIndexLists_) {
        ok &= reserve(kept.buffer, gfx::BufferType::index, kIndexBytes);
    }

    // The buffer is created already holding these matrices, which is why matricesDirty can be
    // cleared without an upload.
    world = view = projection = identity();
    Matrix4 matrices[3] = {world, view, projection};
    matrixBuffer_ = device_.makeBuffer({.type = gfx::BufferType::constant,
                                        .usage = gfx::Usage::dynamic,
                                        .size = sizeof matrices,
                                        .data = matrices});
    ok &= matrixBuffer_.valid();
    matricesDirty = false;

    const gfx::Filter filters[3] = {gfx::Filter::point, gfx::Filter::linear,
                                    gfx::Filter::anisotropic};
    // The sampler index is filter * 2 + address, with wrap before clamp: linear with clamp is 1 *
    // 2 + 1 = 3. setSampler and samplerDesc compute the same index, so the three must change
    // together.
    for (int f = 0; f < 3; ++f) {
        for (int a = 0; a < 2; ++a) {
            gfx::Address address = a == 0 ? gfx::Address::wrap : gfx::Address::clamp;
            samplers_[f * 2 + a] = device_.makeSampler({.filter = filters[f],
                                                        .addressU = address,
                                                        .addressV = address,
                                                        .addressW = address,
                                                        .maxAnisotropy = 16});
            ok &= samplers_[f * 2 + a].valid();
        }
    }
    return ok;
}

// Writes world, view and projection back to back, 64 bytes each, at offsets 0, 64 and 128. All
// three go up together, whichever one changed.
void RenderContext::uploadMatrices() {
    void* data = context_.map(matrixBuffer_);
    if (data) {
        std::memcpy(data, &world, sizeof(Matrix4));
        std::memcpy(static_cast<char*>(data) + 64, &view, sizeof(Matrix4));
        std::memcpy(static_cast<char*>(data) + 128, &projection, sizeof(Matrix4));
        context_.unmap(matrixBuffer_);
    }
    matricesDirty = false;
}

// count is in primitives, not vertices. The vertices are copied to the start of the one shared
// dynamic buffer, so the caller's array is free again on return. Shaders, textures and blending
// are used as last set.
void RenderContext::draw(PrimitiveType type, uint32_t count, const void* vertices,
                         uint32_t stride) {
    if (matricesDirty) uploadMatrices();
    uint32_t vertexCount = vertexCountOf(type, count);
    // Input beyond the buffer's capacity is cut off rather than split over several draws.
    uint32_t uploaded = std::min(vertexCount, kMaxVertices);
    // Strides above the layout's 52 bytes would run past the buffer; upload what fits.
    if (stride > 0) uploaded = std::min<uint32_t>(uploaded, vertexBuffer_.size() / stride);
    size_t bytes = size_t(uploaded) * stride;
    // With null vertices nothing is copied and the buffer keeps what it held.
    if (vertices && bytes > 0) {
        if (void* data = context_.map(vertexBuffer_)) {
            std::memcpy(data, vertices, bytes);
            context_.unmap(vertexBuffer_, bytes);
        }
    }
    context_.setVertexBuffer(&vertexBuffer_, stride, 0);
    context_.setInputLayout(&inputLayout_);
    // Direct3D 10 and later have no fan topology, so a fan is drawn as an indexed triangle list.
    // The other types are cast straight to gfx::Primitive, so the values of the two enums must
    // agree.
    if (type == PrimitiveType::triangleFan) {
        // The fan index buffer covers 509 triangles; more would read past it.
        uint32_t triangles = std::min(count, kMaxFanTriangles);
        context_.setIndexBuffer(&fanIndexBuffer_, gfx::IndexType::uint16, 0);
        context_.drawIndexed(gfx::Primitive::triangleList, 3 * triangles, 0, 0);
        return;
    }
    // Vertices past the uploaded ones hold nothing defined, so they are not drawn.
    context_.draw(static_cast<gfx::Primitive>(type), uploaded, 0);
}

// Makes sure the buffer holds at least bytes. Growing replaces the buffer and loses its contents,
// so callers reserve first and then map and write everything. A 100000-byte buffer asked for
// 110000 becomes 150000; asked for 200000 it becomes exactly that. After a failed growth the old
// buffer is gone too.
bool RenderContext::reserve(gfx::Buffer& buffer, gfx::BufferType type, size_t bytes) {
    if (buffer.valid() && buffer.size() >= bytes) return true;
    // Grown by half again, so that a mesh growing step by step is not remade each time.
    const size_t size = std::max(bytes, buffer.size() + buffer.size() / 2);
    buffer = device_.makeBuffer({.type = type, .usage = gfx::Usage::dynamic, .size = size});
    return buffer.valid();
}

// Opens the mesh buffer for count vertices, replacing the previous ones. The span points into
// mapped memory and is valid only until endMeshVertices(). It is empty for a count of 0 or on
// failure, so a caller looping over its size writes nothing.
std::span<MeshVertex> RenderContext::beginMeshVertices(size_t count) {
    // Cleared before anything can fail: until endMeshVertices() publishes a new count, drawMesh
    // draws nothing and meshTriangleValid accepts no triangle.
    meshVertexCount_ = 0;
    meshVerticesMapped_ = 0;
    const size_t bytes = count * sizeof(MeshVertex);
    if (bytes == 0 || !reserve(meshVertexBuffer_, gfx::BufferType::vertex, bytes)) return {};
    void* data = context_.map(meshVertexBuffer_);
    if (!data) return {};
    // Set only once the mapping succeeded, which tells endMeshVertices() that there is something
    // to unmap.
    meshVerticesMapped_ = count;
    return {static_cast<MeshVertex*>(data), count};
}

void RenderContext::endMeshVertices() {
    if (meshVerticesMapped_ == 0) return;
    context_.unmap(meshVertexBuffer_, meshVerticesMapped_ * sizeof(MeshVertex));
    // Publishes the count for drawing and clears the mapped count in one step, so a second call
    // does nothing.
    meshVertexCount_ = std::exchange(meshVerticesMapped_, 0);
}

bool RenderContext::meshTriangleValid(uint32_t a, uint32_t b, uint32_t c,
                                      int32_t baseVertex) const {
    const auto written = [&](uint32_t index) {
        // Summed in 64 bits so that neither end wraps: index 5 with base -6 gives -1 and is
        // refused, and index 4294967295 with base 1 does not come back as 0.
        const int64_t vertex = int64_t(index) + baseVertex;
        return vertex >= 0 && vertex < int64_t(meshVertexCount_);
    };
    return written(a) && written(b) && written(c);
}

// Draws a range of an index list, keeping recently used lists on the device. The whole list is
// uploaded and compared even when only a part is drawn, so different ranges of one list share an
// upload.
void RenderContext::drawMesh(std::span<const uint32_t> list, int32_t baseVertex, size_t first,
                             size_t count) {
    // List, first and count are cut to whole triangles. With 10 indices, first 4 and count 5, the
    // list becomes 9, first 3 and count 3. A count of SIZE_MAX becomes the rest of the list.
    list = list.first(list.size() / 3 * 3);
    first = std::min(first / 3 * 3, list.size());
    count = std::min(count, list.size() - first) / 3 * 3;
    if (meshVertexCount_ == 0 || count == 0) return;
    // Compares contents, not addresses, so a list rebuilt in the same memory is noticed. The size
    // test comes first and keeps memcmp within both lists.
    const auto same = [&](const KeptIndexList& kept) {
        return kept.indices.size() == list.size() &&
               std::memcmp(kept.indices.data(), list.data(), list.size_bytes()) == 0;
    };
    KeptIndexList* kept =
        std::find_if(std::begin(keptIndexLists_), std::end(keptIndexLists_), same);
    if (kept == std::end(keptIndexLists_)) {
        // No kept list matches, so the one unused for longest gives up its place; lastUse holds
        // the draw number of its latest use.
        kept = std::min_element(
            std::begin(keptIndexLists_), std::end(keptIndexLists_),
            [](const KeptIndexList& a, const KeptIndexList& b) { return a.lastUse < b.lastUse; });
        // Emptied before the buffer is touched, because reserve may replace it. If reserving or
        // mapping fails, the entry stays empty, matches no later list, and this draw takes the
        // checked way below.
        kept->indices.clear();
        void* data = reserve(kept->buffer, gfx::BufferType::index, list.size_bytes())
                         ? context_.map(kept->buffer)
                         : nullptr;
        if (data) {
            std::memcpy(data, list.data(), list.size_bytes());
            context_.unmap(kept->buffer, list.size_bytes());
            kept->indices.assign(list.begin(), list.end());
            // Kept with the list so that later draws can test its range with one comparison
            // instead of a scan. The list is not empty here, since count is above 0.
            kept->largest = *std::max_element(list.begin(), list.end());
        }
    }
    // Only the largest index is recorded, so a negative baseVertex, which could push the smallest
    // one below 0, cannot be judged from it and also goes the checked way.
    kept->lastUse = ++meshDraws_;
    // A list naming vertices that were not written goes the checked way instead.
    if (kept->indices.empty() || baseVertex < 0 ||
        int64_t(kept->largest) + baseVertex >= int64_t(meshVertexCount_)) {
        drawMeshKept(list.subspan(first, count), baseVertex,
                     [](uint32_t, uint32_t, uint32_t) { return true; });
        return;
    }
    // Here the list's largest index is known to hit a written vertex. For 49 x 37 = 1813 vertices
    // the largest index is 1812; drawn with baseVertex 1813 it reaches 3625, so 3626 vertices must
    // have been written.
    bindMeshAndDraw(kept->buffer, first, count, baseVertex);
}

// Uploads meshIndices_ afresh on each call and draws all of it. It checks no index against the
// written vertices, so the list has to be valid already. If the buffer cannot be grown or mapped,
// nothing is drawn.
void RenderContext::drawMeshIndices(int32_t baseVertex) {
    if (meshIndices_.empty()) return;
    const size_t bytes = meshIndices_.size() * sizeof(uint32_t);
    if (!reserve(meshIndexBuffer_, gfx::BufferType::index, bytes)) return;
    void* data = context_.map(meshIndexBuffer_);
    if (!data) return;
    std::memcpy(data, meshIndices_.data(), bytes);
    context_.unmap(meshIndexBuffer_, bytes);
    bindMeshAndDraw(meshIndexBuffer_, 0, meshIndices_.size(), baseVertex);
}

// The common end of both mesh paths. It binds the vertex buffer, layout and index buffer again
// each time, because draw() binds its own in between. first and count are in indices.
void RenderContext::bindMeshAndDraw(const gfx::Buffer& indices, size_t first, size_t count,
                                    int32_t baseVertex) {
    if (matricesDirty) uploadMatrices();
    context_.setVertexBuffer(&meshVertexBuffer_, kVertexBytes, 0);
    context_.setInputLayout(&inputLayout_);
    context_.setIndexBuffer(&indices, gfx::IndexType::uint32, 0);
    context_.drawIndexed(gfx::Primitive::triangleList, uint32_t(count), uint32_t(first),
                         baseVertex);
}

std::span<const gfx::VertexElement> RenderContext::vertexLayout() {
    // Static because the returned span points into it. The elements add up to 3 + 4 + 4 + 2 = 13
    // components, which as floats are 52 bytes; a change here has to be matched by the vertex
    // structs and the fixed vertex shader's inputs.
    static const gfx::VertexElement kLayout[] = {
        {.semantic = "POSITION", .semanticIndex = 0, .components = 3},
        {.semantic = "COLOR", .semanticIndex = 0, .components = 4},
        {.semantic = "TEXCOORD", .semanticIndex = 0, .components = 4},
        {.semantic = "TEXCOORD", .semanticIndex = 1, .components = 2},
    };
    return kLayout;
}

// Only builds the description and sets nothing, so passBlendDesc can obtain the same state that
// setBlend would apply.
gfx::BlendDesc RenderContext::blendDesc(bool enable, gfx::Blend srcFactor, gfx::Blend dstFactor) {
    return gfx::BlendDesc{.enable = enable,
                          .srcColor = srcFactor,
                          .dstColor = dstFactor,
                          .colorOp = gfx::BlendOp::add,
                          .srcAlpha = alphaCounterpart(srcFactor),
                          .dstAlpha = alphaCounterpart(dstFactor),
                          .alphaOp = gfx::BlendOp::add,
                          .writeMask = 0x0f};
}

gfx::DepthStencilDesc RenderContext::depthDesc(bool on) {
    // Testing and writing are switched together. With lessEqual, geometry at the same depth as
    // what is already there still passes, so flat layers at one z cover each other in drawing
    // order.
    return {.depthEnable = on, .depthWrite = on, .depthFunc = gfx::Compare::lessEqual};
}

gfx::SamplerDesc RenderContext::samplerDesc(gfx::Filter filter, gfx::Address address) const {
    int f = filter == gfx::Filter::point         ? 0
            : filter == gfx::Filter::linear      ? 1
            : filter == gfx::Filter::anisotropic ? 2
                                                 : -1;
    int a = address == gfx::Address::wrap ? 0 : address == gfx::Address::clamp ? 1 : -1;
    // A filter or address mode without a prepared sampler yields a default description.
    if (f < 0 || a < 0) return {};
    return samplers_[f * 2 + a].desc();
}

void RenderContext::setBlend(bool enable, gfx::Blend srcFactor, gfx::Blend dstFactor) {
    // Kept as well as set, so the object remembers the blend state it last applied.
    blend_ = blendDesc(enable, srcFactor, dstFactor);
    context_.setBlend(blend_);
}

void RenderContext::setDepth(bool on) { context_.setDepthStencil(depthDesc(on)); }

void RenderContext::setCullNone() { context_.setRasterizer(cullNoneDesc()); }

void RenderContext::setRenderTarget(const gfx::Texture* texture, const gfx::Texture* depth) {
    // A null depth keeps the depth target now bound; it does not unbind it.
    const gfx::Texture* depthTarget = depth ? depth : context_.depthTarget();
    if (texture) {
        context_.setRenderTarget(texture, depthTarget, 0);  // viewport follows the texture
    } else {
        // Read before the target changes and put back afterwards, so that switching to the null
        // target leaves the viewport as the caller had it.
        gfx::Viewport keep = context_.viewport();
        context_.setRenderTarget(nullptr, depthTarget, 0);
        context_.setViewport(keep);
    }
}

void RenderContext::setSampler(int slot, gfx::Filter filter, gfx::Address address) {
    int f = filter == gfx::Filter::point         ? 0
            : filter == gfx::Filter::linear      ? 1
            : filter == gfx::Filter::anisotropic ? 2
                                                 : -1;
    int a = address == gfx::Address::wrap ? 0 : address == gfx::Address::clamp ? 1 : -1;
    // An unsupported combination is ignored, and the slot keeps its previous sampler.
    if (f < 0 || a < 0) return;
    context_.setSampler(slot, &samplers_[f * 2 + a]);
}

void RenderContext::setTexture(int slot, const gfx::Texture* texture) {
    context_.setTexture(slot, texture);
}

void RenderContext::setVertexShader(const gfx::VertexShader* shader, ConstantTable* constants) {
    if (constants) {
        // Committed before binding, so the draw sees the values set on the table up to now. Buffer
        // i of the table goes to slot i.
        constants->commit(context_);
        for (size_t i = 0; i < constants->bufferCount(); ++i) {
            context_.setConstantBuffer(gfx::ShaderStage::vertex, int(i), constants->buffer(i));
        }
    }
    if (shader) {
        context_.setVertexShader(shader);
        return;
    }
    // The fixed shader reads its matrices from slot 0, which another shader's table may
    // have taken since.
    context_.setVertexShader(&fixedVertexShader_);
    // Bound after the table above, so with a null shader the matrices win slot 0 even if constants
    // were passed.
    context_.setConstantBuffer(gfx::ShaderStage::vertex, 0, &matrixBuffer_);
}

void RenderContext::setPixelShader(const gfx::PixelShader* shader, ConstantTable* constants) {
    if (constants) {
        constants->commit(context_);
        for (size_t i = 0; i < constants->bufferCount(); ++i) {
            context_.setConstantBuffer(gfx::ShaderStage::pixel, int(i), constants->buffer(i));
        }
    }
    // fixedPixelShaderIndex is read here, at binding time: changing it has no effect until the
    // next call with a null shader. The remainder keeps the index inside the array.
    context_.setPixelShader(
        shader ? shader : &fixedPixelShaders_[fixedPixelShaderIndex % kFixedPixelShaderCount]);
}

void RenderContext::resetState() {
    setDepth(true);
    setCullNone();
    setTexture(0, nullptr);
    setTexture(1, nullptr);
    setSampler(0, gfx::Filter::point, gfx::Address::wrap);
    setSampler(1, gfx::Filter::point, gfx::Address::wrap);
    setBlend(false, gfx::Blend::one, gfx::Blend::zero);
    setVertexShader(nullptr, nullptr);
    fixedPixelShaderIndex = uint32_t(FixedShader::textureWithColourAlpha);
    setPixelShader(nullptr, nullptr);
    world = view = identity();
    projection = identity();
    projection.m[1][1] = -1.0f;
    matricesDirty = true;
}

}  // namespace vortelle
