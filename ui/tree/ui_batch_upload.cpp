#include "ui/tree/ui_batch_upload.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "ui/tree/ui_buffer_sources.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kDynamicUsage = 1;

struct UploadJobData {
  GeometryJobOutput output;  // first: the device hands the job this record
  JobHandle batchJob;        // a copy: the main thread may reset the root's own handle
  UiBatchOutput* batchOutput;
  bool bgra;
  bool linear;
};

// A channel's data when it has the format the writers read, else null.
const uint8_t* ChannelIf(const VertexData& data, uint32_t channel, uint8_t format, uint8_t minimumDimension) {
  const VertexChannelInfo& info = data.channels[channel];
  if (info.dimension < minimumDimension || info.format != format) return nullptr;
  return data.GetChannelData(channel);
}

// The sRGB-to-linear value of every byte, made once: the writers' colour-space step.
struct LinearByteTable {
  float values[256];
  LinearByteTable() {
    for (int i = 0; i < 256; ++i) values[i] = SrgbToLinear(static_cast<float>(i) / 255.0f);
  }
};
const LinearByteTable& GetLinearByteTable() {
  static const LinearByteTable table;
  return table;
}

template <bool kLinear>
float ColorChannel(uint32_t packed, int shift, const float* linearTable) {
  const uint32_t byte = (packed >> shift) & 0xFFu;
  if constexpr (kLinear) return linearTable[byte];
  return static_cast<float>(byte) / 255.0f;
}

// Clamped to 0..1, then floor(c x 255 + 0.5); truncation is the floor of a value that is not negative.
uint32_t PackChannel(float value, int shift) {
  const float c = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  return static_cast<uint32_t>(c * 255.0f + 0.5f) << shift;
}

// Where a mesh's channels are, as the writers read them; found once per mesh, not per record (a
// root's records are mostly quads of one mesh).
struct VertexSource {
  const uint8_t* position;
  const uint8_t* normal;
  const uint8_t* color;
  const uint8_t* floatColor;  // colours kept as floats (red, green, blue, alpha), read as they are
  const uint8_t* uv0;
  const uint8_t* uv1;
  const uint8_t* tangent;
  uint32_t positionStride, normalStride, colorStride, uv0Stride, uv1Stride, tangentStride;
};

VertexSource SourceOf(const VertexData& data) {
  VertexSource s;
  s.position = ChannelIf(data, kChannelPosition, kVertexFormatFloat32, 3);
  s.normal = ChannelIf(data, kChannelNormal, kVertexFormatFloat32, 3);
  s.color = ChannelIf(data, kChannelColor, kVertexFormatUNorm8, 4);
  s.floatColor = s.color == nullptr ? ChannelIf(data, kChannelColor, kVertexFormatFloat32, 4) : nullptr;
  s.uv0 = ChannelIf(data, kChannelTexCoord0, kVertexFormatFloat32, 2);
  s.uv1 = ChannelIf(data, kChannelTexCoord1, kVertexFormatFloat32, 2);
  s.tangent = ChannelIf(data, kChannelTangent, kVertexFormatFloat32, 4);
  s.positionStride = data.GetChannelStride(kChannelPosition);
  s.normalStride = data.GetChannelStride(kChannelNormal);
  s.colorStride = data.GetChannelStride(kChannelColor);
  s.uv0Stride = data.GetChannelStride(kChannelTexCoord0);
  s.uv1Stride = data.GetChannelStride(kChannelTexCoord1);
  s.tangentStride = data.GetChannelStride(kChannelTangent);
  return s;
}

// What a record's 3x3 part gives every vertex: the normal scale and the missing normal and tangent.
struct TurnFrame {
  bool valid = false;
  float columns[3][3];
  float scale;
  float fixedNormal[3];
  float fixedTangent[4];
};

