/*
 * Compares the 4x4 float matrix builders with elements worked out by hand. The cases let a builder
 * fill a plain array of 16 floats and read it in column-major order, so a translation sits in
 * elements 12 to 14. Angles are in degrees. ExpectOnly covers the sparse results, and a product of
 * two single rotations cross-checks the combined one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/options.h"
#include "render/matrices.h"

namespace {

// An index left out of the list must hold zero, so a short list still checks all 16 elements.
void ExpectOnly(const float* m, std::initializer_list<std::pair<int, float>> expected,
                float tolerance = 1e-6f) {
  float want[16] = {};
  for (const auto& [index, value] : expected) want[index] = value;
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], want[i], tolerance) << "element " << i;
}

TEST(Matrices, ViewRotation) {
  float m[16];
  BuildViewRotation(m, 0, 0);
  ExpectOnly(m, {{0, 1}, {5, 1}, {10, 1}, {15, 1}});
  BuildViewRotation(m, 0, 90);  // the x axis is turned onto the z axis
  ExpectOnly(m, {{2, 1}, {5, 1}, {8, -1}, {15, 1}});
  // Pitch and yaw together agree with the product of the two single rotations.
  float rx[16], ry[16], product[16];
  BuildViewRotation(m, 30, 40);
  MakeRotationX(rx, 30);
  MakeRotationY(ry, 40);
  MultiplyMatrices(rx, ry, product);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], product[i], 1e-6f) << i;
}

TEST(Matrices, RotationZTurnsByThePositiveAngle) {
  float m[16];
  MakeRotationZ(m, 90);
  ExpectOnly(m, {{1, 1}, {4, -1}, {10, 1}, {15, 1}});
  MakeRotationX(m, 90);  // the others turn by the negative angle
  ExpectOnly(m, {{0, 1}, {6, -1}, {9, 1}, {15, 1}});
}

TEST(Matrices, MultiplyIsColumnMajorAndClearsItsOutput) {
  float t[16], r[16], out[16];
  MakeTranslation(t, 1, 2, 3);
  MakeRotationZ(r, 90);
  // Stale values would show if the product were added to the output instead of stored in it.
  for (float& v : out) v = 99;
  MultiplyMatrices(t, r, out);  // rotate first, then translate
  ExpectOnly(out, {{1, 1}, {4, -1}, {10, 1}, {12, 1}, {13, 2}, {14, 3}, {15, 1}});
}

TEST(Matrices, PerspectiveMatchesTheFixedFunctionMatrix) {
  float m[16];
  MakePerspective(m, 75, 4.0f / 3.0f, 0.1f, 10000);
  // 1 / tan(75 / 2 degrees) is 1.3032; divided by the 4:3 aspect it gives the 0.9774 of element 0.
  EXPECT_NEAR(m[5], 1.3032f, 1e-4f);
  EXPECT_NEAR(m[0], 0.9774f, 1e-4f);
  EXPECT_NEAR(m[10], -1.00002f, 1e-5f);
  EXPECT_NEAR(m[14], -0.2000f, 1e-4f);
  EXPECT_EQ(m[11], -1.0f);
  EXPECT_EQ(m[15], 0.0f);
}

TEST(Matrices, ScreenOrthoFromTheScreenSize) {
  Options.ScreenWidth = 1024;
  Options.ScreenHeight = 768;
  float m[16];
  MakeScreenOrtho(m);
  // 2 / 1024 here, and 2 / 768 for element 5.
  EXPECT_FLOAT_EQ(m[0], 0.001953125f);
  EXPECT_NEAR(m[5], 0.0026041667f, 1e-9f);
  EXPECT_EQ(m[10], -1.0f);
  EXPECT_EQ(m[15], 1.0f);
  // signbit also sees the minus of a negative zero, which compares equal to 0.
  EXPECT_TRUE(std::signbit(m[3]) && std::signbit(m[7]) && std::signbit(m[11]));
}

TEST(Matrices, SmallHelpers) {
  float a[16], b[16];
  MakeTranslation(a, 4, 5, 6);
  EXPECT_EQ(CopyMatrix(b, a), a);
  for (int i = 0; i < 16; i++) EXPECT_EQ(b[i], a[i]);
  float m[16];
  for (int i = 0; i < 16; i++) m[i] = static_cast<float>(i);
  float three[9];
  MatrixToMat3(m, three);
  const float want[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; i++) EXPECT_EQ(three[i], want[i]);
}

}  // namespace
