/*
 * Joins the results of several query contexts into the first one, using a bit per index to keep
 * each object and cell listed once. The object lists are joined first, then the cell lists, and
 * last the occlusion buffers; the first context's own entries are marked before later ones are
 * appended, so they keep their place and order. Running out of memory for the bits leaves that
 * list as the first context had it, and the remaining steps still run.
 */
#include "culling/query/query_merge.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "culling/data/kit_constants.h"
#include "objects/core/bit_array.h"
#include "foundation/reporting/report.h"

namespace {

constexpr MemoryTag kMemoryTagMergeBits = 1;

// Takes the larger of each of 16 floats, four at a time; the loads and stores are unaligned, so
// neither pointer needs 16-byte alignment.
void MaxTile(float* target, const float* source) {
  for (int32_t k = 0; k < 16; k += 4) {
    _mm_storeu_ps(target + k, _mm_max_ps(_mm_loadu_ps(target + k), _mm_loadu_ps(source + k)));
  }
}

// Appends the entries of source that bits do not hold yet to target (as far as it has room); the
// count of entries now in target.
uint32_t AppendUnmarked(BitArray& bits, uint32_t* target, uint32_t count, uint32_t capacity, const VisibleIndexList* source) {
  if (source == nullptr || source->indices == nullptr) return count;
  const uint32_t entries = IndexListCount(source);
  for (uint32_t k = 0; k < entries; ++k) {
    const uint32_t index = source->indices[k];
    if (index >= bits.bitCount || bits.Test(index)) continue;
    // The bit is set even when target is full, so the index counts as seen either way. Index 37,
    // for example, is bit 5 of word 1.
    bits.words[index >> 5] |= 1u << (index & 31);
    if (count < capacity) target[count++] = index;
  }
  return count;
}

// Sizes the bit set and marks the entries a list already holds. Indices at or above bitCount are
// skipped, as they have no bit.
bool MarkFirst(BitArray& bits, uint32_t bitCount, const uint32_t* indices, uint32_t count) {
  if (!bits.Resize(bitCount, false)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to merge the culling kit's job results (%u bits)", bitCount);
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    if (indices[k] < bitCount) bits.words[indices[k] >> 5] |= 1u << (indices[k] & 31);
  }
  return true;
}

}  // namespace

void FoldOcclusionBuffer(OcclusionBuffer* target, const OcclusionBuffer* source) {
  if (target == nullptr || source == nullptr || source->valid == 0) return;
  if (target->valid == 0) {
    target->valid = source->valid;
    target->view = source->view;
    target->farthestOpenDepth = source->farthestOpenDepth;
    target->depth = nullptr;
    if (source->depth != nullptr) {
      // The copy goes into the target's own raster, so its depth doesn't point into the source's
      // memory.
      target->depth = target->raster;
      std::memcpy(target->raster, source->depth, sizeof(float) * kOcclusionRasterPixels);
    }
    return;
  }
  target->farthestOpenDepth = std::max(target->farthestOpenDepth, source->farthestOpenDepth);
  const int32_t* s = source->view.rectangle;
  const int32_t* t = target->view.rectangle;
  // The union is worked out before SetViewRectangle is called, because t points into the view that
  // call changes.
  const int32_t joined[4] = {std::min(t[0], s[0]), std::min(t[1], s[1]), std::max(t[2], s[2]), std::max(t[3], s[3])};
  SetViewRectangle(&target->view, joined);
  if (target->depth == nullptr || source->depth == nullptr) return;
  const int32_t tiles = kKitRasterSize / kKitRasterTile;
  const int32_t x0 = std::clamp(s[0], 0, kKitRasterSize) / 4, x1 = std::clamp(s[2], 0, kKitRasterSize) / 4;
  const int32_t y0 = std::clamp(s[1], 0, kKitRasterSize) / 4, y1 = std::clamp(s[3], 0, kKitRasterSize) / 4;
  for (int32_t ty = y0; ty < y1; ++ty) {
    int32_t tx = x0;
    for (; tx + 1 < x1; tx += 2) {
      // Each tile is 16 consecutive floats, tiles stored row by row: with 16 tiles to a row, tile
      // (5, 2) starts at float (2 * 16 + 5) * 16 = 592.
      const size_t at = static_cast<size_t>(ty * tiles + tx) * 16;
      MaxTile(target->depth + at, source->depth + at);
      MaxTile(target->depth + at + 16, source->depth + at + 16);
    }
    if (tx < x1) {
      const size_t at = static_cast<size_t>(ty * tiles + tx) * 16;
      MaxTile(target->depth + at, source->depth + at);
    }
  }
}

void MergeJobQueryContexts(CullingVisibleLists* output, const VisibilityDataBlock* block,
                           VisibilityQueryContext* const* contexts, int32_t count) {
  if (output == nullptr || contexts == nullptr || count < 1 || contexts[0] == nullptr) return;
  VisibilityQueryContext* first = contexts[0];
  VisibleIndexList& objects = output->lists[0];
  objects.count = first->objects != nullptr ? IndexListCount(first->objects) : 0;
  if (count < 2) return;

  BitArray objectBits(kMemoryTagMergeBits);
  // The list's capacity is also the limit on index values here: an object index at or above it
  // gets no bit and is not appended.
  if (MarkFirst(objectBits, objects.capacity, objects.indices, objects.count)) {
    for (int32_t i = 1; i < count; ++i) {
      if (contexts[i] == nullptr) continue;
      objects.count = AppendUnmarked(objectBits, objects.indices, objects.count, objects.capacity, contexts[i]->objects);
    }
    if (first->objects != nullptr) SetIndexListCount(first->objects, objects.count);
  }
  objectBits.Resize(0, false);

  VisibleIndexList* cells = first->cells;
  if (cells != nullptr) {
    BitArray cellBits(kMemoryTagMergeBits);
    uint32_t cellCount = IndexListCount(cells);
    if (MarkFirst(cellBits, BlockWord(block, kBlockWordCellCount), cells->indices, cellCount)) {
      for (int32_t i = 1; i < count; ++i) {
        if (contexts[i] == nullptr) continue;
        cellCount = AppendUnmarked(cellBits, cells->indices, cellCount, cells->capacity, contexts[i]->cells);
      }
      SetIndexListCount(cells, cellCount);
    }
    cellBits.Resize(0, false);
  }

  for (int32_t i = 1; i < count; ++i) {
    if (contexts[i] != nullptr) FoldOcclusionBuffer(first->buffer, contexts[i]->buffer);
  }
}
