// The sample's meshes: boxes of growing size with normals and texture coordinates, written by the
// engine's own mesh transfers; every second one is stored compressed.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr ClassId kClassIdSampleMesh = 43;

// The GI charts of a box: its second UV set places face f (the faces +x, -x, +y, -y, +z, -z) in
// cell (f % 3, f / 3) of a 3 x 2 grid over the unit square, inset by kSampleGiChartInset of a cell
// on every side so that neighbouring charts never share a texel. SampleGiChartCorner gives the
// chart coordinates of the face point (s, t) in 0..1 (the first UV set's coordinates).
constexpr uint32_t kSampleGiChartColumns = 3;
constexpr uint32_t kSampleGiChartRows = 2;
constexpr float kSampleGiChartInset = 0.125f;
void SampleGiChartCorner(uint32_t face, float s, float t, float* uv);

// Mesh number index (named name, else "Mesh index") as an object of the scene file under localId;
// mesh 0 is the unit cube, stored raw. With indexPastVertices its last index names a vertex the mesh
// does not have (bad content for the tests); with giCharts it has the GI charts as its second UV set.
StoredObjectData StoreSampleMesh(uint32_t index, int64_t localId, bool bigEndian, const char* name = nullptr,
                                 bool indexPastVertices = false, bool giCharts = false);
// The sample's ground: a box of size (10, 1, 10) whose top is at y 0, stored raw and readable, so
// that its collider can be made from it.
StoredObjectData StoreSampleGroundMesh(int64_t localId, bool bigEndian);

// The arm's skinned bar: a box of kSampleArmBarLength along x from the origin and 2 x
// kSampleArmBarHalfWidth across, cut into kSampleArmBarSegments lengths so that it can bend. Every
// vertex is weighted to the first two bones: wholly the first up to a quarter of the length, wholly
// the second from three quarters on, blended linearly between. The bind poses put bone i at
// boneOffsets[i] along x; the bone names are the CRC-32 hashes of bonePaths, the root the first.
constexpr float kSampleArmBarLength = 1.0f;
constexpr float kSampleArmBarHalfWidth = 0.1f;
constexpr int32_t kSampleArmBarSegments = 8;
StoredObjectData StoreSampleArmMesh(int64_t localId, bool bigEndian, const char* const* bonePaths,
                                    const float* boneOffsets, int32_t boneCount);

// The built-in light and probe volumes of the deferred paths: spheres of radius 1 (a coarse one and a
// detailed one), a cone of height 1 from its apex at the origin along +z with a base of radius 1,
// and the box from -0.5 to 0.5. The spheres and the cone enclose the shapes they stand for.
enum class LightVolumeShape { kLowSphere, kHighSphere, kCone, kUnitBox };
constexpr int32_t kLowSphereRings = 6, kLowSphereSegments = 8;
constexpr int32_t kHighSphereRings = 12, kHighSphereSegments = 16;
constexpr int32_t kConeSegments = 16;
// The built-in quad: a unit square in the xy plane around the origin, normals along -z, texture
// coordinates (0, 0) at (-0.5, -0.5) and (1, 1) at (0.5, 0.5).
StoredObjectData StoreQuadMesh(const char* name, int64_t localId);
StoredObjectData StoreLightVolumeMesh(LightVolumeShape shape, const char* name, int64_t localId);
