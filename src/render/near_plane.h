// The near plane of the 3D view. It lies 0.1 block in front of the eye, which a wall the player
// touches is nearer than: drawn with it, the wall's face is cut away and the insides of its
// blocks show. A frame drawn with solid material inside that reach moves the plane in, halving
// it until the view's near rectangle is clear; every other frame keeps the usual plane, so the
// hull looks the same from anywhere else.
#pragma once

#include "ship/player_record.h"

struct Ship;

constexpr float ViewNearPlane = 0.1f;
constexpr float ViewFarPlane = 10000.0f;
// The nearest plane a frame may get (the depth buffer's precision sets how close).
constexpr float NearestViewPlane = 1.0f / 256.0f;

// Whether solid material of the ship lies on the view's near rectangle at `nearPlane` from the
// eye, or between the eye and it, for the field of view (degrees, vertical) and aspect given:
// every solid sub-voxel near the eye is tested whole against that pyramid, so no edge slips
// in between sample points, and one within 1/1024 of a block of it counts as reaching it.
bool NearPlaneReachesSolid(const PlayerBody& body, const Ship& ship, float nearPlane, float fovDegrees,
                           float aspect);

// The near plane for a frame drawn from this body in this ship: ViewNearPlane when it is clear,
// otherwise the first clear halving of it, at least NearestViewPlane.
float FitViewNearPlane(const PlayerBody& body, const Ship& ship, float fovDegrees, float aspect);

// How far from the eye the near rectangle at `nearPlane` reaches at its corners.
float NearPlaneReach(float nearPlane, float fovDegrees, float aspect);
