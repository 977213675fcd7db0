/*
 * Finds visible cells and objects by casting rays from the eye through the pixels of a small
 * raster and following each one from cell to cell through the connections between them. The
 * constructor derives the far distance and pixel footprint from the view and claims a stack and a
 * visited bit set from the scratch. Run locates the eye's cell, then for each ray resets that
 * shared state and lets March pop cells, test their objects and push the neighbours the ray can
 * enter. One culler serves all rays, while the visited bits and the farthest distance belong to a
 * single ray. Results go to the writer's outputs, with an optional depth per pixel.
 */
#include "culling/query/ray_traversal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "culling/data/block_words.h"
#include "culling/lights/light_culling.h"
#include "culling/query/cell_location.h"
#include "culling/query/query_debug_drawing.h"

namespace {

constexpr float kQuantisationRange = 65535.0f;
constexpr uint32_t kRaysCastCounter = 12;

// Relaxed order is enough, as the number stands alone and no other data is published through it.
// Run reads it once, so a change doesn't affect a run that has already read it.
std::atomic<int32_t> gRaySpacing{1};

// Multiplies a row-major 4x4 matrix by the column (p, w); out must not overlap p, which is read
// again for every row.
void Transform(const float* m, const float* p, float w, float* out) {
  for (int32_t r = 0; r < 4; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3] * w;
}

// The world point of normalised device coordinates (x, y, z).
void FromDevice(const float* inverse, float x, float y, float z, float* point) {
  const float device[3] = {x, y, z};
  float out[4];
  Transform(inverse, device, 1.0f, out);
  // A zero w is replaced so that the division below stays defined.
  const float w = out[3] != 0.0f ? out[3] : kKitDivisorReplacement;
  for (int32_t axis = 0; axis < 3; ++axis) point[axis] = out[axis] / w;
}

// Depth after the perspective divide, never below 0; a point with w at or below 0 also gives 0.
float ClipDepth(const float* clip, const float* point) {
  float out[4];
  Transform(clip, point, 1.0f, out);
  return out[3] > 0.0f ? std::max(0.0f, out[2] / out[3]) : 0.0f;
}

void SetBit(uint32_t* bits, uint32_t index) { bits[index / 32] |= 1u << (index % 32); }
bool TestBit(const uint32_t* bits, uint32_t index) { return (bits[index / 32] >> (index % 32) & 1u) != 0; }

}  // namespace

// Tests replace the spacing here (fuzz runs and surveys); `game` draws with the default.
void SetRayCastSpacing(int32_t pixels) { gRaySpacing.store(std::clamp(pixels, 1, kKitRasterSize), std::memory_order_relaxed); }

int32_t RayCastSpacing() { return gRaySpacing.load(std::memory_order_relaxed); }

