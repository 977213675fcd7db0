// VideoTextureBase (class id 237, abstract): the base of the textures a video source feeds. It keeps
// the picture's size, a 32-bit RGBA pixel buffer of that size and the playing flag; each new picture
// is written into the buffer and handed on with UploadPixels. The device upload of the texture is the
// render layer's: it installs a VideoTextureUploader, and until then the pixels stay in the buffer.
#pragma once

#include <cstdint>

#include "objects/core/asset_object.h"

constexpr ClassId kClassIdVideoTextureBase = 237;

class VideoTextureBase;

// The render layer's upload of a video texture's pixel buffer.
using VideoTextureUploader = void (*)(VideoTextureBase* texture);
void SetVideoTextureUploader(VideoTextureUploader uploader);

class VideoTextureBase : public AssetObject {
 public:
  VideoTextureBase(MemoryTag memoryTag, int32_t creationMode);
  ~VideoTextureBase() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }

  // A buffer of width x height pixels (the old picture is dropped); false (reported, nothing changed)
  // for a size that is not positive or memory that runs out.
  virtual bool SetVideoSize(int32_t width, int32_t height);
  virtual uint8_t* GetPixelBuffer() { return pixels_; }
  // Pixels per row of the buffer.
  virtual int32_t GetRowLength() const { return width_; }
  virtual void UploadPixels();
  // The base's part of stopping: nothing to release here; the picture stays.
  virtual void StopBase() {}
  virtual void Stop() = 0;

  int32_t GetVideoWidth() const { return width_; }
  int32_t GetVideoHeight() const { return height_; }
  bool IsPlaying() const { return playing_ != 0; }
  void SetPlaying(bool playing) { playing_ = playing ? 1 : 0; }
  uint64_t GetUploadCount() const { return uploadCount_; }

  static TypeInfo typeInfo;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint8_t* pixels_ = nullptr;
  uint8_t playing_ = 0;
  uint64_t uploadCount_ = 0;
};

// Registers class 237 (once).
void RegisterVideoTextureBase();
