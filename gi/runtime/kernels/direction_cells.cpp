/*
 * Turns a direction into four neighbouring cells on rings around the y axis, and decodes the
 * run-length blocks holding them into a four-slot cache. The blob must be in native byte order
 * before anything here reads it. ValidateDirectionCellSet makes the range checks that the lookup
 * path does not repeat, so it belongs before the first lookup, with the same item count. A cache
 * is sized, then initialised, then fetched from, again with one blob and one item count
 * throughout.
 */
#include "gi/runtime/kernels/direction_cells.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gi/data/gi_upsample.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

// θ in [0, π] to a fraction of the ring range, and atan2's [−π, π] to a fraction of a full turn
// starting at 0.
constexpr float kRingFactor = 0.318309886f;     // 1 / π
constexpr float kAzimuthFactor = 0.159154943f;  // 1 / (2π)
constexpr float kAzimuthAddend = 0.5f;
constexpr float kWeightByteScale = 255.0f;

// Copied bytewise, so the offset need not be aligned.
uint32_t Word(const uint8_t* blob, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, blob + offset, sizeof value);
  return value;
}

uint16_t Half(const uint8_t* blob, uint32_t offset) {
  uint16_t value;
  std::memcpy(&value, blob + offset, sizeof value);
  return value;
}

void SwapWordAt(uint8_t* blob, uint64_t offset) {
  uint32_t value;
  std::memcpy(&value, blob + offset, sizeof value);
  ByteSwapWordArray(&value, 1);
  std::memcpy(blob + offset, &value, sizeof value);
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

// One ring's cell and its neighbour at azimuth fraction u.
void RingPair(const uint8_t* ringTable, int32_t ring, float u, uint32_t* first, uint32_t* second, float* fraction) {
  // The ring table starts at the ring count, not at the blob, so the blob offsets are rebased by
  // that amount.
  const uint32_t firstCell = Half(ringTable, kDirectionCellRingFirstCellOffset - kDirectionCellRingCountOffset + 2 * ring);
  const int32_t cells = Half(ringTable, kDirectionCellRingCellCountOffset - kDirectionCellRingCountOffset + 2 * ring);
  const float position = static_cast<float>(cells) * u;
  // At u = 1 the position equals the cell count; the clamp keeps the last cell and the fraction
  // becomes 1, which gives all the weight to cell 0.
  const int32_t cell = Clamp(static_cast<int32_t>(position), 0, cells - 1);
  // The ring closes on itself: with 8 cells and u = 0.95 the position is 7.6, so cell 7 blends
  // with cell 0 at fraction 0.6. A ring of one cell is its own neighbour.
  const int32_t next = cell + 1 == cells ? 0 : cell + 1;
  *first = firstCell + static_cast<uint32_t>(cell);
  *second = firstCell + static_cast<uint32_t>(next);
  *fraction = position - static_cast<float>(cell);
}

// The compressed bytes of block b.
void BlockBytes(const uint8_t* blob, const DirectionCellHeader& h, uint32_t block, const uint8_t** source,
                uint32_t* length) {
  const uint32_t start = Word(blob, h.offsetTable + 4 * block);
  // The table holds starts only. With starts 0, 40, 100 and 130 data bytes, block 1 has 60 bytes
  // and block 2 the last 30.
  const uint32_t end = block + 1 < h.blockCount ? Word(blob, h.offsetTable + 4 * (block + 1)) : h.dataBytes;
  *source = blob + h.dataOffset + start;
  *length = end - start;
}

// One decoded block rounded up to 16 bytes: 10 items at 4 per byte take 3 bytes a cell, 6 cells
// take 18, and the slot takes 32.
uint32_t SlotSize(uint32_t itemCount, const DirectionCellHeader& h) {
  const uint64_t bytes = uint64_t{DirectionCellBytes(itemCount, h.entriesPerByte)} * h.cellsPerBlock;
  return static_cast<uint32_t>((bytes + 15) & ~uint64_t{15});
}

}  // namespace

