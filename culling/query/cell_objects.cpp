/*
 * Decides which of the block's objects show through the cells handed to it, and records those
 * objects, the cells' ids and their depth. The constructor binds the block's tables and claims two
 * bitsets, Configure sets the limits, and CullCell then handles one cell at a time: CellObjectRuns
 * unpacks the cell's objects and CullObject takes each undecided one through distance, plane,
 * direction, size and coverage tests. The decided_ bits carry over between cells, so accepted
 * objects and those refused for the whole view are not tested again, while an object that fails
 * only against one cell's mask stays open for the next.
 */
#include "culling/query/cell_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "culling/data/block_words.h"
#include "culling/data/kit_constants.h"
#include "culling/query/cell_location.h"
#include "culling/query/query_debug_drawing.h"

namespace {

void Project(const float* m, const float* p, float* clip) {
  for (int32_t r = 0; r < 4; ++r) clip[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

void BitSet(uint32_t* bits, uint32_t index) { bits[index / 32] |= 1u << (index % 32); }
bool BitTest(const uint32_t* bits, uint32_t index) { return (bits[index / 32] >> (index % 32) & 1u) != 0; }

// The count keeps rising past the capacity, so a caller can see how many entries it would have
// needed. Readers must therefore limit it to the capacity, as the constructor does for the
// candidates.
void Append(VisibleIndexList* list, uint32_t value) {
  if (list->count < list->capacity) list->indices[list->count] = value;
  ++list->count;
}

}  // namespace

// Fields are packed lowest bit first and may straddle two words: position 60 with width 10 takes
// the top 4 bits of word 1 and the low 6 of word 2. The second word is read only when the stream
// has one, so a field in the last word does not read past the end. On failure value is left
// untouched.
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
  // Without boxes no object can be tested, so the count drops to 0 and the runs then yield
  // nothing.
  if (boxes_ == nullptr) objectCount_ = 0;
  bands_ = BlockTable(block_, kBlockWordObjectBands);
  if (bands_ != nullptr) bands_ = BlockRange(block_, bands_, 0, static_cast<uint64_t>(objectCount_) * kBlockObjectBandSize);
  // The extra word keeps both allocations non-empty even when there are no objects or cells.
  const size_t decidedBytes = (objectCount_ / 32 + 1) * 4;
  const size_t cellBytes = (std::min<uint32_t>(cellCount_, 1u << 24) / 32 + 1) * 4;
  decided_ = static_cast<uint32_t*>(ScratchAllocate(scratch, decidedBytes));
  cellBits_ = static_cast<uint32_t*>(ScratchAllocate(scratch, cellBytes));
  if (decided_ == nullptr || cellBits_ == nullptr) {
    decided_ = cellBits_ = nullptr;
    scratch->status = kCullingStatusOutOfScratch;
    return;
  }
  std::memset(cellBits_, 0, cellBytes);
  cellCount_ = std::min<uint32_t>(cellCount_, 1u << 24);
  // With a candidate list every other object counts as decided from the start.
  const VisibleIndexList* candidates = out_.candidates;
  // A candidate list clears the bits of its own objects only, so one with null indices leaves
  // every object decided and none is reported. Candidate numbers beyond the object count are
  // ignored.
  std::memset(decided_, candidates != nullptr ? 0xFF : 0, decidedBytes);
  if (candidates != nullptr && candidates->indices != nullptr) {
    const uint32_t listed = std::min(candidates->count, candidates->capacity);
    for (uint32_t k = 0; k < listed; ++k) {
      const uint32_t object = candidates->indices[k];
      if (object < objectCount_) decided_[object / 32] &= ~(1u << (object % 32));
    }
  }
  std::memcpy(reference_, view_->eye, sizeof(reference_));
  directions_.Bind(block_, objectCount_);
}

// Called after the constructor, which has already set the reference point to the eye. The factor
// is squared because the distances it scales are squared: with a factor of 2, an object 10 away
// counts as 20 away, 400 instead of 100. A factor that is not above zero becomes 1. The direction
// tables stay off when the view has an expansion, since that test uses the stored reference points
// without it.
void CellObjectCuller::Configure(const RegionOptions* options, bool directionTables, float nearDistance) {
  if (options != nullptr) {
    if (options->useReferencePoint != 0) std::memcpy(reference_, options->referencePoint, sizeof(reference_));
    distanceFactor_ = options->distanceFactor > 0.0f ? options->distanceFactor * options->distanceFactor : 1.0f;
    minimumArea_ = options->minimumArea;
  }
  nearDistance_ = std::isfinite(nearDistance) ? nearDistance : 0.0f;
  useDirections_ = directionTables && view_->expansionPresent == 0 && directions_.HasDistances();
}

// The descriptor gives the cell's first entry in the shared run stream and the number of objects
// it owns. Every entry is an object index followed by a run length, with both widths packed into
// one block word. If the stream does not fit in the block, stream_ is null and Next returns false
// at once.
CellObjectRuns::CellObjectRuns(const VisibilityDataBlock* block, const uint8_t* descriptor, uint32_t objectCount)
    : objectCount_(objectCount) {
  entry_ = LoadBlockWord(descriptor + 8);
  left_ = LoadBlockWord(descriptor + 12);
  const uint32_t widths = BlockWord(block, kBlockWordStreamWidths);
  indexWidth_ = widths & 31u;
  runWidth_ = widths >> 5 & 31u;
  entries_ = BlockWord(block, kBlockWordObjectRunCount);
  bitCount_ = static_cast<uint64_t>(entries_) * (indexWidth_ + runWidth_);
  stream_ = BlockTable(block, kBlockWordObjectRuns);
  if (stream_ != nullptr) stream_ = BlockRange(block, stream_, 0, (bitCount_ + 31) / 32 * 4);
}

// Hands out one object per call and decodes the next entry when the current run is used up. With
// 10 objects left, an entry of index 100 and run 4 yields 100 to 103 and leaves 6 for later
// entries.
bool CellObjectRuns::Next(uint32_t* object) {
  // A run that reaches beyond the objects ends there.
  while (runLeft_ == 0 || next_ >= objectCount_) {
    runLeft_ = 0;
    if (stream_ == nullptr || left_ == 0 || entry_ >= entries_) return false;
    uint32_t index = 0, run = 0;
    const uint64_t position = entry_ * (indexWidth_ + runWidth_);
    if (!ReadStreamField(stream_, bitCount_, position, indexWidth_, &index) ||
        !ReadStreamField(stream_, bitCount_, position + indexWidth_, runWidth_, &run)) {
      // Dropping the stream makes every later call return false as well.
      stream_ = nullptr;
      return false;
    }
    ++entry_;
    // A run of 0 stands for all objects the cell still has, and a longer run than that is cut to
    // the same number.
    if (run == 0 || run > left_) run = left_;
    left_ -= run;
    next_ = index;
    runLeft_ = run;
  }
  *object = next_++;
  --runLeft_;
  return true;
}

// Returns the screen rectangle, area and nearest depth of a box. The rectangle starts inverted, so
// a box with no corner or crossing in front of the clip plane keeps low above high and an area of
// 0; CullObject relies on this to skip it. Clamping to -1..1 makes a box wholly off one side
// collapse to zero width at that edge.
ProjectedBox ProjectBox(const ViewState& view, const float* min, const float* max) {
  // The plane the box is clipped at: just in front of the viewer, so x / w stays finite.
  constexpr float kClipW = 1e-6f;
  ProjectedBox out{false, 0.0f, 0.0f, 1.0f, 1.0f, -1.0f, -1.0f};
  float clip[8][4];
  float nearest = 1e30f;
  auto add = [&](const float* c, float w) {
    const float x = std::clamp(c[0] / w, -1.0f, 1.0f), y = std::clamp(c[1] / w, -1.0f, 1.0f);
    out.lowX = std::min(out.lowX, x);
    out.highX = std::max(out.highX, x);
    out.lowY = std::min(out.lowY, y);
    out.highY = std::max(out.highY, y);
  };
  for (int32_t k = 0; k < 8; ++k) {
    // Bit 0 of the corner number picks x, bit 1 y and bit 2 z, so two corners that differ in one
    // bit share an edge. The crossing loop below uses this to visit each of the 12 edges once.
    const float p[3] = {(k & 1) != 0 ? max[0] : min[0], (k & 2) != 0 ? max[1] : min[1], (k & 4) != 0 ? max[2] : min[2]};
    Project(view.clip, p, clip[k]);
    if (clip[k][3] > kClipW) {
      add(clip[k], clip[k][3]);
      nearest = std::min(nearest, clip[k][2] / clip[k][3]);
    } else {
      out.behind = true;
    }
  }
  if (out.behind) {
    // Where an edge crosses the clip plane, its crossing point bounds the visible part.
    for (int32_t k = 0; k < 8; ++k) {
      for (int32_t bit = 1; bit < 8; bit <<= 1) {
        if ((k & bit) != 0) continue;
        const float* a = clip[k];
        const float* b = clip[k | bit];
        if ((a[3] > kClipW) == (b[3] > kClipW)) continue;
        // The two w values lie on different sides of the clip plane, so the divisor is not zero.
        // With w of -1 and 3, t is about 0.25.
        const float t = (kClipW - a[3]) / (b[3] - a[3]);
        const float c[2] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
        add(c, kClipW);
      }
    }
  }
  if (out.lowX <= out.highX && out.lowY <= out.highY) {
    out.area = (out.highX - out.lowX) * (out.highY - out.lowY) * kKitAreaScale;
  }
  // A box that reaches behind the clip plane gets the nearest possible depth, 0, so its partly
  // hidden corners cannot make it seem farther away than it is.
  out.nearDepth = out.behind ? 0.0f : std::max(0.0f, nearest);
  return out;
}

void CellObjectCuller::CullCell(const TraversedCell& cell) {
  if (!Ready()) return;
  if (out_.objects != nullptr || out_.objectBits != nullptr) {
    CellObjectRuns runs(block_, cell.descriptor, objectCount_);
    for (uint32_t object = 0; runs.Next(&object);) {
      if (!Decided(object)) CullObject(object, cell);
    }
  }
  if (out_.depth.raster != nullptr) WriteCellDepth(cell);
  if (out_.cells != nullptr) WriteCellIds(cell.descriptor);
}

bool CellObjectCuller::Decided(uint32_t object) const { return BitTest(decided_, object); }

void CellObjectCuller::ObjectBox(uint32_t object, float* min, float* max) const {
  const uint8_t* box = boxes_ + static_cast<size_t>(object) * kBlockObjectBoxSize;
  for (int32_t axis = 0; axis < 3; ++axis) {
    min[axis] = LoadBlockFloat(box + 4 * axis) - view_->expansion[axis];
    max[axis] = LoadBlockFloat(box + 12 + 4 * axis) + view_->expansion[axis];
  }
}

// Returns true when the object can be dropped for the whole view, and marks it decided. The
// squared distance is written before any test, because Accept reports it for objects that are
// kept.
bool CellObjectCuller::Rejected(uint32_t object, const float* min, const float* max, float* distanceSquared,
                                uint32_t planeMask) {
  *distanceSquared = 0.0f;
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float d = reference_[axis] - std::clamp(reference_[axis], min[axis], max[axis]);
    *distanceSquared += d * d;
  }
  if (bands_ != nullptr) {
    const uint8_t* band = bands_ + static_cast<size_t>(object) * kBlockObjectBandSize;
    float banded = 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis) {
      const float low = LoadBlockFloat(band + 4 * axis), high = LoadBlockFloat(band + 16 + 4 * axis);
      // The two stored ends are sorted first because std::clamp requires its lower bound not to
      // exceed the upper.
      const float d = reference_[axis] - std::clamp(reference_[axis], std::min(low, high), std::max(low, high));
      banded += d * d;
    }
    banded *= distanceFactor_;
    // The band is half-open and in squared units: with limits of 100 and 400 and a factor of 1, a
    // distance of 10 is kept and 20 is dropped.
    if (banded >= LoadBlockFloat(band + 28) || banded < LoadBlockFloat(band + 12)) {
      CountQueryStatistic(scratch_, 10, 1);
      BitSet(decided_, object);
      return true;
    }
  }
  const int32_t planeCount = std::clamp(view_->activePlaneCount, 0, kViewMaxPlanes);
  const uint32_t planeBits = (1u << planeCount) - 1u;  // planeCount <= 22
  // When the cell's mask selects none of the view's planes, the region test is skipped along with
  // them. A view without planes still gets the region test.
  if (planeCount > 0 && (planeMask & planeBits) == 0) return false;
  for (int32_t axis = 0; axis < 3; ++axis) {
    if (max[axis] < view_->regionMin[axis] || min[axis] > view_->regionMax[axis]) {
      CountQueryStatistic(scratch_, 9, 1);
      BitSet(decided_, object);
      return true;
    }
  }
  for (int32_t p = 0; p < planeCount; ++p) {
    if ((planeMask >> p & 1u) == 0) continue;
    const float* plane = view_->planes[p];
    float distance = plane[3];
    // Takes the box corner farthest along the plane's normal; if even that one is behind the
    // plane, the whole box is. For the plane 1, 0, 0, -5 and a box from x = 1 to 4, the result is
    // 4 - 5 = -1 and the object is dropped.
    for (int32_t axis = 0; axis < 3; ++axis) distance += plane[axis] * (plane[axis] >= 0.0f ? max[axis] : min[axis]);
    if (distance < 0.0f) {
      CountQueryStatistic(scratch_, 9, 1);
      BitSet(decided_, object);
      return true;
    }
  }
  return false;
}

