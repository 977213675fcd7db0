// The writers of the dynamic batch: the index writer, which rebases a mesh's 16-bit indices onto the
// batch and joins triangle strips, and the vertex writer, which transforms a mesh's vertices into the
// batch's layout. The vertex writer is the mesh kernel's CPU vertex transform (WriteBatchedVertices);
// null takes no meshes.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"

class VertexData;

// Copies count indices to destination, each plus offset (the batch's vertex count minus the mesh's
// first vertex). For a triangle strip that joins a batch which already holds vertices, the previous
// last index (destination[-1]) and the first new index come first, and an odd-length strip ends with
// its last index again so that the next strip keeps its winding. The source and the destination do
// not overlap. Returns the indices written.
int32_t WriteDynamicBatchIndices(uint16_t* destination, const uint16_t* indices, int32_t count, int32_t offset,
                                 int32_t topology, bool joinStrip);
// The indices WriteDynamicBatchIndices writes for count indices.
int32_t CountDynamicBatchIndices(int32_t count, int32_t topology, bool joinStrip);

// Transforms count vertices from firstVertex by matrix into destination with the batch's stride and
// channels; returns the vertices written.
using DynamicBatchVertexWriter = int32_t (*)(const Matrix44& matrix, const VertexData* vertexData, int32_t firstVertex,
                                             int32_t count, uint8_t* destination, int32_t stride, uint32_t channels,
                                             uint32_t flags);
// Tests replace the writer here; `game` keeps the CPU vertex transform (WriteBatchedVertices).
void SetDynamicBatchVertexWriter(DynamicBatchVertexWriter writer);
DynamicBatchVertexWriter GetDynamicBatchVertexWriter();

// One part of a batched renderer: vertexCount vertices from vertex sourceFirstVertex of vertexSource
// (0 for a batched renderer's whole mesh; a dynamic batch's submesh starts where its own does), transformed by
// matrix through the vertex writer into vertexOut (stride and channels of the batch; flags as the
// writer takes them, where a missing normal becomes (0, 0, -1) and a missing tangent (1, 0, 0, -1),
// both turned like the part's own), then indexCount triangle-list indices plus firstVertex (where
// the part's vertex 0 lands in the batch) at indexOut, which is advanced past them. Returns the
// vertices written; when the writer refuses the part nothing is written and indexOut stays.
int32_t AppendTransformedGeometry(uint8_t* vertexOut, uint16_t*& indexOut, uint32_t flags, const Matrix44& matrix,
                                  const VertexData* vertexSource, int32_t vertexCount, const uint16_t* indices,
                                  int32_t indexCount, int32_t firstVertex, int32_t stride, uint32_t channels,
                                  int32_t sourceFirstVertex = 0);
