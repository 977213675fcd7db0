// Arbitrary bytes read as a stored line strip renderer and as stored line settings by the binary and
// the byte-swapping reader: whatever is read, the settings stay within their limits, the points are
// what their count says, and a strip built from them writes exactly its counted vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/geometry/renderers/line_strip_geometry.h"
#include "render/geometry/renderers/line_strip_renderer.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

constexpr int32_t kMostPointsBuilt = 64;

void CheckSettings(const LineParameters& parameters) {
  if (parameters.cornerVertices < 0 || parameters.cornerVertices > kMaxLineExtraVertices ||
      parameters.endCapVertices < 0 || parameters.endCapVertices > kMaxLineExtraVertices) {
    std::abort();
  }
}

// The vertices go into storage of exactly the counted size, so the sanitizers see any write past it.
void BuildSome(const LineParameters& parameters, const Float3* points, int32_t count) {
  if (count > kMostPointsBuilt) count = kMostPointsBuilt;
  if (count < 2) return;
  std::vector<StripVertex> out(static_cast<size_t>(LineStripVertexCount(parameters, count)));
  Matrix44 view;
  view.SetIdentity();
  view.m[14] = -10;
  Matrix44 back;
  back.SetIdentity();
  back.m[14] = 10;
  BuildStripGeometry(out.data(), parameters, view, back, points, count);
}

template <class Reader>
void ReadRendererOnce(const uint8_t* data, size_t size) {
  LineStripRenderer strip(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(strip, data, size);
  const LineParameters& parameters = strip.GetLineParameters();
  CheckSettings(parameters);
  const LinePointBlock* block = strip.GetPointBlock();
  if (block == nullptr) return;
  if (static_cast<int32_t>(block->points.size) != strip.GetPointCount()) std::abort();
  volatile float sum = 0;
  for (const Float3& point : block->points) sum = sum + point.x;
  BuildSome(parameters, block->points.data, strip.GetPointCount());
}

template <class Reader>
void ReadSettingsOnce(const uint8_t* data, size_t size) {
  LineParameters* parameters = LineParameters::Create(kMemoryTagDefault);
  if (parameters == nullptr) return;
  ReadFromFuzzBytes<Reader>(*parameters, data, size);
  CheckSettings(*parameters);
  const Float3 points[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}};
  BuildSome(*parameters, points, 4);
  parameters->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 20, [] {},
                              [&]<class Reader>() { ReadRendererOnce<Reader>(data, size); },
                              [&]<class Reader>() { ReadSettingsOnce<Reader>(data, size); });
}
