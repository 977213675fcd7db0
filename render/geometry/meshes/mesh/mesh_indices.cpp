// Mesh indices and submeshes: replacing one submesh's indices (moving the ranges behind it),
// changing the number of submeshes, reading indices and triangle lists back as 32-bit values.
#include <cstring>

#include "foundation/reporting/report.h"
#include "render/geometry/meshes/mesh/index_range.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_records.h"
#include "render/geometry/meshes/strips/triangle_strips.h"

#define MESH_ERROR(...) ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), __VA_ARGS__)

// Bad arguments are refused before the index data changes, so the old indices survive. A null
// array with a count of 0 is valid and empties the submesh.
bool Mesh::SetIndices(const void* indices, uint32_t count, uint32_t subMesh, int32_t topology, uint32_t flags) {
  if (!UnshareData()) return false;
  const bool resizeOnly = (flags & kSetIndicesResizeOnly) != 0;
  if (indices == nullptr && count > 0 && !resizeOnly) {
    MESH_ERROR("mesh '%s': no index array for %u indices", GetName(), count);
    return false;
  }
  if (subMesh >= GetSubMeshCount()) {
    MESH_ERROR("mesh '%s': submesh %u does not exist (%u submeshes)", GetName(), subMesh, GetSubMeshCount());
    return false;
  }
  if (topology == kTopologyTriangles && count % 3 != 0) {
    MESH_ERROR("mesh '%s': %u indices are not whole triangles", GetName(), count);
    return false;
  }
  // A resize brings no values, and indices may then be null. For the rest, a 32-bit 65541 cut to
  // 16 bits would become 5 and pass for a valid vertex.
  if (!resizeOnly) {
    // Every index is checked at its full width, before a 32-bit value is cut to 16 bits.
    const uint32_t vertexCount = GetVertexCount();
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t index = (flags & kSetIndices16Bit) != 0 ? static_cast<const uint16_t*>(indices)[i]
                                                             : static_cast<const uint32_t*>(indices)[i];
      if (index >= vertexCount) {
        MESH_ERROR("mesh '%s': of %u indices, index %u is not below the vertex count %u", GetName(), count, index,
                   vertexCount);
        return false;
      }
    }
  }
  if (!ReplaceSubMeshIndices(subMesh, count, indices, topology, flags)) return false;
  if ((flags & kSetIndicesWholeMesh) != 0) {
    SubMeshRecord& first = sharedData->subMeshes[0];
    first.firstVertex = 0;
    first.vertexCount = GetVertexCount();
    first.bounds = localBounds;
  } else {
    UpdateSubMeshVertexRange(subMesh);
    if ((flags & kSetIndicesKeepBounds) == 0) UpdateSubMeshBounds(subMesh);
  }
  SetDirty(0, true);
  return true;
}

// Entry point for callers outside the engine: nothing in game calls it.
bool Mesh::SetIndices32(const uint32_t* indices, uint32_t count, uint32_t subMesh, int32_t topology,
                        bool calculateBounds) {
  return SetIndices(indices, count, subMesh, topology, kSetIndicesPlain | (calculateBounds ? 0 : kSetIndicesKeepBounds));
}
bool Mesh::SetIndices16(const uint16_t* indices, uint32_t count, uint32_t subMesh, int32_t topology,
                        bool calculateBounds) {
  return SetIndices(indices, count, subMesh, topology,
                    kSetIndicesPlain | kSetIndices16Bit | (calculateBounds ? 0 : kSetIndicesKeepBounds));
}

// All submeshes share one byte array with their ranges back to back, so a new length for one means
// moving the bytes behind it and renumbering the later records. Each false return comes before any
// byte or record changes. Index values are not tested here; SetIndices has done that.
bool Mesh::ReplaceSubMeshIndices(uint32_t subMesh, uint32_t count, const void* indices, int32_t topology,
                                 uint32_t flags) {
  if (!UnshareData() || subMesh >= GetSubMeshCount()) return false;
  DynamicArray<uint8_t, 16>& bytes = sharedData->indexData;
  SubMeshRecord* records = sharedData->subMeshes.data;
  const size_t old = records[subMesh].indexCount;
  const size_t first = records[subMesh].firstByte;
  // The moves below work out their length as size minus offset in unsigned arithmetic, so a range
  // past the end has to stop here or that length could wrap to a huge number.
  if (first + 2 * old > bytes.size) {
    MESH_ERROR("mesh '%s': submesh %u lies outside the index data", GetName(), subMesh);
    return false;
  }
  // Shrinking moves the later bytes down. With first 12, 48 bytes in all and 6 indices becoming 3,
  // removed is 6, the 30 bytes from offset 18 move to 12 and the size drops to 42.
  if (count < old) {
    const size_t removed = 2 * (old - count);
    std::memmove(bytes.data + first, bytes.data + first + removed, bytes.size - first - removed);
    bytes.size -= removed;
  } else if (count > old) {
    const size_t inserted = 2 * (count - old);
    // Reserving may move the storage, so addresses into bytes.data are formed only after it.
    if (!bytes.ReserveElements(bytes.size + inserted)) {
      MESH_ERROR("mesh '%s': no room for %u indices", GetName(), count);
      return false;
    }
    // The gap opens at the end of the old range: with first 0, 3 indices becoming 6 and 12 bytes
    // in all, the last 6 bytes move from offset 6 to 12 and bytes 6 to 11 are zeroed. Indices
    // added by a resize without values thus all name vertex 0.
    const size_t at = first + 2 * old;
    std::memmove(bytes.data + at + inserted, bytes.data + at, bytes.size - at);
    std::memset(bytes.data + at, 0, inserted);
    bytes.size += inserted;
  }
  records[subMesh].indexCount = count;
  records[subMesh].topology = topology;
  // Each start follows from the record before it, so this has to run in rising order and after the
  // new indexCount is stored. A start of 12 with 6 indices puts the next one at 24.
  for (uint32_t i = subMesh + 1; i < GetSubMeshCount(); ++i) {
    records[i].firstByte = records[i - 1].firstByte + 2 * records[i - 1].indexCount;
  }
  if ((flags & kSetIndicesResizeOnly) == 0 && count > 0) {
    auto* out = reinterpret_cast<uint16_t*>(bytes.data + first);
    if ((flags & kSetIndices16Bit) != 0) {
      std::memcpy(out, indices, size_t{count} * 2);
    } else {
      const auto* source = static_cast<const uint32_t*>(indices);
      for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(source[i]);
    }
  }
  return true;
}

