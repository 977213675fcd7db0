/*
 * Picks, per camera, which detail level of a registered group shows, from the group's size and
 * distance, and stores the answer as a byte mask of levels and a fade value. Group entries, select
 * records and the cameras' masks and fades are parallel arrays under one group index, whose slot 0
 * is a placeholder. Registration and updates turn level heights into thresholds; a camera request
 * compares scaled distances with them, four at a time where it can, and walks the full entry
 * otherwise. Timed fades continue from the masks and fades of the previous computation, so those
 * arrays are state as well as output. ComputeDetailLevelFade turns a mask and fade into one
 * renderer's value.
 */
#include "render/pipeline/detail/detail_level_manager.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/containers/versioned_index_pool.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "render/pipeline/detail/detail_level_source.h"

namespace {

// Shared by all managers, so ids are unique among them. Built on first use by EnsureIdPool and
// torn down with the global manager.
VersionedIndexPool gManagerIds;
bool gManagerIdsBuilt = false;
DetailLevelManager* gGlobalManager = nullptr;

// Compares bits, not values, so the test also holds for a tag whose pattern is a NaN, which as a
// float never equals itself.
bool HasTag(float slot, uint32_t tag) {
  uint32_t bits;
  std::memcpy(&bits, &slot, sizeof(bits));
  return bits == tag;
}

// Lets a fade slot hold either a width in threshold units or a marker. SelectDetailLevel tests for
// a slot above zero first, so a tag must not read as a positive float.
float TagValue(uint32_t tag) {
  float value;
  std::memcpy(&value, &tag, sizeof(value));
  return value;
}

bool IsAnimatedTag(float slot) { return HasTag(slot, kFadeTagAnimated) || HasTag(slot, kFadeTagAnimatedBothWays); }

// SelectDetailLevel for the common entry (read from its select record), not forced, with no fade slot set and thresholds growing
// up to the cull threshold, without a branch on the distance: the levels from the start level on
// whose threshold x has not reached (a NaN reaches none, as in the walk), the lowest of them shown;
// none once x reaches the last (the cull) threshold. Scattered distances would otherwise mispredict
// the walk for most entries. False, nothing written, for other entries.
inline bool SelectPlainDetailLevel(const DetailLevelSelectRecord& entry, float x, uint32_t fromStart, uint8_t& mask,
                                   float& fade) {
  // Zero marks entries that need the full walk: forced, fading, without levels or with thresholds
  // out of order.
  if (entry.plainLevels == 0) return false;
  const __m128 distance = _mm_set1_ps(x);
  // "Not greater or equal" differs from "less" for a NaN distance: it sets the bit, as the walk's
  // failed >= does. The aligned loads need both halves of the thresholds on 16-byte boundaries.
  uint32_t below = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpnge_ps(distance, _mm_load_ps(entry.thresholds)))) |
                   static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpnge_ps(distance, _mm_load_ps(entry.thresholds + 4))))
                       << 4;
  // Drops the unused slots, whose threshold is 0, and the levels before the start level. With
  // thresholds 3.3, 6.7 and 20 and x = 5, bits 1 and 2 remain (6), and the lowest, 2, selects
  // level 1.
  below &= entry.plainLevels & fromStart;
  // Bit 8 stands for none: it leaves the mask byte empty.
  mask = static_cast<uint8_t>(below & (0u - below));  // the lowest level not passed, or none
  fade = 0.0f;
  return true;
}

