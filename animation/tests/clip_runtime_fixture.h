// Test helper: a clip's runtime data with dense curves, built in one region block: frames of
// curveCount floats at a sample rate, start 0, stop at the last frame, each curve's first and last
// frame as its start and stop pair, and every channel of the index table unbound.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/clips/clip_blob_transfer.h"
#include "animation/values/clip_root_motion.h"
#include "serialization/archives/blob_allocator.h"

class DenseClipBlock {
 public:
  DenseClipBlock(uint32_t curveCount, const std::vector<float>& frames, float sampleRate) {
    const uint32_t frameCount = curveCount == 0 ? 0 : static_cast<uint32_t>(frames.size() / curveCount);
    const size_t bytes = sizeof(ClipBlob) + sizeof(ClipCurveData) + 4 * frames.size() + sizeof(FloatPair) * curveCount + 16;
    block = static_cast<uint8_t*>(allocator.Allocate(bytes, 16));
    std::memset(block, 0, bytes);
    clip = reinterpret_cast<ClipBlob*>(block);
    InitClipBlob(clip);
    auto* curves = reinterpret_cast<ClipCurveData*>(block + sizeof(ClipBlob));
    *curves = ClipCurveData{};
    clip->curveData.Set(curves);
    auto* samples = reinterpret_cast<float*>(curves + 1);
    if (!frames.empty()) std::memcpy(samples, frames.data(), 4 * frames.size());
    curves->sampledCurves.frameCount = static_cast<int32_t>(frameCount);
    curves->sampledCurves.curveCount = curveCount;
    curves->sampledCurves.sampleRate = sampleRate;
    curves->sampledCurves.samples.count = static_cast<uint32_t>(frames.size());
    if (!frames.empty()) curves->sampledCurves.samples.data.Set(samples);
    auto* pairs = reinterpret_cast<FloatPair*>(samples + frames.size());
    for (uint32_t c = 0; c < curveCount && frameCount != 0; ++c) {
      pairs[c] = FloatPair{samples[c], samples[(frameCount - 1) * curveCount + c]};
    }
    clip->floatPairs.count = curveCount;
    if (curveCount != 0) clip->floatPairs.data.Set(pairs);
    for (int32_t& entry : clip->indexTable) entry = -1;
    clip->startTime = 0;
    clip->stopTime = frameCount > 1 ? static_cast<float>(frameCount - 1) / sampleRate : 0.0f;
  }
  ~DenseClipBlock() { allocator.Free(block); }
  DenseClipBlock(const DenseClipBlock&) = delete;
  DenseClipBlock& operator=(const DenseClipBlock&) = delete;

  RegionBlobAllocator allocator{25};
  uint8_t* block = nullptr;
  ClipBlob* clip = nullptr;
};
