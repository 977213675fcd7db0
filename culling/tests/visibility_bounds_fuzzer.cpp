// Boxes and spheres from the input tested against an occlusion buffer whose view transform,
// expansion, job split and raster also come from the input: NaN, infinite and huge coordinates
// included. Every input is a bounded amount of work; nothing may crash or read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "culling/query/bounds_test.h"
#include "culling/query/view_state.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Take(void* out, size_t count) {
    if (size - at < count) return false;
    std::memcpy(out, data + at, count);
    at += count;
    return true;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OcclusionBuffer* buffer = new OcclusionBuffer();
  Input in{data, size};
  ViewDescription description;
  description.Reset();
  float transform[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
  float eye[3] = {2, 5, 5};
  const uint8_t mode = in.Byte();
  if ((mode & 1) != 0) in.Take(transform, sizeof transform);
  if ((mode & 2) != 0) in.Take(eye, sizeof eye);
  description.SetTransform(transform, eye, (mode >> 2) & 1, 1);
  float expansion[3] = {0, 0, 0};
  if ((mode & 8) != 0) in.Take(expansion, sizeof expansion);
  const int32_t jobCount = 1 + in.Byte() % 16;
  const int32_t jobIndex = in.Byte() % jobCount;
  ResetViewState(&buffer->view);
  BuildViewState(&buffer->view, &description, expansion, jobIndex, jobCount, 0);
  buffer->valid = (mode & 16) != 0 ? 0 : 1;
  buffer->depth = (mode & 32) != 0 ? nullptr : buffer->raster;
  buffer->farthestOpenDepth = 1.0f;
  // The raster: a run of input floats repeated over the 4,096 pixels.
  float pattern[64];
  const size_t patternBytes = static_cast<size_t>(in.Byte() % 65) * 4;
  const size_t floats = in.Take(pattern, patternBytes) ? patternBytes / 4 : 0;
  for (int32_t k = 0; k < kOcclusionRasterPixels; ++k) {
    buffer->raster[k] = floats != 0 ? pattern[static_cast<size_t>(k) % floats] : static_cast<float>(k % 3) * 0.5f;
  }
  // Then boxes (and spheres from the same floats) until the input runs out.
  uint8_t flags[64] = {};
  Sphere spheres[64];
  AABB boxes[64];
  uint32_t indices[64];
  int32_t count = 0;
  float corners[6];
  while (count < 64 && in.Take(corners, sizeof corners)) {
    const uint8_t boxFlags = in.Byte();
    float area = 0.0f;
    (void)TestBox(buffer, corners, corners + 3, boxFlags, (boxFlags & 2) != 0 ? &area : nullptr);
    spheres[count] = Sphere{{corners[0], corners[1], corners[2]}, corners[3]};
    boxes[count] = AABB{{corners[0], corners[1], corners[2]}, {corners[3], corners[4], corners[5]}};
    indices[count] = static_cast<uint32_t>(count);
    flags[count] = boxFlags;
    ++count;
  }
  MarkSpheresAgainstBuffer(spheres, buffer, 0, count, flags, 0x10, mode & 64);
  VisibleIndexList list{indices, static_cast<uint32_t>(count), 64};
  FilterBoxesAgainstBuffer(boxes, buffer, &list);
  return 0;
}