DirectionCellHeader ReadDirectionCellHeader(const void* blob) {
  const auto* b = static_cast<const uint8_t*>(blob);
  return {Word(b, kDirectionCellEntriesPerByteOffset), Word(b, kDirectionCellOffsetTableBytesOffset),
          Word(b, kDirectionCellOffsetTableOffset),    Word(b, kDirectionCellDataBytesOffset),
          Word(b, kDirectionCellDataOffset),           Word(b, kDirectionCellBlockCountOffset),
          Word(b, kDirectionCellCellsPerBlockOffset),  Word(b, kDirectionCellRingCountOffset)};
}

// Any other packing value counts as one item per byte, so the result is never zero and divides 8
// evenly.
uint32_t DirectionCellItemsPerByte(uint32_t entriesPerByte) {
  return entriesPerByte == 2 || entriesPerByte == 4 || entriesPerByte == 8 ? entriesPerByte : 1;
}

// Rounded up because each cell starts on a whole byte; the 64-bit sum keeps a count near the
// 32-bit limit from wrapping.
uint32_t DirectionCellBytes(uint32_t itemCount, uint32_t entriesPerByte) {
  const uint32_t perByte = DirectionCellItemsPerByte(entriesPerByte);
  return static_cast<uint32_t>((uint64_t{itemCount} + perByte - 1) / perByte);
}

void SwapDirectionCellHeader(void* blob) {
  auto* b = static_cast<uint8_t*>(blob);
  for (uint32_t offset : {0u, 4u, 24u, 28u, 32u, 36u, 40u, 44u, 48u, 52u}) SwapWordAt(b, offset);
  uint64_t identifier[2];
  std::memcpy(identifier, b + kDirectionCellIdentifierOffset, sizeof identifier);
  ByteSwapPairArray(identifier, 2);
  std::memcpy(b + kDirectionCellIdentifierOffset, identifier, sizeof identifier);
}

void SwapDirectionCellBody(void* blob, size_t bytes) {
  auto* b = static_cast<uint8_t*>(blob);
  SwapWordAt(b, kDirectionCellRingCountOffset);
  SwapWordAt(b, kDirectionCellRingCountOffset + 4);
  // The swap covers the ring arrays at full capacity, not just the rings in use, so it does not
  // depend on the ring count.
  uint16_t rings[2 * kDirectionCellMaxRings];
  std::memcpy(rings, b + kDirectionCellRingFirstCellOffset, sizeof rings);
  ByteSwap16Array(rings, 2 * kDirectionCellMaxRings);
  std::memcpy(b + kDirectionCellRingFirstCellOffset, rings, sizeof rings);
  // Both values come from the header, which must be in native order at this moment.
  const uint64_t table = Word(b, kDirectionCellOffsetTableOffset);
  const uint64_t count = Word(b, kDirectionCellBlockCountOffset);
  // Stops at the end of the blob even if the block count claims more entries.
  for (uint64_t i = 0; i < count && table + 4 * i + 4 <= bytes; ++i) SwapWordAt(b, table + 4 * i);
}

void SwapDirectionCellSet(void* blob, size_t bytes, int32_t mode) {
  if (mode == 0 || blob == nullptr || bytes < kDirectionCellHeaderBytes) return;
  // Mode 2 brings a foreign blob to native order, so the header goes first and the body can read
  // it. Other nonzero modes go the opposite way and swap the header last, while it is still
  // readable.
  if (mode == 2) {
    SwapDirectionCellHeader(blob);
    SwapDirectionCellBody(blob, bytes);
  } else {
    SwapDirectionCellBody(blob, bytes);
    SwapDirectionCellHeader(blob);
  }
}

