// Screenshot capture. A script asks for a screenshot with a path and an enlargement factor; at the
// end of the next frame the main thread reads the rendered image back from the render device (for
// an enlargement, by rendering the frame again in sub-pixel-shifted tiles) and hands it to a writer
// thread that encodes the PNG file, so the frame loop never waits for the file system.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/capture/screen_image.h"
#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_ids.h"

class Object;

constexpr int32_t kMaxScreenshotSuperSize = 16;

struct ViewportRect {
  float x, y, width, height;
};

// What capture needs of the display, camera, texture and user-interface layers. Every operation
// answers "absent" until the layer that owns it installs an environment of its own: no display (the
// capture fails), no cameras, no textures, no hooks.
class ScreenshotEnvironment {
 public:
  virtual ~ScreenshotEnvironment() = default;
  // Screen size in pixels; false when there is no display.
  virtual bool GetDisplaySize(float& width, float& height) { return width = height = 0, false; }
  // The camera registry's cameras in rendering order.
  virtual void CollectCameraIds(DynamicArray<GlobalObjectId>&) {}
  virtual ViewportRect GetCameraViewport(Object*) { return {0, 0, 1, 1}; }
  virtual void SetCameraViewport(Object*, const ViewportRect&) {}
  virtual void MarkCameraMatricesDirty(Object*) {}
  virtual void ComputeCameraPixelRect(Object*, float& width, float& height) { width = height = 0; }
  virtual void GetCameraProjection(Object*, float matrix[16]) {
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  }
  virtual void SetCameraCustomProjection(Object*, const float[16]) {}
  virtual bool IsCameraOrthographic(Object*) { return false; }
  virtual void RenderCamerasOfDisplay(int32_t) {}
  // Registered textures and their sampling settings.
  virtual void CollectTextures(DynamicArray<Object*>&) {}
  virtual bool TextureTakesMipBias(Object*) { return false; }  // the yes/no query and mode 2
  virtual float GetTextureMipBias(Object*) { return 0; }
  virtual void SetTextureMipBias(Object*, float) {}
  virtual void ApplyTextureSettings(Object*) {}
  virtual void GetAnisotropyLimits(int32_t& minimum, int32_t& maximum) { minimum = maximum = 1; }
  virtual void SetAnisotropyLimits(int32_t, int32_t) {}
  // The user interface's render hooks, run around each tile as in a normal frame.
  virtual void RunUserInterfacePreRender() {}
  virtual void RunUserInterfacePostRender() {}
};
void SetScreenshotEnvironment(ScreenshotEnvironment* environment);
ScreenshotEnvironment& GetScreenshotEnvironment();

// An enlarged image beyond this many bytes is made with the largest factor that fits (reported);
// one that does not fit even unenlarged is refused.
constexpr uint64_t kDefaultScreenshotByteLimit = uint64_t{1} << 30;
void SetScreenshotByteLimit(uint64_t bytes);

// Stores the path (resolved through the file-system mounts, replacing a pending one) and the factor
// clamped to 0..16.
void RequestScreenshot(const CoreString& path, int32_t superSize);
bool HasPendingScreenshot();
const char* GetPendingScreenshotPath();
// entry point for tests' checks: the pending request's super size; game's capture reads the stored value itself.
int32_t GetPendingScreenshotSuperSize();
// End of frame: captures the pending request and hands it to the writer thread.
void TakePendingScreenshot();
// A new image (the caller frees it), or null when reading the device failed.
ImageView* CaptureScreenImage(int32_t superSize);
// Writes the sub-frame's pixel (x, y) to the large image's pixel (a + x * n, b + y * n): n x n
// sub-frames, each at its own offset (a, b), fill every pixel of an image n times their size.
void InterleaveSubFrame(ImageView& large, const ImageView& sub, int32_t a, int32_t b, int32_t n);
// While a super-sized shot renders: saves every texture's {object id, mip bias} into saved and the
// anisotropic minimum and maximum into anisotropyOut, sets both limits to 16, and adds bias to the
// mip bias of mip-mapped two-dimensional textures (re-applying their sampling).
struct SavedTexture {
  GlobalObjectId texture;
  float mipBias;
};
void SharpenTexturesForSuperSize(DynamicArray<SavedTexture>& saved, float bias, int32_t anisotropyOut[2]);
// Waits for the writer thread's job to end (shutdown).
void WaitForScreenshotWriter();