// The same for four entries at once, each plain with at most four levels: the thresholds turned
// into one vector per level, each level's test a lane-wise compare. False, nothing written, when
// any of the four is not such an entry.
inline bool SelectFourPlainDetailLevels(const DetailLevelSelectRecord* four, __m128 x, uint32_t fromStart,
                                        uint8_t* masks, float* fades) {
  const uint32_t p0 = four[0].plainLevels, p1 = four[1].plainLevels, p2 = four[2].plainLevels,
                 p3 = four[3].plainLevels;
  // Only the first four thresholds of an entry are loaded below, so a fifth level in any of the
  // four rules the whole block out.
  if (p0 == 0 || p1 == 0 || p2 == 0 || p3 == 0 || ((p0 | p1 | p2 | p3) & ~0xFu) != 0) return false;
  __m128 t0 = _mm_load_ps(four[0].thresholds), t1 = _mm_load_ps(four[1].thresholds);
  __m128 t2 = _mm_load_ps(four[2].thresholds), t3 = _mm_load_ps(four[3].thresholds);
  _MM_TRANSPOSE4_PS(t0, t1, t2, t3);  // t<j>: level j's threshold of each of the four
  const auto level = [&](__m128 threshold, int bit) {
    return _mm_and_si128(_mm_castps_si128(_mm_cmpnge_ps(x, threshold)), _mm_set1_epi32(bit));
  };
  __m128i below = _mm_or_si128(_mm_or_si128(level(t0, 1), level(t1, 2)), _mm_or_si128(level(t2, 4), level(t3, 8)));
  below = _mm_and_si128(below, _mm_and_si128(_mm_setr_epi32(static_cast<int>(p0), static_cast<int>(p1),
                                                            static_cast<int>(p2), static_cast<int>(p3)),
                                             _mm_set1_epi32(static_cast<int>(fromStart))));
  // The same trick as for one entry, x & -x in each lane, leaves the lowest set bit or 0.
  const __m128i lowest = _mm_and_si128(below, _mm_sub_epi32(_mm_setzero_si128(), below));
  // Lanes hold 0 to 8: packing keeps them, lane 0 in the lowest byte.
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lowest, lowest), _mm_setzero_si128());
  const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
  std::memcpy(masks, &bytes, sizeof bytes);
  // Unaligned, because the blocks start at entry 1 and so never line up with the start of the
  // fades array.
  _mm_storeu_ps(fades, _mm_setzero_ps());
  return true;
}

// Copies what the fast path reads into the compact record. It must run after a change to an
// entry's position, thresholds, plain levels or forced mask, or selection goes on with old values.
// Forcing clears only the record's plainLevels; the entry keeps its own, so ending the forcing
// brings the fast path back.
void RefreshSelectRecord(const DetailLevelGroupEntry& entry, DetailLevelSelectRecord& record) {
  record.worldPosition = entry.worldPosition;
  record.plainLevels = entry.forcedMask != 0 ? 0u : entry.plainLevels;
  std::memcpy(record.thresholds, entry.thresholds, sizeof record.thresholds);
}

// A failed build leaves the flag false, so the next manager tries again.
bool EnsureIdPool() {
  if (gManagerIdsBuilt) return true;
  gManagerIdsBuilt = gManagerIds.Construct(kMemoryTagDetailLevels);
  return gManagerIdsBuilt;
}

// The state was built by placement new in tagged memory, so its destructor is called by hand
// before the block is returned. The tag has to be the one it was allocated with.
void FreeCameraState(DetailLevelCameraState* state, MemoryTag tag) {
  state->masks.FreeStorage();
  state->fades.FreeStorage();
  state->~DetailLevelCameraState();
  FreeTagged(state, tag);
}

// Grows every camera state's arrays to hold count values, so that a later append cannot fail.
bool ReserveCameraArrays(DynamicArray<DetailLevelCameraState*>& states, size_t count) {
  for (DetailLevelCameraState* state : states) {
    if (!state->masks.ReserveElements(count) || !state->fades.ReserveElements(count)) return false;
  }
  return true;
}

}  // namespace

void DetailLevelGroupEntry::SetGroupIndex(int32_t index) const {
  if (group != nullptr) group->SetGroupIndex(index);
}

bool DetailLevelManager::Construct(MemoryTag tag) {
  id = -1;
  entries = {};
  entries.tag = tag;
  cameraStates = {};
  cameraStates.tag = tag;
  selectRecords = {};
  selectRecords.tag = tag;
  lodBias = 1.0f;
  maximumLevel = 0;
  fadeDuration = kDefaultDetailFadeDuration;
  clock = GetElapsedRealTime;
  if (!EnsureIdPool()) {
    ENGINE_ERROR("No id pool for detail-level managers");
    return false;
  }
  uint32_t slot = gManagerIds.AllocateIndex();
  if (slot == 0) {
    ENGINE_ERROR("No id left for a detail-level manager");
    return false;
  }
  // Takes index 0, so real groups start at 1. AddGroup can then return 0 for failure, and the
  // calls that take an index ignore 0.
  DetailLevelGroupEntry placeholder{};
  if (entries.PushBack(placeholder) == nullptr || selectRecords.PushBack(DetailLevelSelectRecord{}) == nullptr) {
    entries.FreeStorage();
    entries.size = 0;
    // The slot goes back here while id is still -1, so a Destroy after the failed construction
    // does not free it a second time.
    gManagerIds.Free(slot);
    ENGINE_ERROR("No room for the entries of a detail-level manager");
    return false;
  }
  // Pool slots start at 1 because 0 means failure; ids are one lower, and Destroy adds the one
  // back.
  id = static_cast<int32_t>(slot) - 1;
  return true;
}

