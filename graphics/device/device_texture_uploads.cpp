/*
 * Connects the texture upload queue to a render device. Each frame step takes the current device
 * and a clamped budget and calls the device's upload operation, which runs the queue against a
 * temporary target wrapping that device. The target checks each texture, then passes on its data
 * followed by its sampler parameters.
 */
#include "graphics/device/device_texture_uploads.h"

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {

constexpr int32_t kTwoDimensional = 2;
constexpr int32_t kVolume = 3;

TextureUploadBudget DefaultBudget() { return TextureUploadBudget(); }
// Never null, because the setter puts the default back when given null; the frame step calls it
// unchecked.
TextureUploadBudget (*gBudgetSource)() = DefaultBudget;

bool IsCrunched(int32_t format) { return format == kTextureFormatDxt1Crunched || format == kTextureFormatDxt5Crunched; }

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

}  // namespace

bool DeviceTextureUploadTarget::UploadTexture2D(const TextureUploadSettings& settings, int32_t textureId,
                                                const uint8_t* data, uint32_t dataSize, int32_t width, int32_t height,
                                                int32_t format, int32_t mipCount, uint32_t colorSpace) {
  // Crunched data reaches the device only decoded; still crunched means its decode failed.
  if (data == nullptr || dataSize == 0 || width <= 0 || height <= 0 || IsCrunched(format) || dataSize > 0x7FFFFFFFu) {
    // Refused before any device call, so the texture on the device is untouched.
    return false;
  }
  // The size limit above keeps this cast exact; 0x80000000 bytes would turn negative.
  device_.UploadTexture2D(textureId, kTwoDimensional, data, static_cast<int32_t>(dataSize), width, height, format,
                          mipCount, settings.samplerSettings, 0, static_cast<int32_t>(colorSpace));
  // The record has a single wrap mode, which is used for all three axes.
  device_.SetTextureParameters(textureId, kTwoDimensional, settings.filterMode, settings.wrapMode, settings.wrapMode,
                               settings.wrapMode, settings.anisotropy, 0.0f, 0);
  // True means the data was handed over; the device calls report nothing back here.
  return true;
}

bool DeviceTextureUploadTarget::UploadTexture3D(const TextureUploadSettings& settings, int32_t textureId,
                                                const uint8_t* data, uint32_t dataSize, int32_t width, int32_t height,
                                                int32_t depth, int32_t format, int32_t mipCount) {
  // Same checks as the two-dimensional upload, plus a positive depth.
  if (data == nullptr || dataSize == 0 || width <= 0 || height <= 0 || depth <= 0 || IsCrunched(format) ||
      dataSize > 0x7FFFFFFFu) {
    return false;
  }
  device_.UploadTexture3D(textureId, data, static_cast<int32_t>(dataSize), width, height, depth, format, mipCount,
                          settings.samplerSettings);
  device_.SetTextureParameters(textureId, kVolume, settings.filterMode, settings.wrapMode, settings.wrapMode,
                               settings.wrapMode, settings.anisotropy, 0.0f, 0);
  return true;
}

void DeviceTextureUploadTarget::SetTextureDebugName(int32_t textureId, const char* name) {
  device_.SetTextureName(textureId, name);
}

int32_t RenderDevice::StepTextureUploads(int32_t timeSliceMs, int32_t bufferSizeMb, int32_t stopTextureId) {
  TextureUploadQueue* queue = GetTextureUploadQueue();
  if (queue == nullptr) return 0;
  // Lives on the stack, so it is valid only during the Update call.
  DeviceTextureUploadTarget target(*this);
  queue->Update(target, timeSliceMs, bufferSizeMb, stopTextureId);
  // Says that a queue existed, not that a texture was uploaded.
  return 1;
}

void SetTextureUploadBudgetSource(TextureUploadBudget (*source)()) {
  gBudgetSource = source != nullptr ? source : DefaultBudget;
}

void RunTextureUploadStep() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  TextureUploadBudget budget = gBudgetSource();
  // A source answering 0 ms and 1000 MiB yields 1 and 512, so a step always has some time and
  // buffer; the defaults 2 and 4 pass unchanged.
  device->StepTextureUploads(Clamp(budget.timeSliceMs, 1, 33), Clamp(budget.bufferSizeMb, 2, 512), 0);
}
