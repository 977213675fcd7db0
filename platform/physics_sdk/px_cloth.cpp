/*
 * Builds cloth fabrics from triangle meshes and steps cloths over them with a position-based
 * solver. Fabric creation reads the mesh, turns its edges into distance constraints, then finds a
 * tether for the particles that a pinned one can reach; the result is shared by reference count. A
 * cloth copies its particles into a current and a previous array, and the difference between the
 * two is its velocity, so code that moves one array without the other changes the motion. A step
 * first carries the particles into the target frame, then runs substeps that integrate, solve
 * constraints and tethers, and finally apply motion spheres, separation spheres and colliders.
 * Positions, spheres and constraints are in the cloth's frame, so world vectors such as gravity
 * are rotated into it first.
 */
#include "platform/physics_sdk/px_cloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

// Steps in a row below the sleep velocity before a cloth sleeps.
constexpr uint32_t kStillStepsToSleep = 30;
// Lengths below this give no usable direction, so the code avoids dividing by them. Collide also
// compares it with a squared axis length, where it stands for a length of about 3.2e-5.
constexpr float kTinyLength = 1e-9f;

// The memory is raw: no constructor runs, so callers fill it before reading. A count of 0 gives
// null, which callers that test for null would take for a failed allocation, so they ask for at
// least one element.
template <class T>
T* AllocateArray(size_t count, const char* what) {
  return count == 0 ? nullptr : static_cast<T*>(PxAllocate(count * sizeof(T), what));
}

// t is not clamped here. The friction callers limit it to 1 themselves, while the inertia scale
// goes in as it was set.
PxVec3 Lerp(const PxVec3& a, const PxVec3& b, float t) { return a + (b - a) * t; }

// One side of one triangle, with its ends ordered so that first <= second, and the triangle's
// remaining corner in opposite.
struct Edge {
  uint32_t first;
  uint32_t second;
  uint32_t opposite;
};

// A binary min-heap of (distance, particle) for the geodesic tethers.
struct HeapEntry {
  float distance;
  uint32_t particle;
};

// Sifts the new entry up by moving larger parents down, and writes it once at its final place.
// There is no capacity check, so the caller's array must have room for one more entry.
void HeapPush(HeapEntry* heap, uint32_t& size, HeapEntry entry) {
  uint32_t at = size++;
  while (at > 0) {
    const uint32_t parent = (at - 1) / 2;
    if (heap[parent].distance <= entry.distance) break;
    heap[at] = heap[parent];
    at = parent;
  }
  heap[at] = entry;
}

// The heap must not be empty. The last entry is taken out and sifted down from the root, always
// past the smaller child, which keeps the least distance at index 0.
HeapEntry HeapPop(HeapEntry* heap, uint32_t& size) {
  const HeapEntry top = heap[0];
  const HeapEntry last = heap[--size];
  uint32_t at = 0;
  for (;;) {
    uint32_t child = 2 * at + 1;
    if (child >= size) break;
    if (child + 1 < size && heap[child + 1].distance < heap[child].distance) ++child;
    if (heap[child].distance >= last.distance) break;
    heap[at] = heap[child];
    at = child;
  }
  if (size > 0) heap[at] = last;
  return top;
}

// Moves x along the ray from the centre to the surface. A point almost at the centre has no
// direction to leave by and stays put, and a radius of 0 or less pushes nothing.
void PushOutOfSphere(PxVec3& x, const PxVec3& centre, float radius) {
  const PxVec3 d = x - centre;
  const float length = d.magnitude();
  if (length >= radius || length < kTinyLength) return;
  x = centre + d * (radius / length);
}

}  // namespace

// ---- Fabric ---------------------------------------------------------------------------------------

PxClothFabric::~PxClothFabric() {
  PxDeallocate(constraints_);
  PxDeallocate(anchors_);
  PxDeallocate(tetherLengths_);
}

// A fabric starts with one reference, the creator's, and every cloth made on it adds one. The
// creator may therefore release its own while cloths still use the fabric; the last release
// deletes it.
void PxClothFabric::release() {
  if (--references_ == 0) PxDeleteObject(this);
}