void DetailLevelManager::Destroy() {
  for (DetailLevelCameraState* state : cameraStates) FreeCameraState(state, entries.tag);
  cameraStates.FreeStorage();
  cameraStates.size = 0;
  entries.FreeStorage();
  entries.size = 0;
  selectRecords.FreeStorage();
  selectRecords.size = 0;
  // The pool may already be gone when a manager outlives DestroyDetailLevelManager, hence the
  // check of the flag.
  if (id >= 0 && gManagerIdsBuilt) gManagerIds.Free(static_cast<uint32_t>(id + 1));
  id = -1;
}

// On failure the arrays that were already grown keep their larger capacity; sizes and contents
// stay as they were.
bool DetailLevelManager::Reserve(size_t count) {
  if (!entries.ReserveElements(count) || !selectRecords.ReserveElements(count) ||
      !ReserveCameraArrays(cameraStates, count)) {
    ENGINE_ERROR("No room for %zu detail-level entries", count);
    return false;
  }
  return true;
}

// Drops the groups but keeps the placeholder, the storage and the camera states. The sources are
// not told, so the indices they hold no longer refer to their entries.
void DetailLevelManager::Clear() {
  if (entries.size == 0 && entries.PushBack(DetailLevelGroupEntry{}) == nullptr) return;
  if (selectRecords.size == 0 && selectRecords.PushBack(DetailLevelSelectRecord{}) == nullptr) return;
  entries.size = 1;
  selectRecords.size = 1;
  for (DetailLevelCameraState* state : cameraStates) {
    state->masks.size = state->masks.size > 0 ? 1 : 0;
    state->fades.size = state->fades.size > 0 ? 1 : 0;
  }
}

// Returns the new group's index, or 0 on failure. Growing the camera arrays may move them, so a
// DetailLevelResult obtained earlier must not be used after this call.
int32_t DetailLevelManager::AddGroup(DetailLevelSource* group, const Float3& worldPosition, float worldSize) {
  // Every array that grows is grown first, so that a failure leaves the manager as it was.
  size_t grown = entries.Capacity() == 0 ? 1 : entries.Capacity() * 2;
  if ((entries.Capacity() < entries.size + 1 && !entries.ReserveElements(grown)) ||
      (selectRecords.Capacity() < entries.size + 1 && !selectRecords.ReserveElements(grown))) {
    ENGINE_ERROR("No room for another detail-level group");
    return 0;
  }
  if (!ReserveCameraArrays(cameraStates, entries.size + 1)) {
    ENGINE_ERROR("No room for another detail-level group");
    return 0;
  }
  int32_t index = static_cast<int32_t>(entries.size);
  entries.PushBack(DetailLevelGroupEntry{});
  // The new record gets its contents from UpdateGroup just below, through RefreshSelectRecord.
  selectRecords.size = entries.size;
  entries[index].forcedMask = 0;
  UpdateGroup(index, group, worldPosition, worldSize);
  for (DetailLevelCameraState* state : cameraStates) {
    // Starts the group as hidden in the known cameras until their next computation. The pushes
    // cannot fail, as the room was reserved above.
    state->masks.PushBack(0);
    state->fades.PushBack(0.0f);
  }
  return index;
}

