// Rays through a ship's grid: each step moves the position along one axis only, the three
// axes taking turns in a fixed schedule, at sub-voxel (1/16 block) or whole-block resolution.
#pragma once
#include <cstdint>

#include "ship/ship.h"

// A ray record, allocated by its creator and freed by the caller with FreeRay.
struct Ray {
  float stepX;  // distance one call moves along each axis, in blocks
  float stepY;
  float stepZ;
  float posX;  // current position in the grid, in blocks
  float posY;
  float posZ;
  uint16_t targetX;  // target cell (block rays)
  uint16_t targetY;
  uint16_t targetZ;
  int32_t stepsLeft;
  uint8_t schedule;   // bits 0-2 current phase 1-3; bits 3-4 phase of x; bits 5-6 phase of y
  uint8_t scheduleZ;  // bits 0-1 phase of z; bit 2 start-block flag
  // Level indices of the cell holding the position; NoLevelIndex while it is outside the grid.
  uint16_t megaIndex;
  uint16_t superIndex;
  uint16_t chunkIndex;
  uint16_t blockIndex;
};

constexpr uint8_t RayStartBlockFlag = 0x04;  // in scheduleZ

// Step results of StepRaySubVoxel.
constexpr int8_t RayEnded = -1;
constexpr int8_t RayMissingLevel = -2;
constexpr int8_t RayEmpty = 0;
constexpr int8_t RaySolid = 1;
// Step results of StepBlockRay.
constexpr uint8_t BlockRayEnded = 255;
constexpr uint8_t BlockRayTarget = 2;
constexpr uint8_t BlockRaySolid = 1;
constexpr uint8_t BlockRayEmpty = 0;

// Phase assignment from the magnitudes of the three deltas: the dominant axis takes phase 1,
// the middle one 2, the smallest 3. Where ties leave no middle axis, the larger remaining
// magnitude takes phase 2 (x before y on a tie), so every axis holds exactly one phase.
void AssignRayPhases(float magnitudeX, float magnitudeY, float magnitudeZ, uint8_t* phaseX,
                     uint8_t* phaseY, uint8_t* phaseZ);
uint8_t RayPhaseX(const Ray& ray);
uint8_t RayPhaseY(const Ray& ray);
uint8_t RayPhaseZ(const Ray& ray);
uint8_t RayCurrentPhase(const Ray& ray);

// Which ray to use:
// - The block cursor's view ray: CreateRayToward (P, P + 12 v) stepped with StepBlockRay; its
//   own-cell probe: CreateRay (P, P - v) stepped with StepRaySubVoxel.
// - The player's collision with a ship and the debug view ray: CreateRay (which moves away from
//   its second point) stepped with StepRaySubVoxel.
// - Light casting and asteroid satellites: CreateBlockRay stepped with StepBlockRay.
// The facilities further down are kept for tools; nothing in the game steps them.

// Sub-voxel ray from A moving away from B (a ray with A = B ends on its first step).
// stepsLeft (max + 0.05) x 3 x 16: it stops just past B's distance.
Ray* CreateRay(float ax, float ay, float az, float bx, float by, float bz);
// Sub-voxel ray from A toward B with no nudges; stepsLeft (max + 0.5) x 3 x 16, so it runs
// half a block beyond B. A = B gives a ray that does not move.
Ray* CreateRayToward(float ax, float ay, float az, float bx, float by, float bz);
// Block ray from cell A toward cell B, target B.
Ray* CreateBlockRay(BlockCoordinates a, BlockCoordinates b);
void FreeRay(Ray* ray);

// One sub-voxel step with the picture test: -1 ended, -2 a level is missing, 0 empty, 1 solid.
int8_t StepRaySubVoxel(Ray* ray, const Ship& ship);
// One block step: 255 ended, 2 target reached, 1 present block, 0 empty or missing level.
uint8_t StepBlockRay(Ray* ray, const Ship& ship);

// Variants kept as facilities (same record and schedule).
// CreateRay's counterpart toward B, unlike CreateRayToward: A = B is nudged apart and ends on
// the first step, equal signed deltas are nudged as in CreateBlockRay, and stepsLeft is
// CreateRay's (max + 0.05) x 3 x 16, so it stops just past B.
Ray* CreateNudgedRayToward(float ax, float ay, float az, float bx, float by, float bz);
Ray* CreateRayFromBlock(float ax, float ay, float az, float bx, float by, float bz);
Ray* CreateRayInt(float ax, float ay, float az, float bx, float by, float bz);
int8_t StepRayFloatCheck(Ray* ray, const Ship& ship);
int8_t StepRaySubVoxelAlt(Ray* ray, const Ship& ship);
int8_t StepBlockRayPlain(Ray* ray, const Ship& ship);
int8_t StepRayBlockExists(Ray* ray, const Ship& ship);

// The older ray record; no step function reads it.
struct LegacyRay {
  float stepX;
  float stepY;
  float stepZ;
  float posX;
  float posY;
  float posZ;
  int32_t steps;
  int32_t counter;
  uint8_t schedule;  // bits 0-1 current phase; 2-3, 4-5, 6-7 the phases of x, y, z
};
LegacyRay* CreateLegacyRay(int16_t ax, int16_t ay, int16_t az, int16_t bx, int16_t by, int16_t bz);
