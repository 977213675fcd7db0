/*
 * Samples a clip's curves at a given time into one float buffer, laid out as streamed curves, then
 * dense curves, then constants. Streamed curves go through a cache that holds the current cubic
 * segment of each curve; it reads forward through the stream and starts again when time moves
 * back. Dense curves blend two neighbouring frames, and constants are copied. A cache must be made
 * for the same curve data it is later sampled with, since it carries that data's counts and read
 * position.
 */
#include "animation/values/clip_curve_sampling.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {

// A stream block starts with its time as a float and its key count as a word. Each key is a curve
// number followed by four cubic coefficients.
constexpr uint32_t kBlockHeaderBytes = 8;
constexpr uint32_t kKeyBytes = 20;

// Rounds up, so 5 curves take 2 groups of four lanes.
uint32_t GroupCount(uint32_t entries) { return (entries + 3) / 4; }

// Copying the bytes avoids reading the stream through a pointer of another type.
float ReadFloat(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, 4);
  return value;
}
uint32_t ReadWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// The stream's bytes as the curve data holds them (a word count and an offset).
const uint8_t* StreamBytes(const ClipCurveData* curves, uint32_t* bytes) {
  const uint32_t* words = curves->wordStream.Elements();
  // Computed in 64 bits because count * 4 can pass the 32-bit range; the limit used below is
  // itself a multiple of 4.
  const uint64_t length = uint64_t{curves->wordStream.count} * 4;
  *bytes = words == nullptr ? 0 : static_cast<uint32_t>(length > 0xFFFFFFFFu ? 0xFFFFFFFCu : length);
  return reinterpret_cast<const uint8_t*>(words);
}

}  // namespace

// Moves current towards target by step / (step + timeConstant) of the gap. With constant 0.3, time
// step 0.1, current 0 and target 8 that is a quarter, so current becomes 2. A constant of 0 or
// less jumps straight to the target.
void DampedValue::Update(DampedValue* value, float target, float deltaTime) {
  if (value->timeConstant > 0) {
    const float step = std::fabs(deltaTime);
    value->current = value->current + (target - value->current) * step / (step + value->timeConstant);
  } else {
    value->current = target;
  }
}

// Only the time and the read position are reset; segments keep their contents until replayed
// blocks overwrite them.
void RewindStreamedClipCache(StreamedClipCache* cache) {
  cache->cacheTime = kEmptyCacheTime;
  cache->readPosition = 0;
}

// Applies the blocks from the read position up to and including time. It only moves forward, so
// for an earlier time the cache has to be rewound first, as SampleStreamedCurves does.
void AdvanceStreamedCache(float time, const uint8_t* stream, uint32_t streamBytes, StreamedClipCache* cache) {
  uint32_t position = cache->readPosition;
  // Stops at the first block later than time, and at a block that does not fit in the stream.
  while (streamBytes >= kBlockHeaderBytes && position <= streamBytes - kBlockHeaderBytes) {
    const uint8_t* block = stream + position;
    const float blockTime = ReadFloat(block);
    if (time < blockTime) break;
    const uint32_t keys = ReadWord(block + 4);
    // The product is taken in 64 bits, so a huge key count cannot wrap round and pass the check.
    if (uint64_t{keys} * kKeyBytes > streamBytes - position - kBlockHeaderBytes) break;
    const uint8_t* key = block + kBlockHeaderBytes;
    for (uint32_t k = 0; k < keys; ++k, key += kKeyBytes) {
      const uint32_t curve = ReadWord(key);
      // Keys for curves the cache has no room for are skipped; the write below would otherwise
      // land outside the segments.
      if (curve >= cache->entryCount) continue;
      StreamedSegmentGroup& group = cache->segments[curve / 4];
      // Curve 6, for example, lives in group 1, lane 2.
      const uint32_t lane = curve % 4;
      group.startTime[lane] = blockTime;
      group.c0[lane] = ReadFloat(key + 4);
      group.c1[lane] = ReadFloat(key + 8);
      group.c2[lane] = ReadFloat(key + 12);
      group.c3[lane] = ReadFloat(key + 16);
    }
    // A block with 2 keys advances the position by 8 + 40 = 48 bytes.
    position += kBlockHeaderBytes + keys * kKeyBytes;
  }
  cache->readPosition = position;
  cache->cacheTime = time;
}

