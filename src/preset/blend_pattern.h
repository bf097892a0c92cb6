// Where on the screen a blended preset change happens first. The warp mesh
// weighs the incoming preset at a vertex with clamp(p * m + o, 0, 1), p being
// the blend progress; these patterns write m and o per vertex, so that a
// transition sweeps across the picture as a wipe, a plasma cloud or a circle.
#pragma once

#include <span>

namespace vortelle {

// Floats per vertex of the mesh's per-vertex information: radius, angle, blend
// multiplier m, blend offset o.
inline constexpr int kBlendVertexFloats = 4;
inline constexpr int kBlendMultiplier = 2;
inline constexpr int kBlendOffset = 3;

// The warp mesh's per-vertex information: (columns + 1) x (rows + 1) vertices
// stored row by row, kBlendVertexFloats floats each. An empty span means the
// mesh does not exist (yet); a span too small for the grid counts as absent.
struct BlendMesh {
    std::span<float> perVertex;
    int columns = 0;
    int rows = 0;
    float aspectX = 1.0f;
    float aspectY = 1.0f;

    bool usable() const;
    float& multiplier(int column, int row) const;
    float& offset(int column, int row) const;
};

// Chooses one of the three patterns at random and writes every vertex's m and o.
void makeBlendPattern(const BlendMesh& mesh);

// The patterns with their random choices made by the caller. `band` is the
// width of the stretch of progress over which one vertex changes over.
void makeWipePattern(const BlendMesh& mesh, float angle, float band);
void makePlasmaPattern(const BlendMesh& mesh, float band);
void makeCirclePattern(const BlendMesh& mesh, float band, bool outward);

// Fills the offsets inside the corners of the given sub-grid (columns x0 ... x1,
// rows y0 ... y1) by random midpoint displacement of the given amplitude.
void displaceMidpoints(const BlendMesh& mesh, int x0, int x1, int y0, int y1, float amplitude);

}  // namespace vortelle