// A source with the channels UI meshes are made with: positions, byte colours and both uv sets, no
// normals, tangents or float colours.
bool HasQuadLayout(const VertexSource& s) {
  return s.position != nullptr && s.color != nullptr && s.uv0 != nullptr && s.uv1 != nullptr && s.normal == nullptr &&
         s.tangent == nullptr && s.floatColor == nullptr;
}

// The quad writer's 16-byte stores rest on this layout.
static_assert(offsetof(UiVertex, normal) == 12 && offsetof(UiVertex, color) == 24 && offsetof(UiVertex, uv0) == 28 &&
              offsetof(UiVertex, uv1) == 36 && offsetof(UiVertex, tangent) == 44);

// With kQuadLayout the source has that layout (HasQuadLayout), known when compiling: the vertex loop
// then runs without a test per channel.
template <bool kBgra, bool kLinear, bool kQuadLayout>
void WriteVertices(const UiUploadRecord& record, const VertexSource& source, TurnFrame& frame, UiVertex* out) {
  const uint32_t first = static_cast<uint32_t>(record.sourceFirstVertex);
  const uint8_t* const position = source.position;
  const uint8_t* const normal = source.normal;
  const uint8_t* const color = source.color;
  const uint8_t* const floatColor = source.floatColor;
  const uint8_t* const uv0 = source.uv0;
  const uint8_t* const uv1 = source.uv1;
  const uint8_t* const tangent = source.tangent;
  const uint32_t positionStride = source.positionStride;
  const uint32_t normalStride = source.normalStride;
  const uint32_t colorStride = source.colorStride;
  const uint32_t uv0Stride = source.uv0Stride;
  const uint32_t uv1Stride = source.uv1Stride;
  const uint32_t tangentStride = source.tangentStride;
  const bool hasPosition = kQuadLayout || position != nullptr;
  const bool hasNormal = !kQuadLayout && normal != nullptr;
  const bool hasTangent = !kQuadLayout && tangent != nullptr;
  const bool hasFloatColor = !kQuadLayout && floatColor != nullptr;
  const bool hasColor = kQuadLayout || color != nullptr;
  const bool hasUv0 = kQuadLayout || uv0 != nullptr;
  const bool hasUv1 = kQuadLayout || uv1 != nullptr;
  // The matrix in locals: the vertex stores could alias the record, so reads through it would be
  // made again for every vertex.
  const Matrix44 m = record.matrix;
  // The normal scale and the missing normal and tangent depend on the 3x3 part alone, which the
  // records of a root mostly share: they are worked out again only when it changes.
  if (!frame.valid || std::memcmp(frame.columns[0], &m.m[0], 12) != 0 ||
      std::memcmp(frame.columns[1], &m.m[4], 12) != 0 || std::memcmp(frame.columns[2], &m.m[8], 12) != 0) {
    const Float3 column = m.GetColumn3(0);
    const float length = std::sqrt(column.x * column.x + column.y * column.y + column.z * column.z);
    frame.scale = length > kUiNormalScaleEpsilon ? 1.0f / length : 1.0f;
    const float turnScale = frame.scale;
    auto turn = [&m, turnScale](const float* v, float* o) {
      for (int r = 0; r < 3; ++r) o[r] = (m.Get(r, 0) * v[0] + m.Get(r, 1) * v[1] + m.Get(r, 2) * v[2]) * turnScale;
    };
    const float missingNormal[3] = {0, 0, kUiMissingNormalZ};
    const float missingTangent[4] = {1, 0, 0, kUiMissingNormalZ};
    turn(missingNormal, frame.fixedNormal);
    turn(missingTangent, frame.fixedTangent);
    frame.fixedTangent[3] = missingTangent[3];
    for (int c = 0; c < 3; ++c) std::memcpy(frame.columns[c], &m.m[4 * c], 12);
    frame.valid = true;
  }
  const float scale = frame.scale;
  const FloatColor& multiplier = record.colorMultiplier;
  // Red sits in bits 16-23 with BGRA colours, else in bits 0-7; green and alpha stay put.
  constexpr int kRed = kBgra ? 16 : 0;
  constexpr int kBlue = kBgra ? 0 : 16;
  const float* linearTable = kLinear ? GetLinearByteTable().values : nullptr;
  // A byte colour times exactly 1 in gamma space comes back as the same bytes.
  const bool colorsPassThrough = !kLinear && multiplier.r == 1.0f && multiplier.g == 1.0f &&
                                 multiplier.b == 1.0f && multiplier.a == 1.0f;
  // A byte colour through the multiplier and the working space.
  const auto byteColor = [&](uint32_t c) {
    return colorsPassThrough ? c
                             : PackChannel(ColorChannel<kLinear>(c, kRed, linearTable) * multiplier.r, kRed) |
                                   PackChannel(ColorChannel<kLinear>(c, 8, linearTable) * multiplier.g, 8) |
                                   PackChannel(ColorChannel<kLinear>(c, kBlue, linearTable) * multiplier.b, kBlue) |
                                   PackChannel(ColorChannel<false>(c, 24, nullptr) * multiplier.a, 24);
  };
  auto rotate = [&m, scale](const float* v, float* o) {
    for (int r = 0; r < 3; ++r) o[r] = (m.Get(r, 0) * v[0] + m.Get(r, 1) * v[1] + m.Get(r, 2) * v[2]) * scale;
  };
  float fixedNormal[3], fixedTangent[4];
  std::memcpy(fixedNormal, frame.fixedNormal, sizeof fixedNormal);
  std::memcpy(fixedTangent, frame.fixedTangent, sizeof fixedTangent);
  const float row0[4] = {m.Get(0, 0), m.Get(0, 1), m.Get(0, 2), m.Get(0, 3)};
  const float row1[4] = {m.Get(1, 0), m.Get(1, 1), m.Get(1, 2), m.Get(1, 3)};
  const float row2[4] = {m.Get(2, 0), m.Get(2, 1), m.Get(2, 2), m.Get(2, 3)};
  if constexpr (kQuadLayout) {
    // The vertex is put together in registers and written in three 16-byte stores and a 12-byte
    // tail, not channel by channel: the loop is bound by its stores. Each position lane takes the
    // products and sums in the order of the channel-by-channel form, so the values are the same.
    const __m128 column0 = _mm_setr_ps(row0[0], row1[0], row2[0], 0.0f);
    const __m128 column1 = _mm_setr_ps(row0[1], row1[1], row2[1], 0.0f);
    const __m128 column2 = _mm_setr_ps(row0[2], row1[2], row2[2], 0.0f);
    const __m128 column3 = _mm_setr_ps(row0[3], row1[3], row2[3], 0.0f);
    const __m128 normal0 = _mm_set1_ps(fixedNormal[0]);
    const __m128 normal12 = _mm_setr_ps(fixedNormal[1], fixedNormal[2], 0.0f, 0.0f);
    const __m128 tangent0 = _mm_set1_ps(fixedTangent[0]);
    for (int32_t i = 0; i < record.vertexCount; ++i) {
      const uint32_t v = first + static_cast<uint32_t>(i);
      uint8_t* o = reinterpret_cast<uint8_t*>(out + i);
      float p[3];
      std::memcpy(p, position + v * positionStride, sizeof p);
      const __m128 turned =
          _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(column0, _mm_set1_ps(p[0])), _mm_mul_ps(column1, _mm_set1_ps(p[1]))),
                                _mm_mul_ps(column2, _mm_set1_ps(p[2]))),
                     column3);
      uint32_t c;
      std::memcpy(&c, color + v * colorStride, sizeof c);
      c = byteColor(c);
      const __m128 first2 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(uv0 + v * uv0Stride));
      const __m128 second2 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(uv1 + v * uv1Stride));
      // [x, y, z, normal x]
      const __m128 zNormal = _mm_shuffle_ps(turned, normal0, _MM_SHUFFLE(0, 0, 2, 2));
      _mm_storeu_ps(reinterpret_cast<float*>(o), _mm_shuffle_ps(turned, zNormal, _MM_SHUFFLE(2, 0, 1, 0)));
      // [normal y, normal z, colour, uv0 x]
      const __m128 colorUv = _mm_unpacklo_ps(_mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int32_t>(c))), first2);
      _mm_storeu_ps(reinterpret_cast<float*>(o + 16), _mm_shuffle_ps(normal12, colorUv, _MM_SHUFFLE(1, 0, 1, 0)));
      // [uv0 y, uv1 x, uv1 y, tangent x]
      const __m128 low = _mm_shuffle_ps(colorUv, second2, _MM_SHUFFLE(0, 0, 3, 3));
      const __m128 high = _mm_shuffle_ps(second2, tangent0, _MM_SHUFFLE(0, 0, 1, 1));
      _mm_storeu_ps(reinterpret_cast<float*>(o + 32), _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
      std::memcpy(o + 48, fixedTangent + 1, 12);
    }
    return;
  }
  for (int32_t i = 0; i < record.vertexCount; ++i) {
    const uint32_t v = first + static_cast<uint32_t>(i);
    UiVertex& o = out[i];
    float p[3] = {0, 0, 0};
    if (hasPosition) std::memcpy(p, position + v * positionStride, sizeof p);
    // Rows in registers, written out: a loop over the rows reads the matrix and the position back
    // from memory for every row.
    o.position[0] = row0[0] * p[0] + row0[1] * p[1] + row0[2] * p[2] + row0[3];
    o.position[1] = row1[0] * p[0] + row1[1] * p[1] + row1[2] * p[2] + row1[3];
    o.position[2] = row2[0] * p[0] + row2[1] * p[1] + row2[2] * p[2] + row2[3];
    if (hasNormal) {
      float n[3];
      std::memcpy(n, normal + v * normalStride, sizeof n);
      rotate(n, o.normal);
    } else {
      std::memcpy(o.normal, fixedNormal, sizeof o.normal);
    }
    if (hasTangent) {
      float t[4];
      std::memcpy(t, tangent + v * tangentStride, sizeof t);
      rotate(t, o.tangent);
      o.tangent[3] = t[3];
    } else {
      std::memcpy(o.tangent, fixedTangent, sizeof o.tangent);
    }
    if (hasFloatColor) {
      float f[4];
      std::memcpy(f, floatColor + v * colorStride, sizeof f);
      const float r = kLinear ? SrgbToLinear(f[0]) : f[0];
      const float g = kLinear ? SrgbToLinear(f[1]) : f[1];
      const float b = kLinear ? SrgbToLinear(f[2]) : f[2];
      o.color = PackChannel(r * multiplier.r, kRed) | PackChannel(g * multiplier.g, 8) |
                PackChannel(b * multiplier.b, kBlue) | PackChannel(f[3] * multiplier.a, 24);
    } else {
      uint32_t c = kWhite;
      if (hasColor) std::memcpy(&c, color + v * colorStride, sizeof c);
      o.color = byteColor(c);
    }
    if (hasUv0) {
      std::memcpy(o.uv0, uv0 + v * uv0Stride, sizeof o.uv0);
    } else {
      std::memcpy(o.uv0, kUiDefaultUv, sizeof o.uv0);
    }
    if (hasUv1) {
      std::memcpy(o.uv1, uv1 + v * uv1Stride, sizeof o.uv1);
    } else {
      std::memcpy(o.uv1, kUiDefaultUv, sizeof o.uv1);
    }
  }
}