// Everything claimed from here on lies above mark_, the scratch top on entry, which is where
// Release rewinds to. A failed claim is recorded in the scratch status, and Run checks it before
// casting.
RayTraversal::RayTraversal(QueryScratch* scratch, const float eye[3], const RegionOptions* options, const ViewState* view)
    : scratch_(scratch), view_(view), block_(scratch->header->block), mark_(scratch->top) {
  std::memcpy(eye_, eye, sizeof(eye_));
  if (options != nullptr) options_ = *options;
  Inverse4x4(view->clip, inverse_);
  // The far reach: the farthest corner of the world box in front of the eye.
  bool any = false;
  float reach = 0.0f;
  for (int32_t k = 0; k < 8; ++k) {
    float corner[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
      // Bit axis of k picks the maximum or minimum on that axis: k = 5 (binary 101) is maximum x,
      // minimum y, maximum z.
      corner[axis] = BlockFloat(block_, ((k >> axis & 1) != 0 ? kBlockWordWorldMax : kBlockWordWorldMin) + 4 * axis);
    }
    float clip[4];
    Transform(view->clip, corner, 1.0f, clip);
    // Written as a negated comparison so that a NaN w is skipped along with zero and negative
    // ones.
    if (!(clip[3] > 0.0f)) continue;
    const float depth = clip[2] / clip[3];
    if (!std::isfinite(depth)) continue;
    reach = any ? std::max(reach, depth) : depth;
    any = true;
  }
  farReach_ = any ? reach : kRayDefaultFarReach;
  // One pixel is 2 / 64 of the device square: the far point's step per pixel, and the footprint
  // growth per axis that covers a pixel's cone.
  float centre[3], right[3], up[3];
  const float pixel = 1.0f / kKitRasterScale;
  FromDevice(inverse_, 0.0f, 0.0f, farReach_, centre);
  FromDevice(inverse_, pixel, 0.0f, farReach_, right);
  FromDevice(inverse_, 0.0f, pixel, farReach_, up);
  for (int32_t axis = 0; axis < 3; ++axis) {
    stepX_[axis] = right[axis] - centre[axis];
    stepY_[axis] = up[axis] - centre[axis];
    growth_[axis] = std::max(std::fabs(stepX_[axis]), std::fabs(stepY_[axis]));
    // Without a usable footprint the ray is tested as a plain line on this axis.
    if (!std::isfinite(growth_[axis])) growth_[axis] = 0.0f;
  }
  stack_ = static_cast<RayStackEntry*>(ScratchAllocate(scratch, sizeof(RayStackEntry) * kRayStackSize));
  cellCount_ = BlockWord(block_, kBlockWordCellCount);
  // The extra word means there is at least one, and that index cellCount_ itself would still be in
  // bounds: 64 cells take 3 words.
  visitedWords_ = cellCount_ / 32 + 1;
  visited_ = static_cast<uint32_t*>(ScratchAllocate(scratch, sizeof(uint32_t) * static_cast<size_t>(visitedWords_)));
  // If either claim failed both pointers are cleared, so testing one of them is enough.
  if (stack_ == nullptr || visited_ == nullptr) {
    stack_ = nullptr;
    visited_ = nullptr;
    scratch->status = kCullingStatusOutOfScratch;
  }
  tileCount_ = BlockWord(block_, kBlockWordTileCount);
  if (const uint8_t* table = BlockTable(block_, kBlockWordTileFirstCells)) {
    firstCells_ = BlockRange(block_, table, 0, (static_cast<uint64_t>(tileCount_) + 1) * 4);
  }
}

// Rewinds the scratch to where the constructor found it. The test keeps top from being raised
// again when it was already moved below the mark. Run casts nothing afterwards, because stack_ is
// null.
void RayTraversal::Release() {
  if (scratch_->top >= mark_) scratch_->top = mark_;
  stack_ = nullptr;
  visited_ = nullptr;
}

// UINT32_MAX stands for "no number"; callers must check for it before adding a cell to the result.
uint32_t RayTraversal::FirstGlobalCell(int32_t tile) const {
  if (firstCells_ == nullptr || tile < 0 || static_cast<uint32_t>(tile) >= tileCount_) return UINT32_MAX;
  return LoadBlockWord(firstCells_ + 4 * static_cast<size_t>(tile));
}

