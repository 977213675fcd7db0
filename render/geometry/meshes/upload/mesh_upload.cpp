/*
 * Sends a mesh's changed vertices and indices to device buffers and tells a draw which index range
 * to use for a submesh. UploadToDevice runs only while a dirty flag is set: it first checks the
 * submeshes into uploadRanges, then fills the vertex streams and the index buffer, where triangle
 * lists made from quads and strips follow the mesh's own indices. GetSubMeshPrimitiveRange reads
 * the same uploadRanges, so its derived ranges are those of the latest upload. CheckGpuBuffersLost
 * only sets the dirty flags again, leaving the refill to the next upload.
 */
#include "render/geometry/meshes/upload/mesh_upload.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/meshes/mesh/index_range.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/strips/triangle_strips.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

// Six indices per whole quad and three per strip step: a quad submesh of 10 indices counts 12, its
// last two ignored, and a strip of 5 counts 9. Skipped submeshes are counted as well, which makes
// this an upper bound.
uint32_t CountConvertedTriangleIndices(const SubMeshRecord* subMeshes, uint32_t subMeshCount) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < subMeshCount; ++i) {
    const SubMeshRecord& record = subMeshes[i];
    if (record.topology == kTopologyQuads && record.indexCount >= 4) total += 6 * (record.indexCount / 4);
    if (record.topology == kTopologyTriangleStrip && record.indexCount >= 3) total += 3 * (record.indexCount - 2);
  }
  return total;
}

bool AppendConvertedTriangleRanges(const SubMeshRecord* subMeshes, uint32_t subMeshCount, SubMeshUploadRange* ranges,
                                   DynamicArray<uint16_t>& indices) {
  // The whole room is reserved before the loop, because each conversion reads from and writes to
  // this same array; growing it midway could move the data under the pointers in use.
  if (!indices.ReserveElements(indices.size + CountConvertedTriangleIndices(subMeshes, subMeshCount))) return false;
  for (uint32_t i = 0; i < subMeshCount; ++i) {
    const SubMeshRecord& record = subMeshes[i];
    // A skipped submesh may point outside the indices, so it must not be read.
    if (ranges[i].skipped) continue;
    const size_t start = record.firstByte / 2;
    const uint32_t n = record.indexCount;
    const size_t oldLength = indices.size;
    if (record.topology == kTopologyQuads && n >= 4) {
      const uint32_t quads = n / 4;
      QuadsToTriangles16(indices.data + start, quads, indices.data + oldLength);
      indices.size += 6 * size_t{quads};
      // The range is in bytes, the length in indices: 8 quad indices converted behind 10 existing
      // ones give firstByte 20 and indexCount 12.
      ranges[i].firstByte = static_cast<uint32_t>(oldLength * 2);
      ranges[i].indexCount = 6 * quads;
    } else if (record.topology == kTopologyTriangleStrip && n >= 3) {
      // The new length is taken from the returned end and not from 3 * (n - 2), which is only the
      // most a strip can yield.
      uint16_t* end = StripToTrianglesWithRoom16(indices.data + start, n, indices.data + oldLength);
      indices.size = static_cast<size_t>(end - indices.data);
      ranges[i].firstByte = static_cast<uint32_t>(oldLength * 2);
      ranges[i].indexCount = static_cast<uint32_t>(indices.size - oldLength);
    }
  }
  return true;
}

