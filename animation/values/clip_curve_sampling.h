// Sampling a clip's curves at a time into a flat array of floats, one per curve: the streamed curves
// first, then the dense ones, then the constants. A streamed clip keeps a StreamedClipCache per
// player, so that sampling forward only reads the blocks passed since the last call; sampling
// backward rewinds to the stream's start. The stream is read within its stored length: a block that
// does not fit is never read and a key naming a curve the cache does not hold is skipped. Sampling
// allocates nothing; the makers return null (reported) when memory runs out.
#pragma once

#include <cstdint>

#include "animation/clips/clip_blob.h"
#include "serialization/archives/blob_allocator.h"

// One streamed curve's current cubic segment: from startTime on, the value at t is
// ((c0·d + c1)·d + c2)·d + c3 with d = t − startTime. Entries are 20 bytes each, held four to a group
// with each field's four lanes side by side, so that a group evaluates in one pass of vector loads.
struct StreamedSegmentGroup {
  float startTime[4];
  float c0[4];
  float c1[4];
  float c2[4];
  float c3[4];
};
static_assert(sizeof(StreamedSegmentGroup) == 80);

struct StreamedClipCache {
  StreamedSegmentGroup* segments;  // ceil(entryCount / 4) groups, null when entryCount is 0
  uint32_t entryCount;             // the streamed curve count
  float cacheTime;                 // the time of the last advance
  uint32_t readPosition;           // byte offset of the next block in the stream
  uint32_t constantCount;          // constant values to output
};

// The pointer comes first: freeing a buffer frees any record whose first word points to its array.
struct CurveValueBuffer {
  float* values;  // null when count is 0
  uint32_t count;
};

struct DampedValue {
  float timeConstant;
  float current;

  // Moves current toward target by |deltaTime| / (|deltaTime| + timeConstant); a time constant of
  // 0 or less jumps.
  static void Update(DampedValue* value, float target, float deltaTime);
};

// The time of an empty cache: before every block.
constexpr float kEmptyCacheTime = -3.40282347e+38f;

void SampleClipCurves(const ClipCurveData* curves, float time, StreamedClipCache* cache, CurveValueBuffer* buffer);
void SampleStreamedCurves(const ClipCurveData* curves, StreamedClipCache* cache, float time, float* out);
// Applies the blocks from the read position up to time; stream is streamBytes long.
void AdvanceStreamedCache(float time, const uint8_t* stream, uint32_t streamBytes, StreamedClipCache* cache);
void EvaluateStreamedCache(float time, const StreamedClipCache* cache, float* out);
void SampleDenseCurves(const SampledCurves* dense, float time, float* out);
// False, with nothing written, when the dense block holds fewer than frameCount × curveCount samples.
bool FindDenseFrames(const SampledCurves* dense, float time, const float** frame0, const float** frame1,
                     float* fraction);
void LerpCurveFrames(const float* frame0, const float* frame1, uint32_t count, float fraction, float* out);
void CopyConstantCurves(const ClipCurveData* curves, uint32_t count, float* out);

// The cache outputs curveLimit − S − D constants (limited to 0 .. C).
StreamedClipCache* MakeStreamedClipCache(const ClipCurveData* curves, uint32_t curveLimit, BlobAllocator& allocator);
StreamedClipCache* MakeStreamedClipCacheForAll(const ClipCurveData* curves, BlobAllocator& allocator);
// S zeroed entries (no allocation when S is 0), the empty cache time, read position 0; false
// (reported, the cache left empty) when memory runs out.
bool InitStreamedClipCache(const ClipCurveData* curves, StreamedClipCache* cache, BlobAllocator& allocator);
void RewindStreamedClipCache(StreamedClipCache* cache);
void FreeStreamedClipCache(StreamedClipCache* cache, BlobAllocator& allocator);

CurveValueBuffer* MakeCurveValueBuffer(uint32_t count, BlobAllocator& allocator);
CurveValueBuffer* MakeClipValueBuffer(const ClipCurveData* curves, BlobAllocator& allocator);
// Frees the array its first word points to, then the record; null does nothing.
void FreeCurveValueBuffer(void* buffer, BlobAllocator& allocator);
