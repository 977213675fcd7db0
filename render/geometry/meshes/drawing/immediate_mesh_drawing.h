// Drawing a mesh or one of its submeshes right away on the calling thread's current device, with
// whatever shader state is set, and procedural draws without vertex buffers.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

class Mesh;
struct Matrix44;
struct MeshDrawBuffers;
class VertexLayoutEntry;

// The submesh index is clamped to the submeshes there are; an empty vertex range draws nothing.
void DrawSubMeshNow(const MeshDrawBuffers& record, const Mesh& mesh, uint32_t shaderChannels, int32_t submeshIndex);
// The channels a mesh is drawn with and their layout entry, for devices that take meshes through
// the dynamic vertex buffer.
struct MeshDrawLayout {
  uint32_t channelMask;
  VertexLayoutEntry* entry;
};
// The mesh's channels and the layout-cache entry of its vertex layout; {0, null} without vertex data.
MeshDrawLayout GetMeshDrawLayout(const Mesh& mesh);
// Submesh 0 with a fresh draw record, when it has an index buffer; on a device of renderer kind 18
// the whole mesh through the dynamic vertex buffer instead.
void DrawMeshNow(uint32_t shaderChannels, Mesh& mesh, const MeshDrawLayout& layout);
// The mesh's vertex bytes as stored, at the stride of the layout's channels in their default formats,
// and its 16-bit indices, copied into one chunk of the current device's dynamic vertex buffer and
// drawn as one. A chunk that cannot be had draws nothing.
void DrawMeshThroughDynamicBuffer(Mesh& mesh, uint32_t shaderChannels, const MeshDrawLayout& layout);
// With matrix as the world matrix (restored afterwards); submeshIndex -1 draws every submesh, each
// with a draw record fetched anew.
void DrawMeshWithMatrix(uint32_t shaderChannels, Mesh& mesh, const Matrix44& matrix, int32_t submeshIndex,
                        int32_t transformFlags);
void DrawMeshWithMatrixFlag(uint32_t shaderChannels, Mesh& mesh, const Matrix44& matrix, int32_t submeshIndex);
void DrawMeshWithPositionRotation(uint32_t shaderChannels, Mesh& mesh, const Float3& position, const Quat& rotation,
                                  int32_t submeshIndex);
// The submesh with the streams of secondMesh appended to the mesh's.
void DrawMeshSubMeshWithExtraStreams(uint32_t shaderChannels, Mesh& mesh, int32_t submeshIndex, Mesh& secondMesh);
// Instanced draws need the instancing capability: without it an instance count above 1 is
// reported and nothing is drawn.
void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount);
// Counts from the argument buffer; refused (reported) without instancing and indirect arguments, or
// without a buffer.
void DrawProceduralIndirect(int32_t topology, int32_t argumentBufferId, int32_t byteOffset);
