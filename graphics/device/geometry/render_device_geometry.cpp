// The base device's immediate mode, dynamic batch, debug shapes and default vertex streams.
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/system/time_ticks.h"
#include "graphics/device/geometry/dynamic_batch_writers.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/device/render_device.h"
#include "graphics/vertex_channels/vertex_format.h"

namespace {
// One immediate vertex takes 88 bytes, so a full chunk of 768 vertices takes 67,584 bytes.
constexpr int32_t kImmediateStride = static_cast<int32_t>(sizeof(ImmediateVertex));
// Once a strip holds this many vertices it keeps the last one for the restart.
constexpr int32_t kStripSaveCount = kImmediateChunkVertices - 1;
constexpr int32_t kShapeCube = 0;
constexpr int32_t kShapeDodecahedron = 1;
constexpr uint32_t kReportShapeError = 0x8011;
// GetDefaultVertexStream accepts kinds 0 and 1 and uses the kind directly as the index into
// defaultStreams.
constexpr int kDefaultStreamKinds = 2;

// One lookup serves all devices of the process, so the device is passed along with each call.
VertexDeclarationLookup gDeclarationLookup = nullptr;

// The 20 corners of a dodecahedron of circumradius 1 with two faces perpendicular to z: rings of
// five at heights h1, h2, -h2, -h1, the lower two turned by 36 degrees.
struct Dodecahedron {
  // Corners are stored ring by ring, so corner i of a ring sits at ring * 5 + i; the faces hold
  // these flat indices.
  float corners[20][3];
  int faces[12][5];
};

// Works on the solid of edge length 1 and divides by its circumradius (about 1.401) at the end.
// Each height follows from its ring's radius by Pythagoras, since all corners lie on one sphere.
// After the division the rings sit at heights of about 0.795, 0.188, -0.188 and -0.795.
Dodecahedron BuildDodecahedron() {
  const double pi = 3.14159265358979323846;
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  const double circumradius = std::sqrt(3.0) * phi / 2.0;  // of the unit-edge solid
  const double r1 = 1.0 / (2.0 * std::sin(pi / 5.0));
  const double r2 = r1 * phi;
  const double h1 = std::sqrt(circumradius * circumradius - r1 * r1);
  const double h2 = std::sqrt(circumradius * circumradius - r2 * r2);
  const double radius[4] = {r1, r2, r2, r1};
  const double height[4] = {h1, h2, -h2, -h1};
  Dodecahedron d{};
  for (int ring = 0; ring < 4; ++ring) {
    for (int i = 0; i < 5; ++i) {
      const double angle = (72.0 * i + (ring >= 2 ? 36.0 : 0.0)) * pi / 180.0;
      float* c = d.corners[ring * 5 + i];
      c[0] = static_cast<float>(radius[ring] * std::cos(angle) / circumradius);
      c[1] = static_cast<float>(radius[ring] * std::sin(angle) / circumradius);
      c[2] = static_cast<float>(height[ring] / circumradius);
    }
  }
  // Wraps the position within a ring, so at(1, 5) is corner 5 again, the first of ring 1. The face
  // loop below relies on this for i + 1 when i is 4.
  auto at = [](int ring, int i) { return ring * 5 + ((i % 5) + 5) % 5; };
  int face = 0;
  for (int i = 0; i < 5; ++i) d.faces[0][i] = at(0, i);
  for (int i = 0; i < 5; ++i) d.faces[1][i] = at(3, 4 - i);
  for (int i = 0; i < 5; ++i) {
    // An upper face takes an edge of the top ring, the two corners of ring 1 below it and the one
    // corner of ring 2 that lies between them. A lower face mirrors this from the bottom ring.
    // With the two caps this gives 2 + 5 + 5 = 12 faces.
    const int upper[5] = {at(0, i), at(1, i), at(2, i), at(1, i + 1), at(0, i + 1)};
    const int lower[5] = {at(2, i), at(3, i), at(3, i + 1), at(2, i + 1), at(1, i + 1)};
    std::memcpy(d.faces[2 + face], upper, sizeof upper);
    std::memcpy(d.faces[7 + face], lower, sizeof lower);
    ++face;
  }
  // Every face wound counter-clockwise seen from outside.
  for (int (&f)[5] : d.faces) {
    const float* a = d.corners[f[0]];
    const float* b = d.corners[f[1]];
    const float* c = d.corners[f[2]];
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // The solid is centred on the origin, so a face normal must point the same way as any of its
    // corners. A negative dot product means the face is wound inwards.
    if (n[0] * a[0] + n[1] * a[1] + n[2] * a[2] < 0.0f) {
      // The two swaps reverse the order but keep the first corner: 0 1 2 3 4 becomes 0 4 3 2 1.
      std::swap(f[1], f[4]);
      std::swap(f[2], f[3]);
    }
  }
  return d;
}
}  // namespace

