// Test helpers for clips: a clip's binary form written and read with given archive flags, and the
// little-endian words of a byte string.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

template <class T>
std::vector<uint8_t> WriteClipBytes(T& object, ArchiveFlags flags = 0) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(flags, kRunningPlatform, 0).Attach(&sink);
    object.Transfer(writer);
    EXPECT_TRUE(writer.writer.Finish());
  }
  std::vector<uint8_t> out(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  return out;
}

// False when the reader failed.
template <class Reader, class T>
bool ReadClipBytes(T& object, const std::vector<uint8_t>& data, ArchiveFlags flags = 0) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  bytes.ReserveElements(data.size() + 1);
  if (!data.empty()) std::memcpy(bytes.data, data.data(), data.size());
  bytes.size = data.size();
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(flags | (Reader::kSwapBytes ? kArchiveSwapBytes : 0), kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(data.size()));
  object.Transfer(reader);
  const bool failed = reader.reader.HasFailed();
  reader.reader.Detach();
  bytes.FreeStorage();
  return !failed;
}

// Makes clip loop and gives it one flat float curve over 0..1 s, so that it lasts one second.
inline void MakeOneSecondLoop(ClipAsset& clip) {
  clip.wrapMode = kClipWrapModeLoop;
  FloatCurveRecord span;
  ASSERT_GE(span.curve.AddKey(CurveKey{0.0f, 0.0f, 0, 0}), 0);
  ASSERT_GE(span.curve.AddKey(CurveKey{1.0f, 0.0f, 0, 0}), 0);
  ASSERT_NE(clip.floatCurves.PushBack(span), nullptr);
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&word, bytes.data() + at, 4);
  return word;
}
inline void SetWordAt(std::vector<uint8_t>& bytes, size_t at, uint32_t word) { std::memcpy(bytes.data() + at, &word, 4); }

inline QuaternionCurveKey RotationKey(float time, float angleY) {
  QuaternionCurveKey key{};
  key.time = time;
  key.value = Quat{0, std::sin(angleY / 2), 0, std::cos(angleY / 2)};
  return key;
}
inline ClipEvent MakeEvent(float time, const char* function = "OnStep") {
  ClipEvent event;
  event.time = time;
  event.functionName = function;
  return event;
}
