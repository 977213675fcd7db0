// The least-significant-bit-first reader over one Vorbis packet held in memory (no Ogg framing).
#pragma once

#include <cstdint>

struct VorbisBitReader {
  const unsigned char* data = nullptr;
  int32_t bitPosition = 0;    // 0..7 within *data
  int64_t bytesRemaining = 0; // -1 once a read ran past the end

  static void Init(VorbisBitReader* reader, const unsigned char* data, int64_t bytes);
  // Up to 32 bits; -1 (and the reader in error) when they are not all there.
  static int64_t Read(VorbisBitReader* reader, int32_t n);
  static int64_t Peek(const VorbisBitReader* reader, int32_t n);
  static void Skip(VorbisBitReader* reader, int32_t n);
  static int32_t HasError(const VorbisBitReader* reader);
  // The next up to 32 bits with zeros past the end; *valid receives how many are real.
  static uint32_t PeekPadded(const VorbisBitReader* reader, int32_t* valid);
  static int64_t BitsLeft(const VorbisBitReader* reader);
};
