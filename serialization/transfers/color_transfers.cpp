/*
 * Undoes the swapping reader's reversal, so a byte colour's bytes keep their stored order.
 */
#include "serialization/transfers/color_transfers.h"

#include <cstring>

void ReadByteColorSwapped(Rgba8Color& value, SwappedBinaryReader& archive) {
  uint32_t word;
  archive.ReadWord(&word);
  word = __builtin_bswap32(word);
  std::memcpy(&value, &word, 4);
}