bool Mesh::SetSubMeshCount(uint32_t count, bool recalculateBounds) {
  if (!UnshareData()) return false;
  DynamicArray<SubMeshRecord>& records = sharedData->subMeshes;
  const uint32_t current = GetSubMeshCount();
  if (count == 0) {
    sharedData->indexData.size = 0;
    records.size = 0;
  } else if (count < current) {
    // The data is cut where the first dropped submesh began: starts 0, 12 and 24 with a new count
    // of 1 leave 12 bytes. A start beyond the data must not enlarge the size.
    sharedData->indexData.size = records[count].firstByte <= sharedData->indexData.size ? records[count].firstByte
                                                                                         : sharedData->indexData.size;
    records.size = count;
  } else if (count > current) {
    if (!ResizeSubMeshRecords(records, count)) {
      MESH_ERROR("mesh '%s': no room for %u submeshes", GetName(), count);
      return false;
    }
    // New records come zeroed, which would put their start at 0. Starting at the end of the data
    // keeps the ranges back to back, so a later SetIndices on one of them inserts behind the
    // existing indices.
    for (uint32_t i = current; i < count; ++i) records[i].firstByte = static_cast<uint32_t>(sharedData->indexData.size);
    if (recalculateBounds) RecalculateBoundsAndNotify();
  } else {
    return true;
  }
  SetDirty(0, true);
  return true;
}

void Mesh::GetIndices(DynamicArray<uint32_t>& out, uint32_t subMesh) const {
  out.Clear();
  if (subMesh >= GetSubMeshCount()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "mesh '%s': submesh %u does not exist",
                    GetName(), subMesh);
    return;
  }
  const uint16_t* indices = GetSubMeshIndexPointer(subMesh);
  const uint32_t count = GetSubMesh(subMesh).indexCount;
  if (indices == nullptr || count == 0 || !out.ReserveElements(count)) return;
  for (uint32_t i = 0; i < count; ++i) out.data[i] = indices[i];
  out.size = count;
}

namespace {
// Splits each quad along the diagonal from corner 0 to corner 2, so 0 1 2 3 becomes 0 1 2 and 0 2
// 3, and both halves keep the quad's winding. Ten indices give two quads, 12 values, and the last
// two indices are ignored.
bool AppendQuadsAsTriangles32(DynamicArray<uint32_t>& out, uint32_t quadIndexCount, const uint16_t* indices) {
  const uint32_t quads = quadIndexCount / 4;
  if (!out.ReserveElements(out.size + 6 * size_t{quads})) return false;
  uint32_t* at = out.data + out.size;
  for (uint32_t t = 0; t < quads; ++t) {
    const uint16_t* q = indices + 4 * t;
    const uint32_t values[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    std::memcpy(at, values, sizeof values);
    at += 6;
  }
  out.size += 6 * size_t{quads};
  return true;
}

int32_t AppendSubMeshTrianglesCore(DynamicArray<uint32_t>& out, uint32_t subMesh, const Mesh& mesh) {
  if (subMesh >= mesh.GetSubMeshCount()) return kTrianglesSubMeshOutOfRange;
  const SubMeshRecord& record = mesh.GetSubMesh(subMesh);
  const uint16_t* indices = mesh.GetSubMeshIndexPointer(subMesh);
  // A range outside the index data gives no triangles rather than a read past it.
  const uint32_t n = indices != nullptr ? record.indexCount : 0;
  if (out.tag == 0) out.tag = kMemoryTagThreadTemp;
  switch (record.topology) {
    case kTopologyTriangleStrip:
      AppendStripAsTriangles32(indices, n, out);
      return kTrianglesDone;
    case kTopologyQuads:
      AppendQuadsAsTriangles32(out, n, indices);
      return kTrianglesDone;
    case kTopologyTriangles:
      if (n > 0 && out.ReserveElements(out.size + n)) {
        for (uint32_t i = 0; i < n; ++i) out.data[out.size + i] = indices[i];
        out.size += n;
      }
      return kTrianglesDone;
    default:
      return kTrianglesNoTriangleTopology;
  }
}
}  // namespace

bool Mesh::AppendSubMeshTriangles(DynamicArray<uint32_t>& out, uint32_t subMesh) const {
  const int32_t result = AppendSubMeshTrianglesCore(out, subMesh, *this);
  if (result == kTrianglesSubMeshOutOfRange) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "mesh '%s': submesh %u does not exist",
                    GetName(), subMesh);
  } else if (result == kTrianglesNoTriangleTopology) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh '%s': submesh %u is made of lines or points, not triangles", GetName(), subMesh);
  }
  return result == kTrianglesDone;
}

