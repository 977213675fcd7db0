/*
 * Carries one pending screenshot from request to file. RequestScreenshot stores a path and factor;
 * TakePendingScreenshot captures the image through CaptureScreenImage and passes it to a single
 * writer thread, which converts, encodes, writes and frees it. An enlarged shot renders the
 * display factor x factor times with shifted projections and interleaves the tiles, so camera and
 * texture settings are saved before and put back after. The current device is kept per thread, so
 * a capture must run on the thread that set it.
 */
#include "objects/capture/screenshot_capture.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/files/file_system.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "objects/capture/capture_device.h"
#include "objects/core/object.h"
#include "graphics/pixel_formats/image_codecs.h"
#include "objects/core/object_table.h"

namespace {

constexpr MemoryTag kMemoryTagSavedCaptureState = 68;
// The tile offset constant and the mip-bias offset (a logarithm of the factor over a constant, minus
// a constant): finer mips for the enlarged image.
constexpr float kTileOffsetScale = 0.5f;
constexpr float kMipBiasDivisor = -0.6931472f;  // -ln 2: one mip level finer per doubling
constexpr float kMipBiasBase = 0.0f;
constexpr int32_t kCaptureAnisotropy = 16;

thread_local CaptureRenderDevice* tCurrentDevice = nullptr;
// This default keeps gEnvironment from being null, so it is used unchecked; with it a capture ends
// early for want of a display size.
ScreenshotEnvironment gAbsentEnvironment;
ScreenshotEnvironment* gEnvironment = &gAbsentEnvironment;
uint64_t gByteLimit = kDefaultScreenshotByteLimit;

char* gPendingPath = nullptr;
int32_t gPendingSuperSize = 0;

struct ScreenshotJob {
  CoreString path;
  ImageView* image;
};

Thread& WriterThread() {
  static Thread thread;
  return thread;
}

struct SavedCamera {
  GlobalObjectId camera;
  ViewportRect viewport;
};

// A camera that is not in memory is loaded from its file here; the later passes only look up
// registered objects.
Object* ResolveCamera(GlobalObjectId id) {
  Object* object = FindRegisteredObjectById(id);
  return object != nullptr ? object : LoadObjectFromFile(id);
}

void SaveCameraViewports(DynamicArray<SavedCamera>& saved) {
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagSavedCaptureState;
  gEnvironment->CollectCameraIds(ids);
  for (GlobalObjectId id : ids) {
    Object* camera = ResolveCamera(id);
    if (camera == nullptr) continue;
    saved.PushBack(SavedCamera{id, gEnvironment->GetCameraViewport(camera)});
  }
  ids.FreeStorage();
}

void RestoreCameraViewports(const DynamicArray<SavedCamera>& saved) {
  for (const SavedCamera& record : saved) {
    Object* camera = FindRegisteredObjectById(record.camera);
    if (camera == nullptr) continue;  // destroyed during capture
    gEnvironment->SetCameraViewport(camera, record.viewport);
    gEnvironment->MarkCameraMatricesDirty(camera);
  }
}

// A texture destroyed while the shot is rendered is skipped when its bias is put back.
void RestoreTextureDetail(const DynamicArray<SavedTexture>& saved, const int32_t anisotropy[2]) {
  for (const SavedTexture& record : saved) {
    Object* texture = FindRegisteredObjectById(record.texture);
    if (texture == nullptr || !gEnvironment->TextureTakesMipBias(texture)) continue;
    gEnvironment->SetTextureMipBias(texture, record.mipBias);
    gEnvironment->ApplyTextureSettings(texture);
  }
  gEnvironment->SetAnisotropyLimits(anisotropy[0], anisotropy[1]);
}

// Shifts each camera by a fraction of a pixel for tile (x, y). Clip space is 2 units wide, so one
// pixel is 2 / pixelWidth: with factor 2 and 1920 pixels, x = 0 gives dx = -0.5 / 960 = -1/1920,
// half a pixel, and x = 1 gives 0.
void ApplyTileProjection(const DynamicArray<SavedCamera>& cameras, int32_t factor, int32_t x, int32_t y) {
  for (const SavedCamera& record : cameras) {
    Object* camera = FindRegisteredObjectById(record.camera);
    if (camera == nullptr) continue;
    gEnvironment->MarkCameraMatricesDirty(camera);
    float pixelWidth = 0;
    float pixelHeight = 0;
    gEnvironment->ComputeCameraPixelRect(camera, pixelWidth, pixelHeight);
    float matrix[16];
    gEnvironment->GetCameraProjection(camera, matrix);
    const float c = kTileOffsetScale;
    const float dx = (static_cast<float>(x) / static_cast<float>(factor) - c) / (pixelWidth * c);
    const float dy = (static_cast<float>(y) / static_cast<float>(factor) - c) / (pixelHeight * c);
    // An orthographic matrix takes the shift in its translation terms. A perspective one takes it
    // in the terms multiplied by depth and with the opposite sign, because dividing by w = -z
    // turns it into the same shift on screen.
    if (gEnvironment->IsCameraOrthographic(camera)) {
      matrix[12] -= dx;
      matrix[13] -= dy;
    } else {
      matrix[8] += dx;
      matrix[9] += dy;
    }
    gEnvironment->SetCameraCustomProjection(camera, matrix);
  }
}

// Runs on the writer thread and owns the job and its image, which it frees whether or not the
// write succeeded. The size test keeps the cast to 32 bits from cutting the length. The result is
// 0 on success and 1 on failure.
uint32_t WriteScreenshotFile(void* userData) {
  ScreenshotJob* job = static_cast<ScreenshotJob*>(userData);
  ConvertToRgbInPlace(*job->image);
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagEncodedImage;
  bool written = EncodeImageToPNG(*job->image, bytes) && bytes.size <= UINT32_MAX &&
                 WriteFileFromBuffer(bytes.data, static_cast<uint32_t>(bytes.size), job->path);
  if (!written) ENGINE_ERROR("Could not write the screenshot to '%s'", job->path.CStr());
  bytes.FreeStorage();
  job->image->Free();
  delete job->image;
  delete job;
  return written ? 0 : 1;
}

// The largest factor (down to 2) whose image stays within the limit; 0 when even 2 does not.
int32_t FittingFactor(int32_t width, int32_t height, int32_t factor) {
  // The size grows with the square of the factor. A 1920 x 1080 image takes 8294400 bytes, so
  // under the default limit of 1073741824 a request for 16 drops to 11, which takes 1003622400,
  // while 12 would take 1194393600. The other two tests keep each enlarged side within int32_t, as
  // the caller multiplies them in that type.
  for (; factor >= 2; --factor) {
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(factor) * static_cast<uint64_t>(height) *
                           static_cast<uint64_t>(factor) * 4;
    if (bytes <= gByteLimit && static_cast<uint64_t>(width) * static_cast<uint64_t>(factor) <= INT32_MAX &&
        static_cast<uint64_t>(height) * static_cast<uint64_t>(factor) <= INT32_MAX) {
      return factor;
    }
  }
  return 0;
}

}  // namespace