namespace {
// Checks what the upload and the draws read: each submesh's range inside the index data and its
// indices below the vertex count; bad submeshes are reported and skipped. Returns false when the
// range array cannot be had.
bool PrepareUploadRanges(Mesh& mesh, const MeshSharedData& data) {
  const uint32_t count = static_cast<uint32_t>(data.subMeshes.size);
  // Ranges of submeshes that stay keep their values: a short strip keeps its earlier range.
  if (!ResizeZeroed(mesh.uploadRanges, count)) return false;
  const uint32_t vertexCount = data.vertexData.vertexCount;
  const uint16_t* indices = data.GetIndices();
  const uint64_t indexBytes = data.indexData.size;
  for (uint32_t i = 0; i < count; ++i) {
    const SubMeshRecord& record = data.subMeshes[i];
    SubMeshUploadRange& range = mesh.uploadRanges[i];
    // Ranges persist between uploads, so the mark is cleared first; a submesh that has been
    // corrected since is drawn again.
    range.skipped = false;
    const uint64_t end = uint64_t{record.firstByte} + 2 * uint64_t{record.indexCount};
    if ((record.firstByte & 1) != 0 || end > indexBytes) {
      ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                      "mesh '%s': submesh %u (bytes %u..%llu) lies outside its %llu bytes of indices; it is not drawn",
                      mesh.GetName(), i, record.firstByte, static_cast<unsigned long long>(end),
                      static_cast<unsigned long long>(indexBytes));
      range = {0, 0, true};
      continue;
    }
    const uint16_t* first = indices + record.firstByte / 2;
    // The largest index first; the search only for the report.
    if (record.indexCount == 0 || FindIndexRange(first, record.indexCount).largest < vertexCount) continue;
    // The search needs no bound: the largest index has just been found to reach vertexCount, so
    // some element stops it.
    uint32_t bad = 0;
    while (first[bad] < vertexCount) ++bad;
    ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                    "mesh '%s': submesh %u has index %u, but the mesh has %u vertices; it is not drawn",
                    mesh.GetName(), i, first[bad], vertexCount);
    range = {0, 0, true};
  }
  const size_t weights = data.boneWeights.size;
  if (weights != 0 && weights != vertexCount) {
    ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                    "mesh '%s': %zu bone weights for %u vertices; its skin is not used", mesh.GetName(), weights,
                    vertexCount);
  }
  return true;
}
}  // namespace

void Mesh::UploadToDevice() {
  if (sharedData == nullptr || (meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty)) == 0) return;
  const int32_t usage = (meshFlags & kMeshFlagDynamic) != 0 ? 1 : 0;
  const int32_t hint = (meshFlags & kMeshFlagUploadHint) != 0 ? 1 : 0;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  // Released by the device after the commands below, which may point into the block.
  MeshSharedData* data = AcquireSharedData();
  // On failure the reference is given back here, as the device never receives it, and the dirty
  // flags stay set so that a later call tries again.
  if (!MakeGpuBuffersUnique() || !PrepareUploadRanges(*this, *data)) {
    data->ReleaseReference();
    return;
  }
  const char* name = GetName();

  if ((meshFlags & kMeshFlagVerticesDirty) != 0) {
    const VertexData& vertices = data->vertexData;
    ReleaseSkinBuffers();
    for (int32_t s = 0; s < kVertexStreamCount; ++s) {
      const VertexStreamInfo& stream = vertices.streams[s];
      VertexStream& slot = gpuBuffers->vertexBuffers[s];
      // A stream without channels, vertices or main-memory data takes the other branch and gives
      // up its buffer, so none stays behind from an earlier layout.
      if (stream.channelMask != 0 && vertices.vertexCount > 0 && vertices.data != nullptr) {
        if (slot.buffer == nullptr) slot.buffer = device->CreateVertexBuffer();
        if (slot.buffer == nullptr) continue;
        device->UpdateBuffer(slot.buffer, usage, hint, static_cast<int32_t>(stream.stride * vertices.vertexCount),
                             vertices.data + stream.offset, 1);
        device->SetBufferName(slot.buffer, name);
        slot.stride = stream.stride;
      } else {
        gpuBuffers->ReleaseVertexBuffer(s);
      }
    }
    gpuBuffers->layoutEntry = GetVertexLayoutCache()->GetEntry(vertices.GetLayoutKey());
  }

  if ((meshFlags & kMeshFlagIndicesDirty) != 0) {
    const uint32_t count = data->GetIndexCount();
    if (count == 0) {
      gpuBuffers->ReleaseIndexBuffer();
    } else {
      if (gpuBuffers->indexBuffer == nullptr) gpuBuffers->indexBuffer = device->CreateIndexBuffer();
      if (DeviceBuffer* buffer = gpuBuffers->indexBuffer) {
        if (HasSubMeshWithTopology(kTopologyQuads) || HasSubMeshWithTopology(kTopologyTriangleStrip)) {
          // The derived lists are computed into a copy: the block itself may be read by the worker.
          DynamicArray<uint16_t> converted;
          converted.tag = kMemoryTagThreadTemp;
          const uint32_t extra = CountConvertedTriangleIndices(data->subMeshes.data, GetSubMeshCount());
          // Room for both parts is reserved at once, so the reservation inside
          // AppendConvertedTriangleRanges asks for nothing more. The mesh's own indices are copied
          // to the front, which keeps each record's firstByte valid in the device buffer.
          if (converted.ReserveElements(size_t{count} + extra)) {
            std::memcpy(converted.data, data->GetIndices(), size_t{count} * 2);
            converted.size = count;
            AppendConvertedTriangleRanges(data->subMeshes.data, GetSubMeshCount(), uploadRanges.data, converted);
            device->UpdateBuffer(buffer, usage, hint, static_cast<int32_t>(converted.size * 2), converted.data, 0);
          } else {
            ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                            "mesh '%s': no room to convert its strips and quads; they are not uploaded", name);
          }
          converted.FreeStorage();
        } else {
          // Without quads or strips the block's own bytes are passed; the reference taken above
          // keeps them alive until the device releases it.
          device->UpdateBuffer(buffer, usage, hint, static_cast<int32_t>(count * 2), data->indexData.data, 1);
        }
        device->SetBufferName(buffer, name);
      }
    }
  }

  device->ReleaseSharedMeshData(data);
  meshFlags &= ~(kMeshFlagVerticesDirty | kMeshFlagIndicesDirty);
  // Skin buffers are never refreshed in place: the next use rebuilds them from current data.
  ReleaseSkinBuffers();
}

