// The compressed form of a mesh: positions, texture coordinates, normal and tangent x/y with the
// signs of the rest, colours, skin and indices, each quantised into a packed vector. A mesh stored
// compressed carries this in place of its raw vertex, index and weight data.
#pragma once

#include <cstdint>

#include "render/geometry/meshes/compression/packed_vectors.h"

class Mesh;

struct CompressedMesh {
  PackedFloatVector packedVertices;
  PackedFloatVector packedUV;
  PackedFloatVector packedNormals;
  PackedFloatVector packedTangents;
  PackedIntVector packedWeights;
  PackedIntVector packedNormalSigns;
  PackedIntVector packedTangentSigns;
  PackedFloatVector packedColors;
  PackedIntVector packedBoneIndices;
  PackedIntVector packedTriangles;
  // Per texture-coordinate set k, bits 4k..4k+3: (dimension - 1) | 4 when stored; 0: no word.
  uint32_t uvInfo = 0;

  bool IsEmpty() const { return packedVertices.itemCount == 0 && packedTriangles.itemCount == 0; }
  // The counts agree with one another and with the vertex limit, and every packed vector's data
  // holds the bits its count claims.
  bool IsValid() const;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(packedVertices, "vertices");
    archive.Transfer(packedUV, "UV");
    archive.Transfer(packedNormals, "normals");
    archive.Transfer(packedTangents, "tangents");
    archive.Transfer(packedWeights, "weights");
    archive.Transfer(packedNormalSigns, "normalSigns");
    archive.Transfer(packedTangentSigns, "tangentSigns");
    archive.Transfer(packedColors, "colors");
    archive.Transfer(packedBoneIndices, "boneIndices");
    archive.Transfer(packedTriangles, "triangles");
    archive.Transfer(uvInfo, "uvInfo");
  }
};

// Quantisation bits of one compression level.
struct MeshCompressionBits {
  int32_t vertexBits;
  int32_t normalBits;  // also the tangents'
  int32_t uvBits;
  int32_t colorBits;
};
// Levels 1 (low) to 3 (high); higher levels clamp to 3.
MeshCompressionBits GetMeshCompressionBits(uint32_t level);

// Fills an empty compressed form from the mesh; false (reported) when the storage cannot be had.
bool CompressMesh(CompressedMesh& compressed, const Mesh& mesh, const MeshCompressionBits& bits);
// Rebuilds the mesh's vertices, indices and skin from the compressed form; an inconsistent form is
// reported and leaves the mesh unchanged (false).
bool DecompressMesh(const CompressedMesh& compressed, Mesh& mesh);