void UploadBatchesJob(void* userData) {
  auto* job = static_cast<UploadJobData*>(userData);
  if (job->batchJob.group != nullptr) WaitForJobKeepHandle(&job->batchJob);
  UiBatchOutput& output = *job->batchOutput;
  UiUploadList* list = output.uploads;
  output.uploads = nullptr;
  WriteUploadList(list, job->output.vertexPointer, job->output.vertexSize, job->output.indexPointer,
                  job->output.indexSize, job->bgra, job->linear);
  ENGINE_FREE(job, kMemoryTagFrame);
}

}  // namespace

namespace {

template <bool kQuadLayout>
void WriteVerticesOfLayout(const UiUploadRecord& record, const VertexSource& source, TurnFrame& frame, UiVertex* out,
                           bool bgra, bool linear) {
  if (bgra) {
    linear ? WriteVertices<true, true, kQuadLayout>(record, source, frame, out)
           : WriteVertices<true, false, kQuadLayout>(record, source, frame, out);
  } else {
    linear ? WriteVertices<false, true, kQuadLayout>(record, source, frame, out)
           : WriteVertices<false, false, kQuadLayout>(record, source, frame, out);
  }
}

void WriteVerticesFrom(const UiUploadRecord& record, const VertexSource& source, TurnFrame& frame, UiVertex* out,
                       bool bgra, bool linear) {
  if (HasQuadLayout(source)) {
    WriteVerticesOfLayout<true>(record, source, frame, out, bgra, linear);
  } else {
    WriteVerticesOfLayout<false>(record, source, frame, out, bgra, linear);
  }
}

}  // namespace

