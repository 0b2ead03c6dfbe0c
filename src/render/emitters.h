// Instance emitters: append one graphic block's cached points at a level of detail, one lit cube,
// the debris particles, other players' avatars or the translucent points to the render list.
#pragma once
#include <cstdint>

#include "ship/player_record.h"
#include "render/scene.h"
#include "ship/block.h"

struct Ship;

// Offsets and scales of the list emitters, and of a whole block drawn as one cube.
constexpr float MidResOffset = 1.0f / 32.0f;
constexpr float LowResOffset = 3.0f / 32.0f;
constexpr float CubeOffset = 0.46875f;
constexpr float CubeScale = 15.875f;
constexpr float DebrisScale = 0.7f;

// The block every avatar is drawn with (component and material set per player).
extern Block AvatarBlock;

// The list emitters: the chosen animation frame's opaque, half-resolution, quarter-resolution
// or translucent list. 1 when drawn (also for an empty list), 0 when the frame has no such list
// or the arrays cannot grow.
int EmitHighResVoxels(GraphicBlock* graphicBlock, RenderListRecord* list);
int EmitMidResVoxels(GraphicBlock* graphicBlock, RenderListRecord* list);
int EmitLowResVoxels(GraphicBlock* graphicBlock, RenderListRecord* list);
int EmitTransparentVoxelsUnsorted(GraphicBlock* graphicBlock, RenderListRecord* list);

// Makes the streamed stores of the list emitters visible to other threads; the scene builder
// calls it before it hands the arrays over.
void FinishInstanceStores();

// One lit cube for a block of the current ship; its colour is cached in averageColour.
int EmitBlockCube(GraphicBlock* graphicBlock, RenderListRecord* list, Block block, const Ship& ship);
// One cube for a block of another ship at (x, y, z) in the current ship's grid.
int EmitOtherShipBlockCube(float x, float y, float z, const Ship& other, Block block,
                           GraphicBlock* graphicBlock, RenderListRecord* list);
// The colour a cube gets from its lights, the material and the ship's scruffiness, for the
// scruffiness hash h (0..1). Red 0 is given as 1 so that the colour counts as computed.
void ComputeCubeColour(const GraphicBlock& graphicBlock, uint16_t material, float comScruffiness,
                       float hash, uint8_t out[3]);

// Every debris particle, opaque until it has lived three quarters of ExplosionFade.
void EmitExplosionParticles(RenderListRecord* list);
uint8_t DebrisAlpha(uint8_t life, uint8_t explosionFade);

// The other players of the network's player list, each drawn as the avatar component in a
// material chosen from its name; the entry ownNumber is the local player and is skipped.
void EmitPlayerAvatars(const Player& player, Ship* ship, RenderListRecord* list,
                       const PlayerBody* remotePlayers, int16_t remoteCount, int16_t ownNumber);
// The avatar material of a name: an index 1..MaterialCount - 1 (0 without materials).
uint16_t AvatarMaterialOf(const char* name);

// The translucent points of the first n visible blocks; sorted nearest first per block, with
// glints on semi-opaque materials, under HighQualityTransparency.
void EmitTransparentVoxels(RenderListRecord* list, const Player& player, uint32_t n);
int EmitSortedTransparentVoxels(GraphicBlock* graphicBlock, RenderListRecord* list, float px,
                                float py, float pz);
int EmitSortedGlintVoxels(GraphicBlock* graphicBlock, Block block, RenderListRecord* list, float px,
                          float py, float pz, uint32_t seed);
// The colour of one translucent point under the glint rule (coordinates as signed 5-bit values).
void GlintColour(int sx, int sy, int sz, uint32_t seed, uint8_t colour[4]);
// qsort-style ascending comparison of two floats: negative, 0 on ties, positive.
int CompareFloatsAscending(const void* a, const void* b);

// A block's picture drawn directly at half resolution, without a cached mesh.
int EmitHalfResolutionBlockPoints(float x, float y, float z, const Ship& ship, Block block,
                                  GraphicBlock* graphicBlock, RenderListRecord* list);
// Whether the 2 x 2 x 2 cell at (a, b, c) of a picture is drawn (its eight kind bytes add up to
// 8 or more), with the average colour of its present slots.
int SampleHalfResolutionCell(uint16_t component, uint16_t material, int a, int b, int c,
                             uint8_t colour[3]);
