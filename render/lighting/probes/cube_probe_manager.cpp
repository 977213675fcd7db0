// The data side of the probe registry: registration, the packed arrays rebuilt each frame, the sky
// entry, the per-camera copy and the queries that pick an object's probes.
#include "render/lighting/probes/cube_probe_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "objects/transforms/transform.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/pipeline/deferred/reflection_probe_order.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture.h"
#include "render/textures/texture_usage_vectors.h"

namespace {

constexpr int32_t kCubeDimension = 4;
constexpr int32_t kFlatDimension = 2;
// Set by Create and cleared by Destroy. Both the scene callback and the deferred pass test it for
// null, because either may run when there is no manager.
CubeProbeManager* gManager = nullptr;

// Passes true, so the capture targets go too when the active scene changes; Destroy passes false
// for the same release.
void OnActiveSceneChanged(SceneRecord*, SceneRecord*) {
  if (gManager != nullptr) gManager->ReleaseCaptureContexts(true);
}

// Id 0, an id that no longer resolves and an object that is not a texture all give null, so
// callers need only one null test before falling back.
Texture* ResolveTextureId(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr ? dynamic_cast<Texture*>(object) : nullptr;
}

// A null texture yields the engine's default texture of the given dimension, so a slot's id still
// fits the kind of sampler that reads it. Cube slots must pass the cube dimension and planar slots
// the flat one.
TextureId IdOf(const Texture* texture, int32_t fallbackDimension) {
  return texture != nullptr ? DescribeTextureForSheet(*texture).currentId : GetDefaultTextureIdForDimension(fallbackDimension);
}

// The absolute value makes a negative size count like a positive one: a size of -10 gives a half
// size of 5.
Float3 HalfSizeOf(const CubeProbe& probe) {
  return {std::fabs(probe.boxSize.x) * 0.5f, std::fabs(probe.boxSize.y) * 0.5f, std::fabs(probe.boxSize.z) * 0.5f};
}

// The offset is added as it stands, without the entity's rotation or scale, so the box stays
// aligned to the world axes. An entity at x = 3 with offset 1 and size 10 gets centre 4 and half
// size 5, covering -1 to 9.
ProbeBox WorldBoxOf(const CubeProbe& probe) {
  const Float3 p = probe.GetSamplingPosition();
  return ProbeBox{{p.x + probe.boxOffset.x, p.y + probe.boxOffset.y, p.z + probe.boxOffset.z}, HalfSizeOf(probe)};
}

// The entity's world axes without scale, and its world scale in X and Y (each at least the least scale).
struct PlanarPose {
  Float3 position, axisX, axisY, axisZ;
  float width, height;
};
PlanarPose PlanarPoseOf(const CubeProbe& probe) {
  // An entity without a transform keeps this pose: the origin, the world axes and a scale of 1.
  PlanarPose pose{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0f, 1.0f};
  const TransformComponent* transform = GetTransformOfEntity(probe.GetOwner());
  if (transform != nullptr) {
    const Matrix44 m = transform->GetLocalToWorldMatrixNoScale();
    pose.position = m.GetTranslation();
    pose.axisX = m.GetColumn3(0);
    pose.axisY = m.GetColumn3(1);
    pose.axisZ = m.GetColumn3(2);
    const Float3 scale = transform->GetWorldScaleDiagonal();
    pose.width = scale.x;
    pose.height = scale.y;
  }
  // FillSlot divides by these two values, so a zero scale must not get through. Zero and negative
  // scales both become kMinProbeScale.
  pose.width = std::max(pose.width, kMinProbeScale);
  pose.height = std::max(pose.height, kMinProbeScale);
  return pose;
}

template <class T>
bool CopyArray(const DynamicArray<T>& from, DynamicArray<T>* to) {
  // The target keeps its own memory tag if it has one; otherwise it takes the probe data tag. When
  // the resize fails nothing is copied, and the caller must handle the false result.
  if (!ResizeArrayElements(*to, from.size, to->tag != 0 ? to->tag : kMemoryTagProbeData)) return false;
  // The elements are copied as raw bytes, so T must stay trivially copyable.
  if (from.size != 0) std::memcpy(static_cast<void*>(to->data), from.data, from.size * sizeof(T));
  return true;
}

}  // namespace

CubeProbeManager* GetCubeProbeManager() { return gManager; }