// Rebuilds the whole entry from the source, so it serves for moves and size changes as well as for
// new levels. The forced mask is left alone and survives the update. A null source, or one without
// levels, ends with no plain levels and is culled by the walk.
void DetailLevelManager::UpdateGroup(int32_t index, DetailLevelSource* group, const Float3& worldPosition,
                                     float worldSize) {
  if (index <= 0 || static_cast<size_t>(index) >= entries.size) return;
  DetailLevelGroupEntry& entry = entries[index];
  entry.worldPosition = worldPosition;
  entry.worldSize = worldSize;
  entry.group = group;
  int32_t count = group != nullptr ? group->GetDetailLevelCount() : 0;
  if (count > kMaxDetailLevels) count = kMaxDetailLevels;
  if (count < 0) count = 0;
  entry.levelCount = count;
  entry.cullThreshold = 0.0f;
  entry.plainLevels = 0;
  for (int32_t i = 0; i < kMaxDetailLevels; ++i) {
    entry.thresholds[i] = 0.0f;
    entry.fadeSlots[i] = 0.0f;
  }
  if (count == 0) {
    RefreshSelectRecord(entry, selectRecords[index]);
    return;
  }
  int32_t fadeKind = group->GetDetailFadeKind();
  int32_t firstFading = 0;
  if (fadeKind == kDetailLevelFadeBandProgress) {
    // In this mode the last level, or the last two with an impostor tail, fade into what follows;
    // those before them only report progress through their band. With four levels the first fading
    // one is 3, or 2 with a tail. A single level with a tail gives 0.
    firstFading = group->HasImpostorTail() ? (count > 2 ? count : 2) - 2 : count - 1;
  }
  bool animated = group->GetDetailTimedFade();
  // A timed fade marks the culled state with bit number count. With eight levels that would be bit
  // 8, which does not fit the byte mask.
  if (animated && count == kMaxDetailLevels) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, group->GetDetailSourceObjectId(),
                    "A detail-level group with %d levels cannot fade over time; it fades by distance",
                    kMaxDetailLevels);
    animated = false;
  }
  bool zeroSize = std::fabs(worldSize) <= kDetailLevelZeroSizeEpsilon;
  for (int32_t i = 0; i < count; ++i) {
    float height = group->GetDetailLevelHeight(i);
    // The distance, scaled by the camera's factor, at which the group's screen height falls to
    // this level's height. A size of 2 with heights 0.6, 0.3 and 0.1 gives thresholds of about
    // 3.33, 6.67 and 20.
    float threshold = static_cast<float>(static_cast<double>(worldSize) / static_cast<double>(height));
    if (threshold > entry.cullThreshold) entry.cullThreshold = threshold;
    entry.thresholds[i] = threshold;
    if (zeroSize) continue;
    if (fadeKind != kDetailLevelFadeNone && i >= firstFading) {
      if (animated) {
        // The first fading level takes no timed step from a closer level: at index 0 none exists,
        // and otherwise the closer ones only report band progress.
        entry.fadeSlots[i] = TagValue(i == firstFading ? kFadeTagAnimated : kFadeTagAnimatedBothWays);
      } else {
        float width = group->GetDetailLevelFadeWidth(i);
        if (width > kDetailLevelMinimumFadeWidth) {
          float previous = i == 0 ? 1.0f : group->GetDetailLevelHeight(i - 1);
          // The slot is the length of the fade zone before the threshold. For size 2, height 0.3,
          // previous height 0.6 and width 0.5, the fade starts at height 0.45, so the slot is 6.67
          // - 4.44, about 2.22.
          entry.fadeSlots[i] = threshold - worldSize / (height + (previous - height) * width);
        }
      }
    } else if (fadeKind == kDetailLevelFadeBandProgress && i < firstFading) {
      entry.fadeSlots[i] = TagValue(kFadeTagBandProgress);
    }
  }
  uint32_t slotBits = 0;
  // The OR of all bit patterns is 0 only when no slot holds a width or a tag, which covers both
  // tests at once.
  for (float slot : entry.fadeSlots) {
    uint32_t bits;
    std::memcpy(&bits, &slot, sizeof bits);
    slotBits |= bits;
  }
  // Plain also needs thresholds that strictly grow up to the cull threshold: then x reaching the cull
  // threshold has passed every level, and the lowest level not passed is the walk's answer.
  bool growing = entry.thresholds[count - 1] == entry.cullThreshold;
  for (int32_t i = 1; i < count; ++i) growing = growing && entry.thresholds[i] > entry.thresholds[i - 1];
  entry.plainLevels = slotBits == 0 && growing ? (1u << count) - 1u : 0u;
  RefreshSelectRecord(entry, selectRecords[index]);
}

// A mask of 0 ends the forcing. Only the low eight bits are shown, so a mask with bits above those
// alone hides the group.
void DetailLevelManager::SetForcedMask(int32_t index, uint32_t mask) {
  if (index <= 0 || static_cast<size_t>(index) >= entries.size) return;
  entries[index].forcedMask = mask;
  RefreshSelectRecord(entries[index], selectRecords[index]);
}