PxClothFabric* PxClothFabric::Create(const PxClothMeshDesc& description, bool geodesicTethers) {
  const uint32_t count = description.points.count;
  const uint32_t triangles = description.triangles.count;
  const bool sixteen = (description.flags & PxMeshFlag::e16_BIT_INDICES) != 0;
  const uint32_t indexSize = sixteen ? 2 : 4;
  // The stride checks ensure that a whole particle, or three whole indices, can be read from every
  // element: at least 6 bytes per triangle with 16-bit indices and 12 with 32-bit ones.
  if (count == 0 || triangles == 0 || description.points.data == nullptr || description.triangles.data == nullptr ||
      description.points.stride < sizeof(PxClothParticle) || description.triangles.stride < 3 * indexSize) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a cloth fabric needs particles and triangles (%u, %u)", count,
              triangles);
    return nullptr;
  }
  PxClothParticle* particles = AllocateArray<PxClothParticle>(count, "fabric particles");
  Edge* edges = AllocateArray<Edge>(static_cast<size_t>(triangles) * 3, "fabric edges");
  PxClothFabric* fabric = PxNewObject<PxClothFabric>();
  // From here failures only clear ok. Later stages are skipped and control still reaches the
  // common clean-up at the end, which frees the scratch arrays and the unfinished fabric.
  bool ok = particles != nullptr && edges != nullptr && fabric != nullptr;
  if (!ok) PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a cloth fabric of %u particles", count);
  const auto* points = static_cast<const uint8_t*>(description.points.data);
  for (uint32_t i = 0; ok && i < count; ++i) std::memcpy(&particles[i], points + static_cast<size_t>(i) * description.points.stride, sizeof(PxClothParticle));
  const auto* corners = static_cast<const uint8_t*>(description.triangles.data);
  for (uint32_t t = 0; ok && t < triangles; ++t) {
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) {
      const uint8_t* at = corners + static_cast<size_t>(t) * description.triangles.stride + k * indexSize;
      if (sixteen) {
        uint16_t index;
        // Copying the bytes reads the index whatever alignment the caller's stride leaves it with.
        std::memcpy(&index, at, sizeof index);
        v[k] = index;
      } else {
        std::memcpy(&v[k], at, sizeof v[k]);
      }
      if (v[k] >= count) {
        PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "cloth triangle %u names particle %u of %u", t, v[k], count);
        ok = false;
      }
    }
    // A triangle with a bad index adds no edges, since ok is already false; its indices would
    // otherwise be used to read particles.
    for (int k = 0; ok && k < 3; ++k) {
      const uint32_t a = v[k];
      const uint32_t b = v[(k + 1) % 3];
      // Ordering the ends makes an edge compare equal whichever way its triangles wind. Triangles
      // (0,1,2) and (2,1,3) both yield edge 1-2, with far corners 0 and 3, so the sort puts the
      // two side by side.
      edges[3 * t + k] = Edge{std::min(a, b), std::max(a, b), v[(k + 2) % 3]};
    }
  }
  if (ok) {
    const size_t edgeCount = static_cast<size_t>(triangles) * 3;
    std::sort(edges, edges + edgeCount, [](const Edge& x, const Edge& y) {
      return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    // Each distinct edge stretches; two triangles on one edge bend through their far corners.
    fabric->constraints_ = AllocateArray<Constraint>(edgeCount * 2, "fabric constraints");
    // Each sorted edge adds at most one constraint, a stretch or a bend, so the array cannot
    // overflow in the loop below.
    ok = fabric->constraints_ != nullptr;
    for (size_t e = 0; ok && e < edgeCount; ++e) {
      const Edge& edge = edges[e];
      // A triangle that names the same particle twice gives an edge of no length, which has
      // nothing to constrain.
      if (edge.first == edge.second) continue;
      const bool repeat = e > 0 && edges[e - 1].first == edge.first && edges[e - 1].second == edge.second;
      if (!repeat) {
        // The rest length is the distance in the description's pose. All stretch edges get the
        // eVERTICAL phase and none gets eHORIZONTAL, so the stretch config set for eHORIZONTAL
        // acts on no constraint built here.
        fabric->constraints_[fabric->constraintCount_++] =
            Constraint{edge.first, edge.second, (particles[edge.first].pos - particles[edge.second].pos).magnitude(),
                       PxClothFabricPhaseType::eVERTICAL};
      } else if (edges[e - 1].opposite != edge.opposite) {
        // When three triangles share an edge, this links neighbours in sorted order, giving two
        // bends. A triangle repeated with the same far corner is skipped, as the bend would join a
        // particle to itself.
        const uint32_t a = edges[e - 1].opposite;
        const uint32_t b = edge.opposite;
        fabric->constraints_[fabric->constraintCount_++] =
            Constraint{a, b, (particles[a].pos - particles[b].pos).magnitude(), PxClothFabricPhaseType::eBENDING};
      }
    }
    if (!ok) PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for the constraints of a cloth fabric");
  }
  if (ok) {
    // BuildTethers takes its size from particleCount_ and its graph from the constraints, so both
    // must be in place before the call.
    fabric->particleCount_ = count;
    ok = fabric->BuildTethers(particles, geodesicTethers);
  }
  PxDeallocate(particles);
  PxDeallocate(edges);
  if (!ok && fabric != nullptr) {
    PxDeleteObject(fabric);
    fabric = nullptr;
  }
  return fabric;
}

// Gives each particle its nearest pinned particle and the distance to it, either in a straight
// line or along the mesh. Only particles with an inverse weight of exactly 0 count as pinned.
bool PxClothFabric::BuildTethers(const PxClothParticle* particles, bool geodesic) {
  const uint32_t n = particleCount_;
  anchors_ = AllocateArray<uint32_t>(n, "tether anchors");
  tetherLengths_ = AllocateArray<float>(n, "tether lengths");
  if (anchors_ == nullptr || tetherLengths_ == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for the tethers of a cloth fabric");
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    anchors_[i] = i;
    // Infinity marks a particle not reached yet, so the first finite distance replaces it.
    tetherLengths_[i] = particles[i].invWeight == 0.0f ? 0.0f : INFINITY;
  }
  if (!geodesic) {
    for (uint32_t i = 0; i < n; ++i) {
      // Compares every free particle with every pinned one, so the cost grows with the product of
      // the two. On equal distances the pinned particle with the lower index stays.
      if (particles[i].invWeight == 0.0f) continue;
      for (uint32_t p = 0; p < n; ++p) {
        if (particles[p].invWeight != 0.0f) continue;
        const float d = (particles[i].pos - particles[p].pos).magnitude();
        if (d < tetherLengths_[i]) {
          tetherLengths_[i] = d;
          anchors_[i] = p;
        }
      }
    }
  } else {
    // Shortest paths along the stretch edges from every pinned particle at once.
    uint32_t* offsets = AllocateArray<uint32_t>(static_cast<size_t>(n) + 1, "tether graph");
    // The extra element keeps the request above zero when there are no constraints, so null here
    // means only a lack of memory.
    uint32_t* neighbours = AllocateArray<uint32_t>(static_cast<size_t>(constraintCount_) * 2 + 1, "tether graph");
    // A particle's edges are scanned once, when its final distance is popped, so each edge pushes
    // at most once per direction. Adding one starting entry per pinned particle bounds the pushes,
    // and HeapPush relies on this size.
    HeapEntry* heap = AllocateArray<HeapEntry>(static_cast<size_t>(constraintCount_) * 2 + n + 1, "tether heap");
    const bool ok = offsets != nullptr && neighbours != nullptr && heap != nullptr;
    if (ok) {
      std::memset(offsets, 0, (static_cast<size_t>(n) + 1) * sizeof(uint32_t));
      for (uint32_t c = 0; c < constraintCount_; ++c) {
        if (constraints_[c].phaseType != PxClothFabricPhaseType::eVERTICAL) continue;
        // Counts go one slot late so that the running sum turns them into start positions. With
        // edges 0-1 and 0-2 the counts 0,2,1,1 become 0,2,3,4: particle 0 owns slots 0 and 1,
        // particle 1 slot 2, particle 2 slot 3.
        ++offsets[constraints_[c].first + 1];
        ++offsets[constraints_[c].second + 1];
      }
      for (uint32_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
      for (uint32_t c = 0; c < constraintCount_; ++c) {
        if (constraints_[c].phaseType != PxClothFabricPhaseType::eVERTICAL) continue;
        neighbours[offsets[constraints_[c].first]++] = constraints_[c].second;
        neighbours[offsets[constraints_[c].second]++] = constraints_[c].first;
      }
      // Filling moved each start on to the end of its own range, which is the next particle's
      // start. Shifting by one slot restores the starts: 2,3,4 becomes 0,2,3,4 again.
      for (uint32_t i = n; i > 0; --i) offsets[i] = offsets[i - 1];
      offsets[0] = 0;
      uint32_t size = 0;
      for (uint32_t i = 0; i < n; ++i) {
        if (particles[i].invWeight == 0.0f) HeapPush(heap, size, HeapEntry{0.0f, i});
      }
      while (size > 0) {
        const HeapEntry entry = HeapPop(heap, size);
        // A shorter path may have been found after this entry was pushed. The old entry stays in
        // the heap and is dropped here instead of being searched for and updated.
        if (entry.distance > tetherLengths_[entry.particle]) continue;
        for (uint32_t k = offsets[entry.particle]; k < offsets[entry.particle + 1]; ++k) {
          const uint32_t next = neighbours[k];
          const float d = entry.distance + (particles[next].pos - particles[entry.particle].pos).magnitude();
          if (d < tetherLengths_[next]) {
            tetherLengths_[next] = d;
            // The anchor travels along with the path, so a particle gets the pinned particle at
            // which its shortest path began.
            anchors_[next] = anchors_[entry.particle];
            HeapPush(heap, size, HeapEntry{d, next});
          }
        }
      }
    } else {
      PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for the tether paths of a cloth fabric");
    }
    PxDeallocate(offsets);
    PxDeallocate(neighbours);
    PxDeallocate(heap);
    if (!ok) return false;
  }
  // A particle no pinned particle reaches keeps no tether.
  for (uint32_t i = 0; i < n; ++i) {
    // An anchor equal to the particle's own index is the mark for no tether that Substep tests.
    // The length is also made finite for readers of the array.
    if (!std::isfinite(tetherLengths_[i])) {
      anchors_[i] = i;
      tetherLengths_[i] = 0.0f;
    }
  }
  return true;
}

PxClothFabric* PxClothFabricCreate(PxPhysics&, const PxClothMeshDesc& description, const PxVec3&,
                                   bool useGeodesicTether) {
  return PxClothFabric::Create(description, useGeodesicTether);
}

// ---- Cloth ----------------------------------------------------------------------------------------

PxCloth* PxCloth::Create(const PxTransform& pose, PxClothFabric& fabric, const PxClothParticle* particles,
                         uint32_t flags) {
  PxCloth* cloth = PxNewObject<PxCloth>();
  const uint32_t count = fabric.getNbParticles();
  if (cloth != nullptr) {
    cloth->current_ = AllocateArray<PxClothParticle>(count, "cloth particles");
    cloth->previous_ = AllocateArray<PxClothParticle>(count, "cloth particles");
  }
  if (cloth == nullptr || cloth->current_ == nullptr || cloth->previous_ == nullptr || particles == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a cloth of %u particles", count);
    if (cloth != nullptr) PxDeleteObject(cloth);
    return nullptr;
  }
  cloth->count_ = count;
  // Both arrays start equal, so the cloth begins at rest.
  std::memcpy(cloth->current_, particles, count * sizeof(PxClothParticle));
  std::memcpy(cloth->previous_, particles, count * sizeof(PxClothParticle));
  cloth->data_ = PxClothParticleData{cloth->current_, cloth->previous_};
  // The fabric is attached only after the allocations succeed. A cloth deleted on the failure path
  // above still has a null fabric and gives back no reference it never took.
  cloth->fabric_ = &fabric;
  fabric.acquireReference();
  cloth->pose_ = cloth->target_ = pose;
  cloth->clothFlags_ = flags;
  return cloth;
}

PxCloth::~PxCloth() {
  PxDeallocate(current_);
  PxDeallocate(previous_);
  PxDeallocate(motion_);
  PxDeallocate(separation_);
  PxDeallocate(spheres_);
  PxDeallocate(capsules_);
  PxDeallocate(virtualIndices_);
  PxDeallocate(virtualWeights_);
  if (fabric_ != nullptr) fabric_->release();
}

void PxCloth::release() {
  if (scene_ != nullptr) scene_->removeActor(*this);
  PxDeleteObject(this);
}

// A null array leaves that side unchanged. The pointer comparison allows a caller to edit the
// arrays from lockParticleData and pass them back, since memcpy must not be given overlapping
// memory. Setting both arrays alike stops the particles.
void PxCloth::setParticles(const PxClothParticle* current, const PxClothParticle* previous) {
  if (current != nullptr && current != current_) std::memcpy(current_, current, count_ * sizeof(PxClothParticle));
  if (previous != nullptr && previous != previous_) std::memcpy(previous_, previous, count_ * sizeof(PxClothParticle));
}

namespace {

// Copies count constraints into storage (made on first use); null constraints free it.
template <class T>
void KeepConstraints(T*& storage, const T* constraints, uint32_t count) {
  if (constraints == nullptr) {
    PxDeallocate(storage);
    storage = nullptr;
    return;
  }
  if (storage == nullptr) storage = AllocateArray<T>(count, "cloth constraints");
  // Storage is still null here, so after a failure the cloth runs without this kind of constraint.
  if (storage == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for the constraints of a cloth of %u particles", count);
    return;
  }
  std::memcpy(storage, constraints, count * sizeof(T));
}

}  // namespace

void PxCloth::setMotionConstraints(const PxClothParticleMotionConstraint* constraints) {
  KeepConstraints(motion_, constraints, count_);
}

void PxCloth::setSeparationConstraints(const PxClothParticleSeparationConstraint* constraints) {
  KeepConstraints(separation_, constraints, count_);
}

// The new set replaces the old one whole, so growing copies nothing over. If memory runs out, the
// previous spheres and their count remain.
void PxCloth::setCollisionSpheres(const PxClothCollisionSphere* spheres, uint32_t count) {
  if (count > sphereCapacity_) {
    auto* grown = AllocateArray<PxClothCollisionSphere>(count, "cloth spheres");
    if (grown == nullptr) {
      PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for %u cloth collision spheres", count);
      return;
    }
    PxDeallocate(spheres_);
    spheres_ = grown;
    sphereCapacity_ = count;
  }
  if (count > 0) std::memcpy(spheres_, spheres, count * sizeof(PxClothCollisionSphere));
  sphereCount_ = count;
}

// Stores the pair without checking it against the spheres, so capsules may be added before their
// spheres are set; Collide skips a pair that names a missing one. Room grows from 4 pairs to 8, 16
// and so on.
void PxCloth::addCollisionCapsule(uint32_t first, uint32_t second) {
  if (capsuleCount_ == capsuleCapacity_) {
    const uint32_t capacity = capsuleCapacity_ == 0 ? 4 : capsuleCapacity_ * 2;
    auto* grown = AllocateArray<uint32_t>(static_cast<size_t>(capacity) * 2, "cloth capsules");
    if (grown == nullptr) {
      PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for cloth collision capsules");
      return;
    }
    if (capsuleCount_ > 0) std::memcpy(grown, capsules_, capsuleCount_ * 2 * sizeof(uint32_t));
    PxDeallocate(capsules_);
    capsules_ = grown;
    capsuleCapacity_ = capacity;
  }
  capsules_[2 * capsuleCount_] = first;
  capsules_[2 * capsuleCount_ + 1] = second;
  ++capsuleCount_;
}

void PxCloth::setVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount,
                                  const PxVec3* weights) {
  if (count == 0 || indices == nullptr) {
    PxDeallocate(virtualIndices_);
    PxDeallocate(virtualWeights_);
    virtualIndices_ = nullptr;
    virtualWeights_ = nullptr;
    virtualCount_ = 0;
    return;
  }
  if (weightCount == 0 || weights == nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "%u virtual cloth particles without weight sets", count);
    return;
  }
  for (size_t i = 0; i < static_cast<size_t>(count) * 4; ++i) {
    // In each group of four, the first three indices name particles and the fourth names a weight
    // set, so the limits differ. Checking here lets the collision step use them without a test.
    const uint32_t limit = i % 4 == 3 ? weightCount : count_;
    if (indices[i] >= limit) {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "virtual cloth particle %zu names %u of %u", i / 4, indices[i], limit);
      return;
    }
  }
  // Both new arrays are obtained before the old ones are freed, so a failure leaves the previous
  // set whole.
  auto* keptIndices = AllocateArray<uint32_t>(static_cast<size_t>(count) * 4, "cloth virtual particles");
  auto* keptWeights = AllocateArray<PxVec3>(weightCount, "cloth virtual weights");
  if (keptIndices == nullptr || keptWeights == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for %u virtual cloth particles", count);
    PxDeallocate(keptIndices);
    PxDeallocate(keptWeights);
    return;
  }
  std::memcpy(keptIndices, indices, static_cast<size_t>(count) * 4 * sizeof(uint32_t));
  std::memcpy(keptWeights, weights, weightCount * sizeof(PxVec3));
  PxDeallocate(virtualIndices_);
  PxDeallocate(virtualWeights_);
  virtualIndices_ = keptIndices;
  virtualWeights_ = keptWeights;
  virtualCount_ = count;
}

