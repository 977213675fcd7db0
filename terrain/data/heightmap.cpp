/*
 * Holds a terrain's square grid of height samples and derives from it heights, normals, patch
 * vertices, patch errors and bounds, and a physics height field. The level count fixes the
 * resolution, and samples lie column after column, with z running fastest. A change writes the
 * samples first, then brings the physics field, the linked colliders and the per-patch arrays into
 * line, and notifies the owner last. Patch arrays cover a pyramid of levels in which coarse bounds
 * are merged from finer ones, so updates run from level 0 upwards. Samples, errors and bounds are
 * stored without the world scale, which is applied on reading.
 */
#include "terrain/data/heightmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/interfaces/module_interfaces.h"
#include "physics/colliders/collision_component.h"
#include "physics/system/physics_module_interface.h"
#include "platform/physics_sdk/px_height_field.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "terrain/data/terrain_asset.h"

namespace {

// The Sobel middle weight and the vertical term that make the normal (-dh/dx, 1, -dh/dz) before
// normalising (the kernel sums four weights over two sample steps: eight times the slope).
constexpr float kSobelMiddleWeight = 2.0f;
constexpr float kNormalVerticalTerm = 8.0f;
constexpr float kNormalZeroLength = 0.0f;
constexpr float kSlopeDegreesPerRadian = 57.29577951308232f;
constexpr float kCreateConvexEdgeThreshold = 0.0f;
constexpr float kModifyConvexEdgeThreshold = 0.0f;
constexpr uint32_t kSampleTessellationWord = 0x800000;  // material byte 0 = 0x80, byte 1 = 0

int32_t ClampInt(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

// A zero vector comes back unchanged, because dividing by its length would fill it with NaN.
Float3 Normalised(Float3 n) {
  const float lengthSq = n.x * n.x + n.y * n.y + n.z * n.z;
  if (lengthSq == kNormalZeroLength) return n;
  const float inverse = 1.0f / std::sqrt(lengthSq);
  return Float3{n.x * inverse, n.y * inverse, n.z * inverse};
}

// The Sobel kernel over a 3 x 3 neighbourhood h[i][j] (i along x, j along z, 1 the centre).
Float3 SobelNormal(const float h[3][3], const Float3& scale) {
  const float w = kSobelMiddleWeight;
  const float gx = ((h[2][0] + w * h[2][1] + h[2][2]) - (h[0][0] + w * h[0][1] + h[0][2])) / scale.x;
  const float gz = ((h[0][2] + w * h[1][2] + h[2][2]) - (h[0][0] + w * h[1][0] + h[2][0])) / scale.z;
  return Normalised(Float3{-gx, kNormalVerticalTerm, -gz});
}

// The cell of (u, v) and the position inside it.
struct GridCell {
  int32_t x;
  int32_t z;
  float tx;
  float tz;
};

// Maps 0..1 over the whole grid to a cell. With 33 samples, u = 0.5 gives fx = 16, so cell 16 and
// tx = 0. At u = 1 the cell is 32, the last sample, and callers also read x + 1 = 33, so they have
// to go through the clamped reads.
GridCell CellOf(float u, float v, int32_t resolutionX, int32_t resolutionZ) {
  const float fx = u * static_cast<float>(resolutionX - 1);
  const float fz = v * static_cast<float>(resolutionZ - 1);
  // Far outside the grid the truncation would not fit an int: the clamp of the reads holds there.
  // (a NaN coordinate reads the first cell and interpolates to NaN).
  const float limit = 1.0e9f;
  GridCell cell;
  cell.x = fx == fx ? static_cast<int32_t>(std::clamp(fx, -limit, limit)) : 0;
  cell.z = fz == fz ? static_cast<int32_t>(std::clamp(fz, -limit, limit)) : 0;
  cell.tx = fx - static_cast<float>(cell.x);
  cell.tz = fz - static_cast<float>(cell.z);
  return cell;
}

// The patches of one level a rectangle touches (inclusive extent 17s from each patch's start).
void TouchedRange(int32_t start, int32_t length, int32_t span, int32_t side, int32_t& first, int32_t& last) {
  // patch p is touched when p * 16s + 17s >= start and p * 16s <= start + length.
  const int64_t step = 16 * static_cast<int64_t>(span);
  // Solves the first condition for p and rounds up. With span 1, start 33 and length 1, low is 16
  // and f is (16 + 15) / 16 = 1, while high is 34 and l is 2, so patches 1 and 2 are touched. A
  // rectangle off the grid ends with first above last, and the callers' loops then do nothing.
  const int64_t low = static_cast<int64_t>(start) - 17 * static_cast<int64_t>(span);
  int64_t f = low <= 0 ? 0 : (low + step - 1) / step;
  const int64_t high = static_cast<int64_t>(start) + length;
  int64_t l = high < 0 ? -1 : high / step;
  first = static_cast<int32_t>(std::max<int64_t>(f, 0));
  last = static_cast<int32_t>(std::min<int64_t>(l, side - 1));
}

}  // namespace

// An empty collider list is the head node linked to itself both ways. The walks over the list stop
// when they get back to the head.
Heightmap::Heightmap(TerrainAsset* owner) : owner_(owner), colliders_{&colliders_, &colliders_, nullptr} {
  heights_.tag = kMemoryTagTerrainData;
  patchErrors_.tag = kMemoryTagTerrainData;
  patchHeightBounds_.tag = kMemoryTagTerrainData;
}

Heightmap::~Heightmap() {
  // The colliders stay; they only lose their links.
  TerrainColliderNode* node = colliders_.next;
  while (node != nullptr && node != &colliders_) {
    TerrainColliderNode* next = node->next;
    node->previous = node->next = nullptr;
    node = next;
  }
  colliders_.previous = colliders_.next = &colliders_;
  ReleaseHeightField();
  heights_.FreeStorage();
  patchErrors_.FreeStorage();
  patchHeightBounds_.FreeStorage();
}

// Gives the reports an object to name, with 0 standing for a heightmap that has no owner.
int32_t Heightmap::OwnerId() const { return owner_ != nullptr ? static_cast<int32_t>(owner_->GetObjectId()) : 0; }

void Heightmap::NotifyOwner(uint32_t flags) {
  if (owner_ != nullptr) owner_->NotifyUsers(flags);
}

// ---- Queries ----

HeightSample Heightmap::SampleClamped(int32_t x, int32_t z) const {
  // An empty grid reads as height 0, so callers need no check of their own. Samples are indexed x
  // * resolutionZ_ + z: with 33 samples a side, (2, 5) is 2 * 33 + 5 = 71. The final min keeps the
  // read inside the array even when it holds fewer samples than the resolution asks for.
  if (heights_.size == 0 || resolutionX_ <= 0 || resolutionZ_ <= 0) return 0;
  x = ClampInt(x, 0, resolutionX_ - 1);
  z = ClampInt(z, 0, resolutionZ_ - 1);
  const size_t index = static_cast<size_t>(x) * static_cast<size_t>(resolutionZ_) + static_cast<size_t>(z);
  return heights_.data[std::min(index, heights_.size - 1)];
}

float Heightmap::WorldHeightClamped(int32_t x, int32_t z) const {
  return static_cast<float>(SampleClamped(x, z)) * (scale_.y / kHeightSampleScale);
}

Float3 Heightmap::GetSize() const {
  // A grid without samples spans nothing (not minus one quad), so it reads as empty.
  const int32_t quadsX = std::max(resolutionX_ - 1, 0), quadsZ = std::max(resolutionZ_ - 1, 0);
  return Float3{static_cast<float>(quadsX) * scale_.x, scale_.y, static_cast<float>(quadsZ) * scale_.z};
}

float Heightmap::HeightAtSample(int32_t x, int32_t z) const { return WorldHeightClamped(x, z); }

// Writes heights as fractions of scale_.y, not world heights, in the same form WriteHeightRect
// takes. The output runs along x first (j * width + i), the other way round from the stored
// samples. Entries that fall outside the grid are left as the caller had them: with x = -2 and
// width 5, i starts at 2 and the first two entries of each row are untouched.
void Heightmap::ReadHeightRect(int32_t x, int32_t z, int32_t width, int32_t height, float* out) const {
  if (out == nullptr || width <= 0 || height <= 0 || heights_.size == 0) return;
  const int32_t i0 = std::max(0, -x);
  const int32_t j0 = std::max(0, -z);
  // The subtraction is done in 64 bits, since a far negative x would push the difference beyond an
  // int.
  const int32_t i1 = static_cast<int32_t>(std::min<int64_t>(width, static_cast<int64_t>(resolutionX_) - x));
  const int32_t j1 = static_cast<int32_t>(std::min<int64_t>(height, static_cast<int64_t>(resolutionZ_) - z));
  for (int32_t j = j0; j < j1; ++j) {
    for (int32_t i = i0; i < i1; ++i) {
      out[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] =
          static_cast<float>(SampleClamped(x + i, z + j)) / kHeightSampleScale;
    }
  }
}

// Interpolates over the triangle of the cell that holds the point, not bilinearly. With h00 = 0,
// h10 = 1, h11 = 3 and (tx, tz) = (0.75, 0.25), the result is 0 + 1 * 0.75 + 2 * 0.25 = 1.25.
float Heightmap::HeightAt(float u, float v) const {
  const auto [x, z, tx, tz] = CellOf(u, v, resolutionX_, resolutionZ_);
  const float h00 = WorldHeightClamped(x, z);
  const float h10 = WorldHeightClamped(x + 1, z);
  const float h01 = WorldHeightClamped(x, z + 1);
  const float h11 = WorldHeightClamped(x + 1, z + 1);
  // The cell is split along its diagonal from (x, z) to (x + 1, z + 1).
  if (tx > tz) return h00 + (h10 - h00) * tx + (h11 - h10) * tz;
  // On the diagonal, where tx equals tz, both formulas reduce to h00 + (h11 - h00) * tx, so the
  // two triangles meet without a step.
  return h00 + (h01 - h00) * tz + (h11 - h01) * tx;
}

// Uses this grid alone: at a border the clamped reads repeat the edge sample.
// ComputeNormalAcrossNeighbours is the variant that reads over the border into the adjoining
// terrain.
Float3 Heightmap::ComputeSampleNormal(int32_t x, int32_t z) const {
  float h[3][3];
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) h[i][j] = WorldHeightClamped(x + i - 1, z + j - 1);
  }
  return SobelNormal(h, scale_);
}