void Mesh::CheckGpuBuffersLost() {
  if ((meshFlags & kMeshFlagDynamic) == 0 || gpuBuffers == nullptr) return;
  for (int32_t s = 0; s < kVertexStreamCount; ++s) {
    DeviceBuffer* buffer = gpuBuffers->vertexBuffers[s].buffer;
    if (buffer == nullptr) break;
    // One lost stream is enough, since an upload goes through all streams again.
    if (buffer->IsContentLost()) {
      meshFlags |= kMeshFlagVerticesDirty;
      break;
    }
  }
  if (gpuBuffers->indexBuffer != nullptr && gpuBuffers->indexBuffer->IsContentLost()) meshFlags |= kMeshFlagIndicesDirty;
}

const SubMeshUploadRange* Mesh::GetUploadRange(uint32_t index) const {
  return index < uploadRanges.size ? &uploadRanges[index] : nullptr;
}

// Starts from the submesh's own record and switches to the derived triangles where the caller
// needs them. With convertStrips false, quads become triangles and strips stay strips; with it
// true, strips become triangles and quads stay quads.
DrawRange Mesh::GetSubMeshPrimitiveRange(uint32_t index, bool convertStrips) const {
  if (sharedData == nullptr || index >= GetSubMeshCount()) return DrawRange{};
  const SubMeshRecord& record = sharedData->subMeshes[index];
  DrawRange range{record.topology,
                  static_cast<int32_t>(record.firstByte),
                  static_cast<int32_t>(record.indexCount),
                  0,
                  static_cast<int32_t>(record.firstVertex),
                  static_cast<int32_t>(record.vertexCount),
                  0,
                  0};
  const SubMeshUploadRange* uploaded = GetUploadRange(index);
  // A count of 0 makes the draw empty, so the bad indices are not used.
  if (uploaded != nullptr && uploaded->skipped) {
    range.indexCount = 0;
    return range;
  }
  const bool derived = (!convertStrips && record.topology == kTopologyQuads) ||
                       (convertStrips && record.topology == kTopologyTriangleStrip);
  if (derived) {
    range.topology = kTopologyTriangles;
    // Without an upload range the count is 0, so strip or quad indices are not drawn as if they
    // were a triangle list.
    range.firstIndexByte = uploaded != nullptr ? static_cast<int32_t>(uploaded->firstByte) : 0;
    range.indexCount = uploaded != nullptr ? static_cast<int32_t>(uploaded->indexCount) : 0;
  }
  return range;
}
