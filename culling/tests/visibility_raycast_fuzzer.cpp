// A generated city of rooms whose tables behind the header are overwritten with arbitrary bytes,
// then cast through in the ray-cast mode from views drawn from the input, with the debug drawings
// on and a sink that only counts. Nothing may crash, hang, leak or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/data/visibility_data_block.h"
#include "culling/query/query_debug_drawing.h"
#include "culling/query/query_handles.h"
#include "culling/query/ray_traversal.h"
#include "culling/query/view_query.h"
#include "culling/tests/support/damaged_block.h"
#include "culling/tests/support/grid_city.h"

namespace {

class CountingSink : public DebugSink {
 public:
  void DrawLine(const float*, const float*, const float*) override { ++drawn; }
  void DrawBox(const float*, const float*, const float*) override { ++drawn; }
  void DrawQuadrilateral(const float*, const float*) override { ++drawn; }
  void ReportStatistic(const char*, int32_t) override { ++drawn; }
  uint64_t drawn = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Four rooms in two tiles a side, one object each: every ray still crosses rooms, doors and tile
  // seams, at a fraction of a larger city's cells per ray. One pixel in eight along each axis casts
  // (64 rays a query, not 4,096): the rays still fan over the whole view, and what each ray reads is
  // the same.
  static const bool spaced = (SetRayCastSpacing(8), true);
  (void)spaced;
  static const GridCityShape shape{1, 2, 1, true};
  static const std::vector<uint8_t> base = WriteVisibilityBlock(GridCityLayout(shape));
  static const float side = kGridCityRoom * static_cast<float>(shape.RoomsPerSide());
  if (size < 2) return 0;
  DamagedBlockRun run(base, data, size);
  VisibilityDataBlock* block = run.block;
  std::mt19937& random = run.random;
  if (block != nullptr) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    VisibilityQueryContext* context = CreateQueryContext(block, nullptr, kMemoryTagFrame);
    CountingSink sink;
    {  // one view per input
      uint32_t portalBits = random() & 0xFu;
      const float eye[3] = {-2.0f + (side + 4.0f) * unit(random), -2.0f + (side + 4.0f) * unit(random),
                            -1.0f + 12.0f * unit(random)};
      const float yaw = 6.2831853f * unit(random), pitch = unit(random) - 0.5f;
      const float f[3] = {std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
      const float r[3] = {std::sin(yaw), -std::cos(yaw), 0.0f};
      const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
      const float along = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
      const float rows[16] = {r[0], r[1], r[2], -(r[0] * eye[0] + r[1] * eye[1]),
                              u[0], u[1], u[2], -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]),
                              f[0], f[1], f[2], -along - 0.1f,
                              f[0], f[1], f[2], -along};
      ViewDescription description;
      description.Reset();
      description.SetTransform(rows, eye, 0, 1);
      const uint32_t drawings = (random() & 1u) != 0 ? kQueryDrawRays | kQueryDrawObjects | kQueryDrawFrustum : 0u;
      QueryWorkArea* area = CreateWorkArea(block, (random() & 1u) != 0 ? &portalBits : nullptr, &sink);
      if (area != nullptr) {
        RunViewQuery(area, kViewQueryRayCast | drawings | kQueryFlagReportStatistics, context, &description, 0.1f * unit(random),
                     1.0f, 0, 1, 0);
        DestroyWorkArea(area);
      }
    }
    DestroyQueryContext(context, 1, kMemoryTagFrame);
  }
  return 0;
}