CaptureRenderDevice* GetCurrentCaptureDevice() { return tCurrentDevice; }
void SetCurrentCaptureDevice(CaptureRenderDevice* device) { tCurrentDevice = device; }

void SetScreenshotEnvironment(ScreenshotEnvironment* environment) {
  gEnvironment = environment != nullptr ? environment : &gAbsentEnvironment;
}
ScreenshotEnvironment& GetScreenshotEnvironment() { return *gEnvironment; }
// Tests replace the byte limit here; `game` keeps the default.
void SetScreenshotByteLimit(uint64_t bytes) { gByteLimit = bytes; }

void RequestScreenshot(const CoreString& path, int32_t superSize) {
  const CoreString resolved = ResolveFilePath(path);
  char* copy = static_cast<char*>(AllocateTagged(resolved.Size() + 1, 16, kMemoryTagOperatorNew, 0, __FILE__, __LINE__));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not store the screenshot request for '%s'", resolved.CStr());
    return;
  }
  std::memcpy(copy, resolved.CStr(), resolved.Size() + 1);
  // The old path is freed only once the new copy exists, so a failed allocation leaves the earlier
  // request pending.
  if (gPendingPath != nullptr) FreeTagged(gPendingPath, kMemoryTagOperatorNew);
  gPendingPath = copy;
  gPendingSuperSize = superSize < 0 ? 0 : (superSize > kMaxScreenshotSuperSize ? kMaxScreenshotSuperSize : superSize);
}