// A control byte below 0x80 copies that many literal bytes; otherwise the next byte repeats
// control - 0x80 times. The bytes 02 41 42 85 00 decode to 41 42 and five zeros. Output past the
// capacity is dropped while input is still consumed, and a null destination only measures.
uint32_t DecodeRunLengthBlock(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t destinationBytes,
                              uint32_t* written) {
  uint32_t in = 0, out = 0;
  while (in < length) {
    const uint32_t control = source[in++];
    if (control < 0x80) {
      uint32_t run = control;
      if (run > length - in) run = length - in;
      const uint32_t copied = run < destinationBytes - out ? run : destinationBytes - out;
      if (destination != nullptr) std::memcpy(destination + out, source + in, copied);
      out += copied;
      in += run;
    } else {
      // A repeat control with no value byte after it writes nothing, but counts as consumed.
      if (in == length) break;
      const uint8_t value = source[in++];
      const uint32_t run = control - 0x80;
      const uint32_t copied = run < destinationBytes - out ? run : destinationBytes - out;
      if (destination != nullptr) std::memset(destination + out, value, copied);
      out += copied;
    }
  }
  if (written != nullptr) *written = out;
  return in;
}

bool ValidateDirectionCellSet(const void* blob, size_t bytes, uint32_t itemCount) {
  if (blob == nullptr || bytes < kDirectionCellHeaderBytes) return false;
  const auto* b = static_cast<const uint8_t*>(blob);
  const DirectionCellHeader h = ReadDirectionCellHeader(blob);
  if (h.ringCount < 1 || h.ringCount > kDirectionCellMaxRings || h.cellsPerBlock < 1 || h.blockCount < 1) return false;
  const uint64_t totalCells = uint64_t{h.blockCount} * h.cellsPerBlock;
  for (uint32_t ring = 0; ring < h.ringCount; ++ring) {
    const uint64_t first = Half(b, kDirectionCellRingFirstCellOffset + 2 * ring);
    const uint64_t count = Half(b, kDirectionCellRingCellCountOffset + 2 * ring);
    // RingPair needs at least one cell to clamp to, and a cell beyond the total would make Fetch
    // index a block outside the table.
    if (count < 1 || first + count > totalCells) return false;
  }
  if (uint64_t{h.offsetTableBytes} != 4 * uint64_t{h.blockCount}) return false;
  // Must precede the loops below, which read the offset table.
  if (uint64_t{h.offsetTable} + h.offsetTableBytes > bytes) return false;
  if (uint64_t{h.dataOffset} + h.dataBytes > bytes) return false;
  // Four slots and the header must fit one allocation of the runtime's 32-bit sizes.
  const uint64_t blockBytes = uint64_t{DirectionCellBytes(itemCount, h.entriesPerByte)} * h.cellsPerBlock;
  if (4 * ((blockBytes + 15) & ~uint64_t{15}) + kDirectionBlockCacheHeaderBytes > kGiMaxBlockBytes) return false;
  uint32_t previous = 0;
  for (uint32_t block = 0; block < h.blockCount; ++block) {
    const uint32_t start = Word(b, h.offsetTable + 4 * block);
    // Ascending starts within the data keep end - start from wrapping in BlockBytes.
    if (start < previous || start > h.dataBytes) return false;
    previous = start;
  }
  for (uint32_t block = 0; block < h.blockCount; ++block) {
    const uint8_t* source;
    uint32_t length;
    BlockBytes(b, h, block, &source, &length);
    // Measured without a destination: the runs must fill exactly one block and end with the bytes.
    uint32_t written = 0;
    // The capacity is one byte over so that an overlong block shows: 32 expected bytes that decode
    // to 40 report 33, where a capacity of 32 would report a perfect fit.
    const uint32_t consumed = DecodeRunLengthBlock(source, length, nullptr, static_cast<uint32_t>(blockBytes) + 1,
                                                   &written);
    if (consumed != length || written != blockBytes) return false;
  }
  return true;
}