namespace {

// The deferred reflections pass draws the cube probes of the packed data (rebuilt every frame);
// probes carry no blend distance of their own.
int32_t FillDeferredReflectionProbes(DeferredReflectionProbe* out, int32_t capacity) {
  const CubeProbeManager* manager = GetCubeProbeManager();
  if (manager == nullptr) return 0;
  const auto count = static_cast<int32_t>(manager->cubeBoxes.size);
  for (int32_t i = 0; i < count && i < capacity; ++i) {
    const auto index = static_cast<size_t>(i);
    const CubeProbeSample& sample = manager->cubeSamples[index];
    DeferredReflectionProbe& probe = out[i];
    probe.importance = static_cast<int16_t>(sample.importance);
    probe.centre = manager->cubeBoxes[index].centre;
    probe.extent = manager->cubeBoxes[index].halfSize;
    probe.blendDistance = 0.0f;
    probe.boxProjection = sample.boxProjection != 0.0f ? 1 : 0;
    probe.cubeTexture = static_cast<uint32_t>(sample.texture);
    std::memcpy(probe.decode, sample.decode, sizeof probe.decode);
  }
  // This is the full number of cube probes, not the number written: with 5 probes and a capacity
  // of 3, three entries are filled and 5 is returned. A caller has to limit its reads to its own
  // capacity.
  return count;
}

}  // namespace

// A second call returns true and leaves the existing manager as it is.
bool CubeProbeManager::Create() {
  if (gManager != nullptr) return true;
  void* memory = OperatorNew(sizeof(CubeProbeManager));
  if (memory == nullptr) {
    ENGINE_ERROR("The cube probe manager could not be made");
    return false;
  }
  // Built in place in memory from OperatorNew, which is why Destroy runs the destructor by hand
  // and then calls OperatorDelete. The two halves must stay matched.
  gManager = new (memory) CubeProbeManager();
  // The tags are set before any element is added, so the first growth of each array is already
  // booked under the right tag.
  gManager->probes.tag = gManager->immediateRequests.tag = gManager->queuedRequests.tag = kMemoryTagProbeLists;
  gManager->captureContexts.tag = kMemoryTagProbeLists;
  gManager->cubeBoxes.tag = gManager->cubeSamples.tag = kMemoryTagProbeData;
  gManager->planarFrames.tag = gManager->planarSamples.tag = kMemoryTagProbeData;
  AddCallbackOnce(GetEngineEventList(kEventListActiveSceneChanged), &OnActiveSceneChanged);
  SetReflectionProbeListSource(&FillDeferredReflectionProbes);
  return true;
}

void CubeProbeManager::Destroy() {
  if (gManager == nullptr) return;
  GetEngineEventList(kEventListActiveSceneChanged).Remove(&OnActiveSceneChanged);
  SetReflectionProbeListSource(nullptr);
  CubeProbeManager* manager = gManager;
  // The global goes null before the teardown below, so code reached from it, such as the
  // destruction of the camera's entity, finds no manager instead of a half-dismantled one.
  gManager = nullptr;
  manager->ReleaseCaptureContexts(false);
  // The hidden capture camera goes with the manager that made it.
  if (Object* camera = manager->captureCamera != 0 ? FindRegisteredObjectById(manager->captureCamera) : nullptr) {
    // The camera is looked up by id and may already be gone. Its whole entity is destroyed, not
    // just the component.
    auto* component = dynamic_cast<Component*>(camera);
    if (Entity* owner = component != nullptr ? component->GetOwner() : nullptr) DestroyEntityHierarchy(owner);
  }
  // The probes outlive the manager, so their slot and context must not go on referring to its
  // data.
  for (CubeProbe* probe : manager->probes) {
    probe->dataSlot = -1;
    probe->captureContext = nullptr;
  }
  manager->probes.FreeStorage();
  manager->cubeBoxes.FreeStorage();
  manager->cubeSamples.FreeStorage();
  manager->planarFrames.FreeStorage();
  manager->planarSamples.FreeStorage();
  manager->immediateRequests.FreeStorage();
  manager->queuedRequests.FreeStorage();
  manager->~CubeProbeManager();
  OperatorDelete(manager);
}

// The intensity enters the values only when there is a texture; without one the unbound values are
// returned whatever the intensity is.
void GetProbeTextureDecodeValues(const Texture* texture, float intensity, float out[4]) {
  const int32_t colorSpace = GetColorSpaceSetting() == 1 ? 1 : 0;
  const Float4 v = texture != nullptr
                       ? ComputeUsageModeVectorWithValue(texture->usageMode, texture->GetUploadColorSpace(), colorSpace,
                                                         intensity)
                       : ComputeUnboundUsageModeVector();
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
  out[3] = v.w;
}

