// Arbitrary bytes as a probe blob over up to eight sources of eight elements: checked, and, when the
// check passes, bound and projected by every kernel form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/probe_kernels.h"

namespace {

// The check is told this element count and the source buffers are built with it, so both must come
// from the same constant.
constexpr uint32_t kElements = 8;
constexpr uint32_t kMaxSources = 8;
constexpr uint32_t kMaxProbes = 64;

// Makes a texel buffer in memory whose key is the 16 bytes at identifier, so a source carries the
// identifier the blob lists for it.
std::vector<uint8_t> Source(const uint8_t* identifier, int32_t format) {
  std::vector<uint8_t> b(kGiTexelBufferHeaderBytes + kElements * BytesPerTexel(format), 0);
  GiHashKey key;
  std::memcpy(key.bytes, identifier, 16);
  GiTexelBuffer::Initialize(b.data(), key, kElements, format);
  const uint32_t bytes = uint32_t(b.size());
  std::memcpy(b.data() + kGiTexelBufferByteSize, &bytes, 4);
  // Fills every second byte with a fixed pattern and leaves those between zero, so the same input
  // always gives the same texels.
  for (size_t i = kGiTexelBufferHeaderBytes; i < b.size(); i += 2) b[i] = uint8_t(i * 7);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy, so that reads past the end are caught at the exact size.
  std::vector<uint8_t> blob(data, data + size);
  // Read before the check because the counts must be sized first: bytes 12 and 13, low byte first,
  // so 3 and 1 give 259. Shorter input counts as no sources.
  uint32_t sourceCount = size >= 14 ? uint32_t(blob[12] | (blob[13] << 8)) : 0;
  // The extra entry keeps the pointer valid when there are no sources.
  const std::vector<uint32_t> counts(sourceCount + 1, kElements);
  if (!ValidateProbeTransferData(blob.data(), size, counts.data())) return 0;
  // Capped only after the check, so that larger counts still exercise it.
  if (sourceCount > kMaxSources) return 0;
  const GiProbeBlobLayout layout = LayProbeBlob(blob.data());
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<const uint8_t*> sources;
  for (uint32_t s = 0; s < sourceCount; ++s) {
    // Formats cycle through 0, 1 and 2, so three or more sources mix all of them.
    buffers.push_back(Source(blob.data() + layout.identifiers + 16 * s, int32_t(s % 3)));
  }
  for (const auto& b : buffers) sources.push_back(b.data());
  const uint8_t nullIdentifier[16] = {};
  const std::vector<uint8_t> fallback = Source(nullIdentifier, 0);

  GiShObject system{};
  system.words[0] = layout.probeCount;
  system.words[2] = 1;
  system.slots[0].blob = blob.data();
  system.slots[0].kind = uint16_t(kGiDataKindSh);
  ProbeKernelJob job;
  ProbeKernelJob::Init(&job);
  job.system = &system;
  job.sources = sources.data();
  job.fallbackSource = fallback.data();
  if (!BindProbeSources(blob.data(), job, "fuzz")) return 0;

  // With 100 probes the indices are 0 to 63 and then 100, 65 in all.
  const uint32_t count = layout.probeCount < kMaxProbes ? layout.probeCount : kMaxProbes;
  std::vector<int32_t> indices;
  for (uint32_t p = 0; p < count; ++p) indices.push_back(int32_t(p));
  indices.push_back(int32_t(layout.probeCount));  // past the last: stops the call
  std::vector<float> floats(27 * indices.size());
  std::vector<uint8_t> bytes(12 * indices.size());
  std::vector<float*> floatOut;
  std::vector<uint8_t*> byteOut;
  for (size_t k = 0; k < indices.size(); ++k) {
    // Each index, the one past the end included, has its own 27 floats and 12 bytes: k = 2 starts
    // at float 54 and byte 24. The vectors must not grow after this.
    floatOut.push_back(floats.data() + 27 * k);
    byteOut.push_back(bytes.data() + 12 * k);
  }
  job.count = int32_t(indices.size());
  job.probeIndex = indices.data();
  job.floatOut = floatOut.data();
  job.byteOut = byteOut.data();
  ProjectProbesOrder1(job);
  ProjectProbesOrder1Fast(job);
  // The order 2 kernels run with float output alone.
  job.byteOut = nullptr;
  ProjectProbesOrder2(job);
  ProjectProbesOrder2Fast(job);
  for (uint32_t p = 0; p < count; ++p) {
    IsProbeEmpty(int32_t(p), &system);
    GetProbeExtraWords(int32_t(p), &system);
  }
  return 0;
}