// The angle from +y picks two adjacent rings and the azimuth two adjacent cells on each: entries 0
// and 1 lie on the upper ring, 2 and 3 on the lower.
void RingCellLookup(const uint8_t* ringTable, const float direction[4], uint32_t cellIndex[4], float weight[4]) {
  float d[4] = {direction[0], direction[1], direction[2], direction[3]};
  NormalizeXyz(d);
  float x = d[0], y = d[1], z = d[2];
  // Infinite lanes normalise to NaN: treated as the zero direction, like a too-short one.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) x = y = z = 0.0f;
  // Rounding can leave y just outside [-1, 1], where acos gives NaN.
  y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
  const float theta = std::acos(y);
  const int32_t rings = static_cast<int32_t>(Word(ringTable, 0));
  // Ring 0 sits at +y and the last ring at -y. With 5 rings, θ = 0.6π gives v = 2.4: rings 2 and
  // 3, fv = 0.4.
  const float v = theta * static_cast<float>(rings - 1) * kRingFactor;
  const int32_t ring0 = Clamp(static_cast<int32_t>(v), 0, rings - 1);
  // At the -y pole, or with a single ring, both indices name the same ring.
  const int32_t ring1 = Clamp(static_cast<int32_t>(v) + 1, 0, rings - 1);
  const float fv = v - static_cast<float>(ring0);
  // +z gives 0.75 and -x gives 0.5; +x lies on the seam where 0 and 1 meet.
  const float u = std::atan2(z, -x) * kAzimuthFactor + kAzimuthAddend;
  float f0, f1;
  RingPair(ringTable, ring0, u, &cellIndex[0], &cellIndex[1], &f0);
  RingPair(ringTable, ring1, u, &cellIndex[2], &cellIndex[3], &f1);
  // Bilinear weights that sum to 1: f0 = 0.25, f1 = 0.75 and fv = 0.5 give 0.375, 0.125, 0.125,
  // 0.375.
  weight[0] = (1.0f - f0) * (1.0f - fv);
  weight[1] = f0 * (1.0f - fv);
  weight[2] = (1.0f - f1) * fv;
  weight[3] = f1 * fv;
}

uint32_t DirectionBlockCache::SizeFor(uint32_t itemCount, const void* blob) {
  return 4 * SlotSize(itemCount, ReadDirectionCellHeader(blob)) + kDirectionBlockCacheHeaderBytes;
}

uint32_t DirectionBlockCache::SizeForQxiw(const void* qxiwBlob, const void* blob) {
  return SizeFor(Word(static_cast<const uint8_t*>(qxiwBlob), kQxiwElementCountOffset), blob);
}

uint32_t DirectionBlockCache::SizeForQxsi(const void* qxsiBlob, const void* blob) {
  return SizeFor(Word(static_cast<const uint8_t*>(qxsiBlob), kQxsiItemCountOffset), blob);
}

// The cache's memory must hold SizeFor bytes for the same count and blob. Only the blob's address
// is kept, so the blob must outlive the cache. Block -1 marks an empty slot.
void DirectionBlockCache::Init(DirectionBlockCache* cache, uint32_t itemCount, const void* blob) {
  cache->slotSize = SlotSize(itemCount, ReadDirectionCellHeader(blob));
  for (uint32_t slot = 0; slot < 4; ++slot) {
    cache->slotOffset[slot] = kDirectionBlockCacheHeaderBytes + slot * cache->slotSize;
    cache->slotBlock[slot] = -1;
  }
  cache->blob = static_cast<const uint8_t*>(blob);
  cache->blobTag = Word(cache->blob, kDirectionCellTagOffset);
}

void DirectionBlockCache::InitQxiw(DirectionBlockCache* cache, const void* qxiwBlob, const void* blob) {
  Init(cache, Word(static_cast<const uint8_t*>(qxiwBlob), kQxiwElementCountOffset), blob);
}

void DirectionBlockCache::InitQxsi(DirectionBlockCache* cache, const void* qxsiBlob, const void* blob) {
  Init(cache, Word(static_cast<const uint8_t*>(qxsiBlob), kQxsiItemCountOffset), blob);
}