// Blends the normals of the four cell corners bilinearly, with weights that sum to 1, so the
// result varies smoothly where the triangles of HeightAt have creases. A blend of unit vectors is
// shorter than 1 unless they agree, hence the second normalisation.
Float3 Heightmap::NormalAt(float u, float v) const {
  const auto [x, z, tx, tz] = CellOf(u, v, resolutionX_, resolutionZ_);
  const Float3 n00 = ComputeSampleNormal(x, z);
  const Float3 n10 = ComputeSampleNormal(x + 1, z);
  const Float3 n01 = ComputeSampleNormal(x, z + 1);
  const Float3 n11 = ComputeSampleNormal(x + 1, z + 1);
  const float w00 = (1.0f - tx) * (1.0f - tz);
  const float w10 = tx * (1.0f - tz);
  const float w01 = (1.0f - tx) * tz;
  const float w11 = tx * tz;
  return Normalised(Float3{n00.x * w00 + n10.x * w10 + n01.x * w01 + n11.x * w11,
                           n00.y * w00 + n10.y * w10 + n01.y * w01 + n11.y * w11,
                           n00.z * w00 + n10.z * w10 + n01.z * w01 + n11.z * w11});
}

float Heightmap::GetSlopeAngle(float u, float v) const {
  // The y of a unit normal is the cosine of the slope, and rounding can leave it just above 1,
  // where acos returns NaN. A rise of 1 per unit gives y = 0.7071 and so 45 degrees.
  const float y = std::clamp(NormalAt(u, v).y, -1.0f, 1.0f);
  return std::acos(y) * kSlopeDegreesPerRadian;
}

