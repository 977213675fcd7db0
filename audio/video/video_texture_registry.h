// VideoTextureRegistry: the process-wide list of live video textures, in the order they were
// activated and without duplicates, through which the audio module drives them all at once. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class VideoTextureBase;

constexpr uint32_t kMemoryTagVideoRegistry = 19;

class VideoTextureRegistry {
 public:
  // Also makes sure the colour conversion tables exist; the mode is not used.
  static void Add(VideoTextureBase* texture, int32_t mode);
  static void Remove(VideoTextureBase* texture);
  static bool Contains(const VideoTextureBase* texture);
  static size_t Count();
  // Before the program quits: stop, unload and upload each texture.
  static void StopAll();
  // Every frame: each texture's frame update.
  static void UpdateAll();
  static void AfterSceneLoad();
  static void NotifyAllA();
  static void NotifyAllB();
  // Frees the list (shutdown and tests).
  static void Clear();
};
