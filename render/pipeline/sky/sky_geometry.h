// The two pieces of sky geometry every camera shares: the face buffer (six faces of two triangles,
// drawn six vertices a face) and the sphere buffer (a unit octahedron refined three times uniformly,
// then twice more near the horizon). Both are device vertex buffers made on first use, made again
// when the device reports their contents lost, and released at engine shutdown.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math/vector_math.h"

class DeviceBuffer;
class VertexLayoutEntry;

struct SkyFaceVertex {
  float x, y, z;
  // The face's texture coordinate, and the face index (which the six-image shaders may ignore).
  float u, v, face;
};
static_assert(sizeof(SkyFaceVertex) == 24);
constexpr int32_t kSkyFaceCount = 6;
constexpr int32_t kSkyFaceVertexCount = 36;

struct SkySphereVertex {
  Float3 position;
  uint32_t color;
  Float3 direction;
};
static_assert(sizeof(SkySphereVertex) == 28);
// Position, colour and texture set 0 (three components).
constexpr uint32_t kSkySphereChannels = 13;
// Position and texture set 0 (three components).
constexpr uint32_t kSkyFaceChannels = 9;

struct SkyTriangle {
  Float3 a, b, c;
};

// The face table: face i's two triangles are vertices 6 i to 6 i + 5.
const SkyFaceVertex* GetSkyFaceVertices();

// The base solid's eight triangles, its three uniform refinements, and the adaptive passes: a
// triangle whose largest |y| is at most the threshold is split in three.
std::vector<SkyTriangle> MakeSkyOctahedron();
void RefineSkyUniformly(std::vector<SkyTriangle>& triangles);
void RefineSkyNearHorizon(std::vector<SkyTriangle>& triangles, float threshold);
// Keeps the edge of smallest vertical extent, splits the other two at their midpoints pushed onto the
// unit sphere: the corner between the split edges, and the rest cut along its shorter diagonal. The
// three triangles keep the input's winding.
void SplitSkyTriangle(const SkyTriangle& triangle, SkyTriangle out[3]);
// Every step in order; the triangles' vertices as the sphere buffer holds them.
std::vector<SkySphereVertex> BuildSkySphereVertices();

// The buffers (null without a device, or when one cannot be made).
DeviceBuffer* GetSkyFaceBuffer();
DeviceBuffer* GetSkySphereBuffer();
int32_t GetSkySphereVertexCount();
VertexLayoutEntry* GetSkyFaceLayout();
VertexLayoutEntry* GetSkySphereLayout();
// Engine shutdown: both buffers go back to the main device.
void ReleaseSkyBuffers();