// Fills the gap with the last entry, so removal does not shift the others: with entries 0 to 4,
// removing 2 moves 4 to 2. The moved group is told its new index through its source. If the
// removed entry is the last one, its own source gets that call with its present index, so an owner
// that resets its index must do so afterwards.
void DetailLevelManager::RemoveGroup(int32_t index) {
  if (index <= 0 || static_cast<size_t>(index) >= entries.size) return;
  size_t last = entries.size - 1;
  entries[last].SetGroupIndex(index);
  entries[index] = entries[last];
  entries.size = last;
  selectRecords[index] = selectRecords[last];
  selectRecords.size = last;
  for (DetailLevelCameraState* state : cameraStates) {
    if (state->masks.size > last) {
      // The camera's answer moves along with the group, so a timed fade in progress carries on
      // under the new index.
      state->masks[index] = state->masks[last];
      state->masks.size = last;
    }
    if (state->fades.size > last) {
      state->fades[index] = state->fades[last];
      state->fades.size = last;
    }
  }
}

DetailLevelCameraState* DetailLevelManager::FindCamera(uint32_t key) const {
  for (DetailLevelCameraState* state : cameraStates) {
    if (state->key == key) return state;
  }
  return nullptr;
}

// Finds or creates the camera's state and recomputes it only when the minimum interval has passed;
// a call within the interval returns the earlier answer and ignores params and deltaTime. The
// pointers lead into the state's own arrays, so they last until those grow or the camera is
// removed. On failure the result is null with a count of 0.
DetailLevelResult DetailLevelManager::GetLevelsForCamera(const DetailLevelCameraParams& params, uint32_t key,
                                                         float deltaTime) {
  DetailLevelCameraState* state = FindCamera(key);
  // A camera's first request always computes: its state has no levels yet, and the clock's origin
  // may lie within the interval, so the interval alone would hand back empty masks.
  const bool fresh = state == nullptr;
  if (state == nullptr) {
    size_t grown = cameraStates.Capacity() == 0 ? 1 : cameraStates.Capacity() * 2;
    void* memory = AllocateAligned(sizeof(DetailLevelCameraState), entries.tag, 16, __FILE__, __LINE__);
    // Room in the list is made before the state is built, so that the later PushBack cannot fail
    // and leave the state without an owner.
    bool room = memory != nullptr &&
                (cameraStates.Capacity() > cameraStates.size || cameraStates.ReserveElements(grown));
    if (room) {
      state = new (memory) DetailLevelCameraState{key, 0.0, {}, {}};
      room = ResizeArrayElements(state->masks, entries.size, entries.tag) &&
             ResizeArrayElements(state->fades, entries.size, entries.tag);
      if (!room) {
        FreeCameraState(state, entries.tag);
        memory = nullptr;
      }
    } else if (memory != nullptr) {
      FreeTagged(memory, entries.tag);
    }
    if (!room) {
      ENGINE_ERROR("No room for the detail levels of a camera");
      return {nullptr, nullptr, 0};
    }
    cameraStates.PushBack(state);
  }
  DetailLevelResult result{state->masks.data, state->fades.data, static_cast<int32_t>(state->masks.size)};
  double now = clock();
  if (fresh || now - state->lastComputeTime > kDetailLevelMinimumInterval) {
    state->lastComputeTime = now;
    ComputeLevels(params, deltaTime, state->masks.data, state->fades.data);
  }
  return result;
}