void CubeProbeManager::SetSkyReflection(GlobalObjectId source, float intensity) {
  skyReflectionSource = source;
  skyReflectionIntensity = intensity;
  // The sky entry is part of the packed data, so a full rebuild makes the change visible at once
  // instead of at the next frame's rebuild.
  RebuildProbeData();
}

ProbeBlendRecord CubeProbeManager::BuildDefaultBlendRecord() const {
  ProbeBlendRecord record{};
  ProbeBlendEntry entry{};
  // A half size of 1e30 around the origin contains any object, so the sky entry applies wherever
  // no probe reaches.
  entry.box = ProbeBox{kDefaultCentre, kDefaultExtent};
  const Texture* sky = ResolveTextureId(skyReflectionSource);
  entry.texture = IdOf(sky, kCubeDimension);
  GetProbeTextureDecodeValues(sky, skyReflectionIntensity, entry.decode);
  record.entries[0] = entry;
  // Both entries are the sky and the factor is 0, so a blend of the two gives the sky reflection
  // whatever the weights.
  record.entries[1] = entry;
  record.blendFactor = 0.0f;
  return record;
}

void CubeProbeManager::RebuildProbeData() {
  const size_t count = probes.size;
  // Each array is reserved for all probes, since any mix of types may occur. The size increments
  // below rely on this: they do not grow the arrays and so cannot fail.
  if (!cubeBoxes.ReserveElements(count) || !cubeSamples.ReserveElements(count) ||
      !planarFrames.ReserveElements(count) || !planarSamples.ReserveElements(count)) {
    ENGINE_ERROR("The probe data of %d probes could not be had; no probe lights objects", static_cast<int32_t>(count));
    // On failure the arrays are emptied and every slot is withdrawn together, so no probe points
    // at an entry that is not there. The sky entry is still built and serves all objects.
    cubeBoxes.size = cubeSamples.size = planarFrames.size = planarSamples.size = 0;
    for (CubeProbe* probe : probes) probe->dataSlot = -1;
    defaultBlend = BuildDefaultBlendRecord();
    return;
  }
  cubeBoxes.size = cubeSamples.size = planarFrames.size = planarSamples.size = 0;
  defaultBlend = BuildDefaultBlendRecord();
  for (CubeProbe* probe : probes) {
    int32_t slot = 0;
    if (probe->probeType == kProbeTypeCube) {
      // Slots are numbered separately for each type: probes registered as cube, planar, cube get
      // slots 0, 0 and 1. A slot therefore means nothing without the probe's type.
      slot = static_cast<int32_t>(cubeBoxes.size);
      // The size must rise before FillSlot runs, because FillSlot rejects an index at or beyond
      // it.
      ++cubeBoxes.size;
      ++cubeSamples.size;
    } else if (probe->probeType == kProbeTypePlanar) {
      slot = static_cast<int32_t>(planarFrames.size);
      ++planarFrames.size;
      ++planarSamples.size;
    }
    FillSlot(probe, slot);
  }
}

void CubeProbeManager::FillSlot(CubeProbe* probe, int32_t slot) {
  if (probe == nullptr || slot == -1) return;
  probe->dataSlot = slot;
  const Texture* texture = probe->GetCurrentTexture();
  const auto index = static_cast<size_t>(slot);
  if (probe->probeType == kProbeTypeCube) {
    if (slot < 0 || index >= cubeBoxes.size) return;
    cubeBoxes[index] = WorldBoxOf(*probe);
    CubeProbeSample& sample = cubeSamples[index];
    sample.texture = IdOf(texture, kCubeDimension);
    GetProbeTextureDecodeValues(texture, probe->intensity, sample.decode);
    sample.position = probe->GetSamplingPosition();
    sample.boxProjection = probe->boxProjection ? 1.0f : 0.0f;
    sample.importance = probe->importance;
  } else if (probe->probeType == kProbeTypePlanar) {
    if (slot < 0 || index >= planarFrames.size) return;
    const PlanarPose pose = PlanarPoseOf(*probe);
    planarFrames[index] = PlanarProbeFrame{pose.position, pose.axisZ};
    PlanarProbeSample& sample = planarSamples[index];
    // Dividing the unit axis by the width lets a dot product with an offset from the origin give a
    // coordinate in probe widths. At width 4 the vector has length 0.25, so 4 units along the axis
    // give 1.
    sample.uAxis = pose.axisX * (1.0f / pose.width);
    sample.vAxis = pose.axisY * (1.0f / pose.height);
    sample.texture = IdOf(texture, kFlatDimension);
    GetProbeTextureDecodeValues(texture, probe->intensity, sample.decode);
  }
}

