/*
 * Builds, multiplies, copies and prints 4 x 4 float matrices in buffers the caller owns. Each
 * builder sets all sixteen cells, so a buffer needs no preparation. Sines, cosines and tangents
 * are taken in double, but the angles going in and the results stored are single precision. No
 * matrix is kept between calls. The screen projection is the one builder that reads shared state,
 * the size in Options, so it must be built again when that changes.
 */
#include "render/matrices.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/options.h"

namespace {

// Every rotation turns by -angle; the factor is kept in single precision on purpose so the
// results match the fixed-function path bit for bit.
constexpr float NegativeDegreesToRadians = -0.017453292f;

void Clear(float* out) {
  for (int i = 0; i < 16; i++) out[i] = 0.0f;
}

}  // namespace

void MakeIdentity(float* out) {
  Clear(out);
  out[0] = out[5] = out[10] = out[15] = 1.0f;
}

// The product MakeRotationX(pitch) x MakeRotationY(yaw) written out by hand, so yaw acts on a
// point first and pitch second.
void BuildViewRotation(float* out, float pitch, float yaw) {
  const float a = pitch * NegativeDegreesToRadians;
  const float b = yaw * NegativeDegreesToRadians;
  const float sinA = static_cast<float>(sin(static_cast<double>(a)));
  const float cosA = static_cast<float>(cos(static_cast<double>(a)));
  const float sinB = static_cast<float>(sin(static_cast<double>(b)));
  const float cosB = static_cast<float>(cos(static_cast<double>(b)));
  Clear(out);
  out[0] = cosB;
  out[1] = sinA * sinB;
  out[2] = -cosA * sinB;
  out[5] = cosA;
  out[6] = sinA;
  out[8] = sinB;
  out[9] = -sinA * cosB;
  out[10] = cosA * cosB;
  out[15] = 1.0f;
}

void MultiplyMatrices(const float* a, const float* b, float* out) {
  Clear(out);
  for (int column = 0; column < 4; column++) {
    for (int row = 0; row < 4; row++) {
      // Each column of out is a applied to that column of b, so b acts first. For instance,
      // out[12] sums a[0] * b[12], a[4] * b[13], a[8] * b[14] and a[12] * b[15].
      for (int k = 0; k < 4; k++) out[4 * column + row] += a[4 * k + row] * b[4 * column + k];
    }
  }
}

void MakeRotationZ(float* out, float degrees) {
  // The second minus cancels the constant's sign: 90 degrees turns the x axis onto +y.
  const double t = static_cast<double>(degrees * -NegativeDegreesToRadians);
  const float s = static_cast<float>(sin(t));
  const float c = static_cast<float>(cos(t));
  Clear(out);
  out[0] = c;
  out[1] = s;
  out[4] = -s;
  out[5] = c;
  out[10] = out[15] = 1.0f;
}

void MakeRotationX(float* out, float degrees) {
  const double t = static_cast<double>(degrees * NegativeDegreesToRadians);
  const float s = static_cast<float>(sin(t));
  const float c = static_cast<float>(cos(t));
  Clear(out);
  out[0] = out[15] = 1.0f;
  out[5] = c;
  out[6] = s;
  out[9] = -s;
  out[10] = c;
}

void MakeRotationY(float* out, float degrees) {
  const double t = static_cast<double>(degrees * NegativeDegreesToRadians);
  const float s = static_cast<float>(sin(t));
  const float c = static_cast<float>(cos(t));
  Clear(out);
  out[0] = c;
  out[2] = -s;
  out[8] = s;
  out[10] = c;
  out[5] = out[15] = 1.0f;
}

void MakeTranslation(float* out, float x, float y, float z) {
  MakeIdentity(out);
  out[12] = x;
  out[13] = y;
  out[14] = z;
}

void MakePerspective(float* out, float fovy, float aspect, float nearPlane, float farPlane) {
  // 0.008726646 is pi / 360, which halves the angle and converts it to radians; f is then half the
  // near plane's height. farPlane must differ from nearPlane.
  const float f = nearPlane * static_cast<float>(tan(static_cast<double>(fovy * 0.008726646f)));
  Clear(out);
  out[0] = 2.0f * nearPlane / (aspect * f * 2.0f);
  out[5] = 2.0f * nearPlane / (f * 2.0f);
  out[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  // Makes w equal -z for the perspective divide. With planes 1 and 3, out[10] is -2 and out[14] is
  // -3, so z = -1 lands on -1 and z = -3 on 1.
  out[11] = -1.0f;
  out[14] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
}

void MakeScreenOrtho(float* out) {
  const float w = static_cast<float>(Options.ScreenWidth.load());
  const float h = static_cast<float>(Options.ScreenHeight.load());
  Clear(out);
  // At a width of 800, x = 400 maps to 1, the right edge.
  out[0] = 2.0f / w;
  out[5] = 2.0f / h;
  out[10] = -1.0f;
  out[15] = 1.0f;
  out[3] = out[7] = out[11] = -0.0f;
}

const float* CopyMatrix(float* destination, const float* source) {
  memcpy(destination, source, 16 * sizeof(float));
  return source;
}

void MatrixToMat3(const float* m, float* out) {
  // Skips the fourth cell of each column and the whole translation column.
  const int picks[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; i++) out[i] = m[picks[i]];
}

void PrintMatrix(const float* m) {
  static const char* const Formats[4] = {"Matrix1: %f %f %f %f \n", "Matrix2: %f %f %f %f \n",
                                         "Matrix3: %f %f %f %f \n", "Matrix4: %f %f %f %f \n"};
  FILE* file = fopen(ErrorLogPath, "a+");
  if (file) {
    for (int c = 0; c < 4; c++) {
      fprintf(file, Formats[c], m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]);
    }
    fclose(file);
  }
  for (int c = 0; c < 4; c++) {
    printf(Formats[c], m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]);
  }
  fflush(stdout);
}

PointAngle ComputePointAngle(float cx, float cy, float cz, float r, float px, float py, float pz) {
  // The dot product of the vectors from the point to two opposite corners of a cube of side 2
  // about the centre. It equals the squared distance minus 3.
  const float sum = (cx - 1 - px) * (cx + 1 - px) + (cy - 1 - py) * (cy + 1 - py) +
                    (cz - 1 - pz) * (cz + 1 - pz);
  const float v = static_cast<float>(acos(static_cast<double>(sum / r / r)));
  printf("Int: %f %f \n", v, v);
  return PointAngle{v, v};
}

int ReportUselessScriptLine() { return LogError("Useless line included in compiled TesselScript."); }