void DetailLevelManager::ComputeLevels(const DetailLevelCameraParams& params, float deltaTime, uint8_t* masks,
                                       float* fades) const {
  constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
  // The view's height at unit distance, or the whole view's height when orthographic. A field of
  // view of 90 degrees gives 2, so a group 5 units away has x = 10 at a bias of 1, which lies
  // between thresholds 6.67 and 20: level 2.
  float k = params.orthographic != 0 ? 2.0f * params.orthographicSize
                                     : 2.0f * static_cast<float>(std::tan(params.fieldOfView * kDegreesToRadians / 2));
  // A larger bias shrinks the scaled distances, so closer levels last longer.
  float e = k / lodBias;
  if (entries.size == 0) return;
  fades[0] = 0.0f;
  uint32_t start = static_cast<uint32_t>(maximumLevel);
  // Keeps the start bit within the byte mask, which has room for levels 0 to 7.
  if (start > 7) start = 7;
  uint8_t startBit = static_cast<uint8_t>(1u << start);
  // The share of a timed fade that this computation advances. Zero or less makes the step
  // functions decline, and the level then switches at once.
  float step = deltaTime / fadeDuration;
  // Squared so that it can go under the root with the squared distance: sqrt(e2 * d2) equals e * d
  // for the positive e in use.
  float e2 = e * e;
  // Held in locals: the mask stores are bytes, which may alias anything the loop reads.
  const DetailLevelGroupEntry* all = entries.data;
  const DetailLevelSelectRecord* records = selectRecords.data;
  const size_t count = entries.size < selectRecords.size ? entries.size : selectRecords.size;
  const bool orthographic = params.orthographic != 0;
  const Float3 camera = params.position;
  const uint32_t fromStart = ~((1u << start) - 1u) & 0xFFu;
  const auto select = [&](size_t i, float x) {
    if (!SelectPlainDetailLevel(records[i], x, fromStart, masks[i], fades[i])) {
      SelectDetailLevel(all[i], x, start, startBit, step, masks[i], fades[i]);
    }
  };
  size_t i = 1;
  if (!orthographic) {
    // Four distances at a time, in the same order of operations as one at a time. A negative
    // square is impossible, so the plain instruction needs no error path.
    const __m128 cx = _mm_set1_ps(camera.x), cy = _mm_set1_ps(camera.y), cz = _mm_set1_ps(camera.z);
    const __m128 scale = _mm_set1_ps(e2);
    for (; i + 4 <= count; i += 4) {
      const DetailLevelSelectRecord* four = records + i;
      const __m128 dx = _mm_sub_ps(_mm_setr_ps(four[0].worldPosition.x, four[1].worldPosition.x,
                                               four[2].worldPosition.x, four[3].worldPosition.x), cx);
      const __m128 dy = _mm_sub_ps(_mm_setr_ps(four[0].worldPosition.y, four[1].worldPosition.y,
                                               four[2].worldPosition.y, four[3].worldPosition.y), cy);
      const __m128 dz = _mm_sub_ps(_mm_setr_ps(four[0].worldPosition.z, four[1].worldPosition.z,
                                               four[2].worldPosition.z, four[3].worldPosition.z), cz);
      const __m128 squares =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
      const __m128 distances = _mm_sqrt_ps(_mm_mul_ps(scale, squares));
      // Writes all four answers or none. When it declines, the distances already computed are used
      // one by one, so plain neighbours of a fading entry still take the short way.
      if (SelectFourPlainDetailLevels(four, distances, fromStart, masks + i, fades + i)) continue;
      alignas(16) float x[4];
      _mm_store_ps(x, distances);
      for (size_t k = 0; k < 4; ++k) select(i + k, x[k]);
    }
  }
  // Takes the up to three entries left over from the blocks, and all entries of an orthographic
  // camera, where distance plays no part and x is the same for every group.
  for (; i < count; ++i) {
    float x = e;
    if (!orthographic) {
      const Float3& p = records[i].worldPosition;
      const float dx = p.x - camera.x, dy = p.y - camera.y, dz = p.z - camera.z;
      x = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(e2 * (dx * dx + dy * dy + dz * dz))));
    }
    select(i, x);
  }
}

// The last state takes the freed place, so the order of cameras is not kept. A later request with
// this key starts afresh, without the old fades.
void DetailLevelManager::RemoveCamera(uint32_t key) {
  for (size_t i = 0; i < cameraStates.size; ++i) {
    if (cameraStates[i]->key != key) continue;
    FreeCameraState(cameraStates[i], entries.tag);
    cameraStates[i] = cameraStates[cameraStates.size - 1];
    --cameraStates.size;
    return;
  }
}

// Drops cameras that have computed nothing for longer than one fade lasts.
void DetailLevelManager::PurgeStaleCameras() {
  double now = clock();
  for (size_t i = 0; i < cameraStates.size;) {
    if (static_cast<float>(now - cameraStates[i]->lastComputeTime) > fadeDuration) {
      // The index stays put after a removal, because the state swapped in from the end has yet to
      // be checked.
      FreeCameraState(cameraStates[i], entries.tag);
      cameraStates[i] = cameraStates[cameraStates.size - 1];
      --cameraStates.size;
    } else {
      ++i;
    }
  }
}

