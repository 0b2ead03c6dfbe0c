#include "render/near_plane.h"

#include <cmath>

#include "ship/ship.h"
#include "ship/subvoxel.h"

namespace {

constexpr double DegreesToRadians = 0.017453292519943295;
constexpr double SubVoxel = 1.0 / SubVoxelsPerAxis;
// The fit keeps this far clear of solid material: positions in the grid are floats, whose
// step is 1/1024 of a block from 8192 blocks on, so a point of a plane that just grazed a face
// could land on it once rounded (by up to half a step).
constexpr double FitClearance = 1.0 / 1024;

struct Vec {
  double x, y, z;
};

Vec operator+(Vec a, Vec b) { return Vec{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return Vec{s * a.x, s * a.y, s * a.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The part of the view the near plane cuts away: the pyramid from the eye (point 0) to the
// four corners of the near rectangle (points 1-4, in order around it), relative to the eye.
struct NearPyramid {
  Vec points[5];
};

// The view direction and the rectangle's two axes, in the ship's grid. Positions lose the
// velocity, so the forward thrust vector points away from the view.
NearPyramid PyramidOf(const PlayerBody& b, double nearPlane, double fovDegrees, double aspect) {
  const Vec view{-b.sinYaw * b.cosPitch, b.sinPitch, -b.cosYaw * b.cosPitch};
  const Vec side{b.cosYaw, 0.0, -b.sinYaw};
  const Vec up{b.sinPitch * b.sinYaw, b.cosPitch, b.sinPitch * b.cosYaw};
  const double halfHeight = nearPlane * std::tan(fovDegrees * 0.5 * DegreesToRadians);
  const double halfWidth = halfHeight * aspect;
  const Vec centre = nearPlane * view;
  const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  NearPyramid pyramid{};
  for (int i = 0; i < 4; ++i) {
    pyramid.points[i + 1] = centre + (signs[i][0] * halfWidth) * side + (signs[i][1] * halfHeight) * up;
  }
  return pyramid;
}

// Whether the axis separates the pyramid from the box at `centre` with half-size `half` (all
// relative to the eye): their shadows on it lie apart.
bool Separates(const NearPyramid& pyramid, Vec centre, double half, Vec axis) {
  const double length = Dot(axis, axis);
  if (length < 1e-18) return false;  // parallel edges give no axis
  double low = Dot(pyramid.points[0], axis), high = low;
  for (int i = 1; i < 5; ++i) {
    const double d = Dot(pyramid.points[i], axis);
    low = d < low ? d : low;
    high = d > high ? d : high;
  }
  const double c = Dot(centre, axis);
  const double r = half * (std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z));
  return c + r < low || c - r > high;
}

// Whether the pyramid and the box share a point: two convex solids are apart exactly when
// one of the box's face normals, the pyramid's face normals or the cross product of an edge of
// each separates them.
bool PyramidMeetsBox(const NearPyramid& pyramid, Vec centre, double half) {
  const Vec* p = pyramid.points;
  Vec edges[6];
  for (int i = 0; i < 4; ++i) edges[i] = p[i + 1] - p[0];
  edges[4] = p[2] - p[1];
  edges[5] = p[4] - p[1];
  const Vec boxAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Vec& axis : boxAxes) {
    if (Separates(pyramid, centre, half, axis)) return false;
  }
  if (Separates(pyramid, centre, half, Cross(edges[4], edges[5]))) return false;
  for (int i = 0; i < 4; ++i) {
    if (Separates(pyramid, centre, half, Cross(edges[i], edges[(i + 1) % 4]))) return false;
  }
  for (const Vec& a : boxAxes) {
    for (const Vec& e : edges) {
      if (Separates(pyramid, centre, half, Cross(a, e))) return false;
    }
  }
  return true;
}

// Every solid sub-voxel whose box, grown by the clearance, meets the pyramid: the sub-voxels
// of the grid cells the pyramid's bounds cover, each tested whole.
bool PyramidMeetsSolid(const PlayerBody& body, const Ship& ship, const NearPyramid& pyramid) {
  const Vec eye{body.relX, body.relY, body.relZ};
  Vec low = pyramid.points[0], high = low;
  for (const Vec& q : pyramid.points) {
    low = Vec{std::fmin(low.x, q.x), std::fmin(low.y, q.y), std::fmin(low.z, q.z)};
    high = Vec{std::fmax(high.x, q.x), std::fmax(high.y, q.y), std::fmax(high.z, q.z)};
  }
  auto first = [](double e, double l) { return static_cast<long>(std::floor((e + l - FitClearance) / SubVoxel)); };
  auto last = [](double e, double h) { return static_cast<long>(std::floor((e + h + FitClearance) / SubVoxel)); };
  const double half = SubVoxel / 2 + FitClearance;
  for (long i = first(eye.x, low.x); i <= last(eye.x, high.x); ++i) {
    for (long j = first(eye.y, low.y); j <= last(eye.y, high.y); ++j) {
      for (long k = first(eye.z, low.z); k <= last(eye.z, high.z); ++k) {
        const Vec centre{(i + 0.5) * SubVoxel, (j + 0.5) * SubVoxel, (k + 0.5) * SubVoxel};
        if (!IsPointSolidSilent(static_cast<float>(centre.x), static_cast<float>(centre.y),
                                static_cast<float>(centre.z), ship)) {
          continue;
        }
        if (PyramidMeetsBox(pyramid, centre - eye, half)) return true;
      }
    }
  }
  return false;
}

}  // namespace

bool NearPlaneReachesSolid(const PlayerBody& body, const Ship& ship, float nearPlane, float fovDegrees,
                           float aspect) {
  if (!MegaChunkTable(ship)) return false;
  return PyramidMeetsSolid(body, ship, PyramidOf(body, nearPlane, fovDegrees, aspect));
}

float FitViewNearPlane(const PlayerBody& body, const Ship& ship, float fovDegrees, float aspect) {
  float nearPlane = ViewNearPlane;
  while (nearPlane > NearestViewPlane && NearPlaneReachesSolid(body, ship, nearPlane, fovDegrees, aspect)) {
    nearPlane *= 0.5f;
  }
  return nearPlane < NearestViewPlane ? NearestViewPlane : nearPlane;
}

float NearPlaneReach(float nearPlane, float fovDegrees, float aspect) {
  const float halfHeight = nearPlane * std::tan(fovDegrees * 0.5f * static_cast<float>(DegreesToRadians));
  const float halfWidth = halfHeight * aspect;
  return std::sqrt(nearPlane * nearPlane + halfHeight * halfHeight + halfWidth * halfWidth);
}
