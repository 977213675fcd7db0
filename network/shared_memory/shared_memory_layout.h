// The block a host process shares with the program: the host's requested display size and input at
// fixed offsets, then the picture the program writes each frame. Little-endian 32-bit fields. The
// host and the program agree on the names below (the block's and its lock's) for a channel id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kChannelRequestedWidth = 0;
inline constexpr size_t kChannelRequestedHeight = 4;
inline constexpr size_t kChannelReserved0 = 8;
inline constexpr size_t kChannelResetFlag = 12;
inline constexpr size_t kChannelMouseX = 16;
inline constexpr size_t kChannelMouseY = 20;
inline constexpr size_t kChannelMouseButton = 24;
inline constexpr size_t kChannelMouseAction = 28;
inline constexpr size_t kChannelKeyCount = 32;
inline constexpr size_t kChannelKeyCodes = 36;
inline constexpr size_t kChannelKeyKinds = 164;
// Written by the block's creator and read by nobody: a lock cannot travel as a value between
// processes here, so the lock is the named semaphore of ChannelLockName.
inline constexpr size_t kChannelLockField = 292;
inline constexpr size_t kChannelReserved1 = 296;
inline constexpr size_t kChannelPicture = 304;

inline constexpr int32_t kChannelMaxKeyEvents = 32;
inline constexpr int32_t kChannelMaxWidth = 1280;
inline constexpr int32_t kChannelMaxHeight = 720;
inline constexpr size_t kChannelPictureCapacity = static_cast<size_t>(kChannelMaxWidth) * kChannelMaxHeight * 4;
inline constexpr size_t kChannelBlockSize = kChannelPictureCapacity + kChannelPicture;
static_assert(kChannelBlockSize == 3686704);

inline constexpr int32_t kChannelKeyDown = 4;
inline constexpr int32_t kChannelKeyUp = 5;
inline constexpr int32_t kChannelButtonPressed = 0;
inline constexpr int32_t kChannelButtonReleased = 1;
inline constexpr int32_t kChannelButtonNone = 2;
// Mouse button n is key 323 + n.
inline constexpr int32_t kChannelFirstMouseKey = 323;

// The shared-memory object's name for a channel id ("/gamechannel-<id>"), and its lock's.
std::string ChannelRegionName(int32_t id);
std::string ChannelLockName(const std::string& regionName);

inline int32_t ReadChannelInt(const uint8_t* block, size_t offset) {
  int32_t value = 0;
  __builtin_memcpy(&value, block + offset, sizeof(value));
  return value;
}
inline void WriteChannelInt(uint8_t* block, size_t offset, int32_t value) {
  __builtin_memcpy(block + offset, &value, sizeof(value));
}