void WriteUploadVertices(const UiUploadRecord& record, UiVertex* out, bool bgra, bool linear) {
  TurnFrame frame;
  WriteVerticesFrom(record, SourceOf(record.meshData->vertexData), frame, out, bgra, linear);
}

void WriteUploadList(UiUploadList* list, void* vertices, int32_t vertexBytes, void* indices, int32_t indexBytes,
                     bool bgra, bool linear) {
  if (list == nullptr) return;
  if (vertices != nullptr && indices != nullptr) {
    auto* vertexOut = static_cast<UiVertex*>(vertices);
    auto* indexOut = static_cast<uint16_t*>(indices);
    const int64_t vertexRoom = vertexBytes / static_cast<int64_t>(sizeof(UiVertex));
    const int64_t indexRoom = indexBytes / 2;
    int64_t vertex = 0, index = 0;
    const MeshSharedData* sourceMesh = nullptr;
    VertexSource source{};
    TurnFrame frame;
    for (int32_t i = 0; i < list->count; ++i) {
      const UiUploadRecord& record = list->records[i];
      if (record.holdsReference == 0) continue;
      const MeshSharedData& mesh = *record.meshData;
      const int64_t firstIndex = record.sourceFirstIndexByte / 2;
      // A mesh changed under its record, or buffers smaller than the build: nothing past them.
      if (vertex + record.vertexCount > vertexRoom || index + record.indexCount > indexRoom ||
          firstIndex + record.indexCount > static_cast<int64_t>(mesh.GetIndexCount()) ||
          static_cast<uint64_t>(record.sourceFirstVertex) + static_cast<uint64_t>(record.vertexCount) >
              mesh.vertexData.vertexCount) {
        break;
      }
      if (&mesh != sourceMesh) {
        source = SourceOf(mesh.vertexData);
        sourceMesh = &mesh;
      }
      WriteVerticesFrom(record, source, frame, vertexOut + vertex, bgra, linear);
      const uint16_t* source = mesh.GetIndices() + firstIndex;
      const int64_t rebase = vertex - record.batchFirstVertex - record.sourceFirstVertex;
      for (int32_t k = 0; k < record.indexCount; ++k) indexOut[index + k] = static_cast<uint16_t>(rebase + source[k]);
      vertex += record.vertexCount;
      index += record.indexCount;
    }
  }
  FreeUiUploadList(list);
}

