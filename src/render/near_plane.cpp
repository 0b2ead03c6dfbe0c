#include "render/near_plane.h"

#include <cmath>

#include "ship/ship.h"
#include "ship/subvoxel.h"

namespace {

constexpr float DegreesToRadians = 0.017453292f;
// Samples across the rectangle: 5 x 5 points lie closer together than a sub-voxel at the
// usual plane, so no sub-voxel edge pokes through between them.
constexpr int RectangleSamples = 5;

struct ViewBasis {
  float view[3], side[3], up[3];
};

// The view direction and the rectangle's two axes, in the ship's grid. Positions lose the
// velocity, so the forward thrust vector points away from the view.
ViewBasis BasisOf(const PlayerBody& b) {
  return ViewBasis{{-b.sinYaw * b.cosPitch, b.sinPitch, -b.cosYaw * b.cosPitch},
                   {b.cosYaw, 0.0f, -b.sinYaw},
                   {b.sinPitch * b.sinYaw, b.cosPitch, b.sinPitch * b.cosYaw}};
}

bool RectangleReachesSolid(const PlayerBody& body, const Ship& ship, const ViewBasis& basis, float distance,
                           float halfWidth, float halfHeight) {
  for (int i = 0; i < RectangleSamples; ++i) {
    const float s = halfWidth * (2.0f * i / (RectangleSamples - 1) - 1.0f);
    for (int j = 0; j < RectangleSamples; ++j) {
      const float u = halfHeight * (2.0f * j / (RectangleSamples - 1) - 1.0f);
      const float p[3] = {body.relX + distance * basis.view[0] + s * basis.side[0] + u * basis.up[0],
                          body.relY + distance * basis.view[1] + s * basis.side[1] + u * basis.up[1],
                          body.relZ + distance * basis.view[2] + s * basis.side[2] + u * basis.up[2]};
      if (IsPointSolidSilent(p[0], p[1], p[2], ship)) return true;
    }
  }
  return false;
}

float HalfHeightAt(float distance, float fovDegrees) {
  return distance * std::tan(fovDegrees * 0.5f * DegreesToRadians);
}

}  // namespace

bool NearPlaneReachesSolid(const PlayerBody& body, const Ship& ship, float nearPlane, float fovDegrees,
                           float aspect) {
  if (!MegaChunkTable(ship)) return false;
  const ViewBasis basis = BasisOf(body);
  // The rectangle itself and the pyramid between it and the eye, which the plane cuts away.
  for (float share : {1.0f, 0.5f}) {
    const float distance = nearPlane * share;
    const float halfHeight = HalfHeightAt(distance, fovDegrees);
    if (RectangleReachesSolid(body, ship, basis, distance, halfHeight * aspect, halfHeight)) return true;
  }
  return false;
}

float FitViewNearPlane(const PlayerBody& body, const Ship& ship, float fovDegrees, float aspect) {
  float nearPlane = ViewNearPlane;
  while (nearPlane > NearestViewPlane && NearPlaneReachesSolid(body, ship, nearPlane, fovDegrees, aspect)) {
    nearPlane *= 0.5f;
  }
  return nearPlane < NearestViewPlane ? NearestViewPlane : nearPlane;
}

float NearPlaneReach(float nearPlane, float fovDegrees, float aspect) {
  const float halfHeight = HalfHeightAt(nearPlane, fovDegrees);
  const float halfWidth = halfHeight * aspect;
  return std::sqrt(nearPlane * nearPlane + halfHeight * halfHeight + halfWidth * halfWidth);
}
