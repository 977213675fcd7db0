/*
 * Places new particles on a mesh: on its vertices in turn, on random vertices or at random points
 * of its triangles. EmitShape gathers the mesh arrays and the owner's scale into a Surface,
 * chooses the way of placing, and widens the frame's bounds by each particle placed. The Init
 * methods pick a source point and normal and meet in InitCommon, which makes position, velocity,
 * rotation, color and size from them. They share one random stream, so adding, dropping or
 * reordering a draw changes every particle after it. The position in the vertex sequence and the
 * list of usable strip triangles persist between emissions.
 */
#include "particles/classic/classic_mesh_emitter.h"

#include <algorithm>
#include <cstring>

#include "foundation/math/quaternion.h"
#include "graphics/device/device_types.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "particles/classic/classic_volume_emitter.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ClassicMeshEmitter::typeInfo;

// What one emission reads of the mesh and the transform.
struct ClassicMeshEmitter::Surface {
  StrideIterator<Float3> positions{};
  StrideIterator<Float3> normals{};  // pointer null: no normals
  const uint16_t* indices = nullptr;
  uint32_t indexCount = 0;
  uint32_t vertexCount = 0;
  int32_t topology = 0;
  Matrix33 scale{};   // world scale without rotation
  Matrix33 normal{};  // inverse transpose of rotation x scale
  float dt = 0.0f;

  // Copies the bytes out because a strided vertex need not be aligned for Float3. The index is not
  // checked here: callers must pass one below vertexCount.
  Float3 Position(uint32_t v) const {
    Float3 out;
    std::memcpy(&out, reinterpret_cast<const uint8_t*>(positions.pointer) + size_t{positions.stride} * v, sizeof out);
    return out;
  }
  Float3 Normal(uint32_t v) const {
    Float3 out;
    std::memcpy(&out, reinterpret_cast<const uint8_t*>(normals.pointer) + size_t{normals.stride} * v, sizeof out);
    return out;
  }
};

// Draws a point of the unit square and folds the half beyond the diagonal back, which spreads
// points evenly over the triangle. Draws 0.7 and 0.6 add up to 1.3 and become 0.3 and 0.4, leaving
// 0.3 for the third weight; unfolded, that weight would be -0.3 and the point would lie outside.
void RandomBarycentric(ClassicRandomStream& stream, float out[3]) {
  float a = ClassicFraction(stream);
  float b = ClassicFraction(stream);
  if (a + b > 1.0f) {
    a = 1.0f - a;
    b = 1.0f - b;
  }
  out[0] = a;
  out[1] = b;
  out[2] = 1.0f - a - b;
}

ClassicMeshEmitter::ClassicMeshEmitter(MemoryTag memoryTag, int32_t creationMode)
    : ClassicParticleEmitter(memoryTag, creationMode),
      triangleSampling(0),
      sequentialVertices(0),
      normalSpeedLow(0.0f),
      normalSpeedHigh(0.0f),
      nextVertex(0),
      mesh(0) {
  stripEnds_.tag = kMemoryTagClassicParticles;
}

ClassicMeshEmitter::~ClassicMeshEmitter() { stripEnds_.FreeStorage(); }

void ClassicMeshEmitter::ResetToDefaults() {
  ClassicParticleEmitter::ResetToDefaults();
  triangleSampling = sequentialVertices = 0;
  normalSpeedLow = normalSpeedHigh = 0.0f;
}

// Follows the mesh of the owner's MeshHolder. Without an owner or a holder the present mesh
// reference stays as it is.
void ClassicMeshEmitter::OnMeshChanged() {
  Entity* owner = GetOwner();
  if (owner == nullptr) return;
  auto* holder = static_cast<MeshHolder*>(FindComponentOfType(owner, &MeshHolder::typeInfo));
  if (holder != nullptr && holder->GetMesh() != mesh) mesh = holder->GetMesh();
}