// Replaces just the texture and its decode values between rebuilds; box, position and importance
// stay as FillSlot last wrote them. The texture comes from the caller rather than from
// GetCurrentTexture.
void CubeProbeManager::RefreshSlotTexture(CubeProbe* probe, Texture* texture) {
  if (probe == nullptr || probe->dataSlot < 0) return;
  const auto index = static_cast<size_t>(probe->dataSlot);
  if (probe->probeType == kProbeTypeCube && index < cubeSamples.size) {
    cubeSamples[index].texture = IdOf(texture, kCubeDimension);
    GetProbeTextureDecodeValues(texture, probe->intensity, cubeSamples[index].decode);
  } else if (probe->probeType == kProbeTypePlanar && index < planarSamples.size) {
    planarSamples[index].texture = IdOf(texture, kFlatDimension);
    GetProbeTextureDecodeValues(texture, probe->intensity, planarSamples[index].decode);
  }
}

bool CubeProbeManager::IsRegistered(const CubeProbe* probe) const {
  return probe != nullptr && std::find(probes.begin(), probes.end(), probe) != probes.end();
}

// Registration assigns no slot; the probe enters the packed data at the next RebuildProbeData.
// Adding a registered probe again succeeds without a duplicate entry.
bool CubeProbeManager::AddProbe(CubeProbe* probe) {
  if (IsRegistered(probe)) return true;
  if (probes.PushBack(probe) == nullptr) {
    ENGINE_ERROR("The probe list could not grow; a probe is left out");
    return false;
  }
  return true;
}

namespace {
// Compacts the array in place and keeps the order of the remaining requests, which matters for the
// queue that is handled from the front.
void RemoveRequestsOf(DynamicArray<CaptureRequest>& requests, const CubeProbe* probe) {
  size_t kept = 0;
  for (size_t i = 0; i < requests.size; ++i) {
    if (requests[i].probe != probe) requests[kept++] = requests[i];
  }
  requests.size = kept;
}
}  // namespace

void CubeProbeManager::RemoveProbe(CubeProbe* probe) {
  if (probe == nullptr) return;
  probe->requestFrame = -1;
  // Its queued work goes below, so nothing would ever clear the pending mark.
  probe->renderPending = false;
  for (size_t i = 0; i < probes.size; ++i) {
    if (probes[i] != probe) continue;
    // The last probe fills the gap, so the list's order is not kept: removing A from A, B, C
    // leaves C, B. Slots handed out at the next rebuild may shift accordingly.
    probes[i] = probes[probes.size - 1];
    --probes.size;
    break;
  }
  RemoveRequestsOf(immediateRequests, probe);
  RemoveRequestsOf(queuedRequests, probe);
  auto* context = static_cast<CaptureContext*>(probe->captureContext);
  // The context is only marked free, not destroyed, so it stays in the pool for another probe. The
  // probe's pointer is cleared so that it cannot use a context it no longer holds.
  if (context != nullptr && !context->free) context->free = true;
  probe->captureContext = nullptr;
}

bool CubeProbeManager::CopyProbeData(ProbeDataSnapshot* out) const {
  // Copied before anything can fail, so the snapshot has a valid sky entry even when the arrays
  // end up empty. Only cube data follows; planar probes are not part of the snapshot.
  out->defaultBlend = defaultBlend;
  if (!CopyArray(cubeBoxes, &out->cubeBoxes) || !CopyArray(cubeSamples, &out->cubeSamples)) {
    ENGINE_ERROR("A camera's copy of the probe data could not be had; its objects get the sky reflection");
    out->cubeBoxes.size = out->cubeSamples.size = 0;
    return false;
  }
  return true;
}