void PxCloth::setStretchConfig(int32_t phaseType, const PxClothStretchConfig& config) {
  // Phase types start at 1, so slot 0 is refused along with values past the end. The getter
  // answers such types with a default config.
  if (phaseType > 0 && phaseType < PxClothFabricPhaseType::eCOUNT) stretch_[phaseType] = config;
}

PxClothStretchConfig PxCloth::getStretchConfig(int32_t phaseType) const {
  return phaseType > 0 && phaseType < PxClothFabricPhaseType::eCOUNT ? stretch_[phaseType] : PxClothStretchConfig{};
}

// Clearing the count as well means a full run of still steps is needed before the cloth sleeps
// again.
void PxCloth::wakeUp() {
  sleeping_ = false;
  stillSteps_ = 0;
}

void PxCloth::getWorldBounds(float inflation, PxVec3& minimum, PxVec3& maximum) const {
  if (count_ == 0) {
    minimum = maximum = pose_.p;
    return;
  }
  PxVec3 low = pose_.transform(current_[0].pos);
  PxVec3 high = low;
  for (uint32_t i = 1; i < count_; ++i) {
    const PxVec3 p = pose_.transform(current_[i].pos);
    low = PxVec3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
    high = PxVec3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
  }
  // The box is scaled about its centre. A side from 0 to 2 with an inflation of 1.5 has centre 1
  // and half size 1.5, and becomes -0.5 to 2.5.
  const PxVec3 centre = (low + high) * 0.5f;
  const PxVec3 half = (high - low) * (0.5f * inflation);
  minimum = centre - half;
  maximum = centre + half;
}

