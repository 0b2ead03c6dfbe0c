// The GPU upload and the frame draw under Xvfb with Mesa's software renderer: real window,
// shaders and texture buffers, a render list of a few known instances.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/player.h"
#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "platform/window.h"
#include "render/frame.h"
#include "render/graphics.h"
#include "render/scene.h"
#include "render/texture_buffers.h"
#include "support/test_support.h"

namespace {

struct TestInstance {
  float x, y, z, scale;
  uint8_t r, g, b, a;
};

class FrameGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    Options.ScreenWidth = 320;
    Options.ScreenHeight = 240;
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    dir_.CopyFromSource("config/shaders");
    ASSERT_EQ(InitGraphics(), 1) << ReadFile("errors.txt");
    memset(&list_, 0, sizeof list_);
    player_ = Player{};
  }
  void TearDown() override {
    free(list_.frontPositions);
    free(list_.frontColours);
    PlatformCloseWindow();
    PlatformTerminate();
  }

  // Makes `instances` the front list, as a swap of the scene builder would.
  void SetFront(const std::vector<TestInstance>& instances) {
    free(list_.frontPositions);
    free(list_.frontColours);
    const size_t floats = instances.size() * 4 + 4;
    list_.frontPositions = static_cast<float*>(calloc(floats, sizeof(float)));
    list_.frontColours = static_cast<uint8_t*>(calloc(floats, 1));
    for (size_t i = 0; i < instances.size(); ++i) {
      memcpy(list_.frontPositions + 4 * i, &instances[i].x, 16);
      memcpy(list_.frontColours + 4 * i, &instances[i].r, 4);
    }
    list_.frontLength = static_cast<uint32_t>(instances.size() * 4);
    list_.uploaded = 0;
  }

  // Uploads and draws one frame, then reads the centre pixel.
  std::vector<uint8_t> DrawAndReadCentre() {
    UploadInstanceBuffers(&list_);
    RenderFrame(player_, list_);
    glFinish();
    std::vector<uint8_t> pixel(4);
    glReadPixels(WindowSize[0] / 2, WindowSize[1] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
  }

  std::string Log() const { return ReadFile("errors.txt"); }

  FreshDirectory dir_;
  RenderListRecord list_;
  Player player_;
};

TEST_F(FrameGlTest, AKnownInstanceGivesAKnownPixel) {
  // A whole block's cube three blocks ahead (-z) of a player at the origin looking ahead.
  SetFront({{0, 0, -3, 15.875f, 200, 40, 10, 255}});
  std::vector<uint8_t> pixel = DrawAndReadCentre();
  EXPECT_EQ(pixel[0], 200);
  EXPECT_EQ(pixel[1], 40);
  EXPECT_EQ(pixel[2], 10);
  EXPECT_EQ(list_.drawnLength, 4u);
  EXPECT_EQ(list_.uploaded, 1);
  // Turned away (yaw 180) the cube is behind the player.
  player_.body.yaw = 180;
  pixel = DrawAndReadCentre();
  EXPECT_NE(pixel[0], 200);
  EXPECT_EQ(Log().find("PostLink"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Post3DRender"), std::string::npos) << Log();
}

TEST_F(FrameGlTest, BackFacesAreCulled) {
  // The player inside a cube sees only its back faces: nothing of it is drawn.
  SetFront({{0, 0, 0, 15.875f, 200, 40, 10, 255}});
  std::vector<uint8_t> inside = DrawAndReadCentre();
  EXPECT_NE(inside[0], 200);
  // The same cube seen from outside covers the centre.
  player_.body.relZ = 3;
  std::vector<uint8_t> outside = DrawAndReadCentre();
  EXPECT_EQ(outside[0], 200);
}

TEST_F(FrameGlTest, TranslucentInstancesBlendOverWhatIsDrawn) {
  // Opaque red behind, then half-transparent blue in front, in list order.
  SetFront({{0, 0, -6, 15.875f, 255, 0, 0, 255}, {0, 0, -3, 15.875f, 0, 0, 255, 128}});
  std::vector<uint8_t> pixel = DrawAndReadCentre();
  EXPECT_NEAR(pixel[0], 127, 2);
  EXPECT_NEAR(pixel[1], 0, 1);
  EXPECT_NEAR(pixel[2], 128, 2);
}

TEST_F(FrameGlTest, ASecondUploadWithoutASwapDoesNothing) {
  SetFront({{0, 0, -3, 15.875f, 200, 40, 10, 255}});
  UploadInstanceBuffers(&list_);
  const std::string before = Log();
  list_.frontLength = 0;  // a changed list that was not swapped in is not looked at
  UploadInstanceBuffers(&list_);
  EXPECT_EQ(list_.drawnLength, 4u);
  EXPECT_EQ(Log(), before);
  // Fewer than 4 floats draw no instance at all.
  SetFront({});
  list_.frontLength = 3;
  std::vector<uint8_t> pixel = DrawAndReadCentre();
  EXPECT_EQ(list_.drawnLength, 0u);
  EXPECT_NE(pixel[0], 200);
  EXPECT_EQ(Log().find("Post3DRender"), std::string::npos) << Log();
}

TEST_F(FrameGlTest, AListLongerThanTheBuffersIsCutToThem) {
  GLint locBytes = 0;
  glBindBuffer(GL_TEXTURE_BUFFER, LocTextureBuffer);
  glGetBufferParameteriv(GL_TEXTURE_BUFFER, GL_BUFFER_SIZE, &locBytes);
  const uint32_t room = static_cast<uint32_t>(locBytes) / LocBytesPerInstance;
  std::vector<TestInstance> many(room + 100, TestInstance{0, 0, -3, 1.0f, 1, 2, 3, 255});
  SetFront(many);
  UploadInstanceBuffers(&list_);
  EXPECT_EQ(list_.drawnLength, room * 4);
  EXPECT_EQ(Log().find("PostLink"), std::string::npos) << Log();
}

TEST_F(FrameGlTest, TheFramePublishesItsViewProjection) {
  player_.body.pitch = 10;
  player_.body.yaw = 30;
  SetFront({});
  DrawAndReadCentre();
  float published[16];
  ReadViewProjectionMatrix(published);
  float zero[16] = {};
  EXPECT_NE(memcmp(published, zero, sizeof zero), 0);
  EXPECT_NE(ViewMatrix[0], 0.0f);
}

}  // namespace
