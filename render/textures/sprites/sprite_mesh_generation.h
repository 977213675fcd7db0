// A sprite's tight mesh and outline paths: the sprite's rectangle of its texture read as RGBA32,
// its alpha traced into outlines (or outlines the caller gives), triangulated into the sprite's
// mesh around its pivot; and the way back, one outline path recovered from a triangle mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"
#include "render/textures/sprites/sprite.h"

// Detail below this is the tracer's reduction as given; at or above it the reduction shrinks
// toward nothing as detail grows.
constexpr float kSpriteDetailThreshold = 0.0f;
constexpr uint32_t kSpriteMaxExtrude = 32;
// The temporary pixel buffers of a trace.
constexpr MemoryTag kMemoryTagSpriteTrace = 5;

// The whole pixels a rectangle covers on a texture of width x height texels: false (rejected) when
// it starts before the texture or ends more than one texel past it; the end is held to the texture.
bool ComputeSpritePixelRect(int32_t width, int32_t height, const float rect[4], int32_t* x0, int32_t* y0,
                            int32_t* x1, int32_t* y1);

// Outputs may be null. With useGivenOutline and paths holding at least one path, those paths
// (relative to the rectangle's centre, in pixels) are the outline; otherwise the texture's alpha is
// traced and, when paths is given, it receives the traced outlines relative to the pivot in
// pixels. Vertices are in local units around the pivot, their UVs 0; bounds are the covered area
// in pixels of the rectangle (x, y, width, height). Nothing is produced for a texture that does not
// resolve or a rejected rectangle; a texture whose pixels cannot be read is reported.
void GenerateSpriteMesh(GlobalObjectId texture, float pixelScale, const float rect[4], const float offset[2],
                        float detail, uint8_t alphaTolerance, bool holeDetection, uint32_t extrude, bool traced,
                        bool useGivenOutline, std::vector<std::vector<Float2>>* paths,
                        DynamicArray<SpriteVertex>* outVertices, DynamicArray<uint16_t>* outIndices, float outBounds[4],
                        float outUvTransform[4]);

// The boundary of a triangle mesh as one path: the start point of each boundary edge in chain
// order, several loops one after the other.
void ExtractMeshOutline(const uint16_t* indices, size_t indexCount, const SpriteVertex* vertices, size_t vertexCount,
                        std::vector<Float2>& outPoints);
