// The shared-memory channel to a host process: when the program is started with the channel option
// it joins the host's block, hands the host each frame's picture and takes the host's display size
// and mouse and keyboard input from it. Every access happens while the program holds the block's
// lock, waited for at most 100 ms a frame: a frame whose wait runs out is skipped.
#pragma once

#include <cstdint>
#include <memory>

#include "network/shared_memory/shared_memory_region.h"
#include "objects/core/archive_types.h"
#include "objects/core/object.h"

class DisplayManager;
class InputConfig;
class RenderDevice;

inline constexpr ClassId kClassIdSharedMemoryChannel = 280;
inline constexpr uint32_t kSharedMemoryChannelModulePosition = 4;
// The command-line option with the channel id.
inline constexpr const char* kSharedMemoryChannelOption = "sharedmem";
inline constexpr int32_t kChannelLockTimeoutMs = 100;

// What one frame step did (tools, tests).
enum ChannelFrameOutcome : int32_t {
  kChannelFrameClosed = 0,      // no channel or no block
  kChannelFrameLockTimedOut = 1,
  kChannelFrameResized = 2,     // the host asked for another size: no picture this frame
  kChannelFramePicture = 3,
  kChannelFrameNoPicture = 4,   // nothing read back (no device, or a display beyond the picture area)
};

class SharedMemoryChannel : public Object {
 public:
  SharedMemoryChannel(MemoryTag memoryTag, int32_t creationMode);
  ~SharedMemoryChannel() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  bool Open(int32_t id);
  void Close();
  int32_t GetId() const { return id_; }
  SharedMemoryRegion* GetRegion() const { return region_.get(); }

  // One frame against the display, the device and the input manager (any may be null).
  ChannelFrameOutcome Step(DisplayManager* display, RenderDevice* device, InputConfig* input);

 private:
  void ApplyInput(uint8_t* block, InputConfig* input);

  int32_t id_ = -1;
  std::unique_ptr<SharedMemoryRegion> region_;
  float previousMouseX_ = 0.0f;
  float previousMouseY_ = 0.0f;
  int32_t askedWidth_ = 0;   // the last size asked of the display for the host
  int32_t askedHeight_ = 0;
  int32_t skippedFrames_ = 0;  // frames of the current run whose lock wait ran out
};

void RegisterSharedMemoryChannelClass();
// Module registration (registry position 4): the class and the start and stop entries.
void RegisterSharedMemoryChannelRuntimeModule();
// The module's channel; null while the option was not given.
SharedMemoryChannel* GetSharedMemoryChannel();
