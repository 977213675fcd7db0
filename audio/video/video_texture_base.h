// VideoTextureBase (class id 237, abstract, under Texture): a texture whose pixels the program
// writes while it runs (a movie's frames, a camera's pictures). It keeps a CPU image of 32-bit
// pixels (byte 0 alpha, then red, green, blue; row 0 the bottom of the picture), uploads it when a
// new frame has been written, and is driven with every other video texture through the
// VideoTextureRegistry. Main thread only.
#pragma once

#include <cstdint>

#include "render/textures/texture.h"

constexpr ClassId kClassIdVideoTextureBase = 237;
// Opaque black in the pixel layout (alpha in byte 0).
constexpr uint32_t kVideoOpaqueBlack = 255;
constexpr int32_t kVideoTextureFormat = 5;  // bytes A, R, G, B
constexpr int32_t kVideoTextureStartSize = 16;

class VideoTextureBase : public Texture {
 public:
  VideoTextureBase(MemoryTag memoryTag, int32_t creationMode);
  ~VideoTextureBase() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;

  // Joins the registry when the object is made or loaded.
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  int32_t GetDeviceWidth() const override { return width; }
  int32_t GetDeviceHeight() const override { return height; }
  bool HasMipMap() const override { return false; }
  int32_t GetMipCount() const override { return 1; }
  bool CanUseNonPowerOfTwoSize() const override { return true; }
  bool HasReloadableData() const override { return false; }
  int32_t GetDataWidth() const override { return width; }
  int32_t GetDataHeight() const override { return height; }
  int32_t GetDimension() const override { return kTextureDimension2D; }
  void UnloadFromDevice(bool force) override;
  void ReloadToDevice() override { UploadToDevice(); }
  void UploadToDevice() override;

  // The video texture's own operations.
  // A buffer of w x h pixels, all opaque black, and a device texture of that size; a size whose
  // buffer would not fit 32 bits is reported and leaves the texture without pixels.
  virtual void AllocatePixels(int32_t w, int32_t h);
  virtual void FreePixels();
  virtual uint32_t* GetPixels() { return pixels; }
  // Sends the whole buffer to the device texture.
  virtual bool UploadFrame();
  virtual void AfterSceneLoad() {}
  virtual void Play() = 0;
  virtual void UpdateFrame() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  // Forwarded to every texture by the registry; the kinds here have nothing to do for them.
  virtual void NotifyA() {}
  virtual void NotifyB() {}
  virtual bool IsPlaying() const { return playing; }

  void MarkPlaying() { playing = true; }
  void MarkStopped() { playing = false; }
  void ReleasePixels() { FreePixels(); }
  void CreateDeviceTexture(const uint32_t* source);
  bool ReadPixels(ImageView& destination, int32_t mode) const;
  int32_t GetDataSize() const { return width * height * 4; }
  int32_t GetRowBytes() const { return width * 4; }

  uint32_t* pixels = nullptr;
  int32_t width = kVideoTextureStartSize;
  int32_t height = kVideoTextureStartSize;
  bool playing = false;
  bool uploadedThisFrame = false;
  bool createsDeviceTexture = true;

 private:
  void ApplySampling();
  // The allocation starts one spare row before pixels.
  uint32_t* allocation_ = nullptr;
  bool deviceTextureMade_ = false;
};

// Registers class 237 (once).
void RegisterVideoTextureBaseClass();
