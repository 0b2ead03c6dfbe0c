/*
 * Defines the shared movement state, starting free with no pending acceleration or thrust.
 */
#include "control/movement.h"

std::atomic<uint8_t> MovementState{MovementFree};
Acceleration PendingAcceleration{0, 0, 0};
std::atomic<float> JetThrust{0};