// Step takes a point from the old frame to the new frame's coordinates without moving it in the
// world. If the frame moves from x = 0 to x = 1, a particle at local 0 goes to -1 with an inertia
// scale of 1, to -0.5 with 0.5, and stays at 0, carried along fully, with 0. Both arrays are
// converted, so the change of frame is not mistaken for velocity.
void PxCloth::ApplyFrameMotion() {
  // The frame moves to the target; the particles keep the world place they had, by the inertia scale.
  const PxTransform step = target_.getInverse() * pose_;
  for (uint32_t i = 0; i < count_; ++i) {
    current_[i].pos = Lerp(current_[i].pos, step.transform(current_[i].pos), inertiaScale_);
    previous_[i].pos = Lerp(previous_[i].pos, step.transform(previous_[i].pos), inertiaScale_);
  }
  pose_ = target_;
}

void PxCloth::simulate(float dt, const PxVec3& gravity) {
  // The test on dt is written so that a NaN is rejected too. A sleeping cloth returns before the
  // frame moves, so its pose reaches a new target only after it is woken.
  if (sleeping_ || count_ == 0 || !(dt > 0.0f)) return;
  ApplyFrameMotion();
  const PxVec3 localGravity =
      (actorFlags_ & PxActorFlag::eDISABLE_GRAVITY) != 0 ? PxVec3(0.0f, 0.0f, 0.0f) : pose_.q.rotateInv(gravity);
  // The step is cut so that a substep lasts no longer than one solver period: dt 0.02 at 120 Hz
  // gives 2.4, hence 3 substeps. At least 1 and at most 1000 are run, and beyond that limit the
  // substeps grow longer instead.
  const float steps = std::max(1.0f, std::ceil(dt * std::max(solverFrequency_, 1.0f)));
  const uint32_t count = static_cast<uint32_t>(std::min(steps, 1000.0f));
  const float h = dt / static_cast<float>(count);
  for (uint32_t s = 0; s < count; ++s) Substep(h, localGravity + pose_.q.rotateInv(acceleration_));
  float fastest = 0.0f;
  // The previous positions date from the start of the last substep, so dividing by h gives the
  // speed over that substep alone. The comparison is strict, so with the default sleep velocity of
  // 0 a cloth never falls asleep by itself.
  for (uint32_t i = 0; i < count_; ++i) fastest = std::max(fastest, (current_[i].pos - previous_[i].pos).magnitude());
  if (fastest / h < sleepVelocity_) {
    if (++stillSteps_ >= kStillStepsToSleep) sleeping_ = true;
  } else {
    stillSteps_ = 0;
  }
}