float Heightmap::GetHeightAcrossNeighbours(int32_t x, int32_t z, const TerrainNeighbours& neighbours) const {
  // Past a corner (both coordinates outside) the sample lies in the terrain beyond the corner, not in
  // either edge neighbour: every terrain at a shared corner vertex then reads the same samples.
  const int32_t dx = x < 0 ? -1 : (x >= resolutionX_ ? 1 : 0);
  const int32_t dz = z < 0 ? -1 : (z >= resolutionZ_ ? 1 : 0);
  // Holds only for a sample outside on both axes. The corner terrain is tried first, then the
  // neighbour across x. If both are null, the code below tries the neighbour across z, with x left
  // to the clamp.
  if (dx != 0 && dz != 0) {
    const Heightmap* corner = dx < 0 ? (dz < 0 ? neighbours.nearXNearZ : neighbours.nearXFarZ)
                                     : (dz < 0 ? neighbours.farXNearZ : neighbours.farXFarZ);
    if (corner != nullptr) {
      // Adjoining terrains share their border samples, so sample 0 here is the near neighbour's
      // last one. With 33 samples a side, x = -1 becomes 31 in the near terrain and x = 33 becomes
      // 1 in the far one, stepping over the shared sample in both cases.
      x += dx < 0 ? corner->resolutionX_ - 1 : 1 - resolutionX_;
      z += dz < 0 ? corner->resolutionZ_ - 1 : 1 - resolutionZ_;
      return corner->WorldHeightClamped(x, z);
    }
    // No terrain beyond the corner: the edge neighbour across x, clamped along z, else across z.
    const Heightmap* across = dx < 0 ? neighbours.nearX : neighbours.farX;
    if (across != nullptr) {
      x += dx < 0 ? across->resolutionX_ - 1 : 1 - resolutionX_;
      return across->WorldHeightClamped(x, z);
    }
  }
  const Heightmap* current = this;
  if (x < 0 && neighbours.nearX != nullptr) {
    x += neighbours.nearX->resolutionX_ - 1;
    current = neighbours.nearX;
  }
  // Tests against current, which may already be the near neighbour. A sample just moved there from
  // x = -1 sits at its resolution minus 2, so it isn't moved a second time.
  if (x >= current->resolutionX_ && neighbours.farX != nullptr) {
    x += 1 - current->resolutionX_;
    current = neighbours.farX;
  }
  if (z < 0 && neighbours.nearZ != nullptr) {
    z += neighbours.nearZ->resolutionZ_ - 1;
    current = neighbours.nearZ;
  }
  if (z >= current->resolutionZ_ && neighbours.farZ != nullptr) {
    z += 1 - current->resolutionZ_;
    current = neighbours.farZ;
  }
  // The height is scaled by the terrain the sample was found in, not by this one. Without a
  // neighbour on that side, the clamp repeats this grid's edge sample.
  return current->WorldHeightClamped(x, z);
}

Float3 Heightmap::ComputeNormalAcrossNeighbours(int32_t x, int32_t z, const TerrainNeighbours& neighbours) const {
  float h[3][3];
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) h[i][j] = GetHeightAcrossNeighbours(x + i - 1, z + j - 1, neighbours);
  }
  return SobelNormal(h, scale_);
}

namespace {

// Turns a requested resolution into a level count through n / 17, rounded up to a power of two.
// For n = 100 the quotient 5 becomes 8, which is level 3 and 129 samples. The result can also be
// smaller than the request: 50 gives quotient 2, level 1 and 33 samples. Zero and negative
// requests count as quotient 1.
int32_t LevelsForRequest(int32_t n) {
  uint32_t q = n > 0 ? static_cast<uint32_t>(n) / 17u : 0u;
  if (q < 1) q = 1;
  // The smallest power of two not below q.
  uint32_t p = q - 1;
  // The shifts copy the highest set bit into all lower ones, and the increment then carries to the
  // next power of two. For q = 5, p starts as 4 (binary 100), fills to 7 and ends as 8. Starting
  // from q - 1 keeps an exact power of two as it is.
  p |= p >> 16;
  p |= p >> 8;
  p |= p >> 4;
  p |= p >> 2;
  p |= p >> 1;
  ++p;
  int32_t levels = 0;
  while ((1u << levels) < p) ++levels;
  return std::clamp(levels, 1, kHeightmapMaxLevels);
}

// Level 0 has 2^levels patches a side with 16 quads each, and one more sample closes the last
// quad: 1 level gives 33 samples, 3 levels give 129.
int32_t ResolutionOfLevels(int32_t levels) { return 16 * (1 << levels) + 1; }

}  // namespace

// Tells a caller which resolution SetResolution would settle on, since both go through the same
// two helpers.
int32_t Heightmap::AdjustResolution(int32_t n) { return ResolutionOfLevels(LevelsForRequest(n)); }

// ---- Changes ----

void Heightmap::SetLevels(int32_t levels) {
  // Keeps the resolution tied to the level count and the grid square. The arrays aren't touched
  // here, so callers have to bring them to the new size themselves.
  levels_ = levels;
  resolutionX_ = resolutionZ_ = ResolutionOfLevels(levels);
}

// Each patch of each level owns one error and two bounds, low then high. When an allocation fails
// the sizes may no longer match the patch count, which is what PatchDataFits detects before the
// arrays are used.
bool Heightmap::SizePatchArrays() {
  const size_t count = static_cast<size_t>(GetPatchCount());
  if (!ResizeArrayElements(patchErrors_, count, kMemoryTagTerrainData) ||
      !ResizeArrayElements(patchHeightBounds_, 2 * count, kMemoryTagTerrainData)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(), "No memory for the patch data of %zu terrain patches",
                    count);
    return false;
  }
  return true;
}

bool Heightmap::PatchDataFits() const {
  const size_t count = static_cast<size_t>(GetPatchCount());
  return patchErrors_.size == count && patchHeightBounds_.size == 2 * count;
}

