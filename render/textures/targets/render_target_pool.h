// RenderTargetPool: hands out render targets by description and takes them back. A released target
// waits in a free list and serves the next request with exactly the same description; targets nobody
// asked for during the maximum age (15 frames from the frame hook) are destroyed. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_ids.h"

class RenderTarget;

// Acquire flags.
constexpr uint32_t kPoolCube = 0x1;
constexpr uint32_t kPoolTransient = 0x2;
constexpr uint32_t kPoolDepthSurfaceFlag = 0x4;
constexpr int32_t kPoolMaximumAge = 15;
// The stereo setting while a device draws both eyes into one target.
constexpr int32_t kPoolStereoBothEyes = 2;
constexpr int32_t kRenderTargetPoolFrameHookSlot = 20;

struct PooledTargetDesc {
  int32_t depthMode;
  int32_t format;
  int32_t dimension;
  uint8_t sRGB;
  void* eyeTextureDesc;
  int32_t antiAliasing;
  uint8_t depthSurfaceFlag;
  int32_t width;
  int32_t height;
  int32_t stereo;  // the pool's stereo setting the target was made under
  bool operator==(const PooledTargetDesc&) const = default;
};

struct PoolEntry {
  GlobalObjectId target;
  PooledTargetDesc desc;
  int32_t releaseFrame;
};

class RenderTargetPool {
 public:
  RenderTargetPool();
  ~RenderTargetPool();
  RenderTargetPool(const RenderTargetPool&) = delete;
  RenderTargetPool& operator=(const RenderTargetPool&) = delete;

  RenderTarget* Acquire(int32_t width, int32_t height, int32_t depthMode, int32_t format, uint32_t flags,
                        int32_t colorSpaceMode, void* eyeTextureDesc, int32_t antiAliasing);
  void Release(RenderTarget* target);
  void ReleaseUnused(int32_t maximumAge);
  void DestroyAll();

  // The stereo setting of the targets handed out from now on (0 none; 2 while the device draws both
  // eyes into one target): a target serves only requests under the setting it was made under.
  int32_t GetStereoSetting() const { return stereoSetting_; }
  void SetStereoSetting(int32_t setting) { stereoSetting_ = setting; }

  size_t GetFreeCount() const { return free_.size; }
  size_t GetInUseCount() const { return inUse_.size; }

 private:
  DynamicArray<PoolEntry> free_;
  DynamicArray<PoolEntry> inUse_;
  int32_t createdCount_ = 0;
  int32_t frame_ = 0;
  int32_t stereoSetting_ = 0;
};

// The program's pool (created on first use), and its end.
RenderTargetPool& GetRenderTargetPool();
void DestroyRenderTargetPool();
// The engine core's start: the pool is made, and every pooled target is destroyed before the objects
// are (the first step of destroying all objects). False (reported) when the pool cannot be made.
bool StartRenderTargetPool();
// The engine core's end: the subscription goes and the pool with it.
void StopRenderTargetPool();
// Destroys every target of the pool, in use or free, when there is a pool.
void ReleasePooledRenderTargets();
// The frame hook: ages the pool by one frame, then runs the text-mesh expiry hook when one is set.
void RunRenderTargetPoolFrameHook();
// Null removes the hook.
void SetTextMeshExpiryHook(void (*hook)());
// What the pool needs of the camera registry: the current camera's pixel size for its target, false
// without a current camera. The default answers absent.
void SetPoolCameraPixelSize(bool (*query)(int32_t* width, int32_t* height));
