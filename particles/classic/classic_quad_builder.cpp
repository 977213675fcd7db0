#include "particles/classic/classic_quad_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "render/geometry/vertex/vertex_layout_entry.h"
#include "render/geometry/vertex_layouts/vertex_layout_cache.h"
#include "render/lighting/cameras/normalized_cross.h"

namespace {

// One interleaved stream of the default formats: 12 + 12 + 4 + 8 bytes.
PredefinedVertexLayout gClassicQuadLayout(kClassicQuadChannels);
ClassicDrawSummary gLastDraw{};

struct SortKey {
  float key;
  int32_t index;
};
// The key array of the sort stays on the stack while its size plus 3 is below this.
constexpr size_t kSortStackBytes = 2000;
static_assert(sizeof(SortKey) == 8, "8 bytes of key per particle");

Float3 Column(const Matrix44& m, int c) { return Float3{m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]}; }
// Row 2 of the matrix applied to a point, translation included.
float Depth(const Matrix44& m, const Float3& p) { return m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]; }

// What every particle of one batch shares.
struct QuadFrame {
  Matrix44 p;  // particle space to world
  Matrix44 c;  // camera to world
  Matrix44 v;  // particle space to camera
  Matrix44 toCamera;  // world to camera: the depth of world points
  Float3 right, up, normal;
  Float3 axisA, axisB;
  float sizeScale, sizeBias;
  // The stretch settings, copied so that the vertex stores cannot make them reload.
  Float3 cameraVelocity;
  float cameraStretch, stretchLength, stretchSpeed;
  float Limit(float z) const { return z * sizeScale + sizeBias; }
};

void WriteQuad(ClassicQuadVertex* out, const Float3 corners[4], const Float3& normal, Rgba8Color color,
               const FloatRect& uv) {
  const Float2 coords[4] = {{uv.x, uv.y + uv.height}, {uv.x + uv.width, uv.y + uv.height},
                            {uv.x + uv.width, uv.y}, {uv.x, uv.y}};
  for (int i = 0; i < 4; ++i) out[i] = ClassicQuadVertex{corners[i], normal, color, coords[i]};
}

FloatRect TileFor(const ClassicParticle& particle, const ClassicQuadBatch& batch, const FloatRect* tiles) {
  if (tiles == nullptr || batch.tileCount < 1) return FloatRect{0.0f, 0.0f, 1.0f, 1.0f};
  float t = particle.lifeTotal > 0.0f ? particle.lifeLeft / particle.lifeTotal : 0.0f;
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN as 0
  const double scaled = (1.0 - static_cast<double>(t)) * static_cast<double>(batch.frameTotal);
  const uint32_t frame = static_cast<uint32_t>(scaled > 0.0 ? scaled : 0.0) % static_cast<uint32_t>(batch.tileCount);
  return tiles[frame];
}

void StretchedCorners(const QuadFrame& f, const ClassicParticle& particle, bool wide, Float3 corners[4]) {
  const Float3 rv = particle.velocity - f.cameraVelocity * f.cameraStretch;
  const float speedSquared = Dot(rv, rv);
  const float k = speedSquared <= kClassicEpsilon
                      ? 0.0f
                      : f.stretchLength * particle.size / std::sqrt(speedSquared) + f.stretchSpeed;
  const Float3 d = rv * k;
  const Float3 head = f.v.MultiplyPoint3(particle.position);
  const Float3 step = f.v.MultiplyVector3(wide ? -d : d);
  const Float3 tail = head + step;
  const float h = std::min(particle.size, f.Limit(tail.z)) * 0.5f;
  Float2 p;
  if (wide) {
    const Float2 n = NormalizedCross(head, head - tail);
    p = Float2{n.x * h, n.y * h};
  } else {
    Float2 s{tail.x - head.x, tail.y - head.y};
    if (s.x * s.x + s.y * s.y < kClassicEpsilon) s = Float2{1.0f, 0.0f};
    const float scale = h / std::sqrt(s.x * s.x + s.y * s.y);
    p = Float2{-s.y * scale, s.x * scale};
  }
  // The camera-space corners (head or tail moved by ±p in x and y) taken back to world space: the
  // camera-to-world matrix is affine, so each is the world head or tail plus the same world offset.
  const Float3 headWorld = f.c.MultiplyPoint3(head);
  const Float3 tailWorld = headWorld + f.c.MultiplyVector3(step);
  const Float3 offset = f.right * p.x + f.up * p.y;
  corners[0] = headWorld + offset;
  corners[1] = tailWorld + offset;
  corners[2] = tailWorld - offset;
  corners[3] = headWorld - offset;
}