// Replaces the grid with a flat one at height 0; the old heights aren't resampled. scale_ is the
// size of one quad and stays as it was, so going from 33 to 65 samples doubles the terrain's
// horizontal extent until SetSize is called.
void Heightmap::SetResolution(int32_t n) {
  if (n > ResolutionOfLevels(kHeightmapMaxLevels)) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, OwnerId(),
                    "A terrain resolution of %d is more than the largest, %d; the largest is used", n,
                    ResolutionOfLevels(kHeightmapMaxLevels));
  }
  // An oversized request needs no clamp here, because LevelsForRequest limits the level count
  // itself.
  const int32_t levels = LevelsForRequest(n);
  const int32_t resolution = ResolutionOfLevels(levels);
  const size_t count = static_cast<size_t>(resolution) * static_cast<size_t>(resolution);
  // Fresh zeroed storage first, so that a failure leaves the old grid whole.
  DynamicArray<HeightSample> fresh;
  fresh.tag = kMemoryTagTerrainData;
  if (!ResizeArrayElements(fresh, count, kMemoryTagTerrainData)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(),
                    "No memory for %zu terrain height samples; the resolution stays %d", count, resolutionX_);
    return;
  }
  heights_.FreeStorage();
  heights_ = fresh;
  SetLevels(levels);
  SizePatchArrays();
  // With all heights at 0, zero is the right error and the right bound for each patch, so no pass
  // over the samples is needed.
  std::fill(patchErrors_.begin(), patchErrors_.end(), 0.0f);
  std::fill(patchHeightBounds_.begin(), patchHeightBounds_.end(), 0.0f);
  RecreateHeightField();
  RefreshColliders();
  NotifyOwner(kTerrainChangedHeights);
}

// Takes the full extent and stores the step per quad: 1000 units over 513 samples is 1000 / 512 =
// 1.953125. The y part is the height of a full-scale sample and isn't divided. Samples, patch
// errors and patch bounds keep their values, since scale_ is applied when they are read. The lower
// limit of 1 avoids a division by zero on a grid without quads.
void Heightmap::SetSize(const Float3& size) {
  const float stepsX = static_cast<float>(std::max(resolutionX_ - 1, 1));
  const float stepsZ = static_cast<float>(std::max(resolutionZ_ - 1, 1));
  scale_ = Float3{size.x / stepsX, size.y, size.z / stepsZ};
  RecreateHeightField();
  RefreshColliders();
  NotifyOwner(kTerrainChangedHeights);
}

// Thickness goes into the physics descriptions and the stored form but not into the surface, so
// the owner's users aren't notified. An unchanged value returns early and spares rebuilding the
// field.
void Heightmap::SetThickness(float thickness) {
  if (thickness == thickness_) return;
  thickness_ = thickness;
  RecreateHeightField();
  RefreshColliders();
}

// Takes heights as fractions of scale_.y, laid out as j * width + i over the caller's whole
// rectangle, even where part of it is clipped. Returns false, with the grid unchanged, when
// nothing overlaps or memory runs out. With deferLevelOfDetail the touched patch errors are only
// marked stale, and RecomputeStalePatchErrors must run later to fill them in.
bool Heightmap::WriteHeightRect(int32_t x, int32_t z, int32_t width, int32_t height, const float* in,
                                bool deferLevelOfDetail) {
  if (in == nullptr || width <= 0 || height <= 0 || heights_.size == 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(),
                    "A terrain height write of %d x %d samples at (%d, %d) has nothing to write", width, height, x, z);
    return false;
  }
  // Clipped to the grid: a rectangle reaching past an edge must not run into the next column.
  const int32_t i0 = std::max(0, -x);
  const int32_t j0 = std::max(0, -z);
  const int32_t i1 = static_cast<int32_t>(std::min<int64_t>(width, static_cast<int64_t>(resolutionX_) - x));
  const int32_t j1 = static_cast<int32_t>(std::min<int64_t>(height, static_cast<int64_t>(resolutionZ_) - z));
  if (i1 <= i0 || j1 <= j0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(),
                    "A terrain height write of %d x %d samples at (%d, %d) lies outside the %d x %d grid", width,
                    height, x, z, resolutionX_, resolutionZ_);
    return false;
  }
  const int32_t startX = x + i0;
  const int32_t startZ = z + j0;
  const size_t rows = static_cast<size_t>(i1 - i0);
  const size_t columns = static_cast<size_t>(j1 - j0);
  // rows and columns are within the grid, so the product cannot overflow.
  auto* samples = static_cast<PxHeightFieldSample*>(
      AllocateTagged(rows * columns * sizeof(PxHeightFieldSample), 16, kMemoryTagThreadTemp, kAllocateNoFailureReport,
                     __FILE__, __LINE__));
  if (samples == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(),
                    "No memory (%zu bytes) for a terrain height write; nothing was written",
                    rows * columns * sizeof(PxHeightFieldSample));
    return false;
  }
  // One pass fills both the stored grid and a packed copy for physics. The copy holds just the
  // clipped rectangle, with rows along x and columns along z as in heights_, so it can be handed
  // over without reordering.
  for (size_t r = 0; r < rows; ++r) {
    const int32_t i = i0 + static_cast<int32_t>(r);
    for (size_t c = 0; c < columns; ++c) {
      const int32_t j = j0 + static_cast<int32_t>(c);
      const float scaled = in[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] *
                               kHeightSampleScale + 0.5f;
      // Rounds half up; the clamp comes before the conversion so that no value is out of int range,
      // and a NaN height writes 0.
      const float bounded = scaled >= 0.0f ? std::min(scaled, static_cast<float>(kHeightSampleMax)) : 0.0f;
      const int32_t v = static_cast<int32_t>(bounded);
      const size_t index = static_cast<size_t>(x + i) * static_cast<size_t>(resolutionZ_) + static_cast<size_t>(z + j);
      heights_.data[index] = static_cast<HeightSample>(v);
      samples[r * columns + c] = PxHeightFieldSample{static_cast<int16_t>(v), kPxHeightFieldTessellationBit, 0};
    }
  }
  // Without a physics field there is nothing to patch: a later GetHeightField builds it from
  // heights_, which already holds the new values.
  if (heightField_ != nullptr) {
    PxHeightFieldDesc description;
    description.nbRows = static_cast<uint32_t>(rows);
    description.nbColumns = static_cast<uint32_t>(columns);
    description.format = PxHeightFieldFormat::eS16_TM;
    description.sampleStride = sizeof(PxHeightFieldSample);
    description.samples = samples;
    // Negated as in BuildHeightFieldDesc, so that a partial update and a full build describe the
    // same thickness.
    description.thickness = -thickness_;
    description.convexEdgeThreshold = kModifyConvexEdgeThreshold;
    description.flags = 0;
    // PhysX takes the start column before the start row. Columns run along z here, so startZ comes
    // first; swapping the two would put the edit at the mirrored place. The final false asks PhysX
    // not to shrink the field's bounds.
    heightField_->modifySamples(startZ, startX, description, false);
    RefreshColliders();
  }
  // The description points into this buffer, so it can't be released before modifySamples has
  // returned.
  FreeTagged(samples, kMemoryTagThreadTemp);
  // Reads heights_, so it has to follow the loop above. Height bounds are brought up to date even
  // when the errors are deferred.
  UpdatePatchData(startX, startZ, static_cast<int32_t>(rows), static_cast<int32_t>(columns), deferLevelOfDetail);
  NotifyOwner(deferLevelOfDetail ? kTerrainChangedHeightsDeferred : kTerrainChangedHeights);
  return true;
}

