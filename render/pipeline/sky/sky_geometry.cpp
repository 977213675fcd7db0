#include "render/pipeline/sky/sky_geometry.h"

#include <cmath>

#include "graphics/device/device_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

namespace {

DeviceBuffer* gFaceBuffer = nullptr;
DeviceBuffer* gSphereBuffer = nullptr;
int32_t gSphereVertexCount = 0;
VertexLayoutEntry* gFaceLayout = nullptr;
VertexLayoutEntry* gSphereLayout = nullptr;

constexpr int32_t kUniformPasses = 3;
constexpr float kAdaptiveThresholds[2] = {0.5f, 0.25f};
// Static buffers: their contents stay until the device loses them.
constexpr int32_t kStaticUsage = 0;

// Corners of the unit cube by face: each face's four corners and texture coordinates, seen from inside.
struct FaceCorners {
  Float3 origin, right, up;
};
constexpr FaceCorners kFaces[kSkyFaceCount] = {
    {{-1, -1, -1}, {2, 0, 0}, {0, 2, 0}},   // front (-z)
    {{1, -1, 1}, {-2, 0, 0}, {0, 2, 0}},    // back (+z)
    {{-1, -1, 1}, {0, 0, -2}, {0, 2, 0}},   // left (-x)
    {{1, -1, -1}, {0, 0, 2}, {0, 2, 0}},    // right (+x)
    {{-1, 1, -1}, {2, 0, 0}, {0, 0, 2}},    // up (+y)
    {{-1, -1, 1}, {2, 0, 0}, {0, 0, -2}},   // down (-y)
};

struct FaceTable {
  SkyFaceVertex vertices[kSkyFaceVertexCount];
  FaceTable() {
    constexpr float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int32_t face = 0; face < kSkyFaceCount; ++face) {
      const FaceCorners& f = kFaces[face];
      for (int32_t i = 0; i < 6; ++i) {
        const float u = kCorners[i][0], v = kCorners[i][1];
        const Float3 p = f.origin + f.right * u + f.up * v;
        vertices[face * 6 + i] = {p.x, p.y, p.z, u, v, static_cast<float>(face)};
      }
    }
  }
};
static_assert(sizeof(FaceTable) == 864);

Float3 OnSphere(const Float3& a, const Float3& b) { return Normalize((a + b) * 0.5f); }

float MaxAbsY(const SkyTriangle& t) {
  return std::fmax(std::fabs(t.a.y), std::fmax(std::fabs(t.b.y), std::fabs(t.c.y)));
}

float Distance(const Float3& a, const Float3& b) { return (a - b).Magnitude(); }

// A buffer that reports its contents lost is made again.
DeviceBuffer* ValidBuffer(DeviceBuffer*& buffer, RenderDevice& device) {
  if (buffer != nullptr && buffer->IsContentLost()) {
    device.DeleteBuffer(buffer);
    buffer = nullptr;
  }
  return buffer;
}

// The sky's texture set 0 is a direction (or a face coordinate with its face).
VertexLayoutEntry* LayoutOf(uint32_t mask) { return GetVertexLayoutWithDimension(mask, 3, 3); }

}  // namespace

const SkyFaceVertex* GetSkyFaceVertices() {
  static const FaceTable table;
  return table.vertices;
}

std::vector<SkyTriangle> MakeSkyOctahedron() {
  const Float3 px{1, 0, 0}, nx{-1, 0, 0}, py{0, 1, 0}, ny{0, -1, 0}, pz{0, 0, 1}, nz{0, 0, -1};
  // Wound clockwise seen from inside, as the faces are.
  return {{py, px, pz}, {py, pz, nx}, {py, nx, nz}, {py, nz, px},
          {ny, pz, px}, {ny, nx, pz}, {ny, nz, nx}, {ny, px, nz}};
}

void RefineSkyUniformly(std::vector<SkyTriangle>& triangles) {
  std::vector<SkyTriangle> refined;
  refined.reserve(triangles.size() * 4);
  for (const SkyTriangle& t : triangles) {
    const Float3 ab = OnSphere(t.a, t.b), bc = OnSphere(t.b, t.c), ca = OnSphere(t.c, t.a);
    refined.push_back({t.a, ab, ca});
    refined.push_back({ab, t.b, bc});
    refined.push_back({ca, bc, t.c});
    refined.push_back({ab, bc, ca});
  }
  triangles.swap(refined);
}