bool EnsureGpuBuffers(UiBatchOutput& output, RenderDevice* device, int32_t vertexCount, int32_t indexCount) {
  if (device == nullptr) return false;
  // The declaration is asked for on every upload, not kept: the cache builds it again for a device
  // made after the one it was first asked on.
  {
    VertexChannelInfo channels[kVertexChannelCount] = {};
    output.vertexStride =
        static_cast<int32_t>(ComputeVertexChannelOffsets(kUiVertexChannelMask, kDefaultChannelFormats, channels));
    VertexLayoutKey key{};
    std::memcpy(key.channels, channels, sizeof key.channels);
    VertexLayoutEntry* entry = GetVertexLayoutCache()->GetEntry(key);
    output.vertexDeclaration = entry != nullptr ? entry->GetDeclaration(kUiVertexChannelMask, nullptr) : nullptr;
  }
  if (output.uploadDevice != nullptr && output.uploadDevice != device) {
    DeleteUiBuffer(output.uploadDevice, output.vertexBuffer);
    DeleteUiBuffer(output.uploadDevice, output.indexBuffer);
    output.vertexBuffer = output.indexBuffer = nullptr;
    output.vertexCapacity = output.indexCapacity = 0;
  }
  output.uploadDevice = device;
  if (output.vertexBuffer == nullptr) output.vertexBuffer = device->CreateVertexBuffer();
  if (output.indexBuffer == nullptr) output.indexBuffer = device->CreateIndexBuffer();
  if (output.vertexBuffer == nullptr || output.indexBuffer == nullptr) {
    ENGINE_REPORT(kReportError, "The device gave no buffers for a UI root's %d vertices", vertexCount);
    return false;
  }
  const int64_t vertexBytes = int64_t{vertexCount} * static_cast<int64_t>(sizeof(UiVertex));
  const int64_t indexBytes = int64_t{indexCount} * 2;
  if (vertexBytes > INT32_MAX || indexBytes > INT32_MAX) {
    ENGINE_REPORT(kReportError, "A UI root of %d vertices is more than one buffer holds", vertexCount);
    return false;
  }
  // Buffers grow and never shrink.
  if (vertexBytes > output.vertexCapacity) {
    device->UpdateBuffer(output.vertexBuffer, kDynamicUsage, 0, static_cast<int32_t>(vertexBytes), nullptr, 0);
    output.vertexCapacity = static_cast<int32_t>(vertexBytes);
  }
  if (indexBytes > output.indexCapacity) {
    device->UpdateBuffer(output.indexBuffer, kDynamicUsage, 0, static_cast<int32_t>(indexBytes), nullptr, 0);
    output.indexCapacity = static_cast<int32_t>(indexBytes);
  }
  return true;
}