// Makes loaded data consistent, in order: the level count is checked, the resolution is derived
// from it (overriding the stored one), then the sample count is checked against the resolution,
// and the patch arrays last. Each step relies on the one before.
void Heightmap::AwakeFromLoad() {
  if (levels_ < 0 || levels_ > kHeightmapMaxLevels) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(),
                    "The stored terrain has %d detail levels (0 to %d); its heights are cleared to a %d x %d grid",
                    levels_, kHeightmapMaxLevels, ResolutionOfLevels(1), ResolutionOfLevels(1));
    levels_ = 1;
  }
  SetLevels(levels_);
  const size_t count = static_cast<size_t>(resolutionX_) * static_cast<size_t>(resolutionZ_);
  if (heights_.size != count) {
    if (heights_.size != 0) {
      ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(),
                      "The stored terrain holds %zu height samples where its %d levels need %zu; they are cleared",
                      heights_.size, levels_, count);
    }
    DynamicArray<HeightSample> fresh;
    fresh.tag = kMemoryTagTerrainData;
    if (!ResizeArrayElements(fresh, count, kMemoryTagTerrainData)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(), "No memory for %zu terrain height samples", count);
      // Size 0 is the state the readers test for: heights read as 0 and BuildHeightFieldDesc
      // refuses to build.
      heights_.size = 0;
      return;
    }
    heights_.FreeStorage();
    heights_ = fresh;
  }
  // Patch arrays with the right counts are kept as loaded; a rebuild over the full grid happens
  // only when the counts differ.
  if (PatchDataFits()) return;
  if (!SizePatchArrays()) return;
  UpdatePatchData(0, 0, resolutionX_, resolutionZ_, false);
}

// ---- Physics ----

void Heightmap::ReleaseHeightField() {
  // Gives up this object's reference. Clearing the pointer makes a second call harmless and lets
  // GetHeightField build a new field.
  if (heightField_ != nullptr) heightField_->release();
  heightField_ = nullptr;
}

// On true, the caller owns the buffer in description.samples and must free it under
// kMemoryTagThreadTemp. On false there is nothing to free. The format is left for the caller to
// set.
bool Heightmap::BuildHeightFieldDesc(PxHeightFieldDesc& description) const {
  const size_t count = static_cast<size_t>(resolutionX_) * static_cast<size_t>(resolutionZ_);
  const size_t bytes = count * sizeof(PxHeightFieldSample);
  auto* samples = count == 0 || heights_.size < count
                      ? nullptr
                      : static_cast<PxHeightFieldSample*>(AllocateTagged(bytes, 16, kMemoryTagThreadTemp,
                                                                          kAllocateNoFailureReport, __FILE__, __LINE__));
  if (samples == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(),
                    "Could not allocate %zu bytes for the terrain's physics height field", bytes);
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    // Packs height and material bytes into one word. The cast to uint16_t stops a negative height
    // from spreading its sign into the material bytes: -1 becomes 0xFFFF and the word 0x0080FFFF,
    // where sign extension would have damaged the upper half.
    const uint32_t word = static_cast<uint16_t>(heights_.data[i]) + kSampleTessellationWord;
    std::memcpy(samples + i, &word, sizeof word);
  }
  description.nbRows = static_cast<uint32_t>(resolutionX_);
  description.nbColumns = static_cast<uint32_t>(resolutionZ_);
  description.sampleStride = sizeof(PxHeightFieldSample);
  description.samples = samples;
  description.thickness = -thickness_;
  description.convexEdgeThreshold = kCreateConvexEdgeThreshold;
  description.flags = 0;
  return true;
}

void Heightmap::CreateHeightField() {
  Physics3DModuleInterface* physics = GetPhysics3DModuleInterface();
  if (physics == nullptr) return;
  // The old field goes before the new one is built, so a failure below leaves a null pointer and
  // the next GetHeightField tries again. Without a physics module the method has already returned
  // and the field is as it was.
  ReleaseHeightField();
  PxHeightFieldDesc description;
  if (!BuildHeightFieldDesc(description)) return;
  description.format = PxHeightFieldFormat::eS16_TM;
  heightField_ = static_cast<PxHeightField*>(physics->CreateHeightField(&description));
  FreeTagged(const_cast<void*>(description.samples), kMemoryTagThreadTemp);
}

void Heightmap::CreateHeightFieldAndRefreshColliders() {
  CreateHeightField();
  RefreshColliders();
}

// Rebuilds only a field that already exists. One that was never requested stays unbuilt until
// GetHeightField or CreateHeightFieldAndRefreshColliders creates it.
void Heightmap::RecreateHeightField() {
  if (heightField_ == nullptr) return;
  ReleaseHeightField();
  CreateHeightField();
}

// Builds the field on first request. The result can still be null, when there is no physics
// module, no complete set of samples or no memory, so callers have to check it.
PxHeightField* Heightmap::GetHeightField() {
  if (heightField_ == nullptr) CreateHeightField();
  return heightField_;
}

