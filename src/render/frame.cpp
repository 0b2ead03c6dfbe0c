/*
 * Copies the render list's positions and colours into two GPU texture buffers and draws them as
 * instanced cubes, between a star background and a 2D overlay. UploadInstanceBuffers has to run
 * before RenderFrame, because it sets drawnLength, the one list field the draw reads. RenderFrame
 * turns the player's pitch and yaw into the view matrix and publishes its product with the
 * projection under a mutex, so that another thread can copy it whole.
 */
#include "render/frame.h"

#include <GL/glew.h>

#include <cstring>

#include "core/threads.h"
#include "render/graphics.h"
#include "render/matrices.h"
#include "render/shaders.h"
#include "render/texture_buffers.h"

float ViewMatrix[16] = {};
void (*FrameOverlayPass)(const Player& player) = nullptr;

namespace {

float ViewProjectionMatrix[16] = {};
Mutex ViewProjectionMutex = PTHREAD_MUTEX_INITIALIZER;

// The size of the buffer bound to GL_TEXTURE_BUFFER.
uint64_t BoundTextureBufferBytes() {
  GLint64 bytes = 0;
  glGetBufferParameteri64v(GL_TEXTURE_BUFFER, GL_BUFFER_SIZE, &bytes);
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0u;
}

struct SkyboxCorner {
  float u, v, x, y, z;
};

// Six faces of the cube with corners at +-5, each with its texture, corners in drawing order.
const SkyboxCorner SkyboxQuads[6][4] = {
    {{0, 0, 5, -5, -5}, {1, 0, -5, -5, -5}, {1, 1, -5, 5, -5}, {0, 1, 5, 5, -5}},
    {{0, 0, 5, -5, 5}, {1, 0, 5, -5, -5}, {1, 1, 5, 5, -5}, {0, 1, 5, 5, 5}},
    {{0, 0, -5, -5, 5}, {1, 0, 5, -5, 5}, {1, 1, 5, 5, 5}, {0, 1, -5, 5, 5}},
    {{0, 0, -5, -5, -5}, {1, 0, -5, -5, 5}, {1, 1, -5, 5, 5}, {0, 1, -5, 5, -5}},
    {{0, 1, -5, 5, -5}, {0, 0, -5, 5, 5}, {1, 0, 5, 5, 5}, {1, 1, 5, 5, -5}},
    {{1, 0, 5, -5, -5}, {1, 1, 5, -5, 5}, {0, 1, -5, -5, 5}, {0, 0, -5, -5, -5}},
};

}  // namespace

void PublishViewProjectionMatrix(const float matrix[16]) {
  LockMutex(&ViewProjectionMutex);
  memcpy(ViewProjectionMatrix, matrix, sizeof ViewProjectionMatrix);
  UnlockMutex(&ViewProjectionMutex);
}

void ReadViewProjectionMatrix(float out[16]) {
  LockMutex(&ViewProjectionMutex);
  memcpy(out, ViewProjectionMatrix, sizeof ViewProjectionMatrix);
  UnlockMutex(&ViewProjectionMutex);
}

uint32_t UploadableFloats(uint32_t frontLength, uint64_t locBufferBytes, uint64_t colBufferBytes) {
  // Counts whole instances, so a ragged tail is dropped: a length of 10 gives 2 instances and 8
  // floats. The tighter buffer decides: 1000 instances with room for 800 positions and 900 colours
  // return 3200.
  uint64_t instances = frontLength / 4u;
  const uint64_t locRoom = locBufferBytes / LocBytesPerInstance;
  const uint64_t colRoom = colBufferBytes / ColBytesPerInstance;
  if (instances > locRoom) instances = locRoom;
  if (instances > colRoom) instances = colRoom;
  return static_cast<uint32_t>(instances * 4u);
}

