// Builds QXVS direction-cell blobs for the tests, the fuzz seeds and the benchmark: rings of cells
// numbered consecutively, each cell's bytes given by a function, blocks run-length compressed with
// literal and repeat runs, in this machine's byte order or the other one.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "gi/runtime/kernels/direction_cells.h"

namespace direction_cells_test {

// Turns a layout into one contiguous blob: a header, a table of 32-bit block offsets, then the
// compressed blocks. BuildCellBlob fills each block through cellByte, compresses it with
// AppendEncoded and writes the header and table fields with Put32 and Put16, which swap bytes when
// foreignOrder is set. FullCellsLayout supplies a ready layout, and CacheBlock takes a finished
// blob and sets up a DirectionBlockCache for it. cellsPerBlock must be nonzero because the block
// count is divided by it.
struct CellBlobLayout {
  std::vector<uint16_t> ringCells;  // cells per ring, ring 0 around +y
  uint32_t cellsPerBlock = 4;
  uint32_t entriesPerByte = 1;
  uint32_t itemCount = 1;
  bool foreignOrder = false;
  // The bytes of cell c (DirectionCellBytes of them); zero when unset.
  std::function<uint8_t(uint32_t cell, uint32_t byte)> cellByte;
};

// Control bytes above 0x80 mean a repeat of (control - 0x80) copies of the next byte; 1 to 127
// mean that many literal bytes follow. For example 7 7 7 7 1 2 becomes 84 07 02 01 02 in hex.
inline void AppendEncoded(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) {
  size_t i = 0;
  while (i < block.size()) {
    size_t run = 1;
    while (i + run < block.size() && run < 127 && block[i + run] == block[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(0x80 + run));
      out.push_back(block[i]);
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < block.size() && literal < 127) {
      const size_t at = i + literal;
      // Ends the literal where three equal bytes begin, so the outer loop can encode them as a
      // repeat. It can't fire on the first byte, since run was below 3 there, so literal is at
      // least 1 and the loop advances.
      if (at + 2 < block.size() && block[at] == block[at + 1] && block[at] == block[at + 2]) break;
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal));
    out.insert(out.end(), block.begin() + static_cast<long>(i), block.begin() + static_cast<long>(i + literal));
    i += literal;
  }
}

// Overwrites four bytes in place, so b must already reach at + 4; memcpy lets at have any
// alignment.
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v, bool foreign) {
  if (foreign) v = __builtin_bswap32(v);
  std::memcpy(b.data() + at, &v, 4);
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v, bool foreign) {
  if (foreign) v = __builtin_bswap16(v);
  std::memcpy(b.data() + at, &v, 2);
}

inline std::vector<uint8_t> BuildCellBlob(const CellBlobLayout& layout) {
  uint32_t total = 0;
  for (uint16_t cells : layout.ringCells) total += cells;
  // Rounds up so a partly filled last block still counts: 9 cells at 4 per block give 3 blocks.
  const uint32_t blocks = (total + layout.cellsPerBlock - 1) / layout.cellsPerBlock;
  const uint32_t cellBytes = DirectionCellBytes(layout.itemCount, layout.entriesPerByte);
  std::vector<uint8_t> data;
  std::vector<uint32_t> offsets;
  for (uint32_t block = 0; block < blocks; ++block) {
    // Every block expands to the same size; slots past the last cell stay zero, and cellByte is
    // never called for them.
    std::vector<uint8_t> plain(size_t{layout.cellsPerBlock} * cellBytes, 0);
    for (uint32_t k = 0; k < layout.cellsPerBlock; ++k) {
      const uint32_t cell = block * layout.cellsPerBlock + k;
      for (uint32_t byte = 0; byte < cellBytes && layout.cellByte && cell < total; ++byte) {
        plain[size_t{k} * cellBytes + byte] = layout.cellByte(cell, byte);
      }
    }
    // Taken before the append, so it is the block's start relative to the data section, not to the
    // blob.
    offsets.push_back(static_cast<uint32_t>(data.size()));
    AppendEncoded(data, plain);
  }
  const bool f = layout.foreignOrder;
  const uint32_t tableAt = kDirectionCellHeaderBytes;
  const uint32_t dataAt = tableAt + 4 * blocks;
  std::vector<uint8_t> blob(dataAt + data.size(), 0);
  Put32(blob, 0, 0x53565851u, f);  // "QXVS"
  Put32(blob, 4, 4, f);
  uint64_t identifier[2] = {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
  // Each 64-bit half is swapped on its own; the halves keep their order.
  if (f) identifier[0] = __builtin_bswap64(identifier[0]), identifier[1] = __builtin_bswap64(identifier[1]);
  std::memcpy(blob.data() + 8, identifier, 16);
  Put32(blob, 24, 8, f);
  Put32(blob, kDirectionCellEntriesPerByteOffset, layout.entriesPerByte, f);
  Put32(blob, kDirectionCellOffsetTableBytesOffset, 4 * blocks, f);
  Put32(blob, kDirectionCellOffsetTableOffset, tableAt, f);
  Put32(blob, kDirectionCellDataBytesOffset, static_cast<uint32_t>(data.size()), f);
  Put32(blob, kDirectionCellDataOffset, dataAt, f);
  Put32(blob, kDirectionCellBlockCountOffset, blocks, f);
  Put32(blob, kDirectionCellCellsPerBlockOffset, layout.cellsPerBlock, f);
  Put32(blob, kDirectionCellRingCountOffset, static_cast<uint32_t>(layout.ringCells.size()), f);
  // Running sum of the ring sizes: rings of 4 and 4 start at cells 0 and 4.
  uint16_t first = 0;
  for (size_t ring = 0; ring < layout.ringCells.size(); ++ring) {
    Put16(blob, kDirectionCellRingFirstCellOffset + 2 * ring, first, f);
    Put16(blob, kDirectionCellRingCellCountOffset + 2 * ring, layout.ringCells[ring], f);
    first = static_cast<uint16_t>(first + layout.ringCells[ring]);
  }
  for (uint32_t block = 0; block < blocks; ++block) Put32(blob, tableAt + 4 * block, offsets[block], f);
  // The compressed data is a byte stream, so it is copied unswapped in either order.
  std::memcpy(blob.data() + dataAt, data.data(), data.size());
  return blob;
}

// Two rings of four cells, eight items a byte, every bit set: every item's value is 255 in any
// direction.
inline CellBlobLayout FullCellsLayout(uint32_t itemCount) {
  CellBlobLayout layout;
  layout.ringCells = {4, 4};
  layout.entriesPerByte = 8;
  layout.itemCount = itemCount;
  layout.cellByte = [](uint32_t, uint32_t) { return uint8_t{0xFF}; };
  return layout;
}

// A 16-byte aligned cache block sized for the blob.
struct CacheBlock {
  std::vector<uint8_t> storage;
  DirectionBlockCache* cache = nullptr;
  CacheBlock(const std::vector<uint8_t>& blob, uint32_t itemCount) {
    // The 16 spare bytes cover the at most 15 lost to rounding the address up.
    storage.assign(DirectionBlockCache::SizeFor(itemCount, blob.data()) + 16, 0);
    auto at = reinterpret_cast<uintptr_t>(storage.data());
    // Rounds up to a multiple of 16, so an address ending in 9 moves on 7 bytes. The object lives
    // inside storage, which owns the memory, so cache must not be deleted or used after that
    // buffer is gone.
    cache = new (reinterpret_cast<void*>((at + 15) & ~uintptr_t{15})) DirectionBlockCache;
    DirectionBlockCache::Init(cache, itemCount, blob.data());
  }
};

}  // namespace direction_cells_test