// Evaluates each curve's cubic at the time since its segment began. Full groups are done four at a
// time and the rest singly, so with 6 curves nothing is written past out[5].
void EvaluateStreamedCache(float time, const StreamedClipCache* cache, float* out) {
  const uint32_t fullGroups = cache->entryCount / 4;
  const __m128 t = _mm_set1_ps(time);
  for (uint32_t g = 0; g < fullGroups; ++g) {
    const StreamedSegmentGroup& group = cache->segments[g];
    // These aligned loads rely on the 16-byte alignment InitStreamedClipCache asks for. The output
    // is stored unaligned because value buffers are allocated with alignment 4.
    const __m128 d = _mm_sub_ps(t, _mm_load_ps(group.startTime));
    __m128 value = _mm_add_ps(_mm_mul_ps(_mm_load_ps(group.c0), d), _mm_load_ps(group.c1));
    value = _mm_add_ps(_mm_mul_ps(value, d), _mm_load_ps(group.c2));
    value = _mm_add_ps(_mm_mul_ps(value, d), _mm_load_ps(group.c3));
    _mm_storeu_ps(out + 4 * g, value);
  }
  for (uint32_t i = 4 * fullGroups; i < cache->entryCount; ++i) {
    const StreamedSegmentGroup& group = cache->segments[i / 4];
    const uint32_t lane = i % 4;
    const float d = time - group.startTime[lane];
    out[i] = ((group.c0[lane] * d + group.c1[lane]) * d + group.c2[lane]) * d + group.c3[lane];
  }
}

void SampleStreamedCurves(const ClipCurveData* curves, StreamedClipCache* cache, float time, float* out) {
  if (time != cache->cacheTime) {
    // The stream can only be read forwards, so going back means replaying it from the start. A
    // repeated time skips the stream entirely.
    if (time < cache->cacheTime) RewindStreamedClipCache(cache);
    uint32_t bytes = 0;
    const uint8_t* stream = StreamBytes(curves, &bytes);
    AdvanceStreamedCache(time, stream, bytes, cache);
  }
  EvaluateStreamedCache(time, cache, out);
}

// Finds the two frames around time and the fraction between them. At 30 samples per second from
// time 0, time 0.05 gives position 1.5: frames 1 and 2, fraction 0.5. Answers false when the block
// holds fewer samples than its frame and curve counts call for.
bool FindDenseFrames(const SampledCurves* dense, float time, const float** frame0, const float** frame1,
                     float* fraction) {
  const float* samples = dense->samples.Elements();
  if (dense->frameCount <= 0 || samples == nullptr ||
      uint64_t{dense->samples.count} < uint64_t(dense->frameCount) * dense->curveCount) {
    return false;
  }
  const float offset = time - dense->beginTime;
  const float x = offset * dense->sampleRate;
  float whole = 0;
  float part = std::modf(x, &whole);
  if (std::isnan(part)) {
    part = 0;
    whole = 0;
  }
  // The whole part is limited in float first: converting one beyond the int range is undefined.
  const float last = float(dense->frameCount - 1);
  // Past the end both indices are the last frame, so the fraction no longer matters.
  const int32_t first = whole <= 0 ? 0 : whole >= last ? dense->frameCount - 1 : int32_t(whole);
  const float next = whole + 1;
  const int32_t second = next <= 0 ? 0 : next >= last ? dense->frameCount - 1 : int32_t(next);
  *frame0 = samples + size_t(first) * dense->curveCount;
  *frame1 = samples + size_t(second) * dense->curveCount;
  *fraction = part;
  return true;
}

void LerpCurveFrames(const float* frame0, const float* frame1, uint32_t count, float fraction, float* out) {
  const __m128 f = _mm_set1_ps(fraction);
  uint32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128 a = _mm_loadu_ps(frame0 + k);
    const __m128 b = _mm_loadu_ps(frame1 + k);
    _mm_storeu_ps(out + k, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f)));
  }
  for (; k < count; ++k) out[k] = frame0[k] + (frame1[k] - frame0[k]) * fraction;
}

void SampleDenseCurves(const SampledCurves* dense, float time, float* out) {
  const float* frame0 = nullptr;
  const float* frame1 = nullptr;
  float fraction = 0;
  if (!FindDenseFrames(dense, time, &frame0, &frame1, &fraction)) {
    // Samples missing from the block: the curves read as 0 rather than past it.
    std::memset(out, 0, size_t{dense->curveCount} * sizeof(float));
    return;
  }
  LerpCurveFrames(frame0, frame1, dense->curveCount, fraction, out);
}

// Fills the tail with 0 when the block has fewer constants than asked: count 5 with 3 available
// copies 3 and clears 2.
void CopyConstantCurves(const ClipCurveData* curves, uint32_t count, float* out) {
  const float* constants = curves->constantCurves.Elements();
  const uint32_t available = constants == nullptr ? 0 : curves->constantCurves.count;
  const uint32_t copied = count < available ? count : available;
  if (copied != 0) std::memcpy(out, constants, size_t{copied} * sizeof(float));
  if (copied < count) std::memset(out + copied, 0, size_t{count - copied} * sizeof(float));
}