void ScheduleUiUpload(UiBatchOutput& output, RenderDevice* device, int32_t vertexTotal, int32_t indexTotal) {
  const bool bgra = GetGraphicsCapabilities()->swapsColorBytes != 0;
  const bool linear = GetColorSpaceSetting() == 1;
  uint32_t handle = 0;
  UploadJobData* job = nullptr;
  if (EnsureGpuBuffers(output, device, vertexTotal, indexTotal)) {
    handle = device->CreateGeometryJobHandle();
    job = handle != 0 ? static_cast<UploadJobData*>(ENGINE_ALLOCATE(sizeof(UploadJobData), kMemoryTagFrame)) : nullptr;
    if (handle != 0 && job == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No room for the upload of a UI root");
      device->EndGeometryJob(handle);
    }
  }
  if (job == nullptr) {
    // Nothing can be written: the build's upload list is dropped and nothing is drawn from it.
    output.WaitForBuild();
    FreeUiUploadList(output.uploads);
    output.uploads = nullptr;
    output.groups.size = 0;
    return;
  }
  *job = {{nullptr, 0, nullptr, 0, nullptr}, output.batchJob, &output, bgra, linear};
  job->output.userData = job;
  const GeometryJobDesc desc{handle,
                             &job->output,
                             output.vertexBuffer,
                             0,
                             vertexTotal * static_cast<int32_t>(sizeof(UiVertex)),
                             output.indexBuffer,
                             0,
                             indexTotal * 2};
  device->ScheduleGeometryJobs(&UploadBatchesJob, &desc, 1);
  output.uploadFence = handle;
}