// Loads a tile's tables and box into cursor_, which CellObjects' caller and Connections then read.
// Asking for the tile already loaded returns at once; moving away and back loads it again, and
// counts it again. After a failure the record stays null, so the next call retries.
bool RayTraversal::BindTile(int32_t tile) {
  if (cursor_.tile == tile && cursor_.record != nullptr) return true;
  cursor_ = RayCellCursor{};
  cursor_.tile = tile;
  cursor_.record = BlockTileRecord(block_, static_cast<uint32_t>(tile));
  if (cursor_.record == nullptr) return false;
  const uint8_t* record = cursor_.record;
  cursor_.cellCount = TileCellCount(record);
  const uint32_t descriptors = LoadBlockWord(record + kTileWordCellDescriptors);
  if (descriptors != 0) {
    cursor_.descriptors = BlockRange(block_, record, descriptors, static_cast<uint64_t>(cursor_.cellCount) * kTileCellDescriptorSize);
  }
  // With no descriptors the tile still binds, but the zero count makes March's range check refuse
  // each of its cells.
  if (cursor_.descriptors == nullptr) cursor_.cellCount = 0;
  const uint32_t connections = LoadBlockWord(record + kTileWordConnections);
  // No length is checked here; Connections checks each cell's own run before reading it.
  if (connections != 0) cursor_.connections = BlockRange(block_, record, connections, 0);
  cursor_.tolerance = LoadBlockFloat(record + kTileWordTolerance);
  for (int32_t axis = 0; axis < 3; ++axis) {
    cursor_.min[axis] = LoadBlockFloat(record + kTileWordBoxMin + 4 * axis);
    cursor_.max[axis] = LoadBlockFloat(record + kTileWordBoxMax + 4 * axis);
    const float extent = cursor_.max[axis] - cursor_.min[axis];
    cursor_.scale[axis] = extent * kKitQuantisationScale;
    const float divisor = extent != 0.0f ? extent : kKitDivisorReplacement;
    // The eye in the tile's 16-bit steps, so it can be compared with quantised planes directly. In
    // a box from 0 to 100, an eye at 25 is 25 * 65535 / 100 = 16383.75, truncated to 16383. An eye
    // outside the box gets a value below 0 or above 65535 and isn't clamped to the box.
    const float q = (eye_[axis] - cursor_.min[axis]) * kQuantisationRange / divisor;
    // Truncated, and kept where a float holds it exactly.
    cursor_.eyeQ[axis] = std::isfinite(q) ? std::trunc(std::clamp(q, -1e9f, 1e9f)) : 0.0f;
  }
  CountQueryStatistic(scratch_, 7, 1);
  return true;
}

// Keeps the direction at full length, so distances along the ray are fractions: 0 is the eye and 1
// is farPoint. Non-finite components become 0, and ConeHitsBox treats such an axis as parallel
// without using its infinite reciprocal.
void RayTraversal::SetRay(const float* farPoint) {
  float lengthSquared = 0.0f;
  for (int32_t axis = 0; axis < 3; ++axis) {
    direction_[axis] = farPoint[axis] - eye_[axis];
    if (!std::isfinite(direction_[axis])) direction_[axis] = 0.0f;
    reciprocal_[axis] = direction_[axis] != 0.0f ? 1.0f / direction_[axis] : std::numeric_limits<float>::infinity();
    lengthSquared += direction_[axis] * direction_[axis];
  }
  inverseLengthSquared_ = lengthSquared > 0.0f ? 1.0f / lengthSquared : 0.0f;
  farthest_ = 0.0f;
}

// A slab test against a box widened by the ray's footprint. The width is taken once, at the box
// corner that comes first along the direction, and used for the whole box. With direction (0, 0,
// 100), a box from z 50 to 60 seen from the origin and growth (2, 0, 0), u is 50 * 100 / 10000 =
// 0.5, so the box widens by 1 in x; if x and y contain the eye, entry is 0.5 and exit 0.6. exit
// may be greater than 1, so callers cap it where that matters.
bool RayTraversal::ConeHitsBox(const float* min, const float* max, float* entry, float* exit) const {
  float along = 0.0f;
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float corner = direction_[axis] >= 0.0f ? min[axis] : max[axis];
    along += (corner - eye_[axis]) * direction_[axis];
  }
  const float u = std::max(0.0f, along * inverseLengthSquared_);
  // The ray starts at the eye: nothing behind it is hit.
  float low = 0.0f, high = std::numeric_limits<float>::infinity();
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float grow = growth_[axis] * u;
    const float lo = min[axis] - grow, hi = max[axis] + grow;
    // Parallel to these two planes: the eye is either between them for the whole ray or never.
    if (direction_[axis] == 0.0f) {
      if (eye_[axis] < lo || eye_[axis] > hi) return false;
      continue;
    }
    float a = (lo - eye_[axis]) * reciprocal_[axis], b = (hi - eye_[axis]) * reciprocal_[axis];
    if (a > b) std::swap(a, b);
    low = std::max(low, a);
    high = std::min(high, b);
  }
  if (!(high >= low)) return false;
  *entry = low;
  *exit = high;
  return true;
}

