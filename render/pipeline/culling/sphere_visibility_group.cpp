/*
 * Sorts the bounding spheres of script-owned groups into distance bands and tests them against a
 * camera, keeping one state byte per sphere: the band in the low bits and a visible bit. Enabled
 * groups sit in one global list, which has to be created before a group can join it. A camera's
 * pass copies each group into a job record, splits all spheres into pieces, runs the jobs and
 * waits for them. Groups aimed at that camera then compare the current states with the previous
 * ones and hand the changes to the notifier. Groups aimed at another camera only get their bands
 * refreshed and their visible bits cleared.
 */
#include "render/pipeline/culling/sphere_visibility_group.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/culling/renderer_culling.h"

namespace {

// Null until CreateSphereVisibilityGroups runs and again after the destroy call; enabling a group
// while it is null has no effect. The list holds plain pointers and does not own the groups.
DynamicArray<SphereVisibilityGroup*>* gGroups = nullptr;
SphereGroupNotifier gNotifier = nullptr;

constexpr int32_t kMinSpheresPerJob = 256;
// The two bits combine into a group's test mode: 0 is neither test, 1 visibility, 2 distance, and
// 3 both, which is the default branch of the job's switch.
constexpr uint32_t kTestVisibility = 0x1;
constexpr uint32_t kTestDistance = 0x2;

// One group's share of a camera's pass.
struct GroupJobRecord {
  // Borrowed, like bands and states: the group's own arrays must not move or shrink until the jobs
  // are done.
  const Sphere* spheres;
  int32_t firstPiece;
  int32_t pieceCount;
  Float3 reference;
  const SphereBandEntry* bands;
  uint32_t testMode;
  int32_t bandCount;
  // Stays 0 for a group without bands. Otherwise band 0 >= bandCount 0 would hide every one of its
  // spheres.
  uint8_t hideBeyondLastBand;
  uint8_t* states;
};

// Lives on the stack of RunCameraCullingCallbacks and is shared read-only by the jobs, which is
// why that function waits before returning. Entry i of pieceGroups is the group of piece i, and
// groups has the order of the group list.
struct CameraPassData {
  const CullingParameters* parameters;
  const OcclusionBuffer* kitBuffer;
  CullingModuleInterface* kit;
  DynamicArray<GroupJobRecord> groups{nullptr, kMemoryTagFrame, 0, 0};
  DynamicArray<JobPiece> pieces{nullptr, kMemoryTagFrame, 0, 0};
  DynamicArray<int32_t> pieceGroups{nullptr, kMemoryTagFrame, 0, 0};
  JobBatchRecord batches[kMaxJobRanges];
  int32_t batchCount;
};

ScriptRuntimeInterface& Runtime() { return GetScriptRuntimeInterface(); }

// The number of band distances below the sphere's nearest point to the reference.
int32_t BandOf(const GroupJobRecord& group, const Sphere& s) {
  const Float3 r = group.reference;
  const float dx = s.center.x - r.x, dy = s.center.y - r.y, dz = s.center.z - r.z;
  // Squared centre distance minus squared radius. A centre 13 away with radius 5 gives 169 - 25 =
  // 144; with bands at 10 and 20 (squares 100 and 400) only 100 is below it, so the band is 1. A
  // reference inside the sphere makes q negative and the band 0. The comparison is strict, so a q
  // equal to a square stays in the nearer band.
  const float q = dx * dx + dy * dy + dz * dz - s.radius * s.radius;
  int32_t band = 0;
  while (band < group.bandCount && group.bands[band].squared[0] < q) ++band;
  return band;
}

// Four spheres from i on, one lane each: centres and radii.
struct FourSpheres {
  __m128 x, y, z, r;
};
// Each load reads four floats starting at center.x, so Sphere must stay laid out as x, y, z,
// radius without gaps. The transpose then turns four spheres into one register per component.
FourSpheres LoadFour(const Sphere* spheres, int32_t i) {
  FourSpheres f{_mm_loadu_ps(&spheres[i].center.x), _mm_loadu_ps(&spheres[i + 1].center.x),
                _mm_loadu_ps(&spheres[i + 2].center.x), _mm_loadu_ps(&spheres[i + 3].center.x)};
  _MM_TRANSPOSE4_PS(f.x, f.y, f.z, f.r);
  return f;
}

// BandOf for four spheres at once, with the same operations in the same order, so that every lane
// gives what BandOf gives. The table does not decrease: once no lane lies beyond a band, none lies
// beyond the later ones.
__m128i FourBands(const GroupJobRecord& group, const FourSpheres& f) {
  const __m128 dx = _mm_sub_ps(f.x, _mm_set1_ps(group.reference.x));
  const __m128 dy = _mm_sub_ps(f.y, _mm_set1_ps(group.reference.y));
  const __m128 dz = _mm_sub_ps(f.z, _mm_set1_ps(group.reference.z));
  const __m128 q = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)),
                              _mm_mul_ps(f.r, f.r));
  __m128i bands = _mm_setzero_si128();
  for (int32_t b = 0; b < group.bandCount; ++b) {
    // The aligned load needs squared to be 16-byte aligned and to hold the same value in its four
    // lanes, as SetBandDistances writes it. With squares 100 and 400, lanes of q at -4, 50, 150
    // and 900 end in bands 0, 0, 1 and 2.
    const __m128 beyond = _mm_cmplt_ps(_mm_load_ps(group.bands[b].squared), q);
    if (_mm_movemask_ps(beyond) == 0) break;
    bands = _mm_sub_epi32(bands, _mm_castps_si128(beyond));  // each set lane adds one
  }
  return bands;
}

