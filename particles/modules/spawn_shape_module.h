// Where a new particle starts and in which direction it leaves: seventeen shapes (spheres and
// hemispheres, four cones, a box with its faces and edges, a disc sector and its rim, a line and
// three mesh sources). Lives inline in the component (slot 3).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/xorshift_random.h"
#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "render/geometry/meshes/mesh/mesh.h"

class MeshSharedData;
class ParticleBuffer;
class ParticleEffectComponent;
class TransformComponent;
struct CoreSettingsModule;
struct ParticleEffectState;
struct SimdRandom;

constexpr int32_t kParticleSlotSpawnShape = 3;

enum SpawnShapeType : int32_t {
  kShapeSphere = 0,
  kShapeSphereSurface = 1,
  kShapeHemisphere = 2,
  kShapeHemisphereSurface = 3,
  kShapeCone = 4,
  kShapeBox = 5,
  kShapeMesh = 6,
  kShapeConeRim = 7,
  kShapeConeVolume = 8,
  kShapeConeSurface = 9,
  kShapeDisc = 10,
  kShapeDiscRim = 11,
  kShapeLine = 12,
  kShapeMeshComponent = 13,
  kShapeSkinnedComponent = 14,
  kShapeBoxSurface = 15,
  kShapeBoxEdges = 16,
};
constexpr int32_t kLastSpawnShapeType = kShapeBoxEdges;

enum MeshPlacement : int32_t {
  kMeshPlacementVertex = 0,
  kMeshPlacementEdge = 1,
  kMeshPlacementTriangle = 2,
};

// One triangle of the emission table; the table is filled by the mesh emission sampling.
// One emitting triangle: its submesh material's colour (white when none applies), its area in
// mesh units and its corners.
struct EmissionTriangle {
  uint8_t color[4];
  float area;
  uint16_t index0, index1, index2;
};

// Four lanes of a 3-vector.
struct ShapeLanes3 {
  __m128 x, y, z;
};

// How a mesh tells a particle object in its user list (a component for its shape, a particle
// renderer for its mesh slots) that it is going or changed: the unloading or data-changed message,
// with the mesh as the payload's value.
void SendMeshMessageToParticleUser(Object* object, MeshMessage message, Mesh* mesh);

class SpawnShapeModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 3;

  SpawnShapeModule();
  ~SpawnShapeModule() override;
  SpawnShapeModule(const SpawnShapeModule&) = delete;
  SpawnShapeModule& operator=(const SpawnShapeModule&) = delete;

  int32_t shapeType;
  float radius;
  float angle;
  float length;
  float boxSizeX;
  float boxSizeY;
  float boxSizeZ;
  float arc;
  int32_t meshPlacement;
  GlobalObjectId mesh = 0;
  GlobalObjectId meshComponent = 0;
  GlobalObjectId skinnedComponent = 0;
  int32_t materialIndex;
  float surfaceOffset;
  float meshSizeFactor;
  bool singleMaterial;
  bool tintFromMeshColors;
  bool orientAlongDirection;
  float randomDirectionBlend;
  float sphericalDirectionBlend;

  // Run-time members.
  Mesh* resolvedMesh = nullptr;
  AABB meshBounds{};
  MeshSharedData* heldMeshData = nullptr;
  void* skinData = nullptr;
  DynamicArray<EmissionTriangle> triangles;
  float totalArea = 0.0f;
  // The node in the resolved mesh's user list; its object is the owning component.
  MeshListNode meshUserLink{};
  ParticleEffectComponent* owner = nullptr;
  XorshiftRandom4 random{};

  void Reset();
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  void BindAfterLoad(ParticleEffectComponent* component, const CoreSettingsModule& settings);
  void SeedRandom(const CoreSettingsModule& settings);
  void ForgetMesh();
  void UnlinkFromMesh();
  void ResolveMesh();
  // The transform shapes 13 and 14 emit from: the mesh renderer's, or the skinned renderer's root
  // transform; null when the reference does not resolve (or for other shapes).
  TransformComponent* ResolveRendererTransform() const;
  // The triangle table of the resolved mesh, sorted by area (largest first), with totalArea its
  // sum. Empty for a mesh without float positions or with a submesh that is neither a triangle
  // list nor a strip; triangles with a corner past the vertices or a non-finite area are left out.
  void BuildTriangleTable();
  void AcquireMeshForEmission(const Matrix44& worldToLocal);
  void ReleaseMeshAfterEmission();
  // Grows box by the space the shape can fill over a particle's life (speeds times lifetime).
  void AddBounds(MinMaxBox& box, const Float3& scale, float speedA, float speedB) const;

  // Places the particles from slot first (a multiple of 4) to the buffer's count, four at a time;
  // returns the first slot not processed (first itself when the shape cannot emit).
  int32_t Emit(const ParticleEffectState& state, ParticleBuffer& buffer, const Matrix44& transform, int32_t first,
               bool writeAxis);
  // The common finish of one group of four: blends, scale, transform, velocity, orientation, axis;
  // random draws come from rng (the module's generator while Emit runs).
  void FinishSamples(const Matrix44& transform, const Float3& scale, ParticleBuffer& buffer, int32_t slot,
                     ShapeLanes3 p, ShapeLanes3 d, float randomAmount, float sphericalAmount, bool align,
                     bool writeAxis, SimdRandom& rng);

  // FinishSamples with the module's blends, then each colour byte of the four particles multiplied
  // by the matching byte of tint (rounded division by 255).
  void FinishMeshSamples(const Matrix44& transform, const Float3& scale, ParticleBuffer& buffer, int32_t slot,
                         ShapeLanes3 p, ShapeLanes3 d, bool writeAxis, SimdRandom& rng, __m128i tint);

 private:
  // The mesh shapes' path of Emit: nothing without a held mesh, readable positions and triangles.
  int32_t EmitFromMesh(const ParticleEffectState& state, ParticleBuffer& buffer, const Matrix44& transform,
                       int32_t first, bool writeAxis);
  void ClampMaterialIndex();
  void SetDefaultMeshBounds();
};