bool HasPendingScreenshot() { return gPendingPath != nullptr; }
const char* GetPendingScreenshotPath() { return gPendingPath; }
int32_t GetPendingScreenshotSuperSize() { return gPendingSuperSize; }

void TakePendingScreenshot() {
  if (gPendingPath == nullptr) return;
  ImageView* image = CaptureScreenImage(gPendingSuperSize);
  if (image != nullptr) {
    ScreenshotJob* job = new (std::nothrow) ScreenshotJob{CoreString(gPendingPath), image};
    Thread& writer = WriterThread();
    writer.WaitForExit(false);  // one job at a time
    // Job and image pass to the writer only when Run succeeds; otherwise both are freed here, and
    // deleting a null job does nothing.
    if (job == nullptr || !writer.Run(&WriteScreenshotFile, job)) {
      ENGINE_ERROR("Could not start writing the screenshot '%s'", gPendingPath);
      image->Free();
      delete image;
      delete job;
    }
  } else {
    ENGINE_ERROR("Could not capture the screen for the screenshot '%s'", gPendingPath);
  }
  // The request is dropped whether or not the capture worked, so a failing one is not tried again
  // every frame.
  FreeTagged(gPendingPath, kMemoryTagOperatorNew);
  gPendingPath = nullptr;
}

ImageView* CaptureScreenImage(int32_t superSize) {
  CaptureRenderDevice* device = GetCurrentCaptureDevice();
  float displayWidth = 0;
  float displayHeight = 0;
  if (device == nullptr || !gEnvironment->GetDisplaySize(displayWidth, displayHeight)) return nullptr;
  const int32_t width = static_cast<int32_t>(std::lround(displayWidth));
  const int32_t height = static_cast<int32_t>(std::lround(displayHeight));
  if (width <= 0 || height <= 0) return nullptr;
  int32_t factor = superSize;
  if (factor >= 2) {
    const int32_t fitting = FittingFactor(width, height, factor);
    if (fitting != factor) {
      ENGINE_WARNING("A %d x %d screenshot enlarged %d times is too large; using %d", width, height, factor, fitting);
      factor = fitting;
    }
  }
  // A fitting factor of 0 also arrives here, so the plain size is checked before falling back to
  // an unenlarged shot.
  if (factor < 2 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > gByteLimit) {
    ENGINE_ERROR("A %d x %d screenshot is too large to capture", width, height);
    return nullptr;
  }
  ImageView* image = new (std::nothrow) ImageView;
  if (image == nullptr) return nullptr;
  if (factor < 2) {
    if (!image->Allocate(width, height, kPixelFormatRGBA32) ||
        !device->ReadBackPixels(0, 0, width, height, image->pixels)) {
      image->Free();
      delete image;
      return nullptr;
    }
    return image;
  }

  ImageView tile;
  if (!image->Allocate(width * factor, height * factor, kPixelFormatRGBA32) ||
      !tile.Allocate(width, height, kPixelFormatRGBA32)) {
    image->Free();
    delete image;
    return nullptr;
  }
  // Both images are allocated before any setting changes, so the early returns above have nothing
  // to restore.
  const bool stateFlag = device->GetStateFlag();
  DynamicArray<SavedCamera> cameras;
  cameras.tag = kMemoryTagSavedCaptureState;
  SaveCameraViewports(cameras);
  DynamicArray<SavedTexture> textures;
  textures.tag = kMemoryTagSavedCaptureState;
  int32_t anisotropy[2] = {1, 1};
  // The bias is -log2 of the factor: 2 gives -1, 4 gives -2 and 16 gives -4.
  SharpenTexturesForSuperSize(textures, std::log(static_cast<float>(factor)) / kMipBiasDivisor - kMipBiasBase,
                              anisotropy);
  bool failed = false;
  for (int32_t i = 0; i < factor && !failed; ++i) {
    for (int32_t j = 0; j < factor && !failed; ++j) {
      // Column j and row i choose both the projection shift and the offset in the large image, so
      // this call and InterleaveSubFrame must get the same pair.
      ApplyTileProjection(cameras, factor, j, i);
      gEnvironment->RunUserInterfacePreRender();
      gEnvironment->RenderCamerasOfDisplay(0);
      // The flag is inverted only around the post-render hook and is put back before the read, so
      // the next tile starts with the original value.
      device->SetStateFlag(!stateFlag);
      gEnvironment->RunUserInterfacePostRender();
      device->SetStateFlag(stateFlag);
      if (!device->ReadBackPixels(0, 0, width, height, tile.pixels)) {
        failed = true;
        break;
      }
      InterleaveSubFrame(*image, tile, j, i, factor);
    }
  }
  // A failed read also comes through here, so the settings are put back before the image is
  // discarded.
  RestoreTextureDetail(textures, anisotropy);
  RestoreCameraViewports(cameras);
  device->SetStateFlag(stateFlag);
  tile.Free();
  cameras.FreeStorage();
  textures.FreeStorage();
  if (failed) {
    image->Free();
    delete image;
    return nullptr;
  }
  return image;
}