// Narrows each 32-bit lane to its low byte, so band and visible bit together must fit in 8 bits.
void StoreFour(uint8_t* states, int32_t i, __m128i values) {
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), values);
  for (int k = 0; k < 4; ++k) states[i + k] = static_cast<uint8_t>(lanes[k]);
}

// Assigns the whole byte and so wipes the visible bit; when both tests run, the visibility test
// has to come after it. Fours go through the vector path and the last one to three spheres through
// BandOf.
void ComputeDistanceBands(const GroupJobRecord& group, int32_t first, int32_t end) {
  int32_t i = first;
  for (; i + 4 <= end; i += 4) StoreFour(group.states, i, FourBands(group, LoadFour(group.spheres, i)));
  for (; i < end; ++i) group.states[i] = static_cast<uint8_t>(BandOf(group, group.spheres[i]));
}

void TestGroupSpheres(const CameraPassData& pass, const GroupJobRecord& group, int32_t first, int32_t end) {
  if (pass.kit != nullptr) {
    pass.kit->MarkVisibleSpheres(group.spheres, pass.kitBuffer, first, end, group.states, kSphereVisibleBit, 1);
  } else {
    TestSpheresAgainstFrustum(*pass.parameters, group.spheres, first, end, group.states, kSphereVisibleBit, true);
  }
}

// Four spheres against every plane, each plane's sum formed as IntersectSpherePlaneBlocks forms it:
// the lanes of the spheres outside any plane.
__m128 FourOutside(const CullingParameters& parameters, const FourSpheres& f) {
  // Flipping the sign bit negates the radius. A sphere is outside a plane when its signed distance
  // is below that: at distance -3, radius 2 is outside (-3 < -2) and radius 4 still reaches in.
  const __m128 negativeRadius = _mm_xor_ps(f.r, _mm_set1_ps(-0.0f));
  __m128 outside = _mm_setzero_ps();
  for (int32_t p = 0; p < parameters.planeCount; ++p) {
    // Planes are stored four to a block, one per lane: plane 5 is lane 1 of block 1.
    const PlaneBlock& block = parameters.planeBlocks[p / 4];
    const int lane = p % 4;
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(block.nx[lane]), f.x),
                                                      _mm_set1_ps(block.d[lane])),
                                           _mm_mul_ps(_mm_set1_ps(block.ny[lane]), f.y)),
                                _mm_mul_ps(_mm_set1_ps(block.nz[lane]), f.z));
    outside = _mm_or_ps(outside, _mm_cmplt_ps(s, negativeRadius));
    // Once all four spheres are outside some plane, further planes cannot change the result.
    if (_mm_movemask_ps(outside) == 0xF) break;
  }
  return outside;
}