bool RayTraversal::Considered(const uint32_t* words) const {
  if ((words[0] & kTileConnectionNotForRays) != 0) return false;
  // For a gated connection ConnectionOpen alone decides; the side test below is skipped.
  if ((words[0] & kTileConnectionGated) != 0) return ConnectionOpen(scratch_->header, words);
  const uint32_t axis = words[0] >> 30;
  // The top two bits can also hold 3, which names no axis.
  if (axis > 2) return false;
  const float position = static_cast<float>(words[1] & 0xFFFFu);
  const float eye = cursor_.eyeQ[axis];
  // A connection is followed only from the side it faces: with the plane at 100 and the positive
  // flag set, an eye at 99 passes and one at 101 doesn't. An eye exactly on the plane passes for
  // both directions.
  return eye == position || ((words[0] & kTileConnectionPositive) != 0 ? eye < position : eye > position);
}

// Tests the objects of one cell against the current ray and hands the hits to the culler. Objects
// the culler has already decided, in an earlier cell or for an earlier ray, are passed over.
void RayTraversal::CellObjects(CellObjectCuller* culler, const uint8_t* descriptor) {
  CellObjectRuns runs(block_, descriptor, culler->ObjectCount());
  for (uint32_t object = 0; runs.Next(&object);) {
    if (culler->Decided(object)) continue;
    float min[3], max[3];
    culler->ObjectBox(object, min, max);
    const ProjectedBox projected = ProjectBox(*view_, min, max);
    // The projected area depends on the view and not on the ray, so a box too small here is too
    // small for every ray.
    if (projected.area < options_.minimumArea) continue;
    float entry, exit;
    if (!ConeHitsBox(min, max, &entry, &exit)) continue;  // perhaps another ray's
    CountQueryStatistic(scratch_, 3, 1);
    float distanceSquared;
    if (culler->Rejected(object, min, max, &distanceSquared)) continue;
    culler->Accept(object, distanceSquared, projected.area);
  }
}

// Pushes the cells that the current ray can enter from this one. It reads the tile in cursor_, so
// it must run before another tile is bound.
void RayTraversal::Connections(const uint8_t* descriptor) {
  const uint32_t first = LoadBlockWord(descriptor), count = LoadBlockWord(descriptor + 4);
  const uint8_t* run = cursor_.connections == nullptr || count == 0
                           ? nullptr
                           : BlockRange(block_, cursor_.connections, static_cast<int64_t>(first) * kBlockConnectionSize,
                                        static_cast<uint64_t>(count) * kBlockConnectionSize);
  for (uint32_t c = 0; run != nullptr && c < count; ++c) {
    uint32_t words[4];
    std::memcpy(words, run + static_cast<size_t>(c) * kBlockConnectionSize, sizeof(words));
    if (!Considered(words)) continue;
    CountQueryStatistic(scratch_, 1, 1);
    // Gated connections aren't tested against the ray's cone: once open, they let it through.
    if ((words[0] & kTileConnectionGated) == 0) {
      float q0[3], q1[3], min[3], max[3];
      if (!QuantisedConnectionRectangle(words, q0, q1)) continue;
      const uint32_t axis = words[0] >> 30;
      for (uint32_t k = 0; k < 3; ++k) {
        // The tolerance widens the rectangle within its plane and leaves the plane's own axis
        // flat.
        const float grow = k == axis ? 0.0f : cursor_.tolerance;
        min[k] = cursor_.min[k] + std::min(q0[k], q1[k]) * cursor_.scale[k] - grow;
        max[k] = cursor_.min[k] + std::max(q0[k], q1[k]) * cursor_.scale[k] + grow;
      }
      float entry, exit;
      if (!ConeHitsBox(min, max, &entry, &exit)) continue;
    }
    CountQueryStatistic(scratch_, 2, 1);
    if ((words[0] & kTileConnectionLeavesData) != 0) {
      // The ray leaves the data, so it counts as having reached the far point.
      farthest_ = 1.0f;
      continue;
    }
    const auto tile = static_cast<int32_t>(words[0] & 0x03FFFFFFu);
    // words[1] holds two numbers: 0x00050064 is cell 5 in the upper half and plane position 100 in
    // the lower.
    const uint32_t cell = words[1] >> 16;
    const uint32_t base = FirstGlobalCell(tile);
    if (base == UINT32_MAX) continue;
    const uint64_t global = static_cast<uint64_t>(base) + cell;
    // Cells are marked when popped and not here, so one can be on the stack twice; March tests
    // again for that reason.
    if (global >= cellCount_ || TestBit(visited_, static_cast<uint32_t>(global))) continue;
    // A full stack drops the ray's further targets.
    if (stackTop_ >= kRayStackSize) continue;
    stack_[stackTop_++] = RayStackEntry{tile, static_cast<int32_t>(cell), static_cast<uint32_t>(global)};
  }
}

