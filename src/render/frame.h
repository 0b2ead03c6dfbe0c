// The GPU upload of the render list's front arrays into the voxel texture buffers, and the frame
// draw: skybox, every voxel in one instanced call, and the view matrices the scene builder reads.
#pragma once
#include <cstdint>

#include "ship/player_record.h"
#include "render/near_plane.h"
#include "render/scene.h"

// The view rotation and view-projection of the last frame (column-major). The scene builder
// reads the view-projection on its worker: it is published under a small lock of its own, so
// take it through ReadViewProjectionMatrix. Both are zero before the first frame.
extern float ViewMatrix[16];
void PublishViewProjectionMatrix(const float matrix[16]);
void ReadViewProjectionMatrix(float out[16]);

// Indices of the triangle strip that draws one cube instance.
constexpr int CubeStripIndices = 14;

// The floats of a front list that fit both texture buffers (whole instances): position bytes
// hold 16 per instance, colour bytes 4 per instance.
uint32_t UploadableFloats(uint32_t frontLength, uint64_t locBufferBytes, uint64_t colBufferBytes);

// Copies the front arrays into the two texture buffers when they changed since the last upload
// and sets drawnLength to the floats sent. Called with RenderListMutex held. Returns 1.
int UploadInstanceBuffers(RenderListRecord* list);

// The 2D pass drawn over every frame (the menus or the HUD). The game installs it at start-up;
// null draws no 2D layer.
extern void (*FrameOverlayPass)(const Player& player);

// Draws one frame without swapping: skybox (compatibility context only), then drawnLength / 4
// instances in one call. Reads only drawnLength of the list. A near plane other than the usual
// one (a wall at the eye, see render/near_plane.h) gets a projection of its own for this frame.
void RenderFrame(const Player& player, const RenderListRecord& list, float nearPlane = ViewNearPlane);

// The fixed-function star cube around the viewer.
void DrawSkybox();
