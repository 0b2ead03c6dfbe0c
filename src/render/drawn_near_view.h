// A judge of a drawn frame for the play tests: whether the part of the view its projection
// cuts away in front of the eye holds solid material, which the frame then shows from inside.
// It takes the near rectangle from the frame's own view-projection matrix and samples the
// pyramid between the eye and it on a fine grid, so it owes nothing to how the near plane
// was chosen (render/near_plane.h).
#pragma once

struct Ship;

// `viewProjection` is the frame's matrix (column-major, the view's rotation times the
// projection, the eye at its origin); the eye lies at (eyeX, eyeY, eyeZ) in the ship's grid.
// False also when the matrix has no near rectangle.
bool DrawnViewCutsIntoSolid(const float viewProjection[16], float eyeX, float eyeY, float eyeZ, const Ship& ship);