// Runs one substep: Verlet integration, one pass over the constraints, tethers, then limits and
// colliders. Collisions come late so that the constraint solve cannot pull particles back into a
// collider within the same substep.
void PxCloth::Substep(float h, const PxVec3& acceleration) {
  // Damping is the share of velocity lost per substep, separately for each axis of the cloth's
  // frame: 0.2 keeps 0.8. It is not scaled by h, so its effect per second depends on the solver
  // frequency.
  const PxVec3 keep(1.0f - std::clamp(damping_.x, 0.0f, 1.0f), 1.0f - std::clamp(damping_.y, 0.0f, 1.0f),
                    1.0f - std::clamp(damping_.z, 0.0f, 1.0f));
  const PxVec3 push = acceleration * (h * h);
  for (uint32_t i = 0; i < count_; ++i) {
    PxClothParticle& x = current_[i];
    PxClothParticle& p = previous_[i];
    if (x.invWeight == 0.0f) {
      // Equal positions leave a pinned particle with no velocity to carry on if its weight is
      // changed later.
      p.pos = x.pos;
      continue;
    }
    const PxVec3 v = x.pos - p.pos;
    p.pos = x.pos;
    x.pos = x.pos + PxVec3(v.x * keep.x, v.y * keep.y, v.z * keep.z) + push;
  }
  const PxClothFabric::Constraint* constraints = fabric_->getConstraints();
  for (uint32_t c = 0; c < fabric_->getNbConstraints(); ++c) {
    const PxClothFabric::Constraint& constraint = constraints[c];
    const float stiffness = std::clamp(stretch_[constraint.phaseType].stiffness, 0.0f, 1.0f);
    PxClothParticle& a = current_[constraint.first];
    PxClothParticle& b = current_[constraint.second];
    const float weights = a.invWeight + b.invWeight;
    // Two pinned ends have a weight sum of 0, which would be divided by below.
    if (stiffness == 0.0f || weights == 0.0f) continue;
    const PxVec3 d = b.pos - a.pos;
    const float length = d.magnitude();
    if (length < kTinyLength) continue;
    // The error is shared by inverse weight, so a pinned end does not move. With length 3, rest
    // length 2, stiffness 1 and both weights 1, each end moves 0.5 and the length becomes 2. A
    // length below the rest length changes the sign and pushes the ends apart. Later constraints
    // see these new positions, so the order of the list affects the result.
    const PxVec3 correction = d * ((length - constraint.restLength) / length * stiffness / weights);
    a.pos = a.pos + correction * a.invWeight;
    b.pos = b.pos - correction * b.invWeight;
  }
  if (tether_.stiffness > 0.0f) {
    const uint32_t* anchors = fabric_->getTetherAnchors();
    const float* lengths = fabric_->getTetherLengths();
    for (uint32_t i = 0; i < count_; ++i) {
      // Tethers pull only when too long, and move only the particle, never its anchor. With a
      // limit of 2, a length of 2.5 and stiffness 1, the factor is 0.2 and the particle comes back
      // by 0.5.
      if (anchors[i] == i || current_[i].invWeight == 0.0f) continue;
      const PxVec3 d = current_[i].pos - current_[anchors[i]].pos;
      const float length = d.magnitude();
      const float limit = lengths[i] * tether_.stretchLimit;
      if (length > limit && length > kTinyLength) {
        current_[i].pos = current_[i].pos - d * ((1.0f - limit / length) * std::min(tether_.stiffness, 1.0f));
      }
    }
  }
  // Pinned particles take part in this loop too. The order sets priority: the separation sphere
  // may push a particle out of its motion sphere, and colliders have the last word. Friction moves
  // the previous position towards the new one, so a value of 1 removes the particle's velocity for
  // the next substep.
  for (uint32_t i = 0; i < count_; ++i) {
    PxVec3& x = current_[i].pos;
    if (motion_ != nullptr) {
      const float radius = std::max(motion_[i].radius, 0.0f);
      const PxVec3 d = x - motion_[i].pos;
      const float length = d.magnitude();
      // A radius of 0 holds the particle at the centre of its motion sphere. The centre is also
      // used when the offset is too short to divide by.
      if (length > radius) x = length > kTinyLength ? motion_[i].pos + d * (radius / length) : motion_[i].pos;
    }
    if (separation_ != nullptr) PushOutOfSphere(x, separation_[i].pos, separation_[i].radius);
    // Friction takes some of the motion of a particle that touched a collider.
    if (Collide(x) && friction_ > 0.0f) previous_[i].pos = Lerp(previous_[i].pos, x, std::min(friction_, 1.0f));
  }
  CollideVirtualParticles();
}