void Mesh::GetTriangles(DynamicArray<uint32_t>& out) const {
  out.Clear();
  for (uint32_t i = 0; i < GetSubMeshCount(); ++i) AppendSubMeshTriangles(out, i);
}

void Mesh::GetSubMeshTriangles(DynamicArray<uint32_t>& out, uint32_t subMesh) const {
  out.Clear();
  AppendSubMeshTriangles(out, subMesh);
}

// Each call builds the triangle list of the whole mesh, whichever index is asked for. Numbers run
// on across submeshes: a quad submesh of 8 indices gives triangles 0 to 3, and the next submesh
// starts at 4. When the result is false, out is left untouched.
bool Mesh::GetTriangle(uint32_t triangleIndex, uint32_t out[3]) const {
  DynamicArray<uint32_t> all;
  all.tag = kMemoryTagThreadTemp;
  GetTriangles(all);
  const bool found = triangleIndex < all.size / 3;
  if (found) std::memcpy(out, all.data + 3 * size_t{triangleIndex}, 3 * sizeof(uint32_t));
  all.FreeStorage();
  return found;
}

void Mesh::UpdateSubMeshVertexRange(uint32_t subMesh) {
  if (!UnshareData() || subMesh >= GetSubMeshCount()) return;
  SubMeshRecord& record = sharedData->subMeshes[subMesh];
  const uint16_t* indices = GetSubMeshIndexPointer(subMesh);
  if (record.indexCount == 0 || indices == nullptr) {
    record.firstVertex = 0;
    record.vertexCount = 0;
    return;
  }
  const IndexRange range = FindIndexRange(indices, record.indexCount);
  record.firstVertex = range.smallest;
  // Both ends count: indices 7, 4 and 9 give firstVertex 4 and vertexCount 6, although only three
  // of the six vertices are used.
  record.vertexCount = uint32_t{range.largest} - range.smallest + 1;
}

bool Mesh::HasSubMeshWithTopology(int32_t topology) const {
  if (sharedData == nullptr) return false;
  for (const SubMeshRecord& record : sharedData->subMeshes) {
    if (record.topology == topology) return true;
  }
  return false;
}

// An empty submesh gets null when it starts at the end of the data and a real pointer when more
// data follows it, so callers look at indexCount as well. The pointer leads into the shared block
// and goes stale when the index data moves or the block is replaced.
const uint16_t* Mesh::GetSubMeshIndexPointer(uint32_t index) const {
  if (sharedData == nullptr || index >= GetSubMeshCount() || sharedData->indexData.size == 0) return nullptr;
  const SubMeshRecord& record = sharedData->subMeshes[index];
  // Summed in 64 bits, since an indexCount of 0x80000000 doubled in 32 bits would wrap to 0 and
  // pass the test.
  const uint64_t end = uint64_t{record.firstByte} + 2 * uint64_t{record.indexCount};
  // The whole range must lie inside, so that callers may read indexCount values from it.
  if (record.firstByte >= sharedData->indexData.size || end > sharedData->indexData.size) return nullptr;
  return reinterpret_cast<const uint16_t*>(sharedData->indexData.data + record.firstByte);
}

// Entry point for callers outside the engine: nothing in game calls it.
uint32_t Mesh::GetPrimitiveCount() const {
  uint32_t total = 0;
  if (sharedData == nullptr) return 0;
  for (const SubMeshRecord& record : sharedData->subMeshes) {
    const uint32_t n = record.indexCount;
    // The divisions drop indices that complete no primitive: 10 quad indices make 2 quads, counted
    // as 4 triangles.
    switch (record.topology) {
      case kTopologyTriangles:
        total += n / 3;
        break;
      case kTopologyTriangleStrip:
        // The test comes first because n is unsigned: a strip of one index would otherwise add
        // 4294967295.
        total += n >= 2 ? n - 2 : 0;
        break;
      case kTopologyQuads:
        total += (n / 4) * 2;
        break;
      case kTopologyLines:
        total += n / 2;
        break;
      case kTopologyLineStrip:
        total += n >= 1 ? n - 1 : 0;
        break;
      case kTopologyPoints:
        total += n;
        break;
      default:
        break;
    }
  }
  return total;
}