void ClassicMeshEmitter::InitCommon(ClassicParticle& p, const Surface& surface, const Float3& q, const Float3* nrm,
                                    const Float3& v, const Matrix33& r) {
  ClassicRandomStream& stream = GetClassicMeshStream();
  // The matrix keeps normals perpendicular to the surface under uneven scale but changes their
  // length, as does blending three corners, hence the normalizing. Without a normal the zero
  // vector makes the normal speed below add nothing, though its random draw is still made.
  const Float3 n = nrm != nullptr ? ClassicSafeNormalize(surface.normal.MultiplyVector3(*nrm)) : Float3{0.0f, 0.0f, 0.0f};
  // The start point is a sum: the emitter's previous position, a random part of one frame's travel
  // at v, a random part of the emitter's own path this frame, and the mesh point, scaled and then
  // rotated. An emitter going from x = 0 to x = 2 with a fraction of 0.25 adds 0.5. The random
  // parts spread one frame's particles along the path instead of bunching them at its end.
  p.position = previousPosition;
  p.position = p.position + v * ((1.0f - ClassicFraction(stream)) * surface.dt);
  p.position = p.position + (position - previousPosition) * ClassicFraction(stream);
  p.position = p.position + r.MultiplyVector3(surface.scale.MultiplyVector3(q));
  const float speed = ClassicUniform(stream, normalSpeedLow, normalSpeedHigh);
  p.velocity = v + n * speed;
  const Float3 j = RandomInUnitSphere(stream);
  // The random point in the unit sphere is stretched per axis before the rotation, so the jitter
  // axes turn with the emitter; the scale does not act on them.
  p.velocity = p.velocity + r.MultiplyVector3(Float3{j.x * velocityJitter.x, j.y * velocityJitter.y, j.z * velocityJitter.z});
  // The fraction is drawn only when random angles are on, so this setting shifts the draws that
  // follow.
  p.rotation = randomAngle != 0 ? (1.0f - ClassicFraction(stream)) * kClassicAngleRange : 0.0f;
  const float spin = ClassicFraction(stream);
  // Amounts to spinRate + spinJitter * (1 - 2 * spin), within spinJitter of spinRate on either
  // side. With rate 90, jitter 30 and spin 0.25 it is 22.5 - 7.5 + 90 = 105 degrees, about 1.83
  // radians.
  p.spinRate = ((1.0f - spin) * spinJitter - spin * spinJitter + spinRate) * kClassicDegreesToRadians;
  p.color = Rgba8Color{255, 255, 255, 255};
  p.size = ClassicUniform(stream, sizeLow, sizeHigh);
}

bool ClassicMeshEmitter::InitAtVertex(ClassicParticle& p, const Surface& surface, uint32_t vertex, const Float3& v,
                                      const Matrix33& r, float dt) {
  StartLife(GetClassicMeshStream(), p, dt);
  // Without positions the vertex number is ignored and the particle starts from the emitter's own
  // place, with no speed along a normal.
  if (surface.positions.pointer == nullptr) {
    const Float3 origin{0.0f, 0.0f, 0.0f};
    InitCommon(p, surface, origin, nullptr, v, r);
    return true;
  }
  const Float3 q = surface.Position(vertex);
  Float3 n{};
  const bool hasNormal = surface.normals.pointer != nullptr;
  if (hasNormal) n = surface.Normal(vertex);
  InitCommon(p, surface, q, hasNormal ? &n : nullptr, v, r);
  return true;
}

// Blends the three corners' positions and normals with the same weights. The corners are read
// unchecked, so callers must have compared them with vertexCount.
void ClassicMeshEmitter::InitOnCorners(ClassicParticle& p, const Surface& surface, const uint32_t c[3], const Float3& v,
                                       const Matrix33& r) {
  float w[3];
  RandomBarycentric(GetClassicMeshStream(), w);
  Float3 q{0.0f, 0.0f, 0.0f};
  Float3 n{0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 3; ++k) {
    q = q + surface.Position(c[k]) * w[k];
    if (surface.normals.pointer != nullptr) n = n + surface.Normal(c[k]) * w[k];
  }
  InitCommon(p, surface, q, surface.normals.pointer != nullptr ? &n : nullptr, v, r);
}

bool ClassicMeshEmitter::InitOnTriangle(ClassicParticle& p, const Surface& surface, const Float3& v, const Matrix33& r,
                                        float dt) {
  ClassicRandomStream& stream = GetClassicMeshStream();
  StartLife(stream, p, dt);
  // Counts whole triangles, so one or two leftover indices are never used. With 12 indices there
  // are 4 triangles, and t = 2 reads indices 6, 7 and 8. EmitShape comes here only with at least 3
  // indices.
  const int32_t t = RandomRangeInt(stream, 0, static_cast<int32_t>(surface.indexCount / 3));
  uint32_t c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = surface.indices[3 * static_cast<uint32_t>(t) + k];
    // A corner outside the vertices names no point: the particle keeps its start values.
    if (c[k] >= surface.vertexCount) {
      p = ClassicParticle{};
      return false;
    }
  }
  InitOnCorners(p, surface, c, v, r);
  return true;
}

