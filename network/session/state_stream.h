// The one pass over synchronised values: the same call sequence writes the values on the sending
// side and reads them back into the same variables on the receiving side. With a baseline (the raw
// values of the previous state) an unchanged value costs one bit and the next baseline is built as
// the pass goes; sender and receiver build byte-identical baselines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "network/session/sync_object_id.h"

class BitStream;
class CoreString;

inline constexpr uint32_t kStateStreamMaxTextCharacters = 4096;

class StateStream {
 public:
  // A stream with a baseline: nextBaseline receives every value's raw bytes (native order);
  // previousBaseline holds the previous state's.
  StateStream(BitStream* stream, DynamicArray<uint8_t>* nextBaseline, const uint8_t* previousBaseline,
              int32_t previousSize, bool reading);
  // A stream without a baseline: every value travels in full.
  StateStream(BitStream* stream, bool reading);

  void SerializeBool(bool& value);
  void SerializeChar(uint8_t& value);
  void SerializeShort(int16_t& value);
  void SerializeInt(int32_t& value);
  void SerializeFloat(float& value, float maximumDifference);
  void SerializeVector3(float* xyz, float maximumDifference);
  void SerializeQuaternion(float* xyzw, float maximumDifference);
  void SerializeIdentifier(SyncObjectId& value);
  // entry point for scripts' state serialisation of a text (no binding row in game's tables): nothing in game calls it.
  void SerializeText(CoreString& value);
  // Streams without a baseline only: length bytes as they are (the caller sends the length first).
  // The receiver refuses (clears ok) a length beyond the bits left.
  void SerializeBytes(uint8_t* data, int32_t length);

  bool IsReading() const { return reading_ != 0; }
  bool IsOk() const { return ok_ != 0; }
  bool HasChanged() const { return (changed_ & 1) != 0; }
  // False once an identifier could not be written: the message must not be sent.
  bool IsWritable() const { return writable_; }
  BitStream* GetBitStream() const { return stream_; }

 private:
  void ReadBaseline(void* out, int32_t size);
  bool AppendBaseline(const void* data, int32_t size);
  template <typename T>
  void SerializePlain(T& value);
  // Reads the flag bit of a value on the receiving side with a baseline; false when it is 0 or
  // missing (ok cleared when missing).
  bool ReadChangedFlag();

  BitStream* stream_ = nullptr;
  int32_t baselineReadPosition_ = 0;
  const uint8_t* previousBaseline_ = nullptr;
  int32_t previousSize_ = 0;
  DynamicArray<uint8_t>* nextBaseline_ = nullptr;
  int32_t nextWritePosition_ = 0;
  uint8_t changed_ = 0;
  uint8_t reading_ = 0;
  uint8_t ok_ = 1;
  bool writable_ = true;
};