void SetVertexDeclarationLookup(VertexDeclarationLookup lookup) { gDeclarationLookup = lookup; }

// The key is built once, on the first call, and later calls return the same object. The offsets
// are written out by hand and must be changed together with the fields of ImmediateVertex; the
// assertion only notices a change of total size, not a reordering.
const VertexLayoutKey& ImmediateVertexLayoutKey() {
  static const VertexLayoutKey key = [] {
    VertexLayoutKey made{};
    const struct {
      int32_t channel;
      uint8_t offset, dimension;
    } fields[] = {{kChannelPosition, 0, 3},   {kChannelNormal, 12, 3},    {kChannelColor, 24, 4},
                  {kChannelTexCoord0, 40, 3}, {kChannelTexCoord1, 52, 3}, {kChannelTexCoord2, 64, 3},
                  {kChannelTexCoord3, 76, 3}};
    for (const auto& field : fields) {
      made.channels[field.channel] = {0, field.offset, kVertexFormatFloat32, field.dimension};
    }
    return made;
  }();
  static_assert(sizeof(ImmediateVertex) == 88, "the key above follows ImmediateVertex");
  return key;
}

VertexLayoutEntry* LookUpVertexDeclaration(RenderDevice* device, VertexLayoutEntry* layout, uint32_t channelMask) {
  return gDeclarationLookup != nullptr ? gDeclarationLookup(device, layout, channelMask) : nullptr;
}

// Incomplete primitives at the end are dropped by the integer division: 7 triangle vertices give
// 2, and 11 quad vertices give 11 / 4 * 2 = 4 triangles. An unknown topology counts as 0, which
// makes ImmediateEnd skip its draw.
int32_t CountPrimitives(int32_t topology, int32_t count) {
  switch (topology) {
    case kTopologyTriangles: return count / 3;
    case kTopologyTriangleStrip: return count > 2 ? count - 2 : 0;
    case kTopologyQuads: return count / 4 * 2;
    case kTopologyLines: return count / 2;
    case kTopologyLineStrip: return count > 1 ? count - 1 : 0;
    case kTopologyPoints: return count;
    default: return 0;
  }
}

// Everything becomes zero except the colour, which becomes opaque white, so geometry that sets no
// colour is not drawn black.
void ImmediateGeometryBuilder::ResetCurrentVertex() {
  current = ImmediateVertex{};
  for (float& channel : current.color) channel = 1.0f;
}

// ---- The dynamic vertex buffer and the default streams ------------------------------------------

DynamicVertexBuffer* RenderDevice::GetDynamicVertexBuffer() {
  if (dynamicVertexBuffer == nullptr) dynamicVertexBuffer = CreateDynamicVertexBuffer();
  return dynamicVertexBuffer;
}

void RenderDevice::DestroyDynamicVertexBuffer() {
  DeleteDynamicVertexBuffer(dynamicVertexBuffer);
  dynamicVertexBuffer = nullptr;
}

// This goes through the getter, so recycling also creates the buffer when there is none yet.
void RenderDevice::RecycleDynamicVertexBuffer(int32_t frame) {
  if (DynamicVertexBuffer* buffer = GetDynamicVertexBuffer()) buffer->Recycle(frame);
}

// The order matters. Jobs may still be writing into buffers, so they are finished first; ending
// them needs the handles, the entries and the dynamic vertex buffer, so those go afterwards. Were
// the vertex buffer destroyed earlier, EndGeometryJob would create a new one through the getter.
void RenderDevice::ReleaseCommonResources() {
  WaitForParallelJobs();
  EndAllGeometryJobs();
  geometryJobs.entries.FreeStorage();
  geometryJobs.entries = {};
  if (geometryJobs.handlesReady) geometryJobs.handles.Destroy();
  geometryJobs.handlesReady = false;
  // An open Begin or batch is dropped without drawing, because its write pointers lead into the
  // buffer destroyed below.
  immediate.writePointer = nullptr;
  immediate.chunk = kNoChunk;
  immediate.vertexCount = 0;
  dynamicBatch.open = false;
  dynamicBatch.chunk = kNoChunk;
  for (DeviceBuffer*& stream : defaultStreams) {
    if (stream != nullptr) DeleteBuffer(stream);
    stream = nullptr;
  }
  DestroyDynamicVertexBuffer();
}