// Lists the position of the last corner of each strip triangle that has three different corners,
// all inside the vertices. Indices 0 1 2 2 3 4 give the entries 2 and 5; the windows ending at 3
// and 4 repeat a vertex. The entries ascend, which InitOnStrip's binary search needs. The list is
// reused while the index pointer and both counts stay the same, so indices edited in place go
// unnoticed here.
const DynamicArray<int32_t>& ClassicMeshEmitter::ValidStripEnds(const Surface& surface) {
  if (stripIndices_ == surface.indices && stripCount_ == surface.indexCount && stripVertexCount_ == surface.vertexCount) {
    return stripEnds_;
  }
  stripEnds_.Clear();
  stripIndices_ = surface.indices;
  stripCount_ = surface.indexCount;
  stripVertexCount_ = surface.vertexCount;
  const uint16_t* x = surface.indices;
  for (uint32_t i = 2; i < surface.indexCount; ++i) {
    const uint32_t a = x[i - 2], b = x[i - 1], c = x[i];
    if (a == b || b == c || a == c) continue;
    if (a >= surface.vertexCount || b >= surface.vertexCount || c >= surface.vertexCount) continue;
    // When the array cannot grow, the entries gathered so far are still in order and stay in use.
    if (stripEnds_.PushBack(static_cast<int32_t>(i)) == nullptr) break;
  }
  return stripEnds_;
}

bool ClassicMeshEmitter::InitOnStrip(ClassicParticle& p, const Surface& surface, const Float3& v, const Matrix33& r,
                                     float dt) {
  const DynamicArray<int32_t>& ends = ValidStripEnds(surface);
  // A strip without one whole triangle leaves the particle at its start values.
  if (ends.size == 0) {
    p = ClassicParticle{};
    return false;
  }
  ClassicRandomStream& stream = GetClassicMeshStream();
  StartLife(stream, p, dt);
  const int32_t c = static_cast<int32_t>(surface.indexCount);
  int32_t i = RandomRangeInt(stream, 2, c);
  const int32_t* found = std::lower_bound(ends.begin(), ends.end(), i);
  if (found == ends.end() || *found != i) {
    // Draw again and take the first whole triangle from there on; a bounded number of draws, then
    // the first whole triangle of the strip.
    constexpr int kMaxStripDraws = 64;
    // The search may have stopped at a later triangle; clearing the result forces at least one
    // fresh draw instead of taking that neighbour.
    found = ends.end();
    // With entries 2 and 5 and 8 indices, a first draw of 3 misses. A new draw of 6 lies past the
    // last entry, so the loop draws again, and a 4 then settles on 5.
    for (int attempt = 0; attempt < kMaxStripDraws && found == ends.end(); ++attempt) {
      i = RandomRangeInt(stream, 2, c);
      found = std::lower_bound(ends.begin(), ends.end(), i);
    }
    if (found == ends.end()) found = ends.begin();
  }
  const uint32_t end = static_cast<uint32_t>(*found);
  const uint32_t corners[3] = {surface.indices[end - 2], surface.indices[end - 1], surface.indices[end]};
  // The list may be stale when the indices changed in place: check again, rebuild next time.
  if (corners[0] >= surface.vertexCount || corners[1] >= surface.vertexCount || corners[2] >= surface.vertexCount ||
      corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) {
    // The index pointer is not null on this path, so null cannot match it and the next
    // ValidStripEnds call rebuilds the list.
    stripIndices_ = nullptr;
    p = ClassicParticle{};
    return false;
  }
  InitOnCorners(p, surface, corners, v, r);
  return true;
}