bool PxCloth::Collide(PxVec3& x) const {
  const PxVec3 before = x;
  for (uint32_t s = 0; s < sphereCount_; ++s) PushOutOfSphere(x, spheres_[s].pos, spheres_[s].radius);
  for (uint32_t k = 0; k < capsuleCount_; ++k) {
    const uint32_t first = capsules_[2 * k];
    const uint32_t second = capsules_[2 * k + 1];
    // The sphere set may have shrunk since the capsule was added, so the pair is tested on every
    // use.
    if (first >= sphereCount_ || second >= sphereCount_) continue;
    const PxClothCollisionSphere& a = spheres_[first];
    const PxClothCollisionSphere& b = spheres_[second];
    const PxVec3 axis = b.pos - a.pos;
    const float squared = axis.dot(axis);
    // t is the nearest place on the segment, clamped to its ends, and the radius is blended by it:
    // radii 1 and 2 at the middle give 1.5. When the two centres nearly coincide, t is 0 and the
    // first sphere is used.
    const float t = squared > kTinyLength ? std::clamp((x - a.pos).dot(axis) / squared, 0.0f, 1.0f) : 0.0f;
    PushOutOfSphere(x, a.pos + axis * t, a.radius + (b.radius - a.radius) * t);
  }
  return (x - before).magnitude() > 0.0f;
}