bool CreateDetailLevelManager() {
  if (gGlobalManager != nullptr) return true;
  void* memory = AllocateAligned(sizeof(DetailLevelManager), kMemoryTagDetailLevels, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No room for the detail-level manager");
    return false;
  }
  DetailLevelManager* manager = new (memory) DetailLevelManager;
  if (!manager->Construct(kMemoryTagDetailLevels)) {
    // Releases whatever a partly failed construction still holds before its memory goes.
    manager->Destroy();
    FreeTagged(memory, kMemoryTagDetailLevels);
    return false;
  }
  gGlobalManager = manager;
  return true;
}

// The global manager goes first, since its Destroy returns its id to the pool destroyed next.
void DestroyDetailLevelManager() {
  if (gGlobalManager != nullptr) {
    gGlobalManager->Destroy();
    FreeTagged(gGlobalManager, kMemoryTagDetailLevels);
    gGlobalManager = nullptr;
  }
  if (gManagerIdsBuilt) {
    gManagerIds.Destroy();
    gManagerIdsBuilt = false;
  }
}

DetailLevelManager* GetDetailLevelManager() { return gGlobalManager; }

int32_t GetDetailLevelManagerSlotCount() {
  return gManagerIdsBuilt ? static_cast<int32_t>(gManagerIds.slots.size) : 0;
}

// Fills the array so that a manager's position is its id. Places added by the resize start as
// null, so callers must expect gaps. Without any slot the array ends empty and the call still
// succeeds.
bool CollectDetailLevelManagers(const void* camera, DynamicArray<DetailLevelManager*>& managers, bool globalOnly) {
  size_t old = managers.size;
  size_t count = static_cast<size_t>(GetDetailLevelManagerSlotCount());
  if (!ResizeArrayElements(managers, count, managers.tag)) return false;
  for (size_t i = old; i < count; ++i) managers[i] = nullptr;
  if (count == 0) return true;
  if (!globalOnly) {
    if (TerrainModuleInterface* terrain = GetTerrainModuleInterface()) {
      terrain->CollectDetailLevelManagers(camera, managers.data, static_cast<int32_t>(count));
    }
  }
  // Id 0 is the global manager's whatever the terrain stored.
  managers[0] = gGlobalManager;
  return true;
}

// Fades from the next closer level to this one, reading the current stage from the mask itself.
// With bit 4 and a step of 0.25, mask 2 becomes 6 with fade 1; four further calls lower the fade
// to 0 and leave mask 4. Another mask, as after a jump over several levels, returns false and the
// caller switches at once.
bool StepAnimatedFadeFromPrevious(uint8_t bit, float step, uint8_t& mask, float& fade) {
  if (step <= 0.0f) return false;
  uint8_t previous = static_cast<uint8_t>(bit >> 1);
  if (mask == previous) {
    mask = static_cast<uint8_t>(bit | previous);
    fade = 1.0f;
    return true;
  }
  if (mask == static_cast<uint8_t>(bit | previous)) {
    fade -= step;
    if (fade <= 0.0f) {
      mask = bit;
      // Band progress and finished fades share the single-level case of ComputeDetailLevelFade, so
      // the fade must be 0 once one level is left.
      fade = 0.0f;
    }
    return true;
  }
  return false;
}

bool StepAnimatedFade(uint32_t tag, uint8_t bit, float step, uint8_t& mask, float& fade) {
  if (step <= 0.0f) return false;
  // Bit 1 of the tag allows the fade from the closer level; what follows handles the approach from
  // the farther one.
  if ((tag & 2u) != 0 && StepAnimatedFadeFromPrevious(bit, step, mask, fade)) return true;
  uint8_t next = static_cast<uint8_t>(bit << 1);
  if (mask == next) {
    // The fade is the closer level's weight, so it grows from 0 here, where the other direction
    // falls from 1. If the camera turns back halfway, the pair of bits stays the same and the
    // weight reverses from its present value without a jump.
    mask = static_cast<uint8_t>(bit | next);
    fade = 0.0f;
    return true;
  }
  if (mask == static_cast<uint8_t>(bit | next)) {
    fade += step;
    if (fade >= 1.0f) {
      mask = bit;
      fade = 0.0f;
    }
    return true;
  }
  return false;
}