// Returns a stream of 8-byte entries, all with the same content, long enough for vertexCount
// vertices. The buffer is kept per kind and only refilled when it is too small, so a call with
// fewer vertices costs no upload. A null buffer in the result means failure.
VertexStream RenderDevice::GetDefaultVertexStream(int32_t kind, uint32_t vertexCount) {
  if (kind < 0 || kind >= kDefaultStreamKinds) {
    ENGINE_ERROR("GetDefaultVertexStream: no default stream of kind %d", kind);
    return {nullptr, 0};
  }
  DeviceBuffer*& buffer = defaultStreams[kind];
  if (buffer == nullptr) buffer = CreateVertexBuffer();
  if (buffer == nullptr) return {nullptr, 0};
  // Zero vertices are treated as one, so the buffer is never filled with nothing.
  uint32_t n = vertexCount > 1 ? vertexCount : 1;
  // The byte size is passed as a signed 32-bit number, which limits n to 268,435,455 entries of 8
  // bytes.
  if (n > static_cast<uint32_t>(INT32_MAX / 8)) {
    ENGINE_ERROR("GetDefaultVertexStream: %u vertices are more than a stream can hold", vertexCount);
    return {nullptr, 0};
  }
  if (buffer->size < static_cast<int32_t>(8 * n)) {
    // Growing to a power of two avoids a refill for each slightly larger request: 100 vertices
    // make 128 entries, or 1024 bytes. Rounding can step one past the limit, to 268,435,456, hence
    // the clamp after it.
    n = RoundUpToPowerOfTwo(n);
    if (n > static_cast<uint32_t>(INT32_MAX / 8)) n = INT32_MAX / 8;
    auto* entries = static_cast<uint32_t*>(ENGINE_ALLOCATE(size_t{8} * n, kMemoryTagThreadTemp));
    if (entries == nullptr) return {nullptr, 0};
    uint32_t first = 0xFFFFFFFFu, second = 0;
    if (kind == 1) {
      // Entries of kind 1 depend on the byte order the device uses for colours, so the two words
      // trade places when it swaps them.
      const bool swapped = GetGraphicsCapabilities()->swapsColorBytes != 0;
      first = swapped ? 0x000000FFu : 0x00FF0000u;
      second = swapped ? 0x00FF0000u : 0x000000FFu;
    }
    for (uint32_t i = 0; i < n; ++i) {
      entries[2 * i] = first;
      entries[2 * i + 1] = second;
    }
    UpdateBuffer(buffer, 0, 1, static_cast<int32_t>(8 * n), entries, 0);
    ENGINE_FREE(entries, kMemoryTagThreadTemp);
  }
  return {buffer, 8};
}

// ---- Immediate mode -----------------------------------------------------------------------------

int32_t RenderDevice::ImmediateBegin(int32_t topology, const int32_t* channelMask) {
  ImmediateGeometryBuilder& b = immediate;
  // A Begin inside an open Begin changes nothing: the running primitive keeps its topology, its
  // mask and its vertices.
  if (b.writePointer != nullptr) return 1;
  b.channelMask = channelMask != nullptr ? static_cast<uint32_t>(*channelMask) : b.defaultChannelMask;
  b.primitive = topology;
  b.vertexCount = 0;
  // Normals, colours and texture coordinates set before Begin are lost here, so they must be set
  // after it.
  b.ResetCurrentVertex();
  DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
  if (buffer != nullptr && buffer->AcquireChunk(kImmediateStride, kImmediateChunkVertices, 0, topology, &b.chunk)) {
    b.writePointer = static_cast<uint8_t*>(b.chunk.vertexPointer);
  } else {
    b.chunk = kNoChunk;
  }
  return b.writePointer != nullptr ? 1 : 0;
}

// Like the colour and texture coordinate setters, this only changes the current vertex.
// ImmediateVertex copies that record whole, so a value holds for all following vertices until it
// is set again or a new Begin resets it.
void RenderDevice::ImmediateNormal(float x, float y, float z) {
  float* n = immediate.current.normal;
  n[0] = x;
  n[1] = y;
  n[2] = z;
}