// The corners of modes 0 and 4 (2 and 5 draw as these), rotated or not.
void FacingCorners(const QuadFrame& f, int32_t mode, bool rotated, const ClassicParticle& particle,
                   Float3 corners[4]) {
  const Float3 centre = f.p.MultiplyPoint3(particle.position);
  const float z = Depth(f.toCamera, centre);
  Float3 a, b;
  if (mode == kClassicModeBillboard) {
    const float h = std::min(particle.size, f.Limit(z)) * 0.5f;
    if (rotated) {
      const float cs = std::cos(particle.rotation), sn = std::sin(particle.rotation);
      a = (f.right * cs - f.up * sn) * h;
      b = (f.up * cs + f.right * sn) * h;
    } else {
      a = f.right * h;
      b = f.up * h;
    }
  } else if (rotated) {
    const float h = std::min(particle.size, f.Limit(z)) * 0.5f;
    const float cs = std::cos(particle.rotation), sn = std::sin(particle.rotation);
    a = (f.axisA * cs + f.axisB * sn) * h;
    b = (f.axisB * cs - f.axisA * sn) * h;
  } else {
    const float h = std::min(particle.size, f.Limit(z - particle.size * kClassicBoundsPad)) * 0.5f;
    a = f.axisA * h;
    b = f.axisB * h;
  }
  corners[0] = centre - a + b;
  corners[1] = centre + a + b;
  corners[2] = centre + a - b;
  corners[3] = centre - a - b;
}

}  // namespace

