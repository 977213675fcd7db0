// Test helper: a clip's curve data built by hand at its fixed offsets in one region block (the
// record, then the dense samples, the constants and the stream words), and a writer of stream blocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/clips/clip_blob.h"
#include "serialization/archives/blob_allocator.h"

struct StreamKey {
  uint32_t curve;
  float c0, c1, c2, c3;
};

struct StreamWriter {
  std::vector<uint32_t> words;

  void Block(float time, const std::vector<StreamKey>& keys) {
    Word(time);
    words.push_back(static_cast<uint32_t>(keys.size()));
    for (const StreamKey& key : keys) {
      words.push_back(key.curve);
      for (float c : {key.c0, key.c1, key.c2, key.c3}) Word(c);
    }
  }
  void Word(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    words.push_back(word);
  }
};

struct CurveDataLayout {
  std::vector<uint32_t> stream;
  uint32_t streamedCurves = 0;
  int32_t frames = 0;
  uint32_t denseCurves = 0;
  float sampleRate = 30;
  float beginTime = 0;
  std::vector<float> samples;
  std::vector<float> constants;
};

class CurveDataBlock {
 public:
  explicit CurveDataBlock(const CurveDataLayout& layout) {
    const size_t bytes = sizeof(ClipCurveData) + 4 * (layout.stream.size() + layout.samples.size() + layout.constants.size());
    block = static_cast<uint8_t*>(allocator.Allocate(bytes, 16));
    std::memset(block, 0, bytes);
    curves = reinterpret_cast<ClipCurveData*>(block);
    uint8_t* cursor = block + sizeof(ClipCurveData);
    curves->wordStreamCurveCount = layout.streamedCurves;
    curves->sampledCurves.frameCount = layout.frames;
    curves->sampledCurves.curveCount = layout.denseCurves;
    curves->sampledCurves.sampleRate = layout.sampleRate;
    curves->sampledCurves.beginTime = layout.beginTime;
    curves->sampledCurves.samples.count = static_cast<uint32_t>(layout.samples.size());
    cursor = Place(layout.samples.data(), layout.samples.size(), cursor, &curves->sampledCurves.samples.data);
    curves->constantCurves.count = static_cast<uint32_t>(layout.constants.size());
    cursor = Place(layout.constants.data(), layout.constants.size(), cursor, &curves->constantCurves.data);
    // The stream ends where the block does, so that a read past it is a read outside the block.
    curves->wordStream.count = static_cast<uint32_t>(layout.stream.size());
    Place(layout.stream.data(), layout.stream.size(), cursor, &curves->wordStream.data);
  }
  ~CurveDataBlock() { allocator.Free(block); }
  CurveDataBlock(const CurveDataBlock&) = delete;
  CurveDataBlock& operator=(const CurveDataBlock&) = delete;

  RegionBlobAllocator allocator{25};
  uint8_t* block = nullptr;
  ClipCurveData* curves = nullptr;

 private:
  static uint8_t* Place(const void* words, size_t count, uint8_t* cursor, RelativeOffset* field) {
    if (count == 0) return cursor;
    std::memcpy(cursor, words, 4 * count);
    field->Set(cursor);
    return cursor + 4 * count;
  }
};