// On entry mask and fade hold the camera's previous answer, which the timed fades build on; they
// are overwritten with the new one. Forcing comes first and overrides distance, start level and
// fades.
void SelectDetailLevel(const DetailLevelGroupEntry& entry, float x, uint32_t startLevel, uint8_t startBit, float step,
                       uint8_t& mask, float& fade) {
  if (entry.forcedMask != 0) {
    mask = static_cast<uint8_t>(entry.forcedMask & 0xFFu);
    fade = 0.0f;
    return;
  }
  uint32_t count = static_cast<uint32_t>(entry.levelCount);
  if (x >= entry.cullThreshold || startLevel >= count) {
    if (count > 0 && IsAnimatedTag(entry.fadeSlots[count - 1])) {
      // A timed fade needs to remember that the group was culled, so it uses the bit after the
      // last level instead of 0. With three levels the mask goes 4, 12, 8 on the way out, and 8,
      // 12, 4 on the way back.
      uint8_t culled = static_cast<uint8_t>(1u << count);
      if (!StepAnimatedFadeFromPrevious(culled, step, mask, fade)) {
        mask = culled;
        fade = 0.0f;
      }
      return;
    }
    mask = 0;
    fade = 0.0f;
    return;
  }
  uint32_t i = startLevel;
  uint8_t bit = startBit;
  while (x >= entry.thresholds[i]) {
    ++i;
    bit = static_cast<uint8_t>(bit << 1);
    // Reached when thresholds do not grow and the start level lies past the one with the largest.
    // The check comes before the next threshold is read, which with eight levels would be past the
    // array.
    if (i >= count) {
      mask = 0;
      fade = 0.0f;
      return;
    }
  }
  float slot = entry.fadeSlots[i];
  if (slot > 0.0f) {
    float gap = entry.thresholds[i] - x;
    // Inside the fade zone both levels show, and the fade is the closer one's weight. With a
    // threshold of 6.67, a slot of 2.22 and x = 5.56, the gap is 1.11: level 1 and level 2 show
    // (mask 6) with fade 0.5.
    if (slot > gap) {
      mask = static_cast<uint8_t>(bit | (bit << 1));
      fade = gap / slot;
    } else {
      mask = bit;
      fade = 0.0f;
    }
  } else if (HasTag(slot, kFadeTagBandProgress)) {
    // Level 0 has no threshold before it, so its band starts at the world size, the scaled
    // distance at which the group fills the view's height. With thresholds 3.33 and 6.67, x = 5 in
    // level 1 gives 0.5.
    float previous = i == 0 ? entry.worldSize : entry.thresholds[i - 1];
    mask = bit;
    fade = (x - previous) / (entry.thresholds[i] - previous);
  } else if (IsAnimatedTag(slot)) {
    uint32_t tag;
    std::memcpy(&tag, &slot, sizeof(tag));
    if (!StepAnimatedFade(tag, bit, step, mask, fade)) {
      mask = bit;
      fade = 0.0f;
    }
  } else {
    mask = bit;
    fade = 0.0f;
  }
}

// The sign tells the two kinds of result apart: with one level active, band progress comes back
// negated; between two levels, the renderer's weight is positive. More than two active levels, as
// forcing can give, do not fade.
float ComputeDetailLevelFade(uint32_t rendererMask, uint32_t activeMask, float fade) {
  uint32_t active = activeMask & 0xFFu;
  int bits = __builtin_popcount(active);
  if (bits == 1) {
    float progress = -fade;
    return progress > kDetailFadeProgressBound ? 0.0f : progress;
  }
  if (bits > 2) return 0.0f;
  // A renderer in both levels stays fully shown while they change. An empty mask also ends here,
  // which keeps zero from __builtin_clz below, where its result is undefined.
  if ((active & rendererMask) == active) return 0.0f;
  uint32_t highest = 1u << (31 - __builtin_clz(active));
  uint32_t closer = highest >> 1;
  // The closer level's renderers take the fade and the farther level's the rest. For mask 6 and
  // fade 0.25, a renderer in level 1 gets 0.25 and one in level 2 gets 0.75, before the bounds
  // below apply.
  float w = (rendererMask & closer) != 0 ? fade : 1.0f - fade;
  if (w <= kDetailFadeSplit) {
    if (w < kDetailFadeLowBelow) return kDetailFadeLowValue;
    if (w > kDetailFadeLowAbove) return kDetailFadeLowTop;
  } else {
    if (w < kDetailFadeHighBelow) return kDetailFadeHighBelow;
    if (w > kDetailFadeHighAbove) return kDetailFadeHighTop;
  }
  return w;
}
