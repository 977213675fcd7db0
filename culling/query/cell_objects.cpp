#include "culling/query/cell_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "culling/data/block_words.h"
#include "culling/query/cell_location.h"

namespace {

void Project(const float* m, const float* p, float* clip) {
  for (int32_t r = 0; r < 4; ++r) clip[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

void BitSet(uint32_t* bits, uint32_t index) { bits[index / 32] |= 1u << (index % 32); }
bool BitTest(const uint32_t* bits, uint32_t index) { return (bits[index / 32] >> (index % 32) & 1u) != 0; }

void Append(VisibleIndexList* list, uint32_t value) {
  if (list->count < list->capacity) list->indices[list->count] = value;
  ++list->count;
}

}  // namespace

bool ReadStreamField(const uint8_t* words, uint64_t bitCount, uint64_t position, uint32_t width, uint32_t* value) {
  if (width > 31 || position + width > bitCount) return false;
  if (width == 0) {
    *value = 0;
    return true;
  }
  uint64_t pair = 0;
  const uint64_t word = position / 32;
  const uint64_t words32 = (bitCount + 31) / 32;
  std::memcpy(&pair, words + word * 4, 4);
  if (word + 1 < words32) {
    uint32_t high;
    std::memcpy(&high, words + (word + 1) * 4, 4);
    pair |= static_cast<uint64_t>(high) << 32;
  }
  *value = static_cast<uint32_t>(pair >> (position % 32)) & ((1u << width) - 1u);
  return true;
}

CellObjectCuller::CellObjectCuller(QueryScratch* scratch, const ViewState* view, const CellObjectOutputs& outputs)
    : scratch_(scratch), view_(view), block_(scratch->header->block), out_(outputs) {
  objectCount_ = static_cast<uint32_t>(std::max(0, GetBlockStaticObjectCount(block_)));
  cellCount_ = BlockWord(block_, kBlockWordCellCount);
  boxes_ = BlockTable(block_, kBlockWordObjectBoxes);
  if (boxes_ != nullptr) boxes_ = BlockRange(block_, boxes_, 0, static_cast<uint64_t>(objectCount_) * kBlockObjectBoxSize);
  if (boxes_ == nullptr) objectCount_ = 0;
  bands_ = BlockTable(block_, kBlockWordObjectBands);
  if (bands_ != nullptr) bands_ = BlockRange(block_, bands_, 0, static_cast<uint64_t>(objectCount_) * kBlockObjectBandSize);
  const size_t decidedBytes = (objectCount_ / 32 + 1) * 4;
  const size_t cellBytes = (std::min<uint32_t>(cellCount_, 1u << 24) / 32 + 1) * 4;
  decided_ = static_cast<uint32_t*>(ScratchAllocate(scratch, decidedBytes));
  cellBits_ = static_cast<uint32_t*>(ScratchAllocate(scratch, cellBytes));
  if (decided_ == nullptr || cellBits_ == nullptr) {
    decided_ = cellBits_ = nullptr;
    scratch->status = kCullingStatusOutOfScratch;
    return;
  }
  std::memset(decided_, 0, decidedBytes);
  std::memset(cellBits_, 0, cellBytes);
  cellCount_ = std::min<uint32_t>(cellCount_, 1u << 24);
}

void CellObjectCuller::CullCell(const TraversedCell& cell) {
  if (!Ready()) return;
  if (out_.objects != nullptr || out_.objectBits != nullptr) {
    const uint32_t firstEntry = LoadBlockWord(cell.descriptor + 8);
    uint32_t left = LoadBlockWord(cell.descriptor + 12);
    const uint32_t widths = BlockWord(block_, kBlockWordStreamWidths);
    const uint32_t indexWidth = widths & 31u, runWidth = widths >> 5 & 31u;
    const uint32_t entryWidth = indexWidth + runWidth;
    const uint32_t entries = BlockWord(block_, kBlockWordObjectRunCount);
    const uint8_t* stream = BlockTable(block_, kBlockWordObjectRuns);
    const uint64_t bitCount = static_cast<uint64_t>(entries) * entryWidth;
    if (stream != nullptr) stream = BlockRange(block_, stream, 0, (bitCount + 31) / 32 * 4);
    for (uint64_t entry = firstEntry; stream != nullptr && left > 0 && entry < entries; ++entry) {
      uint32_t index = 0, run = 0;
      const uint64_t position = entry * entryWidth;
      if (!ReadStreamField(stream, bitCount, position, indexWidth, &index) ||
          !ReadStreamField(stream, bitCount, position + indexWidth, runWidth, &run)) {
        break;
      }
      if (run == 0 || run > left) run = left;
      left -= run;
      for (uint32_t k = 0; k < run; ++k) {
        const uint32_t object = index + k;
        if (object >= objectCount_) break;
        if (!BitTest(decided_, object)) CullObject(object, cell);
      }
    }
  }
  if (out_.depth.raster != nullptr) WriteCellDepth(cell);
  if (out_.cells != nullptr) WriteCellIds(cell);
}

void CellObjectCuller::CullObject(uint32_t object, const TraversedCell& cell) {
  CountQueryStatistic(scratch_, 7, 1);
  float min[3], max[3];
  const uint8_t* box = boxes_ + static_cast<size_t>(object) * kBlockObjectBoxSize;
  for (int32_t axis = 0; axis < 3; ++axis) {
    min[axis] = LoadBlockFloat(box + 4 * axis) - view_->expansion[axis];
    max[axis] = LoadBlockFloat(box + 12 + 4 * axis) + view_->expansion[axis];
  }
  float distanceSquared = 0.0f;
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float d = view_->eye[axis] - std::clamp(view_->eye[axis], min[axis], max[axis]);
    distanceSquared += d * d;
  }
  if (bands_ != nullptr) {
    const uint8_t* band = bands_ + static_cast<size_t>(object) * kBlockObjectBandSize;
    float banded = 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis) {
      const float low = LoadBlockFloat(band + 4 * axis), high = LoadBlockFloat(band + 16 + 4 * axis);
      const float d = view_->eye[axis] - std::clamp(view_->eye[axis], std::min(low, high), std::max(low, high));
      banded += d * d;
    }
    if (banded >= LoadBlockFloat(band + 28) || banded < LoadBlockFloat(band + 12)) {
      CountQueryStatistic(scratch_, 10, 1);
      BitSet(decided_, object);
      return;
    }
  }
  for (int32_t axis = 0; axis < 3; ++axis) {
    if (max[axis] < view_->regionMin[axis] || min[axis] > view_->regionMax[axis]) {
      CountQueryStatistic(scratch_, 9, 1);
      BitSet(decided_, object);
      return;
    }
  }
  const int32_t planeCount = std::clamp(view_->activePlaneCount, 0, kViewMaxPlanes);
  for (int32_t p = 0; p < planeCount; ++p) {
    const float* plane = view_->planes[p];
    float distance = plane[3];
    for (int32_t axis = 0; axis < 3; ++axis) distance += plane[axis] * (plane[axis] >= 0.0f ? max[axis] : min[axis]);
    if (distance < 0.0f) {
      CountQueryStatistic(scratch_, 9, 1);
      BitSet(decided_, object);
      return;
    }
  }
  // Projection; a corner behind the viewer keeps the whole mask rectangle and a near depth of 0.
  const CoverageWordRect r = cell.mask->rect;
  CoveragePixelRect pixels{r.x0 * 8, r.y0 * 4, r.x1 * 8, r.y1 * 4};
  float nearDepth = 0.0f;
  float area = 4.0f * kKitAreaScale;
  bool behind = false;
  float lowX = 1.0f, lowY = 1.0f, highX = -1.0f, highY = -1.0f, nearest = 1e30f;
  for (int32_t k = 0; k < 8 && !behind; ++k) {
    const float p[3] = {(k & 1) != 0 ? max[0] : min[0], (k & 2) != 0 ? max[1] : min[1], (k & 4) != 0 ? max[2] : min[2]};
    float clip[4];
    Project(view_->clip, p, clip);
    if (clip[3] <= 0.0f) {
      behind = true;
      break;
    }
    const float x = std::clamp(clip[0] / clip[3], -1.0f, 1.0f), y = std::clamp(clip[1] / clip[3], -1.0f, 1.0f);
    lowX = std::min(lowX, x);
    highX = std::max(highX, x);
    lowY = std::min(lowY, y);
    highY = std::max(highY, y);
    nearest = std::min(nearest, clip[2] / clip[3]);
  }
  if (!behind) {
    area = std::max(0.0f, highX - lowX) * std::max(0.0f, highY - lowY) * kKitAreaScale;
    nearDepth = std::max(0.0f, nearest);
    NarrowToProjection(pixels, lowX, lowY, highX, highY);
    // A box that projects to a sliver still covers the pixel it lies in.
    if (pixels.x1 == pixels.x0 && pixels.x0 < r.x1 * 8) ++pixels.x1;
    if (pixels.y1 == pixels.y0 && pixels.y0 < r.y1 * 4) ++pixels.y1;
  }
  if (pixels.x0 >= pixels.x1 || pixels.y0 >= pixels.y1 || cell.mask->bits == nullptr) return;
  const bool visible = out_.inputDepth.raster != nullptr
                           ? DepthRaster::AnyNearer(*cell.mask, pixels, out_.inputDepth, nearDepth)
                           : CoverageMask::AnyInRect(*cell.mask, pixels);
  if (!visible) return;  // occluded here, perhaps seen through another node
  CountQueryStatistic(scratch_, 8, 1);
  BitSet(decided_, object);
  const uint32_t slot = out_.objects != nullptr ? out_.objects->count : 0;
  if (out_.objects != nullptr) {
    Append(out_.objects, object);
    if (slot < out_.objects->capacity) {
      if (out_.objectDistances != nullptr) out_.objectDistances[slot] = distanceSquared;
      if (out_.objectAreas != nullptr) out_.objectAreas[slot] = area;
    }
  }
  if (out_.objectBits != nullptr) BitSet(out_.objectBits, object);
}

