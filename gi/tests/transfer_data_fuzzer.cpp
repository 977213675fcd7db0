// Arbitrary bytes as a transfer blob over two fixed sources: checked, and solved when the check passes
// (by the byte-weight kernels too when every block keeps whole weight bytes); checked as a cube blob,
// and gathered into six faces when that check passes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/runtime/kernels/byte_weight_solve.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/kernels/cube_gather.h"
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

// The cube faces of the blob's face size (capped, so that the harness stays small), with levels.
void GatherCube(const std::vector<uint8_t>& blob, const uint8_t* const* sources) {
  uint32_t faceSize;
  std::memcpy(&faceSize, blob.data() + 16, 4);
  if (faceSize > 64) return;
  size_t texels = 0;
  for (uint32_t s = faceSize; s >= 1; s /= 2) texels += size_t{s} * s;
  std::vector<uint64_t> faces[6];
  CubeGatherJob job;
  for (int f = 0; f < 6; ++f) {
    faces[f].assign(texels, 0);
    job.faces[f] = faces[f].data();
  }
  std::vector<float> scratch(CubeGatherScratchBytes(blob.data(), true) / 4 + 4);
  int32_t done = 0;
  for (int format : {0, 6}) {
    job.format = format;
    for (uint8_t levels : {uint8_t{0}, uint8_t{1}}) {
      job.buildLevels = levels;
      GatherCubeFaces(blob.data(), job, scratch.data(), sources, &done);
      GatherCubeFacesByFormatB(blob.data(), job, scratch.data(), sources, &done);
    }
  }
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
    ValidateCubeTransferData(blob.data(), size, sources, sizes, 2);
    return 0;
  }
  if (ValidateCubeTransferData(blob.data(), size, sources, sizes, 2)) GatherCube(blob, sources);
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
  bool byteWeights = true;
  for (int32_t b = 0; b < blockCount; ++b) byteWeights = byteWeights && blob[32 + 32 * b + 10] == 0;
  if (byteWeights) {
    std::vector<float> byteScratch(ByteWeightSolveScratchBytes(blob.data(), false) / 4 + 4);
    target.format = 5;
    SolveBlocksByteWeights(target, blob.data(), sources, byteScratch.data(), &computed);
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
    if (byteWeights) {
      std::vector<float> byteScratch(ByteWeightSolveScratchBytes(blob.data(), true) / 4 + 4);
      SolveBlocksByteWeightsDirectional(target, blob.data(), sources, byteScratch.data(), &computed);
    }
  }
  return 0;
}