// Does the work of the distance pass, the frustum test and the last-band limit in one load per
// sphere. The vector and scalar halves must follow the same rules, because where a piece is cut
// decides which half a sphere falls into.
void BandAndTestSpheres(const CameraPassData& pass, const GroupJobRecord& group, int32_t first, int32_t end) {
  const CullingParameters& parameters = *pass.parameters;
  int32_t i = first;
  const __m128i bandCount = _mm_set1_epi32(group.bandCount);
  const __m128i visibleBit = _mm_set1_epi32(kSphereVisibleBit);
  for (; i + 4 <= end; i += 4) {
    const FourSpheres f = LoadFour(group.spheres, i);
    const __m128i bands = FourBands(group, f);
    __m128i hidden = _mm_castps_si128(FourOutside(parameters, f));
    if (group.hideBeyondLastBand != 0) {
      // band >= count, that is not count > band.
      hidden = _mm_or_si128(hidden, _mm_xor_si128(_mm_cmpgt_epi32(bandCount, bands), _mm_set1_epi32(-1)));
    }
    // The visible bit survives only in lanes that are not hidden; the band is kept either way, so
    // a hidden sphere still reports its distance.
    StoreFour(group.states, i, _mm_or_si128(bands, _mm_andnot_si128(hidden, visibleBit)));
  }
  for (; i < end; ++i) {
    const Sphere& s = group.spheres[i];
    const int32_t band = BandOf(group, s);
    const bool hidden = group.hideBeyondLastBand != 0 && band >= group.bandCount;
    const bool visible = !hidden && IntersectSpherePlaneBlocks(s, parameters.planeBlocks, parameters.planeCount);
    group.states[i] = static_cast<uint8_t>(band | (visible ? kSphereVisibleBit : 0));
  }
}

// Runs one batch, which may hold pieces of several groups. Pieces cover separate sphere ranges and
// each sphere has its own state byte, so the jobs write without locking.
void SphereGroupJob(void* userData, uint32_t batchIndex) {
  const auto& pass = *static_cast<const CameraPassData*>(userData);
  const JobBatchRecord& batch = pass.batches[batchIndex];
  for (int32_t p = batch.firstPiece; p < batch.firstPiece + batch.pieceCount; ++p) {
    const JobPiece& piece = pass.pieces[static_cast<size_t>(p)];
    const GroupJobRecord& group = pass.groups[static_cast<size_t>(pass.pieceGroups[static_cast<size_t>(p)])];
    const int32_t first = piece.firstItem;
    const int32_t end = first + piece.count;
    switch (group.testMode) {
      case 0:
        // The group has no bands and belongs to another camera: only the visible bit is dropped.
        for (int32_t i = first; i < end; ++i) group.states[i] &= kSphereBandMask;
        break;
      case kTestVisibility:
        TestGroupSpheres(pass, group, first, end);
        break;
      case kTestDistance:
        ComputeDistanceBands(group, first, end);
        break;
      default:
        if (pass.kit == nullptr) {
          // Bands, the planes and the last-band limit in one walk over the piece.
          BandAndTestSpheres(pass, group, first, end);
          // Continues with the next piece, since the last-band limit below has already been
          // applied.
          continue;
        }
        ComputeDistanceBands(group, first, end);
        TestGroupSpheres(pass, group, first, end);
        break;
    }
    if (group.hideBeyondLastBand != 0) {
      for (int32_t i = first; i < end; ++i) {
        // A band equal to bandCount means beyond the last distance. Masking with the band bits
        // clears the visible bit and keeps the band.
        if ((group.states[i] & kSphereBandMask) >= group.bandCount) group.states[i] &= kSphereBandMask;
      }
    }
  }
}

}  // namespace

// The tags are set before anything is allocated. A group built while the global list does not
// exist stays out of it until SetEnabled(true) is called again.
SphereVisibilityGroup::SphereVisibilityGroup() : managedHandle(0), arrayHandle(0) {
  current.tag = previous.tag = bands.tag = kMemoryTagSphereGroupStates;
  events_.tag = kMemoryTagSphereGroupStates;
  SetEnabled(true);
}

SphereVisibilityGroup::~SphereVisibilityGroup() {
  // Leaves the global list first, so that no later pass reaches the storage freed below.
  SetEnabled(false);
  Runtime().ReleaseScriptObjectHandle(managedHandle);
  Runtime().ReleaseScriptObjectHandle(arrayHandle);
  current.FreeStorage();
  previous.FreeStorage();
  bands.FreeStorage();
  events_.FreeStorage();
}