bool BuildClassicQuads(ClassicQuadVertex* out, const ClassicQuadBatch& batch, const ClassicParticle* particles,
                       const FloatRect* tiles, bool swapRedBlue) {
  const int32_t count = batch.particleCount;
  if (out == nullptr || particles == nullptr || count <= 0) return count <= 0;
  QuadFrame f;
  const bool world = batch.worldSimulation != 0;
  if (world) {
    f.p.SetIdentity();
    f.v = batch.worldToCamera;
  } else {
    f.p = batch.particleToWorld;
    MultiplyMatrices44(batch.worldToCamera, batch.particleToWorld, f.v);
  }
  f.toCamera = batch.worldToCamera;
  if (!InvertMatrixFull(batch.worldToCamera, f.c)) f.c.SetIdentity();
  f.right = Column(f.c, 0);
  f.up = Column(f.c, 1);
  f.normal = Column(f.c, 2);
  f.sizeScale = batch.sizeScale;
  f.sizeBias = batch.sizeBias;
  f.cameraVelocity = batch.cameraVelocity;
  f.cameraStretch = batch.cameraStretch;
  f.stretchLength = batch.stretchLength;
  f.stretchSpeed = batch.stretchSpeed;
  int32_t mode = batch.renderMode;
  if (mode == kClassicModeFlat) {
    f.axisA = Column(f.p, 0);
    f.axisB = Column(f.p, 2);
  } else if (mode == kClassicModeUpright) {
    const Float3 view = QuaternionRotateVector(batch.cameraRotation, Float3{0.0f, 0.0f, 1.0f});
    const Float3 viewInParticleSpace = f.p.MultiplyVector3(view);
    const Float3 y = Column(f.p, 1);
    const Float3 across = Cross(y, viewInParticleSpace);
    const float length = across.Magnitude();
    f.axisA = length > kClassicEpsilon ? across * (1.0f / length) : Float3{0.0f, 0.0f, 0.0f};
    f.axisB = y;
  }

  const ClassicParticle* source = particles;
  ClassicParticle* sorted = nullptr;
  if (mode == kClassicModeSortedBillboard) {
    StackOrHeapArray<SortKey, kSortStackBytes - 3> keys(static_cast<size_t>(count));
    sorted = static_cast<ClassicParticle*>(
        ENGINE_ALLOCATE_ALIGNED(sizeof(ClassicParticle) * static_cast<size_t>(count), 16, kMemoryTagThreadTemp));
    if (keys.Get() == nullptr || sorted == nullptr) {
      if (sorted != nullptr) ENGINE_FREE(sorted, kMemoryTagThreadTemp);
      ENGINE_REPORT(kReportMemoryError, "No memory to sort %d classic particles", count);
      return false;
    }
    // The sort key is the particle's position against the third column of V, without translation.
    const float kx = f.v.m[8], ky = f.v.m[9], kz = f.v.m[10];
    SortKey* k = keys.Get();
    for (int32_t i = 0; i < count; ++i) {
      const Float3& q = particles[i].position;
      k[i] = SortKey{kx * q.x + ky * q.y + kz * q.z, i};
    }
    std::sort(k, k + count, [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
    for (int32_t i = 0; i < count; ++i) sorted[i] = particles[k[i].index];
    source = sorted;
    mode = kClassicModeBillboard;
  } else if (mode == kClassicModeUpright) {
    mode = kClassicModeFlat;
  }
  const bool facing = mode == kClassicModeBillboard || mode == kClassicModeFlat;

  bool rotated = false;
  Float3 corners[4];
  for (int32_t i = 0; i < count; ++i) {
    const ClassicParticle& particle = source[i];
    if (facing) {
      // One rotated particle turns the rest of the batch to the rotated formulas.
      if (particle.rotation != 0.0f) rotated = true;
      FacingCorners(f, mode, rotated, particle, corners);
    } else {
      StretchedCorners(f, particle, mode == kClassicModeStretchedWide, corners);
    }
    Rgba8Color color = particle.color;
    if (swapRedBlue) std::swap(color.r, color.b);
    WriteQuad(out + 4 * static_cast<size_t>(i), corners, f.normal, color, TileFor(particle, batch, tiles));
  }
  if (sorted != nullptr) ENGINE_FREE(sorted, kMemoryTagThreadTemp);
  return true;
}

void ClassicQuadDrawCallback(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  const RenderNode& node = nodes[nodeIndex];
  const auto* batch = static_cast<const ClassicQuadBatch*>(node.customData);
  if (batch == nullptr || batch->particleCount <= 0 || appliedPass == nullptr) return;
  RenderDevice* device = GetCurrentRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (buffer == nullptr) return;
  const int32_t vertices = batch->particleCount * 4;
  ChunkHandle chunk = kNoChunk;
  if (!buffer->AcquireChunk(kClassicQuadVertexStride, vertices, 0, kTopologyQuads, &chunk)) return;
  const FloatRect* tiles = batch->tileCount >= 1 ? batch->tileCopy : nullptr;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const bool swap = caps != nullptr && caps->swapsColorBytes != 0;
  const bool built =
      BuildClassicQuads(static_cast<ClassicQuadVertex*>(chunk.vertexPointer), *batch, batch->particleCopy, tiles, swap);
  buffer->ReleaseChunk(&chunk, built ? vertices : 0, 0);
  if (!built) return;
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrixAndType(identity, 0);
  if (node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
  if (gClassicQuadLayout.entry == nullptr) ResolvePredefinedVertexLayouts();
  VertexLayoutEntry* declaration =
      gClassicQuadLayout.entry != nullptr ? gClassicQuadLayout.entry->GetDeclaration(appliedPass[0], nullptr) : nullptr;
  buffer->DrawChunk(chunk, appliedPass, kClassicQuadChannels, declaration, nullptr, 0);
  ++gLastDraw.draws;
  gLastDraw.particles = batch->particleCount;
  gLastDraw.vertices = vertices;
}

const ClassicDrawSummary& GetLastClassicDraw() { return gLastDraw; }
