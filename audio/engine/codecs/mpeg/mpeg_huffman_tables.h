// The Huffman code tables of MPEG audio layer III: the 32 tables of value pairs (0, 4 and 14 are not
// used; 16..23 and 24..31 share the codes of 16 and 24 with growing escape widths) and the code
// table of value quadruples.
#pragma once

#include <cstdint>

struct MpegHuffmanCode {
  const uint16_t* codes;    // right-aligned code word of pair (x, y) at x * size + y
  const uint8_t* lengths;   // its length in bits
  int32_t size;             // values per dimension (quadruple table: 16 entries of v w x y)
  int32_t escapeBits;       // the escape width of a value of 15 (0: none)
};

extern const MpegHuffmanCode kMpegPairTables[32];
extern const MpegHuffmanCode kMpegQuadTableA;
