// Arbitrary bytes as a transfer blob over two fixed sources: checked, and solved when the check passes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

std::vector<uint8_t> Source(uint32_t id, uint32_t format) {
  std::vector<uint8_t> b(32 + 8 * 16, 0);
  std::memcpy(b.data(), &id, 4);
  const uint32_t count = 8;
  std::memcpy(b.data() + 16, &count, 4);
  std::memcpy(b.data() + 28, &format, 4);
  for (size_t i = 32; i < b.size(); i += 4) {
    const float v = static_cast<float>(i % 7) * 0.25f;
    std::memcpy(b.data() + i, &v, 4);
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> s0 = Source(1, 0), s1 = Source(2, 1);
  const uint8_t* sources[2] = {s0.data(), s1.data()};
  const uint64_t sizes[2] = {s0.size(), s1.size()};
  // A copy, so that reads past the end are caught at the exact size.
  std::vector<uint8_t> blob(data, data + size);
  if (size < 20) {
    ValidateTransferData(blob.data(), size, 0, sources, sizes, 2);
    return 0;
  }
  const int32_t pitch = blob[16] | (blob[17] << 8);
  const int32_t height = blob[18] | (blob[19] << 8);
  if (!ValidateTransferData(blob.data(), size, pitch, sources, sizes, 2)) return 0;
  // The output is the caller's: keep it to what a real target holds (a million texels), so that a
  // pitch and height read from the bytes cannot ask the harness for gigabytes.
  if (static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height) > (1u << 20)) return 0;
  int32_t blockCount;
  std::memcpy(&blockCount, blob.data() + 8, 4);
  uint32_t largest = 0;
  for (int32_t b = 0; b < blockCount; ++b) {
    const uint32_t n = blob[32 + 32 * b + 8] | (blob[32 + 32 * b + 9] << 8);
    if (n > largest) largest = n;
  }
  std::vector<float> scratch(64 * ((largest + 15) / 16) + 4);
  std::vector<uint64_t> output(static_cast<size_t>(pitch) * height + 1);
  std::vector<float> change(static_cast<size_t>(blockCount) + 1, 0.0f);
  GiSolveTarget target;
  target.pitch = pitch;
  target.mainOutput = output.data();
  target.blockChange = change.data();
  target.skipThreshold = 0.5f;
  int32_t computed = 0;
  for (int format : {0, 2, 3}) {
    target.format = format;
    SolveOutputsCompactPath(format == 2, target, blob.data(), sources, scratch.data(), &computed);
  }
  // With directional outputs: three (red, green, blue), then one (luminance), on the same pitch.
  std::vector<uint32_t> directional[3];
  for (auto& o : directional) o.assign(static_cast<size_t>(pitch) * height + 1, 0x80808080u);
  target.directionalPitch = pitch;
  for (int outputs : {3, 1}) {
    std::vector<float> quadScratch(CompactSolveScratchBytes(blob.data(), outputs) / 4 + 4);
    for (int o = 0; o < 3; ++o) target.directionalOutput[o] = o < outputs ? directional[o].data() : nullptr;
    target.rgbaOrder = outputs == 3 ? 1 : 0;
    SolveOutputsCompactDirectionalPath(outputs == 1, target, blob.data(), sources, quadScratch.data(), &computed);
  }
  return 0;
}
