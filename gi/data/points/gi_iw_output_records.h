// The output records of a system's QXIW data that callers allocate and the runtime fills: the
// directional output, the texel outputs (one texel per element, or the group output), the byte
// record of one level per element, and the reduction of the group output's per-group light into
// its reduced texels.
#pragma once
#include <cstdint>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_data_objects.h"

// One caller block of (12 D + 1) Q + 48 bytes: the header, then D Q entries of 12 bytes (the first
// array), then Q bytes (the second).
struct GiIwDirectionalOutput {
  GiHashKey key;
  int32_t count;       // Q
  int32_t directions;  // D
  uint8_t* entries;    // the first array, 48 bytes from the block's start
  uint32_t word;       // not written by the set-up
  uint8_t* bytes;      // the second array

  // Writes the header and zeroes both arrays. The object is trusted.
  static GiIwDirectionalOutput* Initialize(const GiIwObject* object, int32_t directions, GiIwDirectionalOutput* record);
};
static_assert(sizeof(GiIwDirectionalOutput) == 48 && offsetof(GiIwDirectionalOutput, count) == 16 &&
              offsetof(GiIwDirectionalOutput, directions) == 20 && offsetof(GiIwDirectionalOutput, entries) == 24 &&
              offsetof(GiIwDirectionalOutput, word) == 32 && offsetof(GiIwDirectionalOutput, bytes) == 40);

// The checked set-up: the object, the record and D >= 0 (one severity-16 report and null otherwise).
GiIwDirectionalOutput* GiIwInitDirectionalOutput(GiIwDirectionalOutput* record, const GiIwObject* object,
                                                 int32_t directions);

// A texel buffer of Q zero texels of the format under the object's key; null (one report naming the
// operation) for a refused object or a null buffer. The two names report themselves.
uint8_t* GiIwInitTexelOutput(uint8_t* buffer, const GiIwObject* object, int32_t format);
uint8_t* GiIwInitOutput(uint8_t* buffer, const GiIwObject* object, int32_t format);
// GiTexelBuffer::Initialize, or null for a null buffer (no report).
// Entry point for callers with a buffer that may be null: game's output set-ups check their buffer first; no
// part of game calls it.
uint8_t* InitializeTexelBufferOrNull(const GiHashKey& key, int32_t count, uint8_t* buffer, int32_t format);
// Key and count into the head, count zero bytes from byte 32; null for a null record (no report).
GiIwOutputRecord* InitByteOutputRecord(GiHashKey key, int32_t count, GiIwOutputRecord* record);

// The reduced outputs of a group output buffer (GiTexelBuffer::InitializeForIw over the object whose
// QXIW blob this is): reduced texel j (written from texel g2 on) is the sum of the next n_j
// per-group texels, each times its weight byte, times kGiUnitPerByte; then the texel after the
// last one becomes zero. Returns the address after that texel. Reading never passes the g2
// per-group texels; nothing else is checked.
uint8_t* ReduceIwGroupOutput(const void* blob, uint8_t* buffer);