// Runs after the particles' own collisions, and its pushes are not checked against motion or
// separation spheres until the next substep.
void PxCloth::CollideVirtualParticles() {
  for (uint32_t v = 0; v < virtualCount_; ++v) {
    const uint32_t* at = virtualIndices_ + static_cast<size_t>(v) * 4;
    const PxVec3& weights = virtualWeights_[at[3]];
    const float w[3] = {weights.x, weights.y, weights.z};
    PxVec3 point(0.0f, 0.0f, 0.0f);
    float share = 0.0f;
    for (int k = 0; k < 3; ++k) {
      point = point + current_[at[k]].pos * w[k];
      // Moving each corner by w times its inverse weight shifts the weighted point by this sum, so
      // dividing by it gives the exact push. With weights 0.5, 0.5, 0 and inverse weights 1, the
      // share is 0.5; a push-out of 1 moves two corners by 1 and the point by 1.
      share += w[k] * w[k] * current_[at[k]].invWeight;
    }
    PxVec3 moved = point;
    // The share is 0 when the corners that carry weight are all pinned; nothing can move then, and
    // the division is avoided.
    if (!Collide(moved) || !(share > 0.0f)) continue;
    // Each particle moves by its weight and inverse weight so that the weighted point lands
    // where the collider put it.
    const PxVec3 push = (moved - point) * (1.0f / share);
    for (int k = 0; k < 3; ++k) {
      PxClothParticle& particle = current_[at[k]];
      particle.pos = particle.pos + push * (w[k] * particle.invWeight);
      if (friction_ > 0.0f) previous_[at[k]].pos = Lerp(previous_[at[k]].pos, particle.pos, std::min(friction_, 1.0f));
    }
  }
}