void CellObjectCuller::Accept(uint32_t object, float distanceSquared, float area) {
  CountQueryStatistic(scratch_, 8, 1);
  BitSet(decided_, object);
  // Read before Append raises the count, so the distance and area land at the same index as the
  // object. Once the list is full they are not written either.
  const uint32_t slot = out_.objects != nullptr ? out_.objects->count : 0;
  if (out_.objects != nullptr) {
    Append(out_.objects, object);
    if (slot < out_.objects->capacity) {
      if (out_.objectDistances != nullptr) out_.objectDistances[slot] = distanceSquared;
      if (out_.objectAreas != nullptr) out_.objectAreas[slot] = area;
    }
  }
  if (out_.objectBits != nullptr) BitSet(out_.objectBits, object);
  DebugSink* sink = scratch_->header->sink;
  if ((scratch_->flags & kQueryDrawObjects) != 0 && sink != nullptr) {
    const uint8_t* box = boxes_ + static_cast<size_t>(object) * kBlockObjectBoxSize;
    float min[3], max[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
      min[axis] = LoadBlockFloat(box + 4 * axis);
      max[axis] = LoadBlockFloat(box + 12 + 4 * axis);
    }
    sink->DrawBox(min, max, kDebugColorVisibleObject);
  }
}

// Looks up a stored distance for the direction from the object's reference point to the viewer and
// calls the object hidden when the viewer is at least that far away along the direction's main
// axis. With a distance of 6 and a near distance of 1, a viewer 10 away hides the object and one
// 6.5 away keeps it. A missing point or distance keeps it too.
bool CellObjectCuller::HiddenFromDirection(uint32_t object) const {
  float point[3];
  if (!directions_.ReferencePoint(object, point)) return false;
  const float* nearPlane = view_->planes[0];
  float d[3];
  for (int32_t axis = 0; axis < 3; ++axis) d[axis] = view_->orthographic != 0 ? -nearPlane[axis] : view_->eye[axis] - point[axis];
  const int32_t cell = LightDirectionCell(d);
  // Faces come in pairs per axis, so dividing by the cells per face and then by 2 gives the axis:
  // faces 4 and 5 both give 2, which is z.
  const int32_t axis = cell / kKitDirectionCellsPerFace / 2;
  float distance = 0.0f;
  if (!directions_.Distance(object, cell, &distance)) return false;
  if (view_->orthographic != 0) {
    const float along = nearPlane[0] * point[0] + nearPlane[1] * point[1] + nearPlane[2] * point[2] + nearPlane[3];
    return distance <= std::fabs(along * nearPlane[axis]);
  }
  // Written so that a NaN anywhere keeps the object.
  return distance + nearDistance_ <= std::fabs(d[axis]);
}

