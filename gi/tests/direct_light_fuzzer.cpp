// Arbitrary bytes as up to eight light descriptions, their visibility bits and up to 64 sample
// points: built, culled, hashed and lit by every kernel and by the direct-light input pass in both
// element formats. The work per input is bounded, so no input can hang it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/runtime/kernels/direct_light_kernels.h"
#include "gi/runtime/lights/gi_direct_light_pass.h"
#include "gi/runtime/lights/gi_light_records.h"

namespace {

constexpr size_t kMaxLights = 8;
constexpr size_t kMaxSamples = 64;

struct alignas(16) Chunk {
  uint8_t bytes[16];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t lightCount = std::min<size_t>(data[0] % (kMaxLights + 1), (size - 2) / sizeof(GiLightSource));
  const int32_t format = data[1] & 1;
  size_t at = 2;
  std::vector<GiLightSource> lights(lightCount);
  for (GiLightSource& light : lights) {
    std::memcpy(static_cast<void*>(&light), data + at, sizeof light);
    at += sizeof light;
  }
  // Visibility of every light: the next bytes, padded as the runtime pads its blocks. A directional
  // light of shadow mode -1 reads one shade byte per element instead of bits, so the block holds
  // either form.
  std::vector<uint8_t> visibility(std::max<size_t>(GiVisibilityBlockBytes(kMaxSamples), kMaxSamples), 0xFF);
  const size_t visibilityBytes = std::min(size - at, size_t(kMaxSamples / 8));
  std::memcpy(visibility.data(), data + at, visibilityBytes);
  at += visibilityBytes;
  std::vector<GiLightSamplePoint> samples;
  while (samples.size() < kMaxSamples && size - at >= 16) {
    GiLightSamplePoint sample{};
    std::memcpy(sample.position, data + at, 12);
    std::memcpy(sample.normal, data + at + 12, 4);
    samples.push_back(sample);
    at += 16;
  }
  if (samples.empty()) samples.push_back(GiLightSamplePoint{});

  std::vector<const GiLightSource*> pointers;
  std::vector<const uint8_t*> lightVisibility;
  for (size_t i = 0; i < lights.size(); ++i) {
    pointers.push_back(&lights[i]);
    lightVisibility.push_back((i & 1) != 0 ? visibility.data() : nullptr);
  }
  // Elements of four samples (the last one shorter).
  const uint32_t elements = uint32_t((samples.size() + 3) / 4);
  std::vector<uint32_t> first;
  for (uint32_t e = 0; e <= elements; ++e) first.push_back(std::min<uint32_t>(4 * e, uint32_t(samples.size())));
  const GiLightSampleTable table = {samples.data(), first.data(), int32_t(elements)};
  std::vector<uint32_t> buffer(kGiInputBufferHeaderWords + 4 * elements, 0);
  buffer[kGiInputBufferCountWord] = elements;
  buffer[kGiInputBufferFormatWord] = uint32_t(format);
  std::vector<Chunk> scratch(GiDirectLightScratchBytes(int32_t(lights.size())) / 16 + 1);
  GiDirectLightSolveRecord record{};
  record.lights = pointers.data();
  record.lightCount = int32_t(pointers.size());
  record.lightVisibility = lightVisibility.data();
  record.buffer = buffer.data();
  record.samples = &table;
  for (int i = 0; i < 3; ++i) {
    record.boundsMin[i] = -8.0f;
    record.boundsMax[i] = 8.0f;
  }
  DirectLightInputPass(record, scratch.data(), scratch.size() * 16);

  // The per-sample kernels on the built records, four samples at a time.
  std::vector<Chunk> listMemory(GiLightListBytes(int32_t(pointers.size())) / 16 + 1);
  auto* list = reinterpret_cast<GiLightList*>(listMemory.data());
  BuildLightLists(list, pointers.data(), int32_t(pointers.size()), nullptr);
  std::vector<Chunk> records(pointers.size() * sizeof(GiTwoAxisSpotLightRecord) / 16 + 1);
  BuildLightRecords(*list, records[0].bytes, lightVisibility.data());
  alignas(16) float x[4], y[4], z[4], nx[4], ny[4], nz[4];
  for (size_t s = 0; s + 4 <= samples.size(); s += 4) {
    for (int i = 0; i < 4; ++i) {
      x[i] = samples[s + i].position[0];
      y[i] = samples[s + i].position[1];
      z[i] = samples[s + i].position[2];
      nx[i] = samples[s + i].normal[0] / 127.5f - 1.0f;
      ny[i] = samples[s + i].normal[1] / 127.5f - 1.0f;
      nz[i] = samples[s + i].normal[2] / 127.5f - 1.0f;
    }
    const uint32_t index = uint32_t(s);
    GiSampleBlock4 block = {};
    BindSampleLanes(block, x, y, z, nx, ny, nz);
    block.sampleIndex = &index;
    AccumulateSpotLights4(*list, block);
    AccumulatePointLights4(*list, block);
    AccumulateRectangleLights4(*list, block);
    AccumulateFrustumLights4(*list, block);
    AccumulateTwoAxisSpotLights4(*list, block);
  }
  return 0;
}
