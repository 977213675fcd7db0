// Shadow workspaces and caster culling on a generated block (objects with distance bands and
// light-direction data in either form) whose tables behind the header are overwritten with
// arbitrary bytes: light directions drawn from the input (zero, NaN and infinite ones included),
// random receiver boxes, random camera rasters, random job splits. Nothing may crash, hang, leak
// or write outside its buffers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/data/visibility_data_block.h"
#include "culling/query/query_handles.h"
#include "culling/query/view_state.h"
#include "culling/shadows/shadow_casters.h"
#include "culling/shadows/shadow_workspace.h"
#include "culling/tests/support/damaged_block.h"
#include "foundation/reporting/report.h"

namespace {

void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

BlockWriterLayout ShadowLayout(uint32_t flags) {
  BlockWriterLayout layout;
  layout.flags = flags;
  layout.worldMin[0] = layout.worldMin[2] = -20.0f;
  layout.worldMax[0] = layout.worldMax[2] = 20.0f;
  layout.worldMax[1] = 10.0f;
  layout.distanceBands = true;
  for (int32_t k = 0; k < 24; ++k) {
    const float x = -18.0f + 1.5f * static_cast<float>(k), y = static_cast<float>(k % 5);
    layout.objects.push_back({{x, y, -2}, {x + 1, y + 1, 2}, k, 0.0f, k % 3 == 0 ? 400.0f : kKitNoDistanceLimit});
  }
  layout.cells.resize(1);
  if (flags == 2) {
    layout.directionData.assign(6 * 256 * 24 / 8, 0xA5);
  } else {
    layout.directionEntriesPerCell = 3;
    for (uint32_t o = 0; o < 24; ++o) {
      for (uint32_t f = 0; f < 6; ++f) {
        layout.directionRecords.push_back(o % 3);
        layout.directionRecords.push_back(o % 4);
      }
      for (uint32_t w = 12; w < 16; ++w) layout.directionRecords.push_back(0);
    }
    layout.directionData.assign(256 * 3 / 2 + 4, 0x31);
    layout.distanceValues = {0x7F7F, 3, 0x7F7F, 9, 0x7F7F, 1, 2, 0x7F7F, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  }
  return layout;
}

float Draw(std::mt19937& random, float lo, float hi) {
  switch (random() % 16) {
    case 0: return 0.0f;
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return std::numeric_limits<float>::infinity();
    case 3: return -1e30f;
    default: return std::uniform_real_distribution<float>(lo, hi)(random);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> bases[2] = {WriteVisibilityBlock(ShadowLayout(1)), WriteVisibilityBlock(ShadowLayout(2))};
  if (size < 3) return 0;
  SetReportHandler(&DropReport);
  std::vector<uint8_t> bytes = DamageBlockTables(bases[data[0] & 1u], data + 1, size - 1);
  VisibilityDataBlock* block = LoadVisibilityData(bytes.data(), bytes.size());
  ShadowWorkspace* workspace = CreateShadowWorkspace();
  VisibilityQueryContext* context = block != nullptr ? CreateQueryContext(block, nullptr, kMemoryTagFrame) : nullptr;
  if (block != nullptr && workspace != nullptr && context != nullptr) {
    std::seed_seq seed(data, data + size);
    std::mt19937 random(seed);
    CullingParameters light;
    std::memset(static_cast<void*>(&light), 0, sizeof light);
    light.kitDataSet = block;
    std::vector<AABB> dynamicBoxes(16);
    light.lists[1].bounds = dynamicBoxes.data();
    // Two rounds: the second prepares a workspace the first left behind.
    for (int round = 0; round < 2; ++round) {
      // A camera somewhere around the world looking along +z, with or without a far plane.
      const float eye[3] = {Draw(random, -25, 25), Draw(random, -5, 15), Draw(random, -40, 10)};
      const bool farPlane = (random() & 1u) != 0;
      const float rows[16] = {1, 0, 0, -eye[0], 0, 1, 0, -eye[1], 0, 0, farPlane ? 1.01f : 1.0f,
                              farPlane ? -1.01f * eye[2] - 1.01f : -eye[2] - 1.0f, 0, 0, 1, -eye[2]};
      OcclusionBuffer* buffer = context->buffer;
      BuildViewStateFromMatrix(&buffer->view, rows, eye);
      // Drawn depths (open pixels, zero, NaN, infinite and plain ones) for one run of 64, repeated
      // shifted over the raster's tiles of 16 pixels; three tiles in four are left open. Drawing
      // every pixel, and a workspace covered from every tile, took most of an input's time.
      float run[64];
      for (float& pixel : run) pixel = (random() & 3u) == 0 ? 1.0f : Draw(random, 0, 1);
      const size_t pixels = sizeof buffer->raster / sizeof buffer->raster[0];
      for (size_t tile = 0; tile < pixels / 16; ++tile) {
        const bool open = (random() & 3u) != 0;
        for (size_t k = 0; k < 16; ++k) buffer->raster[tile * 16 + k] = open ? 1.0f : run[(tile * 7 + k) % 64];
      }
      buffer->depth = (random() & 7u) != 0 ? buffer->raster : nullptr;
      buffer->valid = 1;
      buffer->farthestOpenDepth = Draw(random, 0, 1);
      context->objects->count = random() % 30;
      for (uint32_t k = 0; k < context->objects->count && k < context->objects->capacity; ++k) {
        context->objects->indices[k] = random() % 40;
      }
      const float direction[3] = {Draw(random, -1, 1), Draw(random, -1, 1), Draw(random, -1, 1)};
      std::vector<AABB> receivers(random() % 6);
      for (AABB& box : receivers) {
        box = AABB{{Draw(random, -30, 30), Draw(random, -5, 15), Draw(random, -30, 30)},
                   {Draw(random, 0, 5), Draw(random, 0, 5), Draw(random, 0, 5)}};
      }
      PrepareShadowWorkspace(workspace, context, &light, direction, receivers.data(), static_cast<int32_t>(receivers.size()));
      for (AABB& box : dynamicBoxes) {
        box = AABB{{Draw(random, -30, 30), Draw(random, -5, 15), Draw(random, -30, 30)},
                   {Draw(random, 0, 5), Draw(random, 0, 5), Draw(random, 0, 5)}};
      }
      std::vector<uint32_t> indices(64);
      const int32_t jobs = 1 + static_cast<int32_t>(random() % 5);
      for (int32_t kind = 0; kind < 2; ++kind) {
        for (int32_t job = 0; job < jobs; ++job) {
          const int32_t capacity = static_cast<int32_t>(random() % 17);
          ShadowCasterKitJob record{&light, nullptr, workspace, nullptr, ~0u, kind, indices.data()};
          JobRange range{0, kind == 0 ? capacity : 16, jobs};
          CullShadowCasters(&record, &range, (random() & 7u) == 0 ? jobs : job);
        }
      }
    }
  }
  if (context != nullptr) DestroyQueryContext(context, 1, kMemoryTagFrame);
  DestroyShadowWorkspace(workspace);
  ReleaseVisibilityData(block);
  SetReportHandler(nullptr);
  return 0;
}