CubeProbe* ResolveProbeAnchor(Object* anchor, const AABB& bounds, AABB* outBounds, int32_t* outSlot,
                              int32_t* outImportance) {
  *outSlot = -1;
  *outImportance = -1;
  *outBounds = bounds;
  // With no anchor the outputs keep the values set above: the caller's own bounds and no forced
  // slot.
  if (anchor == nullptr) return nullptr;
  Entity* entity = dynamic_cast<Entity*>(anchor);
  if (entity == nullptr) {
    if (auto* component = dynamic_cast<Component*>(anchor)) entity = component->GetOwner();
  }
  if (entity != nullptr) {
    auto* probe = static_cast<CubeProbe*>(FindComponentOfType(entity, &CubeProbe::typeInfo));
    // Only a cube probe that has a slot is forced on the object. Otherwise the search goes on with
    // the terrain and then the transform.
    if (probe != nullptr && probe->probeType == kProbeTypeCube && probe->dataSlot != -1) {
      *outSlot = probe->dataSlot;
      *outImportance = probe->importance;
      return probe;
    }
  }
  // A terrain anchor stands for the terrain's box; any other anchor for its position.
  if (TerrainModuleInterface* terrain = GetTerrainModuleInterface()) {
    AABB terrainBounds;
    if (terrain->GetTerrainBounds(terrainBounds, anchor)) {
      *outBounds = terrainBounds;
      return nullptr;
    }
  }
  const TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(entity) : nullptr;
  // Only the centre moves and the extent stays: bounds of extent 2 with an anchor at x = 5 are
  // looked up from 3 to 7.
  if (transform != nullptr) outBounds->center = transform->GetWorldPosition();
  return nullptr;
}

void CubeProbeManager::GetProbesAffecting(const AABB& bounds, Object* anchor, int32_t mode,
                                          DynamicArray<ProbeWeight>* list) const {
  // Mode 0 leaves the list untouched, so earlier contents remain; every other mode clears it
  // first.
  if (mode == 0) return;
  list->Clear();
  if (list->OwnsBuffer()) {
    list->FreeStorage();
    list->capacity = 0;
  }
  AABB resolved;
  int32_t slot = -1, importance = -1;
  // A probe on the anchor's own entity wins outright with weight 1, with no overlap test and no
  // blending.
  if (CubeProbe* only = ResolveProbeAnchor(anchor, bounds, &resolved, &slot, &importance)) {
    if (list->PushBack(ProbeWeight{only, 1.0f}) == nullptr) ENGINE_ERROR("The probe list could not grow");
    return;
  }
  const ProbeBox query = ProbeBoxFromAABB(resolved);
  struct Found {
    ProbeCandidate candidate;
    ProbeBox box;
    CubeProbe* probe;
  };
  DynamicArray<Found> found;
  found.tag = kMemoryTagProbeLists;
  for (CubeProbe* probe : probes) {
    // The box is computed from the probe as it is now, not from the packed arrays, so a move since
    // the last rebuild already counts.
    const ProbeBox box = WorldBoxOf(*probe);
    const float overlap = ComputeBoxOverlap(box, query);
    // Written as a negated comparison so that a NaN overlap is rejected too, along with zero and
    // the negative value of disjoint boxes.
    if (!(overlap > 0.0f)) continue;
    if (found.PushBack(Found{{0, overlap, probe->importance}, box, probe}) == nullptr) {
      ENGINE_ERROR("The probe list could not grow");
      found.FreeStorage();
      return;
    }
  }
  if (found.size == 0) return;
  // The stable sort leaves candidates that compare equal in the order of the probe list, so the
  // result does not vary between calls while that list is unchanged.
  std::stable_sort(found.begin(), found.end(), [&](const Found& x, const Found& y) {
    return CompareProbeCandidates(query.centre, x.candidate, x.box, y.candidate, y.box);
  });
  // Reserving up front means the PushBack calls below need no growth, which is why their results
  // are not tested.
  if (!list->ReserveElements(found.size)) {
    ENGINE_ERROR("The probe list could not grow");
    found.FreeStorage();
    return;
  }
  // Every overlapping probe is listed, but only the first two can receive a weight below; the rest
  // stay at 0.
  for (const Found& f : found) list->PushBack(ProbeWeight{f.probe, 0.0f});
  if (mode == 3) {
    (*list)[0].weight = 1.0f;
  } else {
    const BlendSide first{found[0].box, found[0].candidate.overlap, found[0].candidate.importance};
    BlendSide second{};
    if (found.size > 1) second = BlendSide{found[1].box, found[1].candidate.overlap, found[1].candidate.importance};
    const float f = ComputeBlendFactor(query, first, found.size > 1 ? &second : nullptr, mode);
    (*list)[0].weight = f;
    // The two weights add up to 1: a factor of 0.7 leaves 0.3 for the second probe. With a single
    // probe, the remainder is given to no entry.
    if (list->size > 1) (*list)[1].weight = 1.0f - f;
  }
  found.FreeStorage();
}