void RenderDevice::ImmediateColor(float r, float g, float b, float a) {
  float* c = immediate.current.color;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
}

// Sets all four units to the same coordinate; ImmediateTexCoordUnit changes a single one.
void RenderDevice::ImmediateTexCoord(float s, float t, float r) {
  for (float(&uv)[3] : immediate.current.texCoords) {
    uv[0] = s;
    uv[1] = t;
    uv[2] = r;
  }
}

void RenderDevice::ImmediateTexCoordUnit(int32_t unit, float s, float t, float r) {
  if (unit < 0 || unit > 3) return;
  float* uv = immediate.current.texCoords[unit];
  uv[0] = s;
  uv[1] = t;
  uv[2] = r;
}

// The position completes the current vertex and sends it to the chunk, so it must come after the
// other attributes of that vertex. Without an open Begin the call is ignored.
void RenderDevice::ImmediateVertex(float x, float y, float z) {
  ImmediateGeometryBuilder& b = immediate;
  if (b.writePointer == nullptr) return;
  b.current.position[0] = x;
  b.current.position[1] = y;
  b.current.position[2] = z;
  std::memcpy(b.writePointer, &b.current, sizeof b.current);
  b.writePointer += sizeof b.current;
  ++b.vertexCount;
  if (b.vertexCount < kStripSaveCount) return;
  const bool strip = b.primitive == kTopologyTriangleStrip;
  // Vertex 767 is kept here, because the chunk's memory is not read back and vertex 768 overwrites
  // the current record before the restart needs both.
  if (strip && b.vertexCount == kStripSaveCount) b.saved = b.current;
  // 768 divides by 2, 3 and 4, so a full chunk holds only whole lines, triangles or quads and none
  // is cut at the restart.
  if (b.vertexCount < kImmediateChunkVertices) return;
  // The chunk is full: draw it and go on in a new one. A strip restarts from its last two vertices,
  // an even count, so its winding is unchanged.
  const ::ImmediateVertex last = b.current;
  // The mask is copied and passed on explicitly, since a null pointer would make ImmediateBegin
  // fall back to the default mask.
  const int32_t mask = static_cast<int32_t>(b.channelMask);
  const int32_t topology = b.primitive;
  ImmediateEnd();
  ImmediateBegin(topology, &mask);
  // ImmediateBegin has just reset the current vertex; putting it back lets the caller's normal,
  // colour and texture coordinates carry on unnoticed.
  b.current = last;
  if (strip && b.writePointer != nullptr) {
    std::memcpy(b.writePointer, &b.saved, sizeof b.saved);
    std::memcpy(b.writePointer + sizeof b.saved, &b.current, sizeof b.current);
    b.writePointer += 2 * sizeof b.current;
    // The two repeated vertices count as written. The full chunk drew 766 triangles, and the next
    // vertex forms triangle 767 with the repeated pair, so no triangle is missing or drawn twice.
    b.vertexCount = 2;
  }
}

// Closes the chunk with the number of vertices really written, then draws it. The result covers
// only this chunk, not those that ImmediateVertex drew when they filled up.
int32_t RenderDevice::ImmediateEnd() {
  ImmediateGeometryBuilder& b = immediate;
  if (b.writePointer == nullptr) return 0;
  // Quads are counted whole here, unlike in CountPrimitives: 8 vertices give 2, not 4.
  const int32_t primitives =
      b.primitive == kTopologyQuads ? b.vertexCount / 4 : CountPrimitives(b.primitive, b.vertexCount);
  VertexLayoutEntry* declaration = LookUpVertexDeclaration(this, b.layout, b.channelMask);
  DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
  buffer->ReleaseChunk(&b.chunk, b.vertexCount, 0);
  // A Begin with too few vertices, such as two for a triangle, gives its chunk back but draws
  // nothing.
  if (primitives > 0) buffer->DrawChunk(b.chunk, &b.channelMask, b.channelMask, declaration, nullptr, 0);
  b.chunk = kNoChunk;
  b.writePointer = nullptr;
  b.vertexCount = 0;
  return primitives;
}

