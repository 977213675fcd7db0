// The small writers the billboard kernels emit vertices with: each copies the words of one particle
// out of the kernels' four-lane working values (rows of four floats, one lane per particle) to the
// vertex cursor and leaves the cursor behind the last word. No writer converts or checks bounds: the
// caller has reserved the vertex stride per vertex. Beside them the quad index pattern the billboard
// draws share.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/math/small_value_types.h"

// Copies n 32-bit words unchanged, four at a time while four remain.
inline void WriteWords(uint32_t*& cursor, int32_t n, const uint32_t* source) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(cursor + i, source + i, 16);
  for (; i < n; ++i) cursor[i] = source[i];
  cursor += n > 0 ? n : 0;
}

inline void WriteFloats(uint32_t*& cursor, int32_t n, const float* source) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(cursor + i, source + i, 16);
  for (; i < n; ++i) std::memcpy(cursor + i, source + i, 4);
  cursor += n > 0 ? n : 0;
}

// Lane `lane` of rows 0 .. n-1 of a four-lane block (row r, lane j at float 4r + j).
inline void WriteLane(uint32_t*& cursor, int32_t n, int32_t lane, const float* block) {
  for (int32_t r = 0; r < n; ++r) std::memcpy(cursor + r, block + 4 * r + lane, 4);
  cursor += n > 0 ? n : 0;
}

// Lane values of rows 0 .. n-2, then lastWord; n 1 writes only lastWord.
inline void WriteLaneThenWord(uint32_t*& cursor, int32_t n, int32_t lane, const float* block, uint32_t lastWord) {
  WriteLane(cursor, n - 1, lane, block);
  *cursor++ = lastWord;
}

// Entry selectors[4 * corner + lane] of a texture-coordinate table whose entries are `rows` rows
// long (2 for the first table, 4 for the second); rows 0 .. n-1 of that entry's lane.
inline void WriteTableEntry(uint32_t*& cursor, int32_t n, int32_t corner, int32_t lane, const float* table,
                            int32_t rows, const int32_t* selectors) {
  const int32_t entry = selectors[4 * corner + lane];
  WriteLane(cursor, n, lane, table + entry * rows * 4);
}
inline void WriteTexCoordEntry(uint32_t*& cursor, int32_t n, int32_t corner, int32_t lane, const float* table,
                               const int32_t* selectors) {
  WriteTableEntry(cursor, n, corner, lane, table, 2, selectors);
}
inline void WriteTexCoordBlendEntry(uint32_t*& cursor, int32_t n, int32_t corner, int32_t lane, const float* table,
                                    const int32_t* selectors) {
  WriteTableEntry(cursor, n, corner, lane, table, 4, selectors);
}

// Element i of three consecutive streams (the rotation angles of one particle).
inline Float3 GatherRotationAngles(const float* const streams[3], int32_t i) {
  return {streams[0][i], streams[1][i], streams[2][i]};
}

// The shared billboard index pattern: indexCount / 6 whole quads, quad k writing 4k, 4k+1, 4k+2, 4k,
// 4k+2, 4k+3; the indices of a last partial quad are left as they were.
void WriteParticleQuadIndices(uint16_t* indices, uint32_t indexCount);