void Heightmap::RefreshColliders() {
  // A refreshed collider links itself anew at the end of the list, so walking the live list would
  // meet it again: the colliders are gathered first.
  size_t count = 0;
  for (TerrainColliderNode* node = colliders_.next; node != nullptr && node != &colliders_; node = node->next) ++count;
  if (count == 0) return;
  DynamicArray<Component*> colliders;
  colliders.tag = kMemoryTagThreadTemp;
  if (!colliders.ReserveElements(count)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(), "No memory to refresh %zu terrain colliders", count);
    return;
  }
  for (TerrainColliderNode* node = colliders_.next; node != nullptr && node != &colliders_; node = node->next) {
    // Written without a capacity check: exactly count elements were reserved, and the list doesn't
    // change between the two walks.
    colliders.data[colliders.size++] = node->collider;
  }
  for (Component* collider : colliders) {
    // The cast is unchecked, so each collider linked into this list has to be a
    // CollisionComponent.
    if (collider != nullptr) static_cast<CollisionComponent*>(collider)->CreateShape(nullptr);
  }
  colliders.FreeStorage();
}

// ---- Patch data ----

int32_t Heightmap::GetPatchIndex(int32_t x, int32_t z, int32_t level) const {
  // Levels are stored one after another, finest first, and each is a square of patches with x
  // running fastest. With levels_ = 3 the levels hold 64, 16, 4 and 1 patches, 85 in all, and
  // patch (1, 2) of level 1 is 64 + 2 * 4 + 1 = 73. The level must lie in 0..levels_. An x beyond
  // its side isn't caught and yields the index of another patch.
  int32_t base = 0;
  for (int32_t l = 0; l < level; ++l) {
    const int32_t side = 1 << (levels_ - l);
    base += side * side;
  }
  const int32_t side = 1 << (levels_ - level);
  return base + z * side + x;
}

// Finds the largest vertical gap between the full-detail samples and the coarse patch, which keeps
// one sample in d along each axis. Each coarse cell is treated as the bilinear surface through its
// four corners. Level 0 keeps all samples and so has no error. The result is a fraction of
// scale_.y, which GetPatchError multiplies in.
float Heightmap::ComputePatchError(int32_t px, int32_t pz, int32_t level) const {
  if (level <= 0 || heights_.size == 0) return 0.0f;
  const int32_t d = 1 << level;
  const int32_t x0 = px * 16 * d;
  const int32_t z0 = pz * 16 * d;
  const size_t stride = static_cast<size_t>(resolutionZ_);
  const HeightSample* samples = heights_.data;
  const float inverseD = 1.0f / static_cast<float>(d);
  float largest = 0.0f;
  for (int32_t cx = 0; cx < 16; ++cx) {
    const int32_t x = x0 + cx * d;
    // The last cell of the patch also takes the patch's last column (and row below): offset d.
    const int32_t wEnd = cx == 15 ? d : d - 1;
    for (int32_t cz = 0; cz < 16; ++cz) {
      const int32_t z = z0 + cz * d;
      const int32_t vEnd = cz == 15 ? d : d - 1;
      const HeightSample* column = samples + static_cast<size_t>(x) * stride + static_cast<size_t>(z);
      const float c = column[0];
      const float a = column[d];
      const float b = column[static_cast<size_t>(d) * stride];
      const float e = column[static_cast<size_t>(d) * stride + static_cast<size_t>(d)];
      // The surface is c + a1 * w + a2 * v + a3 * w * v, with w along x and v along z. For d = 2,
      // c = 0, a = 0, b = 4 and e = 8, a1 is 2, a2 is 0 and a3 is 1, so the middle (1, 1) gives 3,
      // the mean of the corners. A sample of 5 there deviates by 2.
      const float a1 = (b - c) * inverseD;
      const float a2 = (a - c) * inverseD;
      const float a3 = (e - a - (b - c)) * inverseD * inverseD;
      for (int32_t w = 0; w <= wEnd; ++w) {
        const HeightSample* row = column + static_cast<size_t>(w) * stride;
        const float fw = static_cast<float>(w);
        const float base = c + a1 * fw;
        const float slope = a2 + a3 * fw;
        for (int32_t v = 0; v <= vEnd; ++v) {
          const float deviation = std::fabs(base + slope * static_cast<float>(v) - static_cast<float>(row[v]));
          largest = std::max(largest, deviation);
        }
      }
    }
  }
  // The corners deviate by nothing, so taking them along changes no maximum.
  return largest / kHeightSampleScale;
}

float Heightmap::GetPatchError(int32_t x, int32_t z, int32_t level) const {
  const int32_t index = GetPatchIndex(x, z, level);
  if (index < 0 || static_cast<size_t>(index) >= patchErrors_.size) return 0.0f;
  return patchErrors_.data[index] * scale_.y;
}

// Level 0 scans its own samples, including the edges it shares with its neighbours. Higher levels
// merge their four children, so those must be current before this runs; the callers guarantee it
// by going through the levels in ascending order. A coarse patch thus encloses the full-detail
// heights, not just the samples it draws.
void Heightmap::UpdatePatchHeightBounds(int32_t px, int32_t pz, int32_t level) {
  const int32_t index = GetPatchIndex(px, pz, level);
  if (index < 0 || static_cast<size_t>(2 * index + 1) >= patchHeightBounds_.size) return;
  float low;
  float high;
  if (level == 0) {
    int32_t minimum = 0x7fff;
    int32_t maximum = -32768;
    const size_t stride = static_cast<size_t>(resolutionZ_);
    for (int32_t x = px * 16; x <= px * 16 + 16; ++x) {
      const HeightSample* column = heights_.data + static_cast<size_t>(x) * stride + static_cast<size_t>(pz * 16);
      for (int32_t z = 0; z <= 16; ++z) {
        minimum = std::min<int32_t>(minimum, column[z]);
        maximum = std::max<int32_t>(maximum, column[z]);
      }
    }
    low = static_cast<float>(minimum) / kHeightSampleScale;
    high = static_cast<float>(maximum) / kHeightSampleScale;
  } else {
    // The stale marker doubles as a starting value here, which relies on its being larger than the
    // stored bounds: the first child then replaces both low and high.
    low = kPatchErrorNotComputed;
    high = -kPatchErrorNotComputed;
    for (int32_t k = 0; k < 4; ++k) {
      // Bit 0 of k selects the child along x and bit 1 the child along z. Patch (1, 2) has the
      // children (2, 4), (3, 4), (2, 5) and (3, 5) one level down.
      const int32_t child = GetPatchIndex(2 * px + (k & 1), 2 * pz + (k >> 1), level - 1);
      low = std::min(low, patchHeightBounds_.data[2 * child]);
      high = std::max(high, patchHeightBounds_.data[2 * child + 1]);
    }
  }
  patchHeightBounds_.data[2 * index] = low;
  patchHeightBounds_.data[2 * index + 1] = high;
}

