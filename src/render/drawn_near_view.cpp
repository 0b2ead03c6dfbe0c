#include "render/drawn_near_view.h"

#include <cmath>

#include "ship/ship.h"
#include "ship/subvoxel.h"

namespace {

// The grid across the near rectangle: 32 x 32 steps, about 1/170 of a block at the usual
// plane, and 16 depths between the eye and it, each with a grid scaled to its size.
constexpr int RectangleSteps = 32;
constexpr int DepthSteps = 16;

// Solves the 4 x 4 system a x = b (rows of a) by elimination with the largest pivot.
bool Solve4(double a[4][4], double b[4], double x[4]) {
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (std::fabs(a[pivot][col]) < 1e-12) return false;
    for (int c = 0; c < 4; ++c) std::swap(a[col][c], a[pivot][c]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < 4; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int c = col; c < 4; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  for (int r = 3; r >= 0; --r) {
    double s = b[r];
    for (int c = r + 1; c < 4; ++c) s -= a[r][c] * x[c];
    x[r] = s / a[r][r];
  }
  return true;
}

// The point, relative to the eye, that the matrix takes to the near plane's corner (nx, ny):
// clip coordinates w (nx, ny, -1, 1).
bool NearCorner(const float m[16], double nx, double ny, double out[3]) {
  const double target[4] = {nx, ny, -1.0, 1.0};
  double a[4][4], b[4], x[4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = m[4 * c + r];
    a[r][3] = -target[r];
    b[r] = -m[12 + r];
  }
  if (!Solve4(a, b, x) || !(x[3] > 0)) return false;
  for (int i = 0; i < 3; ++i) out[i] = x[i];
  return true;
}

}  // namespace

bool DrawnViewCutsIntoSolid(const float viewProjection[16], float eyeX, float eyeY, float eyeZ, const Ship& ship) {
  if (!MegaChunkTable(ship)) return false;
  double corners[4][3];  // (-1,-1), (1,-1), (-1,1), (1,1)
  for (int i = 0; i < 4; ++i) {
    if (!NearCorner(viewProjection, (i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, corners[i])) return false;
  }
  for (int depth = 1; depth <= DepthSteps; ++depth) {
    const double share = static_cast<double>(depth) / DepthSteps;
    const int steps = static_cast<int>(std::ceil(RectangleSteps * share));
    for (int i = 0; i <= steps; ++i) {
      const double u = static_cast<double>(i) / steps;
      for (int j = 0; j <= steps; ++j) {
        const double v = static_cast<double>(j) / steps;
        double p[3];
        for (int a = 0; a < 3; ++a) {
          const double bottom = corners[0][a] + u * (corners[1][a] - corners[0][a]);
          const double top = corners[2][a] + u * (corners[3][a] - corners[2][a]);
          p[a] = share * (bottom + v * (top - bottom));
        }
        if (IsPointSolidSilent(static_cast<float>(eyeX + p[0]), static_cast<float>(eyeY + p[1]),
                               static_cast<float>(eyeZ + p[2]), ship)) {
          return true;
        }
      }
    }
  }
  return false;
}
