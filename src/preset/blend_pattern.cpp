// Blend patterns of a preset transition.
#include "preset/blend_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/engine_random.h"

namespace vortelle {

namespace {

// A vertex at pattern value t (0 ... 1) starts to change when the progress
// reaches (1 - t) / (1 + band) and has fully changed band later.
void setRamp(const BlendMesh& mesh, int column, int row, float t, float band) {
    mesh.multiplier(column, row) = (band + 1.0f) / band;
    mesh.offset(column, row) = t / band - 1.0f / band;
}

size_t vertexIndex(const BlendMesh& mesh, int column, int row) {
    return (static_cast<size_t>(row) * static_cast<size_t>(mesh.columns + 1) +
            static_cast<size_t>(column)) *
           kBlendVertexFloats;
}

}  // namespace

bool BlendMesh::usable() const {
    if (columns < 1 || rows < 1) {
        return false;
    }
    const size_t vertices = static_cast<size_t>(columns + 1) * static_cast<size_t>(rows + 1);
    return perVertex.size() >= vertices * kBlendVertexFloats;
}

float& BlendMesh::multiplier(int column, int row) const {
    return perVertex[vertexIndex(*this, column, row) + kBlendMultiplier];
}

float& BlendMesh::offset(int column, int row) const {
    return perVertex[vertexIndex(*this, column, row) + kBlendOffset];
}

void makeWipePattern(const BlendMesh& mesh, float angle, float band) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float sqrt2 = std::sqrt(2.0f);
    for (int i = 0; i <= mesh.rows; ++i) {
        for (int j = 0; j <= mesh.columns; ++j) {
            const float x = static_cast<float>(j) / mesh.columns * mesh.aspectX - 0.5f;
            const float y = static_cast<float>(i) / mesh.rows * mesh.aspectY - 0.5f;
            setRamp(mesh, j, i, (x * c + y * s) / sqrt2 + 0.5f, band);
        }
    }
}

void makePlasmaPattern(const BlendMesh& mesh, float band) {
    const int c = mesh.columns;
    const int r = mesh.rows;
    mesh.offset(0, 0) = engineUnitDraw();
    mesh.offset(c, 0) = engineUnitDraw();
    mesh.offset(0, r) = engineUnitDraw();
    mesh.offset(c, r) = engineUnitDraw();
    displaceMidpoints(mesh, 0, c, 0, r, 0.25f);

    float lo = mesh.offset(0, 0);
    float hi = lo;
    for (int i = 0; i <= r; ++i) {
        for (int j = 0; j <= c; ++j) {
            lo = std::min(lo, mesh.offset(j, i));
            hi = std::max(hi, mesh.offset(j, i));
        }
    }
    // A flat cloud (only possible on a 1 x 1 grid with equal corners) would
    // divide by zero; it changes over everywhere at once instead.
    const float range = hi - lo;
    for (int i = 0; i <= r; ++i) {
        for (int j = 0; j <= c; ++j) {
            const float t = range > 0.0f ? (mesh.offset(j, i) - lo) / range : 0.5f;
            setRamp(mesh, j, i, t, band);
        }
    }
}

void makeCirclePattern(const BlendMesh& mesh, float band, bool outward) {
    for (int i = 0; i <= mesh.rows; ++i) {
        for (int j = 0; j <= mesh.columns; ++j) {
            const float x = (static_cast<float>(j) / mesh.columns - 0.5f) * mesh.aspectX;
            const float y = (static_cast<float>(i) / mesh.rows - 0.5f) * mesh.aspectY;
            float d = std::sqrt(x * x + y * y) * 1.41421f;
            if (!outward) {
                d = 1.0f - d;
            }
            setRamp(mesh, j, i, d, band);
        }
    }
}

void makeBlendPattern(const BlendMesh& mesh) {
    if (!mesh.usable()) {
        return;
    }
    switch (engineRandom() % 3) {
        case 0: {
            const float angle = 6.28f * engineUnitDraw();
            const float band = 0.1f + 0.2f * engineUnitDraw();
            makeWipePattern(mesh, angle, band);
            break;
        }
        case 1:
            makePlasmaPattern(mesh, 0.12f + 0.13f * engineUnitDraw());
            break;
        default: {
            const float first = engineUnitDraw();
            const float band = 0.02f + 0.14f * first + 0.34f * engineUnitDraw();
            makeCirclePattern(mesh, band, engineRandom() % 2 == 1);
            break;
        }
    }
}

void displaceMidpoints(const BlendMesh& mesh, int x0, int x1, int y0, int y1, float amplitude) {
    for (;;) {
        const float d = mesh.offset(x0, y0);
        const float e = mesh.offset(x1, y0);
        const float f = mesh.offset(x0, y1);
        const float g = mesh.offset(x1, y1);
        const int ym = (y0 + y1) / 2;
        const int xm = (x0 + x1) / 2;
        // Shared edges are written by one side only: the left and top edges of
        // the grid by the cells touching them, every other edge by the cell to
        // its left or above.
        if (y1 - y0 > 1) {
            if (x0 == 0) {
                mesh.offset(0, ym) =
                    (f + d) * 0.5f + (2.0f * engineUnitDraw() - 1.0f) * amplitude * mesh.aspectY;
            }
            mesh.offset(x1, ym) =
                (g + e) * 0.5f + (2.0f * engineUnitDraw() - 1.0f) * amplitude * mesh.aspectY;
        }
        if (x1 - x0 > 1) {
            if (y0 == 0) {
                mesh.offset(xm, 0) =
                    (e + d) * 0.5f + (2.0f * engineUnitDraw() - 1.0f) * amplitude * mesh.aspectX;
            }
            mesh.offset(xm, y1) =
                (g + f) * 0.5f + (2.0f * engineUnitDraw() - 1.0f) * amplitude * mesh.aspectX;
        }
        const bool thinRows = y1 - y0 < 2;
        const bool thinColumns = x1 - x0 < 2;
        if (thinRows && thinColumns) {
            return;
        }
        // A strip one cell thin still has to fill its long edges: its
        // neighbour across the strip never writes the shared edge. Without
        // this, grids such as 40 x 30 keep stale offsets in whole rows.
        if (thinRows || thinColumns) {
            amplitude *= 0.5f;
            if (thinRows) {
                displaceMidpoints(mesh, x0, xm, y0, y1, amplitude);
                x0 = xm;
            } else {
                displaceMidpoints(mesh, x0, x1, y0, ym, amplitude);
                y0 = ym;
            }
            continue;
        }
        mesh.offset(xm, ym) = (mesh.offset(x0, ym) + mesh.offset(x1, ym) + mesh.offset(xm, y0) +
                               mesh.offset(xm, y1)) *
                                  0.25f +
                              (2.0f * engineUnitDraw() - 1.0f) * amplitude;
        amplitude *= 0.5f;
        displaceMidpoints(mesh, x0, xm, y0, ym, amplitude);
        displaceMidpoints(mesh, xm, x1, y0, ym, amplitude);
        displaceMidpoints(mesh, x0, xm, ym, y1, amplitude);
        x0 = xm;
        y0 = ym;
    }
}

}  // namespace vortelle
