// The texture upload queue's view of a render device: the two-dimensional and volume uploads with
// the record's sampler settings applied, and the debug name. The device's upload step runs the queue
// through it on the thread where that device operation runs.
#pragma once

#include "files/textures/texture_upload_queue.h"

class RenderDevice;

class DeviceTextureUploadTarget : public TextureUploadTarget {
 public:
  explicit DeviceTextureUploadTarget(RenderDevice& device) : device_(device) {}
  bool UploadTexture2D(const TextureUploadSettings& settings, int32_t textureId, const uint8_t* data,
                       uint32_t dataSize, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                       uint32_t colorSpace) override;
  bool UploadTexture3D(const TextureUploadSettings& settings, int32_t textureId, const uint8_t* data,
                       uint32_t dataSize, int32_t width, int32_t height, int32_t depth, int32_t format,
                       int32_t mipCount) override;
  void SetTextureDebugName(int32_t textureId, const char* name) override;

 private:
  RenderDevice& device_;
};

// Upload time slice and buffer size of the current render preset; the defaults until the render
// presets exist.
struct TextureUploadBudget {
  int32_t timeSliceMs = 2;
  int32_t bufferSizeMb = 4;
};
void SetTextureUploadBudgetSource(TextureUploadBudget (*source)());
// The frame's upload step: the current device's upload operation with the preset's budget, clamped
// to 1-33 ms and 2-512 MiB.
void RunTextureUploadStep();
