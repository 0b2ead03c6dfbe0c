// 4 x 4 matrix helpers for the 3D and 2D projections and the GUI's rotated elements.
// Matrices are 16 floats in column-major order (m[4c + r]); angles are degrees.
#pragma once

struct PointAngle {
  float first;
  float second;
};

// out := Rx(-pitch) x Ry(-yaw): the camera's rotation, without translation.
void BuildViewRotation(float* out, float pitch, float yaw);
// out := a x b; out is cleared first, so it must be neither a nor b.
void MultiplyMatrices(const float* a, const float* b, float* out);
// Rotation about z by +degrees.
void MakeRotationZ(float* out, float degrees);
// Rotations about x and y by -degrees.
void MakeRotationX(float* out, float degrees);
void MakeRotationY(float* out, float degrees);
void MakeTranslation(float* out, float x, float y, float z);
// The same matrix as gluPerspective.
void MakePerspective(float* out, float fovy, float aspect, float nearPlane, float farPlane);
// Pixel coordinates with the origin at the screen centre and y up, from ScreenWidth/Height.
void MakeScreenOrtho(float* out);
void MakeIdentity(float* out);
// Copies the 16 floats and returns source.
const float* CopyMatrix(float* destination, const float* source);
// The upper-left 3 x 3, column-major, into out[9].
void MatrixToMat3(const float* m, float* out);
// One column per line, to errors.txt (when it opens) and to standard output.
void PrintMatrix(const float* m);
// The angle under which a cell of radius r is seen from the point (px, py, pz); a debugging aid
// that prints "Int: v v" and returns the angle twice.
PointAngle ComputePointAngle(float cx, float cy, float cz, float r, float px, float py, float pz);
// Logs that a compiled script carried a line without effect; returns 0.
int ReportUselessScriptLine();