void SphereVisibilityGroup::SetManagedObject(ManagedObject* object) {
  Runtime().ReleaseScriptObjectHandle(managedHandle);
  managedHandle = object != nullptr ? Runtime().CreateScriptObjectHandle(object) : 0;
}

void SphereVisibilityGroup::SetEnabled(bool enabled) {
  if (enabled == IsEnabled() || gGroups == nullptr) {
    if (!enabled && IsEnabled() && gGroups == nullptr) listIndex = -1;
    return;
  }
  if (enabled) {
    if (gGroups->PushBack(this) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "A sphere visibility group could not be enabled");
      return;
    }
    listIndex = static_cast<int32_t>(gGroups->size) - 1;
    return;
  }
  // The last group takes this one's place.
  SphereVisibilityGroup* last = (*gGroups)[gGroups->size - 1];
  (*gGroups)[static_cast<size_t>(listIndex)] = last;
  // This order also covers a group that is itself the last: it first stores its own index back,
  // and the -1 below then marks it as disabled.
  last->listIndex = listIndex;
  --gGroups->size;
  listIndex = -1;
}

void SphereVisibilityGroup::SetSpheres(ManagedObject* array, Sphere* elements, int32_t length) {
  if (elements != spheres) {
    spheres = elements;
    Runtime().ReleaseScriptObjectHandle(arrayHandle);
    // Pinned because spheres points straight into the script array, whose memory must not move
    // while the group uses it. The handle is kept when the same elements are passed again.
    arrayHandle = array != nullptr ? Runtime().CreatePinnedScriptObjectHandle(array) : 0;
  }
  capacity = elements != nullptr && length > 0 ? length : 0;
  SetSphereCount(capacity);
}

void SphereVisibilityGroup::SetSphereCount(int32_t n) {
  if (n < 0 || n > capacity) {
    ENGINE_WARNING("A sphere count of %d is beyond the %d spheres of the group's array; it is ignored", n, capacity);
    return;
  }
  const size_t before = current.size;
  // Both arrays are reserved before any size changes, so a failure leaves the count and the states
  // as they were.
  if (!current.ReserveElements(static_cast<size_t>(n)) || !previous.ReserveElements(static_cast<size_t>(n))) {
    ENGINE_REPORT(kReportMemoryError, "The states of %d spheres could not be kept", n);
    return;
  }
  current.size = previous.size = static_cast<size_t>(n);
  // Added spheres start as band 0 and not visible in both arrays, so the first pass reports them
  // only if it finds something else. When the count shrinks the loop does nothing.
  for (size_t i = before; i < current.size; ++i) current[i] = previous[i] = 0;
  count = n;
}

// Fills the gap with the last sphere, writing into the script's own array. With 5 spheres, erasing
// 1 moves sphere 4 into slot 1 and leaves 4. The previous state moves along; otherwise the moved
// sphere would be compared with the state of the erased one. Capacity stays, so SetSphereCount can
// grow the group again.
void SphereVisibilityGroup::EraseSwapBack(int32_t index) {
  if (index < 0 || index >= count) {
    ENGINE_ERROR("Sphere %d cannot be erased: the group holds %d", index, count);
    return;
  }
  const int32_t last = --count;
  spheres[index] = spheres[last];
  current[static_cast<size_t>(index)] = current[static_cast<size_t>(last)];
  previous[static_cast<size_t>(index)] = previous[static_cast<size_t>(last)];
  current.size = previous.size = static_cast<size_t>(count);
}

bool SphereVisibilityGroup::SetBandDistances(const float* distances, int32_t n) {
  if (n < 0 || n > kMaxSphereBands) {
    ENGINE_ERROR("A sphere group takes at most %d distance bands, not %d", kMaxSphereBands, n);
    return false;
  }
  // FourBands stops at the first band no lane lies beyond, which is only right for a table that
  // does not decrease. Equal neighbours are accepted. A refused table leaves the old bands in
  // force.
  for (int32_t i = 1; i < n; ++i) {
    if (distances[i] < distances[i - 1]) {
      ENGINE_ERROR("The distance bands of a sphere group must not decrease (band %d)", i);
      return false;
    }
  }
  if (!bands.ReserveElements(static_cast<size_t>(n))) {
    ENGINE_REPORT(kReportMemoryError, "The distance bands of a sphere group could not be kept");
    return false;
  }
  bands.size = static_cast<size_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    const float square = distances[i] * distances[i];
    for (float& lane : bands[static_cast<size_t>(i)].squared) lane = square;
  }
  bandCount = n;
  // With an endless last band the pass does not hide spheres for their distance. The n > 0 test
  // keeps the index from becoming -1.
  lastBandEndless = n > 0 && distances[n - 1] >= kEndlessBandDistance ? 1 : 0;
  return true;
}

