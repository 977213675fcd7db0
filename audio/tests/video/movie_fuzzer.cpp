// Arbitrary bytes as a movie: opened by the player and decoded for 40 updates on a clock that
// jumps, with a texture that has pixels. Nothing may crash or read outside the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/video/movie_player.h"
#include "audio/video/video_file_texture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/textures/texture_classes.h"

namespace {

double gNow = 0.0;
double Now() { return gNow; }
bool NotFixed() { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    DefineTextureClasses();
    return StartObjectSystem(&RegisterVideoFileTextureClass);
  }();
  if (!started) return 0;
  MovieClockSource clock{&Now, &Now, &NotFixed};
  SetMovieClockSource(&clock);
  gNow = 0.0;
  // Kept in a buffer of exactly the size given, so reads past it are seen.
  std::vector<uint8_t> bytes(data, data + size);
  auto* texture = static_cast<VideoFileTexture*>(
      CreateObjectOfType(&VideoFileTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (texture == nullptr) return 0;
  MoviePlayer& player = texture->player;
  player.Open(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (player.HasVideo() && player.GetFrameWidth() <= 4096 && player.GetFrameHeight() <= 4096) {
    texture->AllocatePixels(player.GetFrameWidth(), player.GetFrameHeight());
  }
  player.SetLoop(size % 2 == 0);
  player.Start();
  for (int step = 0; step < 40; ++step) {
    player.Update();
    gNow += (step % 7 == 0) ? 1.5 : 0.04;
  }
  DestroyObjectNow(texture);
  return 0;
}
