// The UI mode every input handler and task branches on: playing, in the menu, or typing on the
// chat line. The menu code switches between Play and Menu; the chat line enters and leaves Chat.
#pragma once
#include <atomic>
#include <cstdint>

enum UiModes : uint8_t {
  UiPlay = 0,
  UiMenu = 1,
  UiChat = 2,
};

extern std::atomic<uint8_t> UiMode;
