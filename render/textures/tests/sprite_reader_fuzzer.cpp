// Arbitrary bytes read as a stored Sprite, a stored sprite renderer and a stored streak renderer by
// the binary and the byte-swapping reader: whatever is read, the mesh holds what its counts say, its indices name its
// vertices, and the sprite's derived steps run on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/geometry/renderers/line_strip_geometry.h"
#include "render/geometry/renderers/streak_renderer.h"
#include "render/textures/sprites/sprite.h"
#include "render/textures/sprites/sprite_render_component.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  Sprite sprite(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(sprite, data, size);
  sprite.UpdateUVs();
  (void)sprite.GetBounds(0, 0, true, false);
  // Every element the counts name is read (the sanitizers see a count past the storage).
  const SpriteMeshData* mesh = sprite.GetRenderData().mesh;
  if (mesh == nullptr) return;
  volatile float sum = 0;
  for (const SpriteVertex& vertex : mesh->vertices) sum = sum + vertex.x;
  for (uint16_t index : mesh->indices) {
    if (index >= mesh->vertices.size) std::abort();  // the reader's checks let a bad index through
    sum = sum + index;
  }
}

template <class Reader>
void ReadRendererOnce(const uint8_t* data, size_t size) {
  SpriteRenderComponent renderer(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(renderer, data, size);
  volatile float sum = renderer.color[0] + renderer.color[3] + renderer.flipX + renderer.flipY;
  (void)sum;
}

// The line settings come out within their limits and their width curve evaluates.
template <class Reader>
void ReadStreakOnce(const uint8_t* data, size_t size) {
  StreakRenderer streak(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(streak, data, size);
  const LineParameters& parameters = streak.GetLineParameters();
  if (parameters.cornerVertices < 0 || parameters.cornerVertices > kMaxLineExtraVertices ||
      parameters.endCapVertices < 0 || parameters.endCapVertices > kMaxLineExtraVertices) {
    std::abort();
  }
  volatile int32_t vertices = LineStripVertexCount(parameters, 3);
  (void)vertices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 20, [] {},
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); },
                              [&]<class Reader>() { ReadRendererOnce<Reader>(data, size); },
                              [&]<class Reader>() { ReadStreakOnce<Reader>(data, size); });
}