int UploadInstanceBuffers(RenderListRecord* list) {
  if (list->uploaded == 1) return 1;
  // uploaded stays unset here, so the copy still happens on a later call once the buffers exist.
  if (LocTextureBuffer == 0 || ColTextureBuffer == 0) return 1;  // no GL context yet
  CheckGLError("PreLink");
  glActiveTexture(GL_TEXTURE0);
  glBindBuffer(GL_TEXTURE_BUFFER, LocTextureBuffer);
  const uint64_t locBytes = BoundTextureBufferBytes();
  glActiveTexture(GL_TEXTURE1);
  glBindBuffer(GL_TEXTURE_BUFFER, ColTextureBuffer);
  const uint64_t colBytes = BoundTextureBufferBytes();
  // Other ships, debris and translucent points come after the budget, so a list may be longer
  // than the buffers; the tail is left out and the draw counts only what was sent.
  const uint32_t floats = UploadableFloats(list->frontLength, locBytes, colBytes);
  // Set for an empty list too; otherwise the next draw would repeat the instance count of the
  // previous upload.
  list->drawnLength = floats;
  if (floats > 0) {
    glActiveTexture(GL_TEXTURE0);
    // GL_TEXTURE_BUFFER holds one buffer at a time and the size query left the colour buffer
    // bound, so the positions need their buffer bound again.
    glBindBuffer(GL_TEXTURE_BUFFER, LocTextureBuffer);
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(floats) * 4, list->frontPositions);
    glActiveTexture(GL_TEXTURE1);
    glBindBuffer(GL_TEXTURE_BUFFER, ColTextureBuffer);
    // An instance has 4 position floats but only 4 colour bytes, so the float count is already the
    // byte count here.
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(floats), list->frontColours);
  }
  CheckGLError("PostLink");
  list->uploaded = 1;
  return 1;
}

void DrawSkybox() {
  glActiveTexture(GL_TEXTURE2);
  glColor3f(1.0f, 1.0f, 1.0f);
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_TEXTURE_2D);
  // With the depth test off nothing is written to the depth buffer either, so this cube 5 units
  // away cannot hide voxels farther out.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  for (int face = 0; face < 6; ++face) {
    glBindTexture(GL_TEXTURE_2D, SkyboxTextures[face]);
    glBegin(GL_QUADS);
    for (const SkyboxCorner& corner : SkyboxQuads[face]) {
      glMultiTexCoord2f(GL_TEXTURE2, corner.u, corner.v);
      glVertex3f(corner.x, corner.y, corner.z);
    }
    glEnd();
  }
  glPopAttrib();
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
}

void RenderFrame(const Player& player, const RenderListRecord& list, float nearPlane) {
  if (MainProgram == 0) return;  // no GL context yet
  CheckGLError("PreRender");
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (CompatibilityMode == 1) {
    glUseProgram(0);
    glLoadIdentity();
    // Only the rotation is applied, not the position, so the stars turn with the view but do not
    // shift as the player moves.
    glRotatef(-player.body.pitch, 1.0f, 0.0f, 0.0f);
    glRotatef(-player.body.yaw, 0.0f, 1.0f, 0.0f);
    DrawSkybox();
  } else {
    glEnable(GL_DEPTH_TEST);
  }
  glActiveTexture(GL_TEXTURE0);

  BuildViewRotation(ViewMatrix, player.body.pitch, player.body.yaw);
  float viewProjection[16];
  if (nearPlane == ViewNearPlane) {
    MultiplyMatrices(ProjectionMatrix, ViewMatrix, viewProjection);
  } else {
    float projection[16];
    MakePerspective(projection, UsableFov(), ViewAspect(), nearPlane, ViewFarPlane);
    MultiplyMatrices(projection, ViewMatrix, viewProjection);
  }
  PublishViewProjectionMatrix(viewProjection);

  glBindVertexArray(MainVao);
  glUseProgram(MainProgram);
  glUniformMatrix4fv(ProjectionModelLocation, 1, GL_FALSE, viewProjection);
  // The view matrix is built from pitch and yaw alone, so the shader gets the eye position
  // separately.
  glUniform3f(CamLocLocation, player.body.relX, player.body.relY, player.body.relZ);
  glFrontFace(GL_CW);
  CheckGLError("PostRenderPrep");

  const uint32_t drawn = list.drawnLength;
  if (drawn >= 4) {
    glDrawElementsInstanced(GL_TRIANGLE_STRIP, CubeStripIndices, GL_UNSIGNED_BYTE, nullptr,
                            static_cast<GLsizei>(drawn / 4));
  }
  CheckGLError("Post3DRender");

  // Depth testing stays off when the frame ends; the next frame turns it on again, in DrawSkybox
  // or in the strict-mode branch.
  glDisable(GL_DEPTH_TEST);
  if (CompatibilityMode == 1) glDisable(GL_LIGHTING);
  glFrontFace(GL_CCW);
  glBindVertexArray(Vao2D);
  glUseProgram(Program2D);
  if (FrameOverlayPass) FrameOverlayPass(player);
  CheckGLError("Post2DRender");
}