// Clears the transform, which would otherwise win over the point. SetReferenceTransform leaves the
// point alone, and it serves as the fallback when the transform no longer resolves.
void SphereVisibilityGroup::SetReferencePoint(const Float3& point) {
  referencePoint = point;
  referenceTransform = 0;
}

void SphereVisibilityGroup::SetReferenceTransform(GlobalObjectId transform) { referenceTransform = transform; }

Float3 SphereVisibilityGroup::GetReferencePosition() const {
  if (referenceTransform != 0) {
    GlobalObjectId id = referenceTransform;
    Object* object = ResolveObjectReference(&id);
    if (object != nullptr && IsA(object, &TransformComponent::typeInfo)) {
      return static_cast<TransformComponent*>(object)->GetWorldPosition();
    }
  }
  return referencePoint;
}

// Option bit 0 ignores visibility and bit 1 ignores the band. Without out the matches are only
// counted, up to the end of the group. With out, outLength limits the spheres looked at, so the
// matches always fit: first 10 and length 5 examine spheres 10 to 14 and write the hits from
// out[0] on.
int32_t SphereVisibilityGroup::QueryIndices(bool visible, int32_t band, uint32_t options, int32_t* out, int32_t first,
                                           int32_t outLength) const {
  if (first < 0) first = 0;
  const int32_t end = out != nullptr ? std::min(first + outLength, count) : count;
  int32_t matches = 0;
  for (int32_t i = first; i < end; ++i) {
    const uint8_t state = current[static_cast<size_t>(i)];
    const bool visibleMatches = (options & 0x1) != 0 || ((state & kSphereVisibleBit) != 0) == visible;
    const bool bandMatches = (options & 0x2) != 0 || (state & kSphereBandMask) == band;
    if (!visibleMatches || !bandMatches) continue;
    if (out != nullptr) out[matches] = i;
    ++matches;
  }
  return matches;
}

// Reports spheres whose state differs from the previous one and marks each as reported by copying
// its state over. The events array is reused, so the notifier has to read it before the next call.
void SphereVisibilityGroup::Notify(bool becameVisibleOnly) {
  events_.size = 0;
  // Most passes change few spheres: runs of equal states are passed over a block at a time.
  constexpr int32_t kRun = 64;
  bool full = false;
  for (int32_t first = 0; first < count && !full; first += kRun) {
    const int32_t end = std::min(first + kRun, count);
    if (std::memcmp(current.data + first, previous.data + first, static_cast<size_t>(end - first)) == 0) continue;
    for (int32_t i = first; i < end; ++i) {
      uint8_t& now = current[static_cast<size_t>(i)];
      uint8_t& before = previous[static_cast<size_t>(i)];
      // With becameVisibleOnly a changed sphere is taken if it is visible now, which includes one
      // that was visible before and only changed its band.
      if (now == before || (becameVisibleOnly && (now & kSphereVisibleBit) == 0)) continue;
      if (events_.PushBack(SphereStateEvent{i, before, now, {0, 0}}) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Not every sphere state change could be reported");
        full = true;
        break;
      }
      // Must follow the push, which still needs the old state. A sphere whose event could not be
      // stored keeps its old previous state and is tried again by the next call.
      before = now;
    }
  }
  // Called even without an event: the script learns that the pass happened.
  if (gNotifier != nullptr) gNotifier(managedHandle, events_.data, static_cast<int32_t>(events_.size));
}

void SphereVisibilityGroup::NotifyBecameVisible() { Notify(true); }
void SphereVisibilityGroup::NotifyStateChanges() { Notify(false); }

bool CreateSphereVisibilityGroups() {
  if (gGroups != nullptr) return true;
  void* memory = ENGINE_ALLOCATE(sizeof(DynamicArray<SphereVisibilityGroup*>), kMemoryTagSphereGroups);
  if (memory == nullptr) return false;
  gGroups = new (memory) DynamicArray<SphereVisibilityGroup*>{nullptr, kMemoryTagSphereGroupStates, 0, 0};
  return true;
}

