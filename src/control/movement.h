// The movement state the control step and the scheduler's movement tasks share: the pending
// velocity request, the last jet thrust and whether dampening or braking is under way.
#pragma once
#include <atomic>
#include <cstdint>

enum MovementStates : uint8_t {
  MovementFree = 0,
  MovementDampening = 1,
  MovementBraking = 2,
};

// The velocity change the control step asks for; applied by the Movement task.
struct Acceleration {
  float x, y, z;
};

extern std::atomic<uint8_t> MovementState;
extern Acceleration PendingAcceleration;  // written and applied under MovementMutex
extern std::atomic<float> JetThrust;      // last thrust, for the jet sound's gain