// Refreshes just the patches around a changed rectangle, on each level. A single sample written at
// (33, 33) on a 129 grid touches 2 x 2 patches on levels 0 and 1 and one patch on levels 2 and 3,
// so 10 of 85.
void Heightmap::UpdatePatchData(int32_t x, int32_t z, int32_t width, int32_t height, bool deferErrors) {
  // Data that disagrees with itself (a damaged file) is left alone rather than read out of bounds.
  if (levels_ < 0 || levels_ > kHeightmapMaxLevels || resolutionX_ != ResolutionOfLevels(levels_) ||
      heights_.size != static_cast<size_t>(resolutionX_) * static_cast<size_t>(resolutionZ_) || !PatchDataFits()) {
    return;
  }
  for (int32_t level = 0; level <= levels_; ++level) {
    const int32_t span = 1 << level;
    const int32_t side = 1 << (levels_ - level);
    int32_t px0;
    int32_t px1;
    int32_t pz0;
    int32_t pz1;
    TouchedRange(x, width, span, side, px0, px1);
    TouchedRange(z, height, span, side, pz0, pz1);
    for (int32_t pz = pz0; pz <= pz1; ++pz) {
      for (int32_t px = px0; px <= px1; ++px) {
        const int32_t index = GetPatchIndex(px, pz, level);
        patchErrors_.data[index] = deferErrors ? kPatchErrorNotComputed : ComputePatchError(px, pz, level);
        UpdatePatchHeightBounds(px, pz, level);
      }
    }
  }
}

// Finishes the work that deferred height writes put off, and lists the indices of the patches it
// recomputed, in ascending order. The previous contents of outIndices are dropped, and the list
// stays empty when nothing was stale or the patch arrays don't fit the grid.
void Heightmap::RecomputeStalePatchErrors(DynamicArray<int32_t>& outIndices) {
  outIndices.size = 0;
  outIndices.FreeStorage();
  outIndices.capacity = 0;
  if (!PatchDataFits()) return;
  for (int32_t level = 0; level <= levels_; ++level) {
    const int32_t side = 1 << (levels_ - level);
    for (int32_t pz = 0; pz < side; ++pz) {
      for (int32_t px = 0; px < side; ++px) {
        const int32_t index = GetPatchIndex(px, pz, level);
        // An exact float comparison works because the marker is stored unchanged and not computed.
        if (patchErrors_.data[index] != kPatchErrorNotComputed) continue;
        patchErrors_.data[index] = ComputePatchError(px, pz, level);
        UpdatePatchHeightBounds(px, pz, level);
        // A failed append costs only the list entry. The error itself is already stored, and the
        // loop goes on with the remaining patches.
        if (outIndices.PushBack(index) == nullptr) {
          ReportFormatted(kReportError, __FILE__, __LINE__, OwnerId(), "No memory to list the refreshed terrain patches");
        }
      }
    }
  }
}

// Gives the box relative to the terrain's origin, as centre and half size. With scale_.x = 2,
// patch 1 along x on level 1 spans 32 quads, from 64 to 128, so centre 96 and extent 32. Without
// stored bounds the heights fall back to 0.
AABB Heightmap::GetPatchBounds(int32_t px, int32_t pz, int32_t level) const {
  const float span = static_cast<float>(16 * (1 << level));
  const int32_t index = GetPatchIndex(px, pz, level);
  float low = 0.0f;
  float high = 0.0f;
  if (index >= 0 && static_cast<size_t>(2 * index + 1) < patchHeightBounds_.size) {
    low = patchHeightBounds_.data[2 * index] * scale_.y;
    high = patchHeightBounds_.data[2 * index + 1] * scale_.y;
  }
  const Float3 lower{static_cast<float>(px) * span * scale_.x, low, static_cast<float>(pz) * span * scale_.z};
  const Float3 upper{static_cast<float>(px + 1) * span * scale_.x, high, static_cast<float>(pz + 1) * span * scale_.z};
  AABB box;
  box.center = Float3{(lower.x + upper.x) * 0.5f, (lower.y + upper.y) * 0.5f, (lower.z + upper.z) * 0.5f};
  box.extent = Float3{(upper.x - lower.x) * 0.5f, (upper.y - lower.y) * 0.5f, (upper.z - lower.z) * 0.5f};
  // A level patch has equal low and high bounds; the minimum keeps its box from having no
  // thickness.
  box.extent.y = std::max(box.extent.y, kPatchMinimumVerticalExtent);
  return box;
}

namespace {

// The stride is in bytes, so several attributes can share one interleaved buffer. Copying with
// memcpy puts no alignment demand on the destination.
void StoreFloats(const TerrainVertexStream& stream, int32_t vertex, const float* values, int count) {
  std::memcpy(static_cast<uint8_t*>(stream.base) + static_cast<size_t>(vertex) * stream.stride, values,
              sizeof(float) * static_cast<size_t>(count));
}

}  // namespace

// Takes one sample in s along each axis. On level 2, patch 1 starts at sample 64 and its next row
// is at 68. Vertices are numbered with rows along x and z fastest, and FillPatchVertices has to
// use the same numbering for its other streams.
void Heightmap::FillPatchPositions(const TerrainVertexStream& positions, int32_t px, int32_t pz, int32_t level) const {
  const int32_t s = 1 << level;
  const float heightScale = scale_.y / kHeightSampleScale;
  for (int32_t r = 0; r < kPatchSamplesPerSide; ++r) {
    const int32_t sampleX = (px * 16 + r) * s;
    for (int32_t c = 0; c < kPatchSamplesPerSide; ++c) {
      const int32_t sampleZ = (pz * 16 + c) * s;
      const float position[3] = {static_cast<float>(sampleX) * scale_.x,
                                 static_cast<float>(SampleClamped(sampleX, sampleZ)) * heightScale,
                                 static_cast<float>(sampleZ) * scale_.z};
      StoreFloats(positions, r * kPatchSamplesPerSide + c, position, 3);
    }
  }
}

