// Arbitrary bytes as a GI data file, read the way the data store loads it and taken through one
// solve step when the load accepts it. The first byte picks the file: a system's transfer (read as a
// bare blob, checked at load and again when bound over two fixed sources, then solved by the
// compact-weight kernel, and by the byte-weight kernel when the load accepts it for whole weight
// bytes), a probe set (read, checked as the store checks it, bound to eight-element sources and
// projected), or a scene geometry, irradiance weight or gather object (read, validated, freed).
// Everything stays in memory: no file is touched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_transfer_content_check.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/data/gi_data_reader.h"
#include "gi/runtime/kernels/byte_weight_solve.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/kernels/transfer_block.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

constexpr uint32_t kElements = 8;
// The output is the caller's: at most a million texels, as a real target holds.
constexpr uint64_t kMostTexels = 1u << 20;

std::vector<uint8_t> Source(const GiHashKey& key, int32_t format) {
  std::vector<uint8_t> b(kGiTexelBufferHeaderBytes + kElements * 16, 0);
  GiTexelBuffer::Initialize(b.data(), key, kElements, format);
  const uint32_t bytes = uint32_t(b.size());
  std::memcpy(b.data() + kGiTexelBufferByteSize, &bytes, 4);
  for (size_t i = kGiTexelBufferHeaderBytes; i < b.size(); i += 2) b[i] = uint8_t(i * 5);
  return b;
}

void SolveTransfer(const uint8_t* data, size_t size) {
  GiMemoryDataReader reader(data, size);
  int32_t byteSize = 0;
  auto* blob = static_cast<uint8_t*>(ReadGiBlob(reader, &byteSize));
  if (blob == nullptr) return;
  if (byteSize >= kGiTransferBlobLeastBytes && GiCheckTransferContents(blob, byteSize, false)) {
    static const std::vector<uint8_t> s0 = Source(GiHashKey{}, 0), s1 = Source(GiHashKey{}, 1);
    const uint8_t* sources[2] = {s0.data(), s1.data()};
    const uint64_t sizes[2] = {s0.size(), s1.size()};
    const int32_t width = gi_transfer::U16(blob + 16), height = gi_transfer::U16(blob + 18);
    if (ValidateTransferData(blob, uint64_t(byteSize), width, sources, sizes, 2) &&
        uint64_t(width) * uint64_t(height) <= kMostTexels) {
      const int32_t blocks = gi_transfer::I32(blob + 8);
      std::vector<uint64_t> output(size_t(width) * size_t(height) + 1);
      std::vector<float> change(size_t(blocks) + 1, 0.0f);
      GiSolveTarget target;
      target.pitch = width;
      target.format = 0;
      target.mainOutput = output.data();
      target.blockChange = change.data();
      int32_t computed = 0;
      std::vector<float> scratch(CompactSolveScratchBytes(blob, 0) / 4 + 4);
      SolveOutputsCompact(target, blob, sources, scratch.data(), &computed);
      if (GiCheckTransferContents(blob, byteSize, true)) {
        std::vector<float> byteScratch(ByteWeightSolveScratchBytes(blob, false) / 4 + 4);
        SolveBlocksByteWeights(target, blob, sources, byteScratch.data(), &computed);
      }
    }
  }
  GiFree(blob, __FILE__, __LINE__, "fuzz");
}

void SolveProbes(const uint8_t* data, size_t size) {
  GiMemoryDataReader reader(data, size);
  GiShObject* object = ReadGiShObject(reader);
  if (object == nullptr) return;
  GiDataSlot& slot = object->slots[0];
  auto* blob = static_cast<uint8_t*>(slot.blob);
  const uint64_t bytes = slot.byteSize > 0 ? uint64_t(slot.byteSize) : 0;
  const uint32_t sourceCount = blob != nullptr && bytes >= kGiProbeRecordBytes ? LayProbeBlob(blob).sourceCount : 0;
  const std::vector<uint32_t> unbounded(sourceCount + 1, UINT32_MAX);
  if (blob != nullptr && slot.kind == kGiDataKindSh && sourceCount <= 8 &&
      ValidateProbeTransferData(blob, bytes, unbounded.data())) {
    const GiProbeBlobLayout layout = LayProbeBlob(blob);
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<const uint8_t*> sources;
    for (uint32_t s = 0; s < sourceCount; ++s) {
      GiHashKey key;
      std::memcpy(key.bytes, blob + layout.identifiers + 16 * s, 16);
      buffers.push_back(Source(key, int32_t(s % 3)));
    }
    for (const auto& b : buffers) sources.push_back(b.data());
    const std::vector<uint8_t> fallback = Source(GiHashKey{}, 0);
    ProbeKernelJob job;
    ProbeKernelJob::Init(&job);
    job.system = object;
    job.sources = sources.data();
    job.fallbackSource = fallback.data();
    if (BindProbeSources(blob, job, "fuzz") && layout.probeCount > 0) {
      const uint32_t count = layout.probeCount < 16 ? layout.probeCount : 16;
      std::vector<int32_t> indices;
      for (uint32_t p = 0; p < count; ++p) indices.push_back(int32_t(p));
      std::vector<float> floats(27 * count);
      std::vector<float*> floatOut;
      for (uint32_t p = 0; p < count; ++p) floatOut.push_back(floats.data() + 27 * p);
      job.count = int32_t(count);
      job.probeIndex = indices.data();
      job.floatOut = floatOut.data();
      ProjectProbesOrder2(job);
    }
  }
  FreeGiShObject(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DefaultGiAllocator allocator;
  if (size == 0) return 0;
  GiSetAllocator(&allocator);
  const uint8_t* file = data + 1;
  const size_t bytes = size - 1;
  GiMemoryDataReader reader(file, bytes);
  switch (data[0] % 5) {
    case 0: SolveTransfer(file, bytes); break;
    case 1: SolveProbes(file, bytes); break;
    case 2: {
      GiSgObject* object = ReadGiSgObject(reader);
      if (object != nullptr) ValidateBlobKindSG(object, "fuzz");
      FreeGiSgObject(object);
      break;
    }
    case 3: {
      GiIwObject* object = ReadGiIwObject(reader);
      if (object != nullptr) ValidateBlobKindIW(object, "fuzz", true);
      FreeGiIwObject(object);
      break;
    }
    default: {
      GiGatherObject* object = ReadGiObjectV12(reader);
      if (object != nullptr) ValidateGatherObject(object, "fuzz", true);
      FreeGiGatherObject(object);
      break;
    }
  }
  GiSetAllocator(nullptr);
  return 0;
}