// Visits cells depth first until the stack is empty. Run must have set the ray, cleared the
// visited bits and pushed the start cell.
void RayTraversal::March(CellObjectCuller* culler) {
  const bool objects = culler->Outputs().objects != nullptr || culler->Outputs().objectBits != nullptr;
  while (stackTop_ > 0) {
    const RayStackEntry entry = stack_[--stackTop_];
    if (entry.globalCell >= cellCount_ || TestBit(visited_, entry.globalCell)) continue;
    SetBit(visited_, entry.globalCell);
    // Popped entries can belong to different tiles, so the tile is bound again for each before its
    // cells are read.
    if (!BindTile(entry.tile) || entry.cell < 0 || static_cast<uint32_t>(entry.cell) >= cursor_.cellCount) continue;
    CountQueryStatistic(scratch_, 0, 1);
    const uint8_t* descriptor = cursor_.descriptors + static_cast<size_t>(entry.cell) * kTileCellDescriptorSize;
    if (culler->Outputs().cells != nullptr) culler->WriteCellIds(descriptor);
    if (objects) CellObjects(culler, descriptor);
    // The ray's exit from the cell.
    float min[3], max[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
      uint16_t low, high;
      // The cell's box is six 16-bit steps within the tile's box: the minima at bytes 24, 26 and
      // 28, the maxima at 30, 32 and 34.
      std::memcpy(&low, descriptor + 24 + 2 * axis, 2);
      std::memcpy(&high, descriptor + 30 + 2 * axis, 2);
      min[axis] = cursor_.min[axis] + static_cast<float>(low) * cursor_.scale[axis];
      max[axis] = cursor_.min[axis] + static_cast<float>(high) * cursor_.scale[axis];
    }
    float enter, exit;
    // Keeps the farthest exit over all visited cells, whatever order they are popped in: exits of
    // 0.7 and then 0.4 leave 0.7.
    if (ConeHitsBox(min, max, &enter, &exit)) farthest_ = std::max(farthest_, std::min(exit, 1.0f));
    Connections(descriptor);
  }
}

