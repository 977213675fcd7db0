// Samples a clip's curve data made from arbitrary bytes at times the input gives, forward and
// backward. The input starts with a header (streamed, dense and constant curve counts, dense frames,
// samples held back from the dense block, sample rate, begin time, up to 16 times); every byte after
// the times is the stream, placed at the end of its block so that a read past it is caught. The
// dense and constant counts are limited to what a clip reader would accept; the stream is not.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/clip_curve_fixture.h"
#include "animation/values/clip_curve_sampling.h"

namespace {

struct Header {
  uint16_t streamedCurves;
  uint16_t denseCurves;
  uint16_t frames;
  uint8_t constants;
  uint8_t missingSamples;
  float sampleRate;
  float beginTime;
  uint8_t timeCount;
  uint8_t pad[3];
};
static_assert(sizeof(Header) == 20);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(Header)) return 0;
  Header header;
  std::memcpy(&header, data, sizeof header);
  data += sizeof header;
  size -= sizeof header;
  const size_t timeCount = std::min<size_t>({header.timeCount, 16, size / 4});
  std::vector<float> times(timeCount);
  if (timeCount != 0) std::memcpy(times.data(), data, 4 * timeCount);
  data += 4 * timeCount;
  size -= 4 * timeCount;

  CurveDataLayout layout;
  layout.streamedCurves = header.streamedCurves % 2048;
  layout.denseCurves = header.denseCurves % 64;
  layout.frames = header.frames % 256;
  layout.sampleRate = header.sampleRate;
  layout.beginTime = header.beginTime;
  const size_t denseSamples = size_t(layout.frames) * layout.denseCurves;
  layout.samples.resize(denseSamples - std::min<size_t>(denseSamples, header.missingSamples));
  for (size_t i = 0; i < layout.samples.size(); ++i) layout.samples[i] = float(i);
  layout.constants.assign(header.constants % 32, 1.5f);
  layout.stream.resize(size / 4);
  if (!layout.stream.empty()) std::memcpy(layout.stream.data(), data, 4 * layout.stream.size());
  CurveDataBlock block(layout);

  TestBlobAllocator blobs;
  StreamedClipCache* cache = MakeStreamedClipCacheForAll(block.curves, blobs);
  CurveValueBuffer* buffer = MakeClipValueBuffer(block.curves, blobs);
  if (cache != nullptr && buffer != nullptr) {
    for (float time : times) SampleClipCurves(block.curves, time, cache, buffer);
    for (auto time = times.rbegin(); time != times.rend(); ++time) SampleClipCurves(block.curves, *time, cache, buffer);
  }
  FreeStreamedClipCache(cache, blobs);
  FreeCurveValueBuffer(buffer, blobs);
  return 0;
}
