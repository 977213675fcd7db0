// Arbitrary bytes read as a stored Sprite by the binary and the byte-swapping reader: whatever is
// read, the mesh holds what its counts say and the sprite's derived steps run on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/textures/sprites/sprite.h"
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
  for (uint16_t index : mesh->indices) sum = sum + index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce()) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