void DestroySphereVisibilityGroups() {
  if (gGroups == nullptr) return;
  // Marks the groups as disabled before the list goes, so that their later destruction does not
  // look for a place in it. The groups themselves are not deleted.
  for (SphereVisibilityGroup* group : *gGroups) group->listIndex = -1;
  gGroups->FreeStorage();
  ENGINE_FREE(gGroups, kMemoryTagSphereGroups);
  gGroups = nullptr;
}

DynamicArray<SphereVisibilityGroup*>* GetSphereVisibilityGroups() { return gGroups; }

void SetSphereGroupNotifier(SphereGroupNotifier notifier) { gNotifier = notifier; }

void RunCameraCullingCallbacks(DynamicArray<SphereVisibilityGroup*>* groups, const CullingParameters& parameters,
                               const Camera* camera, const OcclusionBuffer* kitBuffer, JobHandle dependency) {
  if (groups == nullptr || groups->size == 0) return;
  CameraPassData pass;
  pass.parameters = &parameters;
  pass.kitBuffer = kitBuffer;
  // The kit tests the spheres only when this camera has a kit buffer; otherwise the plane test is
  // used.
  pass.kit = kitBuffer != nullptr ? GetCullingModuleInterface() : nullptr;
  int32_t total = 0;
  // Reserved up front so that the pushes below fit and record g stays the record of group g, which
  // the piece numbering relies on.
  if (!pass.groups.ReserveElements(groups->size)) {
    ENGINE_REPORT(kReportMemoryError, "The sphere groups could not be culled");
    return;
  }
  for (SphereVisibilityGroup* group : *groups) {
    GroupJobRecord record{};
    record.spheres = group->spheres;
    record.testMode = group->bandCount > 0 ? (kTestVisibility | kTestDistance) : kTestVisibility;
    if (group->targetCamera != camera) record.testMode &= ~kTestVisibility;
    if ((record.testMode & kTestDistance) != 0) {
      // Resolved once here on the calling thread, so the jobs read a plain position and never
      // touch transforms.
      record.reference = group->GetReferencePosition();
      record.bands = group->bands.data;
      record.bandCount = group->bandCount;
      record.hideBeyondLastBand = group->lastBandEndless != 0 ? 0 : 1;
    }
    record.states = group->current.data;
    pass.groups.PushBack(record);
    total += group->count;
  }
  // Without any spheres no job is scheduled, yet the notifications below still go out.
  if (total > 0) {
    const int32_t jobs = std::min(ComputeJobCount(total, kMinSpheresPerJob), kMaxJobRanges);
    // Rounded up so that the batches cover everything: 1000 spheres in 3 jobs give 1002 / 3 = 334
    // each.
    const int32_t perJob = (total + jobs - 1) / jobs;
    JobBatcher batcher;
    InitializeJobBatcher(&batcher, pass.batches, kMaxJobRanges, perJob);
    for (size_t g = 0; g < groups->size; ++g) {
      const JobPieceSpan span = SplitRangeIntoBatches(&batcher, (*groups)[g]->count, &pass.pieces, &pass.pieceGroups);
      pass.groups[g].firstPiece = span.firstPiece;
      pass.groups[g].pieceCount = span.pieceCount;
    }
    pass.batchCount = batcher.batchIndex + 1;
    // The pieces name their job (the group) by its number in the split order, which is the group's index.
    JobHandle done{};
    ScheduleParallelJobAfter(&done, &SphereGroupJob, &pass, pass.batchCount, dependency, nullptr, 0);
    // The jobs read pass and write the state arrays, so both the frees and the notifications have
    // to wait for them.
    WaitForJob(&done);
  }
  pass.groups.FreeStorage();
  pass.pieces.FreeStorage();
  pass.pieceGroups.FreeStorage();
  for (SphereVisibilityGroup* group : *groups) {
    if (group->targetCamera != camera) continue;
    // The order matters: the first call reports and settles changed spheres that are visible now,
    // which normally leaves the second with those that are now hidden.
    group->NotifyBecameVisible();
    group->NotifyStateChanges();
  }
}
