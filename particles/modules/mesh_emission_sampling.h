// The draws of the mesh spawn shapes: triangles by area, barycentric weights on a triangle's
// perimeter or inside it, and the weighted sum of three corner colours. Four lanes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "particles/modules/spawn_shape_module.h"
#include "particles/values/simd_random.h"

// lo + (w mod (hi - lo)) per lane for one draw w per lane (the mirrored form when hi < lo, lo when
// equal).
void RandomIntBetween(SimdRandom& random, int32_t lo, int32_t hi, int32_t out[4]);
// One draw per lane; the first record (largest first) whose running area sum reaches
// (1 - u) x totalArea. A lane the scan leaves without one (the sum can end a rounding step short)
// takes the last record. count must be at least 1.
void PickTriangleByArea(const EmissionTriangle* triangles, size_t count, float totalArea, SimdRandom& random,
                        int32_t out[4]);
// Weights of a point uniform along one of the three edges, each edge a third of the time.
ShapeLanes3 RandomPointOnPerimeter(SimdRandom& random);
// Weights of a point uniform inside the triangle.
ShapeLanes3 RandomPointInTriangle(SimdRandom& random);
class Renderer;
struct SkinJob;

// Four fetched corners (lanes of positions p and normals n, the mesh's vertices) deformed by a
// skinned renderer's sampling job: its blend shapes first, then per vertex the blend of its bones'
// matrices by their weights (one, two or four bones). Bone indices past its matrices are skipped; a
// vertex past the job, or left without any bone, stays as fetched.
void DeformSampledCorners(const SkinJob& job, const uint32_t vertices[4], float (&p)[3][4], float (&n)[3][4]);

// The material colour properties a mesh shape tints by when its mesh has no vertex colours: the
// first the material has, as four bytes.
constexpr const char* kPrimaryColorProperty = "_Tint";
constexpr const char* kSecondaryColorProperty = "_BaseTint";
// The colour of material l of renderer: its primary colour property, else its secondary, each
// channel clamped to [0, 1] and quantised; white without a renderer, a material l or either property.
// The renderer's shared material is read; no instance of it is made.
void SubMeshMaterialColor(Renderer* renderer, int32_t l, uint8_t out[4]);

// Per byte: the three corner colours weighted (weight x 255, rounded, then a rounded division by
// 255) and added with saturation.
uint32_t WeightedCornerColor(const uint32_t corners[3], const float weights[3]);