// The size is the distance from the centre to a face for the cube, so size 0.5 gives an edge of 1,
// and the distance to the corners for the dodecahedron. The shapes need 24 and 108 vertices, well
// within one chunk.
void RenderDevice::DrawImmediateShape(float x, float y, float z, float size, int32_t shape) {
  if (shape == kShapeCube) {
    // Per face: the fixed axis and its sign, then the four corners' signs on the other two axes.
    struct Face {
      int axis;
      float sign;
      float corners[4][2];
    };
    static constexpr Face kFaces[6] = {
        {2, -1, {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}}},  {2, 1, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
        {0, -1, {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}}},  {0, 1, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
        {1, -1, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},  {1, 1, {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}}},
    };
    ImmediateBegin(kTopologyQuads, nullptr);
    ImmediateNormal(0, 0, 0);
    const float centre[3] = {x, y, z};
    for (const Face& face : kFaces) {
      // The two free axes in order: x, y for z faces; y, z for x faces; x, z for y faces.
      const int first = face.axis == 0 ? 1 : 0;
      const int second = face.axis == 2 ? 1 : 2;
      for (const auto& corner : face.corners) {
        float p[3];
        p[face.axis] = centre[face.axis] + face.sign * size;
        p[first] = centre[first] + corner[0] * size;
        p[second] = centre[second] + corner[1] * size;
        ImmediateVertex(p[0], p[1], p[2]);
      }
    }
    ImmediateEnd();
    return;
  }
  if (shape == kShapeDodecahedron) {
    static const Dodecahedron kSolid = BuildDodecahedron();
    ImmediateBegin(kTopologyTriangles, nullptr);
    ImmediateNormal(0, 0, 0);
    for (const int(&face)[5] : kSolid.faces) {
      // Each pentagon becomes a fan of three triangles around its first corner: 0 1 2, 0 2 3 and 0
      // 3 4.
      for (int fan = 1; fan <= 3; ++fan) {
        for (int corner : {face[0], face[fan], face[fan + 1]}) {
          const float* c = kSolid.corners[corner];
          ImmediateVertex(x + c[0] * size, y + c[1] * size, z + c[2] * size);
        }
      }
    }
    ImmediateEnd();
    return;
  }
  ENGINE_REPORT(kReportShapeError, "DrawImmediateShape: unknown shape %d", shape);
}

// ---- The dynamic batch --------------------------------------------------------------------------

bool RenderDevice::BeginDynamicBatch(const uint32_t* channelMask, uint32_t vertexChannels, int32_t stride,
                                     VertexLayoutEntry* declaration, int32_t vertexCapacity, int32_t indexCapacity,
                                     int32_t topology) {
  DynamicBatch& batch = dynamicBatch;
  if (batch.open) {
    ENGINE_ERROR("BeginDynamicBatch: a batch is open already");
    return false;
  }
  batch.startTicks = GetTimeTicks();
  batch.channelMask = channelMask != nullptr ? *channelMask : 0;
  batch.vertexChannels = vertexChannels;
  batch.vertexCapacity = vertexCapacity;
  // Quads are stored as triangles, so four indices become six: a capacity of 40 turns into 60.
  batch.indexCapacity = topology == kTopologyQuads ? indexCapacity / 4 * 6 : indexCapacity;
  batch.topology = topology;
  batch.stride = stride;
  batch.declaration = declaration;
  batch.vertices = 0;
  batch.indices = 0;
  batch.adds = 0;
  batch.chunk = kNoChunk;
  DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
  const int32_t reserved = topology == kTopologyQuads ? kTopologyTriangles : topology;
  batch.open = buffer != nullptr &&
               buffer->AcquireChunk(stride, vertexCapacity, batch.indexCapacity, reserved, &batch.chunk);
  batch.vertexWritePointer = batch.open ? static_cast<uint8_t*>(batch.chunk.vertexPointer) : nullptr;
  batch.indexWritePointer = batch.open ? static_cast<uint16_t*>(batch.chunk.indexPointer) : nullptr;
  return batch.open;
}

