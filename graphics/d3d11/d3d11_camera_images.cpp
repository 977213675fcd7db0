/*
 * Sets up the camera images with their constant buffers and keeps both in step. Each value lives
 * twice, in the image and in the record's shadow; WriteCameraValue updates both and marks the
 * record dirty only when its bytes change. CreateBuiltinConstantBuffers must run first, as it
 * clears the images and fetches the records.
 */
#include "graphics/d3d11/d3d11_camera_images.h"

#include <cstring>

bool CreateBuiltinConstantBuffers(ConstantBufferManager& manager, D3D11CameraImages& images) {
  memset(images.mono, 0, sizeof images.mono);
  memset(images.stereo, 0, sizeof images.stereo);
  memset(images.savedStereo, 0, sizeof images.savedStereo);
  images.saved = false;
  images.monoRecord = manager.FindOrCreate(kBuiltinBufferMonoCamera, kCameraImageSize, images.mono);
  images.stereoRecord = manager.FindOrCreate(kBuiltinBufferStereoCamera, kCameraImageSize, images.stereo);
  const uint8_t zero[16] = {};
  uint32_t one[4] = {1, 0, 0, 0};
  const bool made = images.monoRecord != nullptr && images.stereoRecord != nullptr &&
                    manager.FindOrCreate(kBuiltinBufferPerDraw, 16, zero) != nullptr &&
                    manager.FindOrCreate(kBuiltinBufferEyeIndex, 16, zero) != nullptr &&
                    manager.FindOrCreate(kBuiltinBufferEye0, 16, zero) != nullptr &&
                    manager.FindOrCreate(kBuiltinBufferEye1, 16, one) != nullptr;
  // Variants are linked only once all six buffers exist.
  if (!made) return false;
  manager.LinkVariants(kBuiltinBufferStereoCamera, kBuiltinBufferStereoCamera, kBuiltinBufferMonoCamera,
                       kCameraImageSize);
  manager.LinkVariants(kBuiltinBufferEye0, kBuiltinBufferEye1, kBuiltinBufferEyeIndex, 16);
  return true;
}

void WriteCameraValue(uint8_t* image, ConstantBufferRecord* record, uint32_t offset, const void* value,
                      uint32_t length) {
  // Subtracting avoids wrap-around in offset + length. A 64-byte write at 1024 just fits, since
  // 1088 - 1024 = 64; anything longer is dropped whole.
  if (offset > kCameraImageSize || length > kCameraImageSize - offset) return;
  memcpy(image + offset, value, length);
  // The image is already written, so it stays current even without a record. Equal bytes leave the
  // dirty flag alone and save an upload.
  if (record == nullptr || memcmp(record->shadow + offset, value, length) == 0) return;
  memcpy(record->shadow + offset, value, length);
  record->dirty = true;
}
