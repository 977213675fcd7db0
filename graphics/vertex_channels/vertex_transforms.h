// CPU vertex transforms of the dynamic batch: vertices of a mesh's interleaved stream (position,
// normal and tangent in float32) or of separate arrays, transformed into world space and written as
// packed 32-bit words: position 3, normal 3, colour 1, texture pair 2, the extra words, tangent 4
// (each only when present or filled).
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"

class VertexData;

// Fill flags: defaults for channels the source lacks, and the normal matrix for non-uniform scale.
constexpr uint32_t kTransformFillNormal = 0x1;
constexpr uint32_t kTransformFillColor = 0x2;
constexpr uint32_t kTransformFillTexCoord = 0x4;
constexpr uint32_t kTransformFillTangent = 0x8;
constexpr uint32_t kTransformFillMask = 0xF;
constexpr uint32_t kTransformInverseTransposeNormals = 0x10;

// Transforms vertexCount vertices. source points at vertex 0's position; normalOffset and
// tangentOffset are byte offsets within a source vertex, or -1 when absent; extraSource (or null)
// points at vertex 0's extra bytes, of which extraBytes / 4 whole words are copied. Returns the end
// of what was written.
uint8_t* TransformVertices(uint8_t* output, const Matrix44& matrix, uint32_t vertexCount, const uint8_t* source,
                           int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* extraSource,
                           uint32_t extraStride, uint32_t extraBytes, uint32_t flags);

// The same from separate arrays (each null when absent; a stride of 0 repeats one element); normals
// and tangents are turned by the 3x3 part divided by the first column's length. Advances output.
// Entry point for callers outside the engine: nothing in game calls it.
void TransformVertexArrays(uint8_t*& output, const Matrix44& matrix, uint32_t vertexCount, const float* positions,
                           uint32_t positionStride, const float* normals, uint32_t normalStride,
                           const uint32_t* colors, uint32_t colorStride, const float* texCoords0,
                           uint32_t texCoord0Stride, const float* texCoords1, uint32_t texCoord1Stride,
                           const float* tangents, uint32_t tangentStride);

// Normals and tangents from source (up to sourceEnd) into destination, each (x, y, z) turned by the
// 3x3 part of matrix and made unit length; one no longer than kTransformedVectorMinLength becomes the
// zero vector. Tangents keep their fourth component. Source and destination may be the same.
constexpr float kTransformedVectorMinLength = 1e-5f;
void TransformNormals(const Matrix44& matrix, const uint8_t* source, uint32_t sourceStride, const uint8_t* sourceEnd,
                      uint8_t* destination, uint32_t destinationStride);
void TransformTangents(const Matrix44& matrix, const uint8_t* source, uint32_t sourceStride, const uint8_t* sourceEnd,
                       uint8_t* destination, uint32_t destinationStride);

// The words TransformVertices writes per vertex.
uint32_t CountTransformedVertexWords(bool hasNormal, bool hasTangent, uint32_t extraBytes, uint32_t flags);

// The dynamic batch's vertex writer: count vertices of vertexData from firstVertex, transformed by
// matrix, into destination with the batch's stride; channels names the written channels (extra
// channels are the colour and texture channels among them, contiguous in one stream). Returns the
// vertices written (0, reported, for a layout it cannot write).
int32_t WriteBatchedVertices(const Matrix44& matrix, const VertexData* vertexData, int32_t firstVertex, int32_t count,
                             uint8_t* destination, int32_t stride, uint32_t channels, uint32_t flags);
