// ConstantTable: values written by name land where the shader reads them
// (probed by drawing them into a float target), a matrix m gives the `mul`
// results of the row vector times m in the columns the shader declares, the
// wrong class of variable is refused, and unwritten variables read zero.
#include <gtest/gtest.h>

#include "binding_draw.h"

namespace vortelle {
namespace {

const char* kShader = R"(
float4 first;
float3 three;
float scalarValue;
float4x3 rot;
float4 unwritten;
float4x4 rot44;
row_major float4x3 rotRows;
cbuffer Second { float4 second; };
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {
    int i = (int)(uvw.x * 7.0);
    if (i == 6) return float4(mul(float4(0.5, -1.25, 2.0, 1.0), rotRows), 7.0);
    if (i == 0) return first;
    if (i == 1) return float4(three, scalarValue);
    if (i == 2) return float4(mul(float4(0.5, -1.25, 2.0, 1.0), rot), 7.0);
    if (i == 3) return unwritten;
    if (i == 4) return mul(float4(1.0, 2.0, 3.0, 4.0), rot44);
    return second;
}
)";

// p * m for a row vector p, in the first columns of m.
std::vector<float> rowTimes(const float p[4], const float m[4][4], int columns) {
    std::vector<float> out(4, 0.0f);
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < 4; ++r) out[size_t(c)] += p[r] * m[r][c];
    }
    return out;
}

void expectNear(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
}

TEST(ConstantTable, ValuesLandWhereTheShaderReadsThem) {
    test::TestPixelShader t = test::makeTestShader(kShader);
    ASSERT_NE(t.table, nullptr);
    ConstantTable& table = *t.table;
    EXPECT_EQ(table.bufferCount(), 2u);

    const float first[4] = {1, 2, 3, 4};
    const float three[4] = {5, 6, 7, 8};
    const float second[4] = {-1, 0.5f, 9, 10};
    float m[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = 0.1f * float(r * 4 + c + 1) * (c % 2 ? -1.0f : 1.0f);
    }
    EXPECT_TRUE(table.setVector("first", first));
    EXPECT_TRUE(table.setVector("three", three));
    EXPECT_TRUE(table.setVector("second", second));
    EXPECT_TRUE(table.setMatrix("rot", m));
    EXPECT_TRUE(table.setMatrix("rot44", m));
    EXPECT_TRUE(table.setMatrix("rotRows", m));
    // Only a vector takes setVector and only a matrix setMatrix.
    EXPECT_FALSE(table.setVector("scalarValue", first));
    EXPECT_FALSE(table.setVector("rot", first));
    EXPECT_FALSE(table.setMatrix("first", m));
    EXPECT_FALSE(table.setVector("absent", first));
    EXPECT_FALSE(table.setVector(ConstantHandle{}, first));

    std::vector<float> drawn = test::drawFloats(t, 7, 1);
    ASSERT_EQ(drawn.size(), 28u);
    expectNear(test::pixel(drawn, 0), {1, 2, 3, 4});
    // Twelve bytes of the four floats; the scalar was never written.
    expectNear(test::pixel(drawn, 1), {5, 6, 7, 0});
    const float p[4] = {0.5f, -1.25f, 2.0f, 1.0f};
    std::vector<float> want = rowTimes(p, m, 3);
    want[3] = 7;
    expectNear(test::pixel(drawn, 2), want);
    expectNear(test::pixel(drawn, 3), {0, 0, 0, 0});
    // A 4x4 matrix receives all four columns.
    const float q[4] = {1, 2, 3, 4};
    expectNear(test::pixel(drawn, 4), rowTimes(q, m, 4));
    expectNear(test::pixel(drawn, 5), {-1, 0.5f, 9, 10});
    // Stored row by row instead of column by column, the same matrix.
    expectNear(test::pixel(drawn, 6), want);

    // A second write reaches the shader at the next commit.
    const float again[4] = {40, 30, 20, 10};
    EXPECT_TRUE(table.setVector(table.find("first"), again));
    drawn = test::drawFloats(t, 7, 1);
    expectNear(test::pixel(drawn, 0), {40, 30, 20, 10});
    expectNear(test::pixel(drawn, 5), {-1, 0.5f, 9, 10});
}

TEST(ConstantTable, MatrixElementOffsetsFollowTheReflectedLayout) {
    shader_compiler::Variable v;
    v.matrixStride = 16;
    v.rowMajor = true;
    EXPECT_EQ(ConstantTable::matrixElementOffset(v, 1, 2), 24u);
    v.rowMajor = false;
    EXPECT_EQ(ConstantTable::matrixElementOffset(v, 1, 2), 36u);
}

}  // namespace
}  // namespace vortelle
