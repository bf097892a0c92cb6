// The fixed parts of the warp mesh and the composite grid.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gpu/device_resources.h"

namespace vortelle {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float* record(std::vector<float>& floats, size_t index) {
    return floats.data() + index * kMeshVertexFloats;
}

void setWhite(float* v) {
    for (int i = 0; i < 4; ++i) v[kMeshR + i] = 1.0f;
}

void buildWarpMesh(MeshArrays& m, const MeshGeometry& g) {
    const int columns = m.gridX + 1, rows = m.gridY + 1;
    const size_t count = size_t(columns) * size_t(rows);
    m.vertices.assign(count * kMeshVertexFloats, 0.0f);
    m.aux.assign(count * kMeshAuxFloats, 0.0f);
    // No half-texel offset on the unwarped coordinate: pixel centres lie at half
    // texels here, so an offset would shift the fed-back image by half a pixel
    // every frame and smear it up and to the left.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const size_t index = size_t(r) * size_t(columns) + size_t(c);
            float* v = record(m.vertices, index);
            float* aux = m.aux.data() + index * kMeshAuxFloats;
            const float x = float(c) / float(m.gridX) * 2.0f - 1.0f;
            const float y = float(r) / float(m.gridY) * 2.0f - 1.0f;
            const float ay = y * g.aspectY, ax = x * g.aspectX;
            // atan2 of the exact centre is taken as 0, not whatever (0, 0) gives.
            const bool centre = r == m.gridY / 2 && c == m.gridX / 2;
            aux[kAuxRad] = std::sqrt(ay * ay + ax * ax);
            aux[kAuxAng] = centre ? 0.0f : std::atan2(ay, ax);
            aux[kAuxBlendSlope] = 1.0f;
            aux[kAuxBlendOffset] = 0.0f;
            v[kMeshX] = x;
            v[kMeshX + 1] = y;
            setWhite(v);
            v[kMeshUBase] = x * 0.5f + 0.5f;
            v[kMeshUBase + 1] = 0.5f - y * 0.5f;
            v[kMeshU] = v[kMeshUBase];
            v[kMeshU + 1] = v[kMeshUBase + 1];
            v[kMeshRad] = aux[kAuxRad];
            v[kMeshRad + 1] = aux[kAuxAng];
        }
    }

    // Four quadrants of cells, each walked from the centre's far corner inwards,
    // so that the first half of the list holds the rows with y <= 0 and the
    // second half those with y >= 0 (the shader warp patches ang per half).
    m.indices.clear();
    m.indices.reserve(size_t(m.gridX) * size_t(m.gridY) * 6);
    const uint32_t stride = uint32_t(columns);
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i < m.gridY / 2; ++i) {
            for (int j = 0; j < m.gridX / 2; ++j) {
                const int cellRow = (q & 2) ? m.gridY - 1 - i : i;
                const int cellColumn = (q & 1) ? m.gridX - 1 - j : j;
                const uint32_t f = uint32_t(cellColumn) + uint32_t(cellRow) * stride;
                m.indices.insert(m.indices.end(),
                                 {f, f + 1, f + stride, f + 1, f + stride, f + stride + 1});
            }
        }
    }
}

// Grid lines crowd towards the centre.
float sCurve(float t) {
    if (t > 0.5f) {
        const float d = 2.0f * t - 1.0f;
        return 0.5f + 0.5f * d * d * d;
    }
    const float d = 1.0f - 2.0f * t;
    return 0.5f - 0.5f * d * d * d;
}

// The angle along the seam through the centre, where atan2 would jump.
float seamAngle(int column, int row, float computed) {
    if (column == 15 || column == 16) {
        if (row < 11) return 3 * kPi / 2;
        if (row > 12) return kPi / 2;
        if (column == 15) return row == 11 ? 5 * kPi / 4 : 3 * kPi / 4;
        return row == 11 ? 7 * kPi / 4 : kPi / 4;
    }
    if (row == 11 || row == 12) {
        if (column < 15) return kPi;
        return row == 11 ? 2 * kPi : 0.0f;
    }
    return computed;
}

void buildCompositeGrid(MeshArrays& m, const MeshGeometry& g) {
    m.gridVertices.assign(size_t(kCompositeGridColumns) * kCompositeGridRows * kMeshVertexFloats,
                          0.0f);
    const float corner = std::sqrt(g.aspectX * g.aspectX + g.aspectY * g.aspectY);
    for (int j = 0; j < kCompositeGridRows; ++j) {
        const float sv = sCurve(float(j - (j >= 12 ? 1 : 0)) / 22.0f);
        for (int i = 0; i < kCompositeGridColumns; ++i) {
            const float su = sCurve(float(i - (i >= 16 ? 1 : 0)) / 30.0f);
            float* v = record(m.gridVertices, size_t(j) * kCompositeGridColumns + size_t(i));
            // Edge to edge, without a half-pixel shift: with pixel centres at half
            // texels a shifted grid would end on the last pixel centres and leave
            // the output's last column and row unpainted.
            v[kMeshX] = su * 2.0f - 1.0f;
            v[kMeshX + 1] = -(sv * 2.0f - 1.0f);
            setWhite(v);
            v[kMeshU] = su;
            v[kMeshU + 1] = sv;
            const float xs = (su * 2.0f - 1.0f) * g.aspectX;
            const float ys = (sv * 2.0f - 1.0f) * g.aspectY;
            float ang = std::atan2(ys, xs);
            if (ang < 0.0f) ang += 2 * kPi;
            v[kMeshRad] = std::sqrt(xs * xs + ys * ys) / corner;
            v[kMeshRad + 1] = seamAngle(i, j, ang);
        }
    }

    m.gridIndices.clear();
    m.gridIndices.reserve(kCompositeGridIndexCount);
    const uint32_t n = kCompositeGridColumns;
    for (int j = 0; j < kCompositeGridRows - 1; ++j) {
        if (j == 11) continue;
        for (int i = 0; i < kCompositeGridColumns - 1; ++i) {
            if (i == 15) continue;
            const uint32_t a = uint32_t(j) * n + uint32_t(i);
            const int p = (i == 16 && j == 12 ? 1 : 0) + (j < 12 ? 1 : 0) + (i < 16 ? 1 : 0);
            if (p % 2 == 1) {
                m.gridIndices.insert(m.gridIndices.end(),
                                     {a, a + 1, a + n + 1, a + n + 1, a + n, a});
            } else {
                m.gridIndices.insert(m.gridIndices.end(),
                                     {a + n, a, a + 1, a + 1, a + n + 1, a + n});
            }
        }
    }
}

}  // namespace

void MeshArrays::build(int32_t x, int32_t y, const MeshGeometry& geometry) {
    gridX = std::max(x, 2);
    gridY = std::max(y, 2);
    MeshGeometry g = geometry;
    g.textureWidth = std::max(g.textureWidth, 1);
    g.textureHeight = std::max(g.textureHeight, 1);
    buildWarpMesh(*this, g);
    buildCompositeGrid(*this, g);
}

void MeshArrays::release() { *this = MeshArrays{}; }

}  // namespace vortelle