// Tests whose outcome holds for the whole view run first and mark the object decided when it
// fails. The mask and depth tests come last and mark nothing on failure, because they speak only
// for this cell. An object met through several cells can therefore be counted in statistic 7 more
// than once.
void CellObjectCuller::CullObject(uint32_t object, const TraversedCell& cell) {
  CountQueryStatistic(scratch_, 7, 1);
  float min[3], max[3];
  ObjectBox(object, min, max);
  float distanceSquared = 0.0f;
  if (Rejected(object, min, max, &distanceSquared, cell.planeMask)) return;
  if (useDirections_ && HiddenFromDirection(object)) {
    CountQueryStatistic(scratch_, 11, 1);
    BitSet(decided_, object);
    return;
  }
  const ProjectedBox projected = ProjectBox(*view_, min, max);
  if (minimumArea_ > projected.area) {
    CountQueryStatistic(scratch_, 12, 1);
    BitSet(decided_, object);
    return;
  }
  if (projected.lowX > projected.highX || projected.lowY > projected.highY || cell.mask->bits == nullptr) return;
  const CoverageWordRect r = cell.mask->rect;
  // A coverage word spans 8 by 4 pixels, so words 2 to 5 in x become pixels 16 to 40, with the
  // upper end excluded.
  CoveragePixelRect pixels{r.x0 * 8, r.y0 * 4, r.x1 * 8, r.y1 * 4};
  NarrowToProjection(pixels, projected.lowX, projected.lowY, projected.highX, projected.highY);
  // A box that projects to a sliver still covers the pixel it lies in.
  if (pixels.x1 == pixels.x0 && pixels.x0 < r.x1 * 8) ++pixels.x1;
  if (pixels.y1 == pixels.y0 && pixels.y0 < r.y1 * 4) ++pixels.y1;
  if (pixels.x0 >= pixels.x1 || pixels.y0 >= pixels.y1) return;
  // With an input depth the box must also pass the depth comparison at its nearest depth; without
  // one, any covered pixel in the rectangle is enough.
  const bool visible = out_.inputDepth.raster != nullptr
                           ? DepthRaster::AnyNearer(*cell.mask, pixels, out_.inputDepth, projected.nearDepth)
                           : CoverageMask::AnyInRect(*cell.mask, pixels);
  if (!visible) return;  // occluded here, perhaps seen through another node
  Accept(object, distanceSquared, projected.area);
}

// Writes one depth for the whole cell, taken at the corner of its box farthest along the eye
// plane, through the cell's mask. The box is stored as 16-bit steps within the tile's box, three
// low values and then three high ones, and the tolerance pushes the chosen corner outward. A
// corner that is not in front of the viewer gives depth 0.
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

// With a length of 0 the descriptor's number is itself the id; otherwise it is the index of the
// first of length ids in the shared stream. With number 12, length 3 and 10-bit ids, the reads
// start at bits 120, 130 and 140. The cellBits_ check keeps an id shared by several cells from
// being listed twice, and ids beyond the cell count are dropped.
void CellObjectCuller::WriteCellIds(const uint8_t* descriptor) {
  const uint32_t number = LoadBlockWord(descriptor + 16);
  const uint32_t length = LoadBlockWord(descriptor + 20);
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
    // The first id that falls outside the stream ends the list; those already added stay.
    if (!ReadStreamField(stream, bitCount, (static_cast<uint64_t>(number) + k) * width, width, &id)) break;
    add(id);
  }
}