void ClassicMeshEmitter::EmitShape(ClassicParticleArray& array, const Float3& velocity, const Matrix33& rotation,
                                   int32_t first) {
  Mesh* m = ResolveMeshReference(mesh);
  Surface surface;
  // Stays the identity when there is no owner or no transform.
  surface.scale.SetIdentity();
  if (Entity* owner = GetOwner()) {
    if (const auto* transform = static_cast<const TransformComponent*>(GetEntityTransform(owner))) {
      Matrix33 worldRotation;
      QuaternionToMatrix3x3(transform->GetWorldRotation(), worldRotation);
      // Scale only: the transposed world rotation times the rotation-scale matrix.
      const Matrix33 rs = transform->GetWorldRotationScaleMatrix();
      for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
          float sum = 0.0f;
          // Swapping the indices of worldRotation transposes it, which for a rotation is its
          // inverse. The rotation cancels out and the scale is left.
          for (int k = 0; k < 3; ++k) sum += worldRotation.Get(k, row) * rs.Get(k, column);
          surface.scale.Get(row, column) = sum;
        }
      }
    }
  }
  // Built from the same rotation and scale that InitCommon applies to the points, so normals and
  // positions agree.
  surface.normal = rotation;
  surface.normal.MultiplyAssign(surface.scale);
  surface.normal.InvertTranspose();
  surface.dt = ClassicFrameDelta();
  const float dt = surface.dt;

  bool usable = false;
  // The indices come from submesh 0 alone, while the vertex ways range over all vertices of the
  // mesh.
  if (m != nullptr && m->GetSubMeshCount() > 0 && m->GetSubMesh(0).indexCount != 0 && m->GetVertexCount() > 0) {
    surface.positions = m->GetPositionsBegin();
    surface.normals = m->GetNormalsBegin();
    surface.indices = m->GetSubMeshIndexPointer(0);
    surface.indexCount = m->GetSubMesh(0).indexCount;
    surface.topology = m->GetSubMesh(0).topology;
    surface.vertexCount = m->GetVertexCount();
    usable = surface.positions.pointer != nullptr;
  }
  if (!usable) {
    // With no usable mesh the particles are still started, each from the emitter's own place,
    // because the array already holds them. The copy keeps the scale, the normal matrix and the
    // frame time.
    Surface none = surface;
    none.positions.pointer = nullptr;
    none.normals.pointer = nullptr;
    for (size_t i = static_cast<size_t>(first); i < array.size; ++i) {
      InitAtVertex(array[i], none, 0, velocity, rotation, dt);
      frameState.bounds.Encapsulate(array[i].position);
    }
    return;
  }
  const uint32_t V = surface.vertexCount;
  const bool haveIndices = surface.indices != nullptr;
  // Triangle sampling needs one whole triangle; with fewer indices it falls back to the vertices.
  const bool triangles = triangleSampling != 0 && sequentialVertices == 0 && haveIndices && surface.indexCount >= 3;
  for (size_t i = static_cast<size_t>(first); i < array.size; ++i) {
    ClassicParticle& p = array[i];
    bool placed = false;
    if (sequentialVertices != 0) {
      // nextVertex carries over from earlier emissions, and the mesh may since have been exchanged
      // for a smaller one, so it is checked before use. With 4 vertices the sequence runs 0, 1, 2,
      // 3, 0.
      if (nextVertex < 0 || static_cast<uint32_t>(nextVertex) >= V) nextVertex = 0;
      placed = InitAtVertex(p, surface, static_cast<uint32_t>(nextVertex), velocity, rotation, dt);
      nextVertex = static_cast<uint32_t>(nextVertex) + 1 >= V ? 0 : nextVertex + 1;
    } else if (triangles) {
      if (surface.topology == kTopologyTriangleStrip) {
        placed = InitOnStrip(p, surface, velocity, rotation, dt);
      } else if (surface.topology == kTopologyTriangles) {
        placed = InitOnTriangle(p, surface, velocity, rotation, dt);
      }
    } else {
      const int32_t vertex = RandomRangeInt(GetClassicMeshStream(), 0, static_cast<int32_t>(V));
      placed = InitAtVertex(p, surface, static_cast<uint32_t>(vertex), velocity, rotation, dt);
    }
    // A particle put back to its start values has no place on the mesh and must not stretch the
    // bounds.
    if (placed) frameState.bounds.Encapsulate(p.position);
  }
}

namespace {
void HandleMeshChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<ClassicMeshEmitter*>(static_cast<Component*>(receiver))->OnMeshChanged();
}
}  // namespace

// The order of the calls is the order in which an archive meets the fields, base class first, so
// moving one changes the stored form. nextVertex and the strip list are not stored.
template <class Archive>
void ClassicMeshEmitter::Transfer(Archive& archive) {
  ClassicParticleEmitter::Transfer(archive);
  archive.Transfer(triangleSampling, "triangleSampling", kFieldBool);
  archive.Transfer(sequentialVertices, "sequentialVertices", kFieldBool);
  archive.Align();
  archive.Transfer(normalSpeedLow, "normalSpeedLow");
  archive.Transfer(normalSpeedHigh, "normalSpeedHigh");
  archive.TransferReference(mesh, "mesh", 0, "Ref<Mesh>");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ClassicMeshEmitter)
ENGINE_INSTANTIATE_TRANSFERS(ClassicMeshEmitter);

void ClassicMeshEmitter::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Registering a second time finds the id taken and does nothing.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdClassicMeshEmitter) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<ClassicMeshEmitter>(
      kClassIdClassicMeshEmitter, "ClassicMeshEmitter", &ClassicParticleEmitter::typeInfo, &typeInfo);
  registration.initializeClass = [] {
    // Each scene replacement puts the stream back to its seed. The cleanup below has to remove
    // this same function.
    GetEngineEventList(kEventListSceneReplacedOthers).Add(&SeedClassicMeshStream);
    GetMessageRegistry().RegisterHandler(&typeInfo, MeshChangedMessage, &HandleMeshChanged, nullptr);
  };
  registration.cleanupClass = [] { GetEngineEventList(kEventListSceneReplacedOthers).Remove(&SeedClassicMeshStream); };
  RegisterType(registration);
}