void Heightmap::FillPatchVertices(const TerrainVertexStream& positions, const TerrainVertexStream& normals,
                                  const TerrainVertexStream& texcoords, int32_t px, int32_t pz, int32_t level,
                                  const TerrainNeighbours& neighbours) const {
  const int32_t s = 1 << level;
  // Texture coordinates run from 0 to 1 over the whole terrain, not over the patch, which matches
  // the u and v taken by HeightAt and NormalAt.
  const float inverseX = resolutionX_ > 1 ? 1.0f / static_cast<float>(resolutionX_ - 1) : 0.0f;
  const float inverseZ = resolutionZ_ > 1 ? 1.0f / static_cast<float>(resolutionZ_ - 1) : 0.0f;
  const int64_t firstX = static_cast<int64_t>(px) * 16 * s;
  const int64_t firstZ = static_cast<int64_t>(pz) * 16 * s;
  const int64_t lastX = firstX + 16 * static_cast<int64_t>(s);
  const int64_t lastZ = firstZ + 16 * static_cast<int64_t>(s);
  // Normals read one sample beyond the patch on each side, at full-detail spacing whatever the
  // level. On a 129 grid, patch 6 of level 0 ends at sample 112 and qualifies, while patch 7 ends
  // at 128 and needs sample 129, so it takes the slower path. The size check matters because the
  // direct reads below have no clamp.
  if (firstX >= 1 && firstZ >= 1 && lastX + 1 < resolutionX_ && lastZ + 1 < resolutionZ_ &&
      heights_.size == static_cast<size_t>(resolutionX_) * static_cast<size_t>(resolutionZ_)) {
    // Every sample the normals read lies inside this grid: read the columns directly, with the same
    // arithmetic as the clamped reads below.
    const float heightScale = scale_.y / kHeightSampleScale;
    const size_t columnStride = static_cast<size_t>(resolutionZ_);
    for (int32_t r = 0; r < kPatchSamplesPerSide; ++r) {
      const int32_t sampleX = (px * 16 + r) * s;
      const HeightSample* column = heights_.data + static_cast<size_t>(sampleX) * columnStride;
      const HeightSample* columns[3] = {column - columnStride, column, column + columnStride};
      if (s > 1 && r + 1 < kPatchSamplesPerSide) {
        // Coarse patches touch a new cache line for nearly every sample they read: ask for the
        // next row's lines while this row is worked on.
        const HeightSample* next = column + static_cast<size_t>(s) * columnStride;
        for (int32_t c = 0; c < kPatchSamplesPerSide; ++c) {
          const size_t z = static_cast<size_t>((pz * 16 + c) * s);
          __builtin_prefetch(next - columnStride + z);
          __builtin_prefetch(next + z);
          __builtin_prefetch(next + columnStride + z);
        }
      }
      for (int32_t c = 0; c < kPatchSamplesPerSide; ++c) {
        const int32_t sampleZ = (pz * 16 + c) * s;
        const int32_t vertex = r * kPatchSamplesPerSide + c;
        float h[3][3];
        for (int32_t i = 0; i < 3; ++i) {
          for (int32_t j = 0; j < 3; ++j) h[i][j] = static_cast<float>(columns[i][sampleZ + j - 1]) * heightScale;
        }
        const float position[3] = {static_cast<float>(sampleX) * scale_.x,
                                   static_cast<float>(column[sampleZ]) * heightScale,
                                   static_cast<float>(sampleZ) * scale_.z};
        StoreFloats(positions, vertex, position, 3);
        const Float3 normal = SobelNormal(h, scale_);
        // Copies three floats starting at x, so Float3 has to keep x, y and z next to each other
        // in that order.
        StoreFloats(normals, vertex, &normal.x, 3);
        const float uv[2] = {static_cast<float>(sampleX) * inverseX, static_cast<float>(sampleZ) * inverseZ};
        StoreFloats(texcoords, vertex, uv, 2);
      }
    }
    return;
  }
  // Patches at the border take their positions from this grid; only the normals look into the
  // neighbours, so that shading can continue over the seam.
  FillPatchPositions(positions, px, pz, level);
  for (int32_t r = 0; r < kPatchSamplesPerSide; ++r) {
    const int32_t sampleX = (px * 16 + r) * s;
    for (int32_t c = 0; c < kPatchSamplesPerSide; ++c) {
      const int32_t sampleZ = (pz * 16 + c) * s;
      const int32_t vertex = r * kPatchSamplesPerSide + c;
      const Float3 normal = ComputeNormalAcrossNeighbours(sampleX, sampleZ, neighbours);
      StoreFloats(normals, vertex, &normal.x, 3);
      const float uv[2] = {static_cast<float>(sampleX) * inverseX, static_cast<float>(sampleZ) * inverseZ};
      StoreFloats(texcoords, vertex, uv, 2);
    }
  }
}

// ---- Stored form ----

template <class Archive>
void Heightmap::Transfer(Archive& archive) {
  TransferArrayField(heights_, kHeightmapHeightsField, archive);
  TransferArrayField(patchErrors_, kHeightmapPatchErrorsField, archive);
  TransferArrayField(patchHeightBounds_, kHeightmapPatchBoundsField, archive);
  archive.Transfer(resolutionX_, kHeightmapResolutionXField);
  archive.Transfer(resolutionZ_, kHeightmapResolutionZField);
  archive.Transfer(thickness_, kHeightmapThicknessField);
  archive.Transfer(levels_, kHeightmapLevelsField);
  // Passes the scale as three consecutive floats starting at x, which again depends on the layout
  // of Float3.
  TransferFloatWords(&scale_.x, 3, kHeightmapScaleField, kTypeNameFloat3, archive, kFieldCompactValue);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Earlier files kept no usable patch data: it is made from the samples.
    if (archive.IsStoredVersionAtMost(1)) {
      // Runs first because UpdatePatchData gives up unless the resolution and array sizes already
      // agree. AwakeFromLoad keeps patch arrays whose counts happen to fit, so the explicit update
      // after it is what replaces their old values.
      AwakeFromLoad();
      if (PatchDataFits()) UpdatePatchData(0, 0, resolutionX_, resolutionZ_, false);
    }
  }
}

// The body of Transfer is defined in this source file, so the archive types used elsewhere need
// their instantiations made here.
ENGINE_INSTANTIATE_TRANSFERS(Heightmap);
