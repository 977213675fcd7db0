/*
 * Owns the pixel memory behind a video texture and hands finished pictures to one process-wide
 * uploader. SetVideoSize has to succeed before there is a buffer to fill; UploadPixels then passes
 * the texture itself, from which the uploader reads size and pixels.
 */
#include "app/capture/video_texture_base.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

TypeInfo VideoTextureBase::typeInfo;

namespace {

VideoTextureUploader gUploader = nullptr;
constexpr int32_t kBytesPerPixel = 4;

}  // namespace

void SetVideoTextureUploader(VideoTextureUploader uploader) { gUploader = uploader; }

VideoTextureBase::VideoTextureBase(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}

VideoTextureBase::~VideoTextureBase() {
  if (pixels_ != nullptr) FreeTagged(pixels_, GetMemoryTag());
}

bool VideoTextureBase::SetVideoSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    ENGINE_ERROR("Video texture size %d x %d is not valid", width, height);
    return false;
  }
  // The same size keeps the buffer and its picture uncleared.
  if (width == width_ && height == height_ && pixels_ != nullptr) return true;
  // Widened before multiplying, so the product is not computed in int32_t: 1920 x 1080 x 4 gives
  // 8294400 bytes.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * kBytesPerPixel;
  auto* pixels = static_cast<uint8_t*>(ENGINE_ALLOCATE(bytes, GetMemoryTag()));
  if (pixels == nullptr) {
    ENGINE_ERROR("Out of memory for a %d x %d video texture", width, height);
    return false;
  }
  std::memset(pixels, 0, bytes);
  // Freed only once the new buffer exists, so a failed allocation leaves the old picture and size
  // intact. Pointers taken earlier from GetPixelBuffer end here.
  if (pixels_ != nullptr) FreeTagged(pixels_, GetMemoryTag());
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  return true;
}

void VideoTextureBase::UploadPixels() {
  if (pixels_ == nullptr) return;
  // Counts even while no uploader is installed.
  ++uploadCount_;
  if (gUploader != nullptr) gUploader(this);
}

void RegisterVideoTextureBase() {
  if (FindTypeById(kClassIdVideoTextureBase) != nullptr) return;
  RegisterType(MakeTypeRegistration<VideoTextureBase>(kClassIdVideoTextureBase, "VideoTextureBase",
                                                      &AssetObject::typeInfo, &VideoTextureBase::typeInfo));
}