void SharpenTexturesForSuperSize(DynamicArray<SavedTexture>& saved, float bias, int32_t anisotropyOut[2]) {
  DynamicArray<Object*> textures;
  textures.tag = kMemoryTagSavedCaptureState;
  gEnvironment->CollectTextures(textures);
  saved.Clear();
  // Room for all records is reserved before any setting changes, so no texture is altered without
  // a saved bias to return to.
  if (!saved.ReserveElements(textures.size)) {
    ENGINE_REPORT(kReportMemoryError, "No room to save the sampling of %zu textures; the shot keeps their detail",
                  textures.size);
    textures.FreeStorage();
    return;
  }
  gEnvironment->GetAnisotropyLimits(anisotropyOut[0], anisotropyOut[1]);
  gEnvironment->SetAnisotropyLimits(kCaptureAnisotropy, kCaptureAnisotropy);
  for (Object* texture : textures) {
    const float mipBias = gEnvironment->GetTextureMipBias(texture);
    saved.PushBack(SavedTexture{texture->GetObjectId(), mipBias});
    // Only mip-mapped two-dimensional textures take the bias.
    if (!gEnvironment->TextureTakesMipBias(texture)) continue;
    gEnvironment->SetTextureMipBias(texture, mipBias + bias);
    gEnvironment->ApplyTextureSettings(texture);
  }
  textures.FreeStorage();
}

// With n = 2 and offset (1, 0), sub-frame pixel (3, 5) goes to column 1 + 3 * 2 = 7 and row 0 + 5
// * 2 = 10. Nothing is checked here: a and b must lie in 0..n - 1, large must be n times sub in
// both directions, and both must use 4 bytes a pixel.
void InterleaveSubFrame(ImageView& large, const ImageView& sub, int32_t a, int32_t b, int32_t n) {
  for (int32_t y = 0; y < sub.height; ++y) {
    const uint8_t* source = sub.Row(y);
    uint8_t* row = large.Row(b + y * n);
    for (int32_t x = 0; x < sub.width; ++x) {
      std::memcpy(row + (static_cast<size_t>(a) + static_cast<size_t>(x) * static_cast<size_t>(n)) * 4,
                  source + static_cast<size_t>(x) * 4, 4);
    }
  }
}

void WaitForScreenshotWriter() { WriterThread().WaitForExit(true); }