void CellObjectCuller::WriteCellDepth(const TraversedCell& cell) {
  const uint8_t* tile = BlockTileRecord(block_, static_cast<uint32_t>(cell.tile));
  if (tile == nullptr || cell.mask->bits == nullptr) return;
  const float tolerance = LoadBlockFloat(tile + kTileWordTolerance);
  float corner[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float origin = LoadBlockFloat(tile + kTileWordBoxMin + 4 * axis);
    const float scale = (LoadBlockFloat(tile + kTileWordBoxMax + 4 * axis) - origin) * kKitQuantisationScale;
    uint16_t low, high;
    std::memcpy(&low, cell.descriptor + 24 + 2 * axis, 2);
    std::memcpy(&high, cell.descriptor + 30 + 2 * axis, 2);
    corner[axis] = view_->eyePlane[axis] >= 0.0f ? origin + high * scale + tolerance : origin + low * scale - tolerance;
  }
  float clip[4];
  Project(view_->clip, corner, clip);
  const float depth = clip[3] > 0.0f ? std::min(1.0f, clip[2] / clip[3]) : 0.0f;
  DepthRaster::WriteFar(*cell.mask, out_.depth, depth);
}

void CellObjectCuller::WriteCellIds(const TraversedCell& cell) {
  const uint32_t number = LoadBlockWord(cell.descriptor + 16);
  const uint32_t length = LoadBlockWord(cell.descriptor + 20);
  auto add = [&](uint32_t id) {
    if (id >= cellCount_ || BitTest(cellBits_, id)) return;
    BitSet(cellBits_, id);
    Append(out_.cells, id);
  };
  if (length == 0) {
    add(number);
    return;
  }
  const uint32_t width = BlockWord(block_, kBlockWordStreamWidths) >> 10 & 31u;
  const uint32_t count = BlockWord(block_, kBlockWordCellIdCount);
  const uint64_t bitCount = static_cast<uint64_t>(count) * width;
  const uint8_t* stream = BlockTable(block_, kBlockWordCellIds);
  if (stream != nullptr) stream = BlockRange(block_, stream, 0, (bitCount + 31) / 32 * 4);
  for (uint32_t k = 0; stream != nullptr && k < length; ++k) {
    uint32_t id;
    if (!ReadStreamField(stream, bitCount, (static_cast<uint64_t>(number) + k) * width, width, &id)) break;
    add(id);
  }
}