// Appends one mesh, or leaves the batch as it was: the counters and write pointers move only after
// vertices and indices have both been written.
void RenderDevice::AddToDynamicBatch(const Matrix44* matrix, const VertexData* vertexData, int32_t firstVertex,
                                     int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                                     uint32_t flags) {
  DynamicBatch& batch = dynamicBatch;
  if (!batch.open) return;
  DynamicBatchVertexWriter writer = GetDynamicBatchVertexWriter();
  if (writer == nullptr) {
    ReportMessageOnce("AddToDynamicBatch: no vertex writer is installed; the mesh is not batched", kReportWarning, 0,
                      __FILE__, __LINE__);
    return;
  }
  if (matrix == nullptr || vertexCount < 0 || indexCount < 0 || (indexCount > 0 && indices == nullptr)) {
    ENGINE_ERROR("AddToDynamicBatch: %d vertices and %d indices without their data", vertexCount, indexCount);
    return;
  }
  const uint16_t* source = indices;
  int32_t count = indexCount;
  uint16_t* triangles = nullptr;
  if (batch.topology == kTopologyQuads && indexCount > 0) {
    // The extra element keeps the allocation from being empty when there are fewer than four
    // indices.
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(indexCount / 4 * 6 + 1);
    triangles = static_cast<uint16_t*>(ENGINE_ALLOCATE(bytes, kMemoryTagThreadTemp));
    if (triangles == nullptr) return;
    count = WriteQuadTriangleIndices(triangles, indices, indexCount);
    source = triangles;
  }
  const int32_t drawnTopology = batch.topology == kTopologyQuads ? kTopologyTriangles : batch.topology;
  // The index helpers must know whether geometry is already in the batch, and both must get the
  // same answer, or the room checked would differ from the indices written.
  const bool join = batch.vertices > 0 && batch.indices > 0;
  const int32_t needed = CountDynamicBatchIndices(count, drawnTopology, join);
  // The chunk was reserved for the capacities given to Begin; more would write past it.
  if (int64_t{batch.vertices} + vertexCount > batch.vertexCapacity ||
      int64_t{batch.indices} + needed > batch.indexCapacity) {
    ENGINE_ERROR("AddToDynamicBatch: %d vertices and %d indices exceed the batch's room (%d of %d, %d of %d used)",
                 vertexCount, needed, batch.vertices, batch.vertexCapacity, batch.indices, batch.indexCapacity);
    ENGINE_FREE(triangles, kMemoryTagThreadTemp);
    return;
  }
  // Vertices first: a mesh whose layout the writer refuses (it reports why) leaves no indices behind.
  const int32_t vertices = writer(*matrix, vertexData, firstVertex, vertexCount, batch.vertexWritePointer,
                                  batch.stride, batch.vertexChannels, flags);
  // Vertices already written by a refused mesh do no harm, since the write pointer has not moved
  // and the next mesh overwrites them.
  if (vertices != vertexCount) {
    ENGINE_FREE(triangles, kMemoryTagThreadTemp);
    return;
  }
  // The offset moves the mesh's indices to where its vertices landed. With firstVertex 10 and 30
  // vertices in the batch it is 20, so source index 10 refers to batch vertex 30.
  const int32_t written = WriteDynamicBatchIndices(batch.indexWritePointer, source, count,
                                                   batch.vertices - firstVertex, drawnTopology, join);
  ENGINE_FREE(triangles, kMemoryTagThreadTemp);
  batch.indices += written;
  batch.indexWritePointer += written;
  batch.vertices += vertices;
  batch.vertexWritePointer += static_cast<size_t>(vertices) * static_cast<size_t>(batch.stride);
  ++batch.adds;
}

// Entry point of the render device interface: the dynamic batch's end; no caller in game.
int32_t RenderDevice::EndDynamicBatch(int32_t transformType) {
  DynamicBatch& batch = dynamicBatch;
  if (!batch.open) return 0;
  DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
  buffer->ReleaseChunk(&batch.chunk, batch.vertices, batch.indices);
  // Each mesh's matrix was given to the vertex writer when the mesh was added, so the draw itself
  // uses an identity world matrix.
  Matrix44 identity;
  identity.SetIdentity();
  SetWorldMatrixAndType(identity, transformType);
  buffer->DrawChunk(batch.chunk, &batch.channelMask, batch.vertexChannels, batch.declaration, nullptr, 0);
  batch.chunk = kNoChunk;
  // Quads went into the chunk as triangles.
  const int32_t drawnTopology = batch.topology == kTopologyQuads ? kTopologyTriangles : batch.topology;
  const int32_t primitives = CountPrimitives(drawnTopology, batch.indices);
  if (currentStatistics.timerRunning) {
    ++currentStatistics.drawCalls;
    currentStatistics.batchedObjects += static_cast<uint32_t>(batch.adds);
    currentStatistics.primitives += static_cast<uint32_t>(primitives);
    currentStatistics.vertices += static_cast<uint32_t>(batch.vertices);
    currentStatistics.batchTicks += GetTimeTicks() - batch.startTicks;
  }
  batch.open = false;
  return primitives;
}
