// A valid block of two tiles, four cells in a row (same-tile, cross-tile, gated and outside-leading
// connections, objects in every cell) whose tables behind the header are overwritten with
// arbitrary bytes, then queried through the interface from views drawn from the input, as one job
// and as six, with or without the objects' direction tables, a candidate list and an earlier view's
// raster. Nothing may crash, hang, leak or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/data/visibility_data_block.h"
#include "culling/module/culling_kit_module.h"
#include "culling/query/view_query.h"
#include "culling/query/query_handles.h"
#include "culling/tests/support/damaged_block.h"
#include "culling/tests/support/query_layouts.h"

namespace {

BlockWriterLayout RowOfFourCells() {
  BlockWriterLayout layout;
  layout.worldMax[0] = 40.0f;
  layout.worldMax[1] = layout.worldMax[2] = 10.0f;
  for (int32_t k = 0; k < 16; ++k) {
    const float x = 2.0f + 2.5f * static_cast<float>(k);
    layout.objects.push_back({{x, 3, 3}, {x + 1, 6, 6}, k, 0, kKitNoDistanceLimit});
  }
  layout.portalUserIndices = {7};
  layout.cells.resize(4);
  layout.objectIndexWidth = layout.runLengthWidth = 5;
  // Each run packs its first index in the low five bits and its length above them: 8 | 4 << 5 is
  // 136, the four objects 8 to 11.
  layout.objectRuns = {0u | 4u << 5, 4u | 0u << 5, 8u | 4u << 5, 12u | 4u << 5, 0u | 1u << 5};
  layout.top.codes = {0, 3, 3};
  layout.top.splits = {20.0f};
  layout.top.leafValues = {1, 2};
  // Tiles 1 and 2 hold the cells, matching the leaf values of the top tree; entry 0 keeps its
  // defaults, and 0 is also the target named by tile 2's outside-leading connection.
  layout.tiles.resize(3);
  for (int32_t t = 1; t <= 2; ++t) {
    BlockWriterTile& tile = layout.tiles[static_cast<size_t>(t)];
    tile.present = true;
    tile.min[0] = t == 1 ? 0.0f : 20.0f;
    tile.max[0] = tile.min[0] + 20.0f;
    tile.min[1] = tile.min[2] = 0.0f;
    tile.max[1] = tile.max[2] = 10.0f;
    tile.tolerance = 0.1f;
    tile.cellCount = 2;
    tile.index.codes = {0, 3, 3};
    tile.index.splits = {tile.min[0] + 10.0f};
    tile.index.leafWidth = 4;
    tile.index.leafValues = {0, 1};
    auto face = [&](uint32_t targetTile, uint16_t cell, uint16_t position, bool positive) {
      BlockWriterConnection c{};
      c.target = targetTile;
      c.targetCell = cell;
      c.targetPositive = positive;
      c.position = position;
      c.upper1 = c.upper2 = 65535;
      return c;
    };
    // Positions are 16-bit fractions of the tile's extent: 32767 of 65535 across 20 units is 10
    // units from the tile's low side, the plane its two cells share.
    BlockWriterConnection gate = face(static_cast<uint32_t>(t), 1, 32767, true);
    gate.gated = true;
    gate.gates = {0};
    gate.vertexFloats = {tile.min[0] + 10, 0, 0, tile.min[0] + 10, 10, 10};
    BlockWriterConnection onward = face(t == 1 ? 2u : 0u, 0, 65535, true);
    onward.leavesData = t == 2;
    tile.connections = {gate, face(static_cast<uint32_t>(t), 0, 32767, false), onward, face(1, 1, 0, false)};
    const uint32_t firstRun = t == 1 ? 0u : 2u;
    tile.descriptors = {{t == 1 ? 0u : 1u, t == 1 ? 1u : 1u, firstRun, 4, static_cast<uint32_t>(2 * t - 2), 0,
                         {0, 0, 0}, {32767, 65535, 65535}},
                        {t == 1 ? 1u : 1u, 2, firstRun + 1, 4, static_cast<uint32_t>(2 * t - 1), 0,
                         {32768, 0, 0}, {65535, 65535, 65535}}};
    // Cell 0 of tile 1 starts at connection 0, the gate; cell 0 of tile 2 starts at connection 3
    // instead, the way back through x = 20 into cell 1 of tile 1.
    if (t == 2) tile.descriptors[0] = {3, 1, 2, 4, 2, 0, {0, 0, 0}, {32767, 65535, 65535}};
  }
  // Direction tables: two entries per direction cell, the later entries beyond the values.
  AddDirectionTables(layout, 8, 0x4000);
  // Must follow AddDirectionTables, which resets this field and directionData. The 1,536 bytes
  // hold 3,072 four-bit entries, each 1 or 2; added to an object's base of 0 or 1 they give
  // indices 1 to 3, while distanceValues has only elements 0 and 1.
  layout.directionEntriesPerCell = 2;
  layout.directionData.assign(6 * 256, 0x21);
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = WriteVisibilityBlock(RowOfFourCells());
  if (size < 2) return 0;
  DamagedBlockRun run(base, data, size);
  VisibilityDataBlock* block = run.block;
  std::mt19937& random = run.random;
  if (block != nullptr) {
    CullingKitInterface kit;
    VisibilityQueryContext* contexts[6];
    // One context per possible job, kept through all four rounds so that a later round can read a
    // raster an earlier one left.
    for (auto& context : contexts) context = CreateQueryContext(block, nullptr, kMemoryTagFrame);
    uint32_t portalBits = 0;
    for (int round = 0; round < 4; ++round) {
      CullingParameters parameters;
      std::memset(&parameters, 0, sizeof(parameters));
      parameters.planeCount = 6;
      parameters.kitDataSet = block;
      portalBits = random() & 1u;
      parameters.portalStateBits = (random() & 1u) != 0 ? &portalBits : nullptr;
      parameters.boundsMargin = std::uniform_real_distribution<float>(0.0f, 0.5f)(random);
      const float eye[3] = {std::uniform_real_distribution<float>(-1.0f, 41.0f)(random),
                            std::uniform_real_distribution<float>(-1.0f, 11.0f)(random),
                            std::uniform_real_distribution<float>(-1.0f, 11.0f)(random)};
      const float sign = (random() & 1u) != 0 ? 1.0f : -1.0f;
      // Clip rows for a 90-degree view along +x or -x. With sign 1, a point five units ahead of
      // the eye gets w = 5 and depth 4.9.
      const float rows[16] = {0,    sign, 0, -eye[1] * sign,        0,    0, 1, -eye[2],
                              sign, 0,    0, -sign * eye[0] - 0.1f, sign, 0, 0, -sign * eye[0]};
      for (int r = 0; r < 4; ++r) {
        // The rows are written out row by row while m is filled column by column, so rows[3], the
        // first row's offset, lands in m[12].
        for (int c = 0; c < 4; ++c) parameters.worldToClip.m[c * 4 + r] = rows[r * 4 + c];
      }
      parameters.position = Float3{eye[0], eye[1], eye[2]};
      const int32_t jobs = (random() & 1u) != 0 ? 6 : 1;
      const uint32_t flags = (random() & 1u) != 0 ? kViewQueryNoDistanceTables : 0u;
      uint32_t listed[4];
      for (uint32_t& index : listed) index = random() % 20u;
      // The count can be 5 with room for 4, and the indices drawn above reach 19 though the block
      // has 16 objects, so the query meets both kinds of excess.
      const VisibleIndexList candidates{listed, static_cast<uint32_t>(random() % 6u), 4};
      for (int32_t job = 0; job < jobs; ++job) {
        // The previous round's raster of another job as the earlier view.
        contexts[job]->previousBuffer = round > 0 && (random() & 1u) != 0 ? contexts[(job + 1) % 6]->buffer : nullptr;
        contexts[job]->candidates = (random() & 3u) == 0 ? &candidates : nullptr;
        kit.QueryCameraVisibility(contexts[job], parameters, flags, job, jobs);
        // The list lives only for this round while the context goes on, so the pointer must not
        // stay behind.
        contexts[job]->candidates = nullptr;
      }
    }
    for (auto& context : contexts) {
      // This may point at the buffer of a context the loop has already destroyed, so it is cleared
      // before the context is taken down.
      context->previousBuffer = nullptr;
      DestroyQueryContext(context, 1, kMemoryTagFrame);
    }
  }
  return 0;
}
