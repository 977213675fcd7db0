// ClassicMeshEmitter (class 87): a classic emitter that starts its particles on a mesh's surface:
// at its vertices (random or in order) or at random points of the triangles of its first submesh,
// moving off along the interpolated normal. Every draw comes from the mesh stream. Indices outside
// the vertex range are never used; degenerate strip triangles are found once per mesh.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_ids.h"
#include "particles/classic/classic_particle_emitter.h"

class Mesh;

class ClassicMeshEmitter : public ClassicParticleEmitter {
 public:
  ClassicMeshEmitter(MemoryTag memoryTag, int32_t creationMode);
  ~ClassicMeshEmitter() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  void ResetToDefaults() override;

  void EmitShape(ClassicParticleArray& particles, const Float3& velocity, const Matrix33& rotation,
                 int32_t first) override;
  // Takes the mesh of the object's mesh holder when it differs.
  void OnMeshChanged();

  static void RegisterClass();
  static TypeInfo typeInfo;

  uint8_t triangleSampling;
  uint8_t sequentialVertices;
  float normalSpeedLow;
  float normalSpeedHigh;
  int32_t nextVertex;
  GlobalObjectId mesh;

 private:
  struct Surface;
  // The set-up every mode shares, from surface point q and its normal (null for none).
  void InitCommon(ClassicParticle& particle, const Surface& surface, const Float3& q, const Float3* normal,
                  const Float3& velocity, const Matrix33& rotation);
  bool InitAtVertex(ClassicParticle& particle, const Surface& surface, uint32_t vertex, const Float3& velocity,
                    const Matrix33& rotation, float dt);
  bool InitOnTriangle(ClassicParticle& particle, const Surface& surface, const Float3& velocity,
                      const Matrix33& rotation, float dt);
  bool InitOnStrip(ClassicParticle& particle, const Surface& surface, const Float3& velocity,
                   const Matrix33& rotation, float dt);
  void InitOnCorners(ClassicParticle& particle, const Surface& surface, const uint32_t corners[3],
                     const Float3& velocity, const Matrix33& rotation);
  // The strip positions i whose triangle (i - 2, i - 1, i) is whole, rebuilt when the indices change.
  const DynamicArray<int32_t>& ValidStripEnds(const Surface& surface);

  DynamicArray<int32_t> stripEnds_;
  const uint16_t* stripIndices_ = nullptr;
  uint32_t stripCount_ = 0;
  uint32_t stripVertexCount_ = 0;
};

// Three weights summing to 1, uniform over a triangle; two draws.
void RandomBarycentric(ClassicRandomStream& stream, float out[3]);
