/*
 * Holds one list of plain pointers to video textures and passes each call from the audio module on
 * to every entry. Add and Remove maintain the list, and the other operations walk it in order. The
 * list does not own the textures, so each must be removed before it is destroyed.
 */
#include "audio/video/video_texture_registry.h"

#include "audio/video/video_texture_base.h"
#include "audio/video/yuv_conversion.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"

namespace {

DynamicArray<VideoTextureBase*> gTextures{nullptr, kMemoryTagVideoRegistry, 0, 0};

// The operations below may add or remove textures as they run: walk by index over what is there.
template <class Visit>
void ForEach(Visit visit) {
  // Size and data are read again at each step, so a texture added during the walk is visited too,
  // even if the storage has moved.
  for (size_t i = 0; i < gTextures.size; ++i) visit(*gTextures.data[i]);
}

}  // namespace

void VideoTextureRegistry::Add(VideoTextureBase* texture, int32_t) {
  if (texture == nullptr) return;
  if (!Contains(texture) && gTextures.PushBack(texture) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to register the video texture %s", texture->GetName());
  }
  // Runs even for a texture already listed; the tables are built just once.
  InitYuvTables();
}

void VideoTextureRegistry::Remove(VideoTextureBase* texture) {
  for (size_t i = 0; i < gTextures.size; ++i) {
    if (gTextures.data[i] != texture) continue;
    // Closing the gap by shifting keeps the order of activation, which swapping in the last entry
    // would not.
    for (size_t j = i + 1; j < gTextures.size; ++j) gTextures.data[j - 1] = gTextures.data[j];
    --gTextures.size;
    return;
  }
}

bool VideoTextureRegistry::Contains(const VideoTextureBase* texture) {
  for (size_t i = 0; i < gTextures.size; ++i) {
    if (gTextures.data[i] == texture) return true;
  }
  return false;
}

size_t VideoTextureRegistry::Count() { return gTextures.size; }

void VideoTextureRegistry::StopAll() {
  ForEach([](VideoTextureBase& texture) {
    texture.Stop();
    texture.UnloadFromDevice(false);
    texture.UploadToDevice();
  });
}

void VideoTextureRegistry::UpdateAll() {
  // The flag says a frame was uploaded in this frame: a frame that uploads nothing reads false.
  ForEach([](VideoTextureBase& texture) {
    // Cleared before UpdateFrame, which may upload and set it again.
    texture.uploadedThisFrame = false;
    texture.UpdateFrame();
  });
}

void VideoTextureRegistry::AfterSceneLoad() {
  ForEach([](VideoTextureBase& texture) {
    texture.uploadedThisFrame = false;
    if (texture.playing) texture.AfterSceneLoad();
  });
}

void VideoTextureRegistry::NotifyAllA() {
  ForEach([](VideoTextureBase& texture) { texture.NotifyA(); });
}

void VideoTextureRegistry::NotifyAllB() {
  ForEach([](VideoTextureBase& texture) { texture.NotifyB(); });
}

void VideoTextureRegistry::Clear() {
  gTextures.FreeStorage();
  gTextures.size = 0;
  gTextures.capacity = 0;
}