// Returns the scratch status in every case. All failures are found before the first ray, and
// before the depth raster is cleared.
int32_t RayTraversal::Run(ResultWriter* writer) {
  // All rays share one eye point, which an orthographic view doesn't have.
  if (view_->orthographic != 0) {
    scratch_->status = kCullingStatusNotSupported;
    return scratch_->status;
  }
  if (stack_ == nullptr || scratch_->status != kCullingStatusOk) return scratch_->status;
  // The eye's cell; the lookup's claims go back at once.
  uint8_t* lookupMark = scratch_->top;
  auto* walker = static_cast<CellTreeWalker*>(ScratchAllocate(scratch_, sizeof(CellTreeWalker)));
  if (walker == nullptr) return scratch_->status;
  const CellLocation at = LocateCellWithWalker(block_, walker, eye_);
  scratch_->top = lookupMark;
  if (at.tile < 0 || at.cell < 0) {
    scratch_->status = kCullingStatusOutsideData;
    return scratch_->status;
  }
  if (!BindTile(at.tile) || cursor_.cellCount == 0) {
    scratch_->status = kCullingStatusInvalidRequest;
    return scratch_->status;
  }
  const uint32_t base = FirstGlobalCell(at.tile);
  const uint64_t startGlobal = static_cast<uint64_t>(base) + static_cast<uint32_t>(at.cell);
  // A start cell without a valid global number gets cellCount_, which March refuses, so such rays
  // visit nothing and farthest_ stays 0.
  const RayStackEntry start{at.tile, at.cell, base == UINT32_MAX || startGlobal >= cellCount_ ? cellCount_
                                                                                              : static_cast<uint32_t>(startGlobal)};
  CellObjectCuller culler(scratch_, view_, writer->outputs);
  if (!culler.Ready()) return scratch_->status;
  // The region options' reference point and squared distance factor, as the cell mode takes them;
  // the rays test no direction tables.
  culler.Configure(&options_, false, 0.0f);
  const DepthRasterBinding depth = writer->outputs.depth;
  if (depth.raster != nullptr) {
    std::memset(depth.raster, 0, sizeof(float) * kOcclusionRasterPixels);
    *depth.farthest = 0.0f;
  }
  DebugSink* sink = DebugSinkFor(scratch_, kQueryDrawRays);
  const int32_t spacing = RayCastSpacing();
  int32_t cast = 0;
  for (int32_t row = 0; row < kKitRasterSize; ++row) {
    for (int32_t column = 0; column < kKitRasterSize; ++column) {
      // Pixels without a ray are given the largest depth, 1, which makes the farthest depth 1 too.
      // With spacing 4 on a 64-pixel raster, 256 rays are cast and the other 3840 pixels are
      // filled this way.
      if (row % spacing != 0 || column % spacing != 0) {
        if (depth.raster != nullptr) {
          depth.raster[DepthRaster::PixelIndex(column, row)] = 1.0f;
          *depth.farthest = 1.0f;
        }
        continue;
      }
      ++cast;
      // Aims at the pixel's centre: with 64 pixels and a scale of 32, column 0 gives -0.984375 and
      // column 63 gives 0.984375.
      const float x = (static_cast<float>(column) + 0.5f) / kKitRasterScale - 1.0f;
      const float y = (static_cast<float>(row) + 0.5f) / kKitRasterScale - 1.0f;
      float farPoint[3];
      FromDevice(inverse_, x, y, farReach_, farPoint);
      SetRay(farPoint);
      // Cleared for each ray, since different rays may pass through the same cells.
      std::memset(visited_, 0, sizeof(uint32_t) * static_cast<size_t>(visitedWords_));
      stackTop_ = 0;
      stack_[stackTop_++] = start;
      March(&culler);
      float reached[3];
      for (int32_t axis = 0; axis < 3; ++axis) reached[axis] = eye_[axis] + farthest_ * direction_[axis];
      if (depth.raster != nullptr) {
        // A ray that got to the far point is stored as exactly 1 and not as that point's own
        // depth.
        const float value = farthest_ >= 1.0f ? 1.0f : ClipDepth(view_->clip, reached);
        depth.raster[DepthRaster::PixelIndex(column, row)] = value;
        *depth.farthest = std::max(*depth.farthest, value);
      }
      if (sink != nullptr) {
        float spanX[3], spanY[3];
        for (int32_t axis = 0; axis < 3; ++axis) {
          // The pixel's footprint grows linearly from the eye, so the step at the far point is
          // scaled by the distance reached.
          spanX[axis] = stepX_[axis] * farthest_;
          spanY[axis] = stepY_[axis] * farthest_;
        }
        DrawRayDiamond(sink, reached, spanX, spanY);
      }
    }
  }
  CountQueryStatistic(scratch_, kRaysCastCounter, cast);
  return scratch_->status;
}