// The returned pointers lead into the slots, so a later Fetch on this cache may overwrite what
// they point to.
void DirectionBlockCache::Fetch(DirectionBlockCache* cache, uint32_t itemCount, const uint32_t cellIndex[4],
                                const uint8_t* cellData[4]) {
  const DirectionCellHeader h = ReadDirectionCellHeader(cache->blob);
  const uint32_t cellBytes = DirectionCellBytes(itemCount, h.entriesPerByte);
  int32_t wanted[4];
  int32_t wantedCount = 0;
  for (int k = 0; k < 4; ++k) {
    const auto block = static_cast<int32_t>(cellIndex[k] / h.cellsPerBlock);
    bool listed = false;
    // Neighbouring cells often share a block: cells 5, 6, 21, 22 at 16 per block need only blocks
    // 0 and 1.
    for (int j = 0; j < wantedCount; ++j) listed = listed || wanted[j] == block;
    if (!listed) wanted[wantedCount++] = block;
  }
  int32_t slotOf[4] = {-1, -1, -1, -1};
  bool free[4];
  // All hits are claimed before any decoding, or a miss could overwrite a block that this same
  // call needs.
  for (int32_t slot = 0; slot < 4; ++slot) {
    free[slot] = true;
    for (int j = 0; j < wantedCount; ++j) {
      if (cache->slotBlock[slot] == wanted[j]) {
        slotOf[j] = slot;
        free[slot] = false;
      }
    }
  }
  for (int j = 0; j < wantedCount; ++j) {
    if (slotOf[j] >= 0) continue;
    // A free slot is always found: at most four distinct blocks are wanted and each holds one of
    // the four slots.
    int32_t slot = 0;
    while (!free[slot]) ++slot;
    free[slot] = false;
    slotOf[j] = slot;
    cache->slotBlock[slot] = wanted[j];
    const uint8_t* source;
    uint32_t length;
    BlockBytes(cache->blob, h, static_cast<uint32_t>(wanted[j]), &source, &length);
    DecodeRunLengthBlock(source, length, cache->Slot(slot), cellBytes * h.cellsPerBlock);
  }
  for (int k = 0; k < 4; ++k) {
    const auto block = static_cast<int32_t>(cellIndex[k] / h.cellsPerBlock);
    int32_t slot = 0;
    for (int j = 0; j < wantedCount; ++j) {
      if (wanted[j] == block) slot = slotOf[j];
    }
    // Cell 21 at 16 cells per block and 3 bytes per cell starts 15 bytes into the slot of block 1.
    cellData[k] = cache->Slot(slot) + (cellIndex[k] % h.cellsPerBlock) * cellBytes;
  }
}

bool LookupDirectionCells(const void* blob, uint32_t itemCount, const float direction[4], DirectionBlockCache* cache,
                          const uint8_t* cellData[4], uint8_t weightBytes[4]) {
  const DirectionCellHeader h = ReadDirectionCellHeader(blob);
  // Returns before the cache or the outputs are touched.
  if (uint64_t{h.offsetTableBytes} != 4 * uint64_t{h.blockCount}) return false;
  // The lookup normalises; negating first gives the same lanes as negating the normalised ones.
  const float d[4] = {-direction[0], -direction[1], -direction[2], -direction[3]};
  uint32_t cells[4];
  float weight[4];
  // The cells are those of the opposite vector, so a direction of +y reads the last ring.
  RingCellLookup(static_cast<const uint8_t*>(blob) + kDirectionCellRingCountOffset, d, cells, weight);
  for (int k = 1; k < 4; ++k) weightBytes[k] = static_cast<uint8_t>(static_cast<int32_t>(weight[k] * kWeightByteScale));
  // Truncation loses fractions, and the first weight takes up the remainder to keep the total at
  // 255: 0.375, 0.125, 0.125, 0.375 become 98, 31, 31, 95.
  weightBytes[0] = static_cast<uint8_t>(255 - weightBytes[1] - weightBytes[2] - weightBytes[3]);
  // Fetch decodes from the blob stored in the cache, so the cache must have been initialised with
  // this same blob.
  DirectionBlockCache::Fetch(cache, itemCount, cells, cellData);
  return true;
}