// The buffer must have room for the cache's streamed and constant counts plus the dense count; its
// own count is not checked here.
void SampleClipCurves(const ClipCurveData* curves, float time, StreamedClipCache* cache, CurveValueBuffer* buffer) {
  float* out = buffer->values;
  const uint32_t streamed = cache->entryCount;
  if (streamed != 0) {
    SampleStreamedCurves(curves, cache, time, out);
    out += streamed;
  }
  const uint32_t denseCount = curves->sampledCurves.curveCount;
  if (denseCount != 0) {
    SampleDenseCurves(&curves->sampledCurves, time, out);
    // Advances even when the dense samples were missing and read as 0, so the constants keep their
    // place.
    out += denseCount;
  }
  if (cache->constantCount != 0) CopyConstantCurves(curves, cache->constantCount, out);
}

// Leaves constantCount unset; MakeCache fills it in. On failure the cache has no segments and an
// entry count of 0.
bool InitStreamedClipCache(const ClipCurveData* curves, StreamedClipCache* cache, BlobAllocator& allocator) {
  const uint32_t streamed = curves->wordStreamCurveCount;
  cache->segments = nullptr;
  cache->entryCount = 0;
  RewindStreamedClipCache(cache);
  if (streamed != 0) {
    const size_t bytes = size_t{GroupCount(streamed)} * sizeof(StreamedSegmentGroup);
    void* segments = allocator.Allocate(bytes, 16);
    if (segments == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not create the segment cache of a streamed clip");
      return false;
    }
    // A curve that has not met a key yet has all-zero coefficients and evaluates to 0.
    std::memset(segments, 0, bytes);
    cache->segments = static_cast<StreamedSegmentGroup*>(segments);
  }
  cache->entryCount = streamed;
  return true;
}

namespace {

StreamedClipCache* MakeCache(const ClipCurveData* curves, uint32_t constants, BlobAllocator& allocator) {
  auto* cache = static_cast<StreamedClipCache*>(allocator.Allocate(sizeof(StreamedClipCache), alignof(StreamedClipCache)));
  if (cache == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not create the cache of a streamed clip");
    return nullptr;
  }
  if (!InitStreamedClipCache(curves, cache, allocator)) {
    allocator.Free(cache);
    return nullptr;
  }
  cache->constantCount = constants;
  return cache;
}

}  // namespace

StreamedClipCache* MakeStreamedClipCache(const ClipCurveData* curves, uint32_t curveLimit, BlobAllocator& allocator) {
  // A limit below the streamed and dense curves outputs no constants, not a wrapped count.
  const uint64_t sampled = uint64_t{curves->wordStreamCurveCount} + curves->sampledCurves.curveCount;
  // With limit 10, 4 streamed and 3 dense curves, 3 constants are wanted; if the clip holds only
  // 2, the count is 2.
  const uint64_t wanted = curveLimit > sampled ? curveLimit - sampled : 0;
  const uint32_t constants = wanted < curves->constantCurves.count ? uint32_t(wanted) : curves->constantCurves.count;
  return MakeCache(curves, constants, allocator);
}

StreamedClipCache* MakeStreamedClipCacheForAll(const ClipCurveData* curves, BlobAllocator& allocator) {
  return MakeCache(curves, curves->constantCurves.count, allocator);
}

void FreeStreamedClipCache(StreamedClipCache* cache, BlobAllocator& allocator) {
  if (cache == nullptr) return;
  BlobAllocator::FreeIfPresent(cache->segments, allocator);
  allocator.Free(cache);
}

// A count of 0 is valid and gives a buffer whose values pointer is null.
CurveValueBuffer* MakeCurveValueBuffer(uint32_t count, BlobAllocator& allocator) {
  auto* buffer = static_cast<CurveValueBuffer*>(allocator.Allocate(sizeof(CurveValueBuffer), alignof(CurveValueBuffer)));
  if (buffer == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not create a curve value buffer");
    return nullptr;
  }
  buffer->values = nullptr;
  buffer->count = count;
  if (count != 0) {
    buffer->values = static_cast<float*>(allocator.Allocate(size_t{count} * sizeof(float), 4));
    if (buffer->values == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not create a curve value buffer");
      allocator.Free(buffer);
      return nullptr;
    }
    // Cleared so that values not yet sampled read as 0.
    std::memset(buffer->values, 0, size_t{count} * sizeof(float));
  }
  return buffer;
}

CurveValueBuffer* MakeClipValueBuffer(const ClipCurveData* curves, BlobAllocator& allocator) {
  return MakeCurveValueBuffer(CurveDataCurveCount(curves), allocator);
}

void FreeCurveValueBuffer(void* buffer, BlobAllocator& allocator) {
  if (buffer == nullptr) return;
  void* values = nullptr;
  // The values pointer is read from the first bytes of the untyped block, so values must remain
  // the first member of CurveValueBuffer.
  std::memcpy(&values, buffer, sizeof(values));
  BlobAllocator::FreeIfPresent(values, allocator);
  allocator.Free(buffer);
}