void SplitSkyTriangle(const SkyTriangle& triangle, SkyTriangle out[3]) {
  // Rotate (keeping the winding) so that the kept edge is p -> q and r is the corner opposite it.
  const Float3 v[3] = {triangle.a, triangle.b, triangle.c};
  int32_t kept = 0;
  float smallest = INFINITY;
  for (int32_t i = 0; i < 3; ++i) {
    const float dy = std::fabs(v[i].y - v[(i + 1) % 3].y);
    if (dy < smallest) {
      smallest = dy;
      kept = i;
    }
  }
  const Float3 p = v[kept], q = v[(kept + 1) % 3], r = v[(kept + 2) % 3];
  const Float3 qr = OnSphere(q, r), rp = OnSphere(r, p);
  out[0] = {rp, qr, r};
  // The four-sided rest p, q, qr, rp, cut along its shorter diagonal.
  if (Distance(p, qr) <= Distance(q, rp)) {
    out[1] = {p, q, qr};
    out[2] = {p, qr, rp};
  } else {
    out[1] = {p, q, rp};
    out[2] = {q, qr, rp};
  }
}

void RefineSkyNearHorizon(std::vector<SkyTriangle>& triangles, float threshold) {
  std::vector<SkyTriangle> refined;
  refined.reserve(triangles.size() * 3);
  for (const SkyTriangle& t : triangles) {
    if (MaxAbsY(t) > threshold) {
      refined.push_back(t);
      continue;
    }
    SkyTriangle parts[3];
    SplitSkyTriangle(t, parts);
    refined.insert(refined.end(), parts, parts + 3);
  }
  triangles.swap(refined);
}

std::vector<SkySphereVertex> BuildSkySphereVertices() {
  std::vector<SkyTriangle> triangles = MakeSkyOctahedron();
  for (int32_t i = 0; i < kUniformPasses; ++i) RefineSkyUniformly(triangles);
  for (float threshold : kAdaptiveThresholds) RefineSkyNearHorizon(triangles, threshold);
  std::vector<SkySphereVertex> vertices;
  vertices.reserve(triangles.size() * 3);
  for (const SkyTriangle& t : triangles) {
    for (const Float3& p : {t.a, t.b, t.c}) {
      const Float3 unit = Normalize(p);
      vertices.push_back({unit, 0xFFFFFFFFu, unit});
    }
  }
  return vertices;
}

DeviceBuffer* GetSkyFaceBuffer() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return nullptr;
  if (ValidBuffer(gFaceBuffer, *device) != nullptr) return gFaceBuffer;
  gFaceBuffer = device->CreateVertexBuffer();
  if (gFaceBuffer != nullptr) {
    device->UpdateBuffer(gFaceBuffer, kStaticUsage, 0, static_cast<int32_t>(sizeof(SkyFaceVertex) * kSkyFaceVertexCount),
                         GetSkyFaceVertices(), 1);
  }
  return gFaceBuffer;
}

DeviceBuffer* GetSkySphereBuffer() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return nullptr;
  if (ValidBuffer(gSphereBuffer, *device) != nullptr) return gSphereBuffer;
  const std::vector<SkySphereVertex> vertices = BuildSkySphereVertices();
  gSphereBuffer = device->CreateVertexBuffer();
  gSphereVertexCount = 0;
  if (gSphereBuffer != nullptr) {
    gSphereVertexCount = static_cast<int32_t>(vertices.size());
    // The data goes before this returns: the device keeps no pointer to it.
    device->UpdateBuffer(gSphereBuffer, kStaticUsage, 0,
                         static_cast<int32_t>(vertices.size() * sizeof(SkySphereVertex)), vertices.data(), 0);
  }
  return gSphereBuffer;
}

int32_t GetSkySphereVertexCount() { return gSphereVertexCount; }

VertexLayoutEntry* GetSkyFaceLayout() {
  if (gFaceLayout == nullptr) gFaceLayout = LayoutOf(kSkyFaceChannels);
  return gFaceLayout;
}

VertexLayoutEntry* GetSkySphereLayout() {
  if (gSphereLayout == nullptr) gSphereLayout = LayoutOf(kSkySphereChannels);
  return gSphereLayout;
}

void ReleaseSkyBuffers() {
  // Without a device the buffers went with it: they are only forgotten.
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
    if (gFaceBuffer != nullptr) device->DeleteBuffer(gFaceBuffer);
    if (gSphereBuffer != nullptr) device->DeleteBuffer(gSphereBuffer);
  }
  gFaceBuffer = gSphereBuffer = nullptr;
  gSphereVertexCount = 0;
  // The layout cache's entries go with the cache; the next device looks them up again.
  gFaceLayout = gSphereLayout = nullptr;
}
