/*
 * Stores painted ground cover as a square grid of blocks, where each block pairs a list of kind
 * numbers with one layer of cell bytes per listed kind: entry p of the list owns layer p of the
 * bytes. SetResolution makes the blocks, and a store without blocks refuses reading and painting.
 * GetUsedKinds, GetCover and SetCover split a cell rectangle into per-block parts with
 * ForEachBlockPart, so only touched blocks are visited. DropInvalidLayers restores the pairing of
 * kinds and layers in loaded data, which the other methods index by. Copying of kind meshes and
 * byte lists is done here too.
 */
#include "terrain/detail/terrain_detail_store.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "terrain/data/heightmap.h"

namespace {

int32_t Clamp(int64_t value, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::min(std::max(value, low), high));
}

// The blocks a cell rectangle meets and, per block, its local part. Edges are computed in 64 bits,
// so x + width cannot overflow.
struct BlockRange {
  int32_t bx0, by0, bx1, by1;
};

// Both ends are inclusive. With r = 8, n = 4, x = 6 and width = 10, the blocks run from 6 / 8 = 0
// to 16 / 8 = 2. Block 2 only touches the edge, and its empty part is skipped later. r and n must
// be at least 1.
BlockRange RangeOf(int64_t x, int64_t y, int64_t width, int64_t height, int32_t r, int32_t n) {
  return {Clamp(x / r, 0, n - 1), Clamp(y / r, 0, n - 1), Clamp((x + width) / r, 0, n - 1),
          Clamp((y + height) / r, 0, n - 1)};
}

struct BlockPart {
  int32_t lx0, ly0, lx1, ly1;
  bool Empty() const { return lx1 <= lx0 || ly1 <= ly0; }
};

// The end is exclusive: with r = 8, x = 6 and width = 10, block 0 gives local columns 6 up to but
// not including 8, and block 1 gives 0 up to 8. The start is held to r - 1, so a rectangle wholly
// past the block still seems to cover its last cell until ForEachBlockPart corrects it.
BlockPart PartOf(int64_t x, int64_t y, int64_t width, int64_t height, int32_t bx, int32_t by, int32_t r) {
  const int64_t left = static_cast<int64_t>(bx) * r, top = static_cast<int64_t>(by) * r;
  return {Clamp(x - left, 0, r - 1), Clamp(y - top, 0, r - 1), Clamp(x + width - left, 0, r),
          Clamp(y + height - top, 0, r)};
}

// Calls visit(block index, part, grid row of local row ly0, grid column of local column lx0) for
// every block of the rectangle with a non-empty part, the part trimmed to the grid.
template <class Visit>
void ForEachBlockPart(int64_t x, int64_t y, int64_t width, int64_t height, int32_t r, int32_t n, Visit visit) {
  if (width <= 0 || height <= 0) return;
  const BlockRange range = RangeOf(x, y, width, height, r, n);
  for (int32_t by = range.by0; by <= range.by1; ++by) {
    for (int32_t bx = range.bx0; bx <= range.bx1; ++bx) {
      BlockPart part = PartOf(x, y, width, height, bx, by, r);
      // Only cells whose grid element lies inside the grid take part.
      const int64_t left = static_cast<int64_t>(bx) * r, top = static_cast<int64_t>(by) * r;
      // Example with r = 8 and n = 4: x = 40 is clamped to block 3, where PartOf gives lx0 = 7 and
      // lx1 = 8. The true start is 40 - 24 = 16, held to 8, so the part becomes empty instead of
      // touching cell 31.
      part.lx0 = Clamp(std::max<int64_t>(part.lx0, x - left), 0, r);
      part.ly0 = Clamp(std::max<int64_t>(part.ly0, y - top), 0, r);
      if (part.Empty()) continue;
      // The last two values place the part in the caller's grid: for x = 6 and r = 8, block 1
      // starts at column 8 + 0 - 6 = 2, after the two columns that block 0 covers. With a negative
      // x the first visited column is -x, so grid cells off the terrain are not visited.
      visit(static_cast<size_t>(bx) + static_cast<size_t>(by) * static_cast<size_t>(n), part, top + part.ly0 - y,
            left + part.lx0 - x);
    }
  }
}

// Removes count bytes at start (both within the array); later bytes move down.
void EraseBytes(DynamicArray<uint8_t>& bytes, size_t start, size_t count) {
  if (count == 0) return;
  std::memmove(bytes.data + start, bytes.data + start + count, bytes.size - start - count);
  bytes.size -= count;
}

// Whether a cover grid request can go ahead: the store has blocks, and the grid holds
// width x height values (reported otherwise).
bool CoverGridUsable(int32_t blocksPerSide, int32_t width, int32_t height, const void* grid, size_t count) {
  if (blocksPerSide <= 0) {
    ENGINE_ERROR("The terrain has no detail blocks; set a detail resolution first");
    return false;
  }
  // An empty rectangle passes even with a null grid, because ForEachBlockPart visits nothing for
  // it. The test also keeps negative sizes out of the unsigned product below.
  if (width <= 0 || height <= 0) return true;
  if (grid == nullptr || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > count) {
    ENGINE_ERROR("The detail grid holds %zu values, fewer than the %d x %d asked for", count, width, height);
    return false;
  }
  return true;
}

}  // namespace

DetailByteArray::DetailByteArray(const DetailByteArray& other) : DetailByteArray() { *this = other; }

DetailByteArray& DetailByteArray::operator=(const DetailByteArray& other) {
  if (this == &other) return *this;
  bytes.size = 0;
  if (ResizeArrayElements(bytes, other.bytes.size, bytes.tag) && other.bytes.size != 0) {
    std::memcpy(bytes.data, other.bytes.data, other.bytes.size);
  } else if (other.bytes.size != 0) {
    ENGINE_ERROR("No memory to copy %zu detail bytes; the copy stays empty", other.bytes.size);
    bytes.size = 0;
  }
  return *this;
}

template <class Archive>
void DetailKind::Transfer(Archive& archive) {
  archive.TransferReference(sourceObject, "sourceObject", 0, kTypeNameObjectReference);
  archive.TransferReference(sourceTexture, "sourceTexture", 0, kTerrainTextureReferenceType);
  archive.Transfer(widthLow, "widthLow");
  archive.Transfer(widthHigh, "widthHigh");
  archive.Transfer(heightLow, "heightLow");
  archive.Transfer(heightHigh, "heightHigh");
  archive.Transfer(noiseScale, "noiseScale");
  archive.Transfer(spareFactor, "spareFactor");
  TransferValueField(noiseColourHigh, "noiseColourHigh", archive);
  TransferValueField(noiseColourLow, "noiseColourLow", archive);
  archive.Transfer(spareValue, "spareValue");
  archive.Transfer(shape, "shape");
  archive.Transfer(fromObject, "fromObject");
  // Runs after sourceObject and fromObject were read, since it uses the first and overwrites the
  // second. With a stored version of 1 or lower, fromObject becomes 1 exactly when the object
  // resolves.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Kinds stored before the flag existed drew from their object whenever they had one.
    if (archive.IsStoredVersionAtMost(1)) fromObject = ResolveObjectReference(&sourceObject) != nullptr ? 1 : 0;
  }
}

ENGINE_INSTANTIATE_TRANSFERS(DetailKind);

DetailKindMesh::DetailKindMesh() { positions.tag = normals.tag = texcoords.tag = colours.tag = indices.tag = 62; }

DetailKindMesh::~DetailKindMesh() {
  positions.FreeStorage();
  normals.FreeStorage();
  texcoords.FreeStorage();
  colours.FreeStorage();
  indices.FreeStorage();
}

namespace {

template <class T>
bool CopyPart(DynamicArray<T>& to, const DynamicArray<T>& from) {
  to.size = 0;
  if (!ResizeArrayElements(to, from.size, to.tag)) return false;
  if (from.size != 0) std::memcpy(to.data, from.data, from.size * sizeof(T));
  return true;
}

}  // namespace

DetailKindMesh::DetailKindMesh(const DetailKindMesh& other) : DetailKindMesh() { *this = other; }

DetailKindMesh& DetailKindMesh::operator=(const DetailKindMesh& other) {
  if (this == &other) return *this;
  // The chain stops at the first array that cannot be sized, so the others may hold old or new
  // contents. Emptying positions marks the whole mesh as unusable.
  if (!CopyPart(positions, other.positions) || !CopyPart(normals, other.normals) ||
      !CopyPart(texcoords, other.texcoords) || !CopyPart(colours, other.colours) ||
      !CopyPart(indices, other.indices)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to copy a detail kind mesh; the copy generates nothing");
    positions.size = 0;
  }
  return *this;
}

TerrainDetailStore::TerrainDetailStore(TerrainDetailOwner* ownerData, TreeDatabase* trees)
    : owner(ownerData), treeData(trees) {
  blocks.tag = kinds.tag = kindMeshes.tag = storedPoints.tag = atlasSources.tag = 62;
  random.Seed(0);
}

TerrainDetailStore::~TerrainDetailStore() {
  DestroyAtlas();
  DestroyArrayElements(atlasSources);
  DestroyArrayElements(storedPoints);
  DestroyArrayElements(kindMeshes);
  DestroyArrayElements(kinds);
  DestroyArrayElements(blocks);
  // This tag must equal the one BuildAtlasFromSources allocates the placements with.
  if (pendingAtlasRects != nullptr) ENGINE_FREE(pendingAtlasRects, 24);
  pendingAtlasRects = nullptr;
}

// Replaces the blocks with new ones, so painted cover is lost rather than resampled. A refusal or
// a failed allocation returns before any member changes. A count of 0 blocks is allowed and leaves
// nothing to paint on.
bool TerrainDetailStore::SetResolution(int32_t blocksPerSideValue, int32_t cellsPerBlock) {
  // Zero cells per block would divide every block range by zero; a huge product would overflow the
  // cell counts.
  if (cellsPerBlock < 1 || blocksPerSideValue < 0 ||
      static_cast<int64_t>(blocksPerSideValue) * cellsPerBlock > kDetailMaxCellsPerSide) {
    ENGINE_ERROR("Detail resolution %d blocks of %d cells refused: cells per block must be at least 1, blocks at "
                 "least 0, and at most %lld cells per side",
                 blocksPerSideValue, cellsPerBlock, static_cast<long long>(kDetailMaxCellsPerSide));
    return false;
  }
  DynamicArray<DetailBlock> made;
  made.tag = blocks.tag;
  const size_t count = static_cast<size_t>(blocksPerSideValue) * static_cast<size_t>(blocksPerSideValue);
  if (!ResizeArrayElements(made, count, blocks.tag)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for %zu detail blocks", count);
    return false;
  }
  DestroyArrayElements(blocks);
  blocks = made;
  blocksPerSide = blocksPerSideValue;
  cellsPerBlockSide = cellsPerBlock;
  return true;
}

// Works by whole blocks: a kind painted anywhere in a touched block counts, even outside the
// rectangle. Kinds come out in ascending order, once each. With a null out the call only counts;
// otherwise out needs room for up to kinds.size entries.
int32_t TerrainDetailStore::GetUsedKinds(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* out) const {
  if (blocksPerSide < 1) {
    ENGINE_ERROR("The terrain has no detail blocks; set a detail resolution first");
    return 0;
  }
  const size_t kindCount = kinds.size;
  StackOrHeapArray<uint32_t, kDetailStackBytes> flags(kindCount);
  if (kindCount != 0 && flags.Get() == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to gather the detail kinds in use");
    return 0;
  }
  if (kindCount != 0) std::memset(flags.Get(), 0, kindCount * sizeof(uint32_t));
  ForEachBlockPart(x, y, width, height, cellsPerBlockSide, blocksPerSide,
                   [&](size_t index, const BlockPart&, int64_t, int64_t) {
                     for (uint8_t kind : blocks[index].kindIndices.bytes) {
                       if (kind < kindCount) flags.Get()[kind] = 1;
                     }
                   });
  int32_t used = 0;
  for (size_t kind = 0; kind < kindCount; ++kind) {
    if (flags.Get()[kind] == 0) continue;
    if (out != nullptr) out[used] = static_cast<int32_t>(kind);
    ++used;
  }
  return used;
}

// Writes only the cells of blocks that have a layer of this kind. Cells elsewhere, and those off
// the terrain, keep what out held, so a caller that expects zeros there must fill them first.
void TerrainDetailStore::GetCover(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind, int32_t* out,
                                  size_t outCount) const {
  if (!CoverGridUsable(blocksPerSide, width, height, out, outCount)) return;
  const int32_t r = cellsPerBlockSide;
  const size_t layerBytes = static_cast<size_t>(r) * static_cast<size_t>(r);
  ForEachBlockPart(x, y, width, height, r, blocksPerSide,
                   [&](size_t index, const BlockPart& part, int64_t row0, int64_t column0) {
                     const DetailBlock& block = blocks[index];
                     for (size_t p = 0; p < block.kindIndices.bytes.size; ++p) {
                       if (block.kindIndices.bytes[p] != kind) continue;
                       if ((p + 1) * layerBytes > block.cover.bytes.size) break;
                       const uint8_t* layer = block.cover.bytes.data + p * layerBytes;
                       for (int32_t ly = part.ly0; ly < part.ly1; ++ly) {
                         int32_t* row = out + (row0 + ly - part.ly0) * width + column0;
                         for (int32_t lx = part.lx0; lx < part.lx1; ++lx) row[lx - part.lx0] = layer[ly * r + lx];
                       }
                     }
                   });
}

// values is read row by row, width entries per row. Each touched block gets its layer found or
// added, written, and removed again if nothing is left in it.
void TerrainDetailStore::SetCover(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind,
                                  const int32_t* values, size_t valueCount) {
  if (kind < 0 || static_cast<size_t>(kind) >= kinds.size) {
    ENGINE_ERROR("Detail kind %d does not exist (%zu kinds)", kind, kinds.size);
    return;
  }
  // The layer list holds bytes: kind 256 would write kind 0's layer.
  if (kind >= kDetailMaxPaintedKinds) {
    ENGINE_ERROR("Detail kind %d cannot be painted: only the first %d kinds can", kind, kDetailMaxPaintedKinds);
    return;
  }
  if (!CoverGridUsable(blocksPerSide, width, height, values, valueCount)) return;
  const int32_t r = cellsPerBlockSide;
  const size_t layerBytes = static_cast<size_t>(r) * static_cast<size_t>(r);
  ForEachBlockPart(x, y, width, height, r, blocksPerSide,
                   [&](size_t index, const BlockPart& part, int64_t row0, int64_t column0) {
                     DetailBlock& block = blocks[index];
                     // Writing zeros to a block without this kind adds a layer that the sum test
                     // below removes again. If memory runs out, this block is skipped and the rest
                     // are still painted.
                     const int32_t p = FindOrAddBlockLayer(kind, block);
                     if (p < 0 || (static_cast<size_t>(p) + 1) * layerBytes > block.cover.bytes.size) return;
                     uint8_t* layer = block.cover.bytes.data + static_cast<size_t>(p) * layerBytes;
                     for (int32_t ly = part.ly0; ly < part.ly1; ++ly) {
                       const int32_t* row = values + (row0 + ly - part.ly0) * width + column0;
                       for (int32_t lx = part.lx0; lx < part.lx1; ++lx) {
                         // Cover is a byte: -5 is stored as 0 and 300 as 255. Comparing first
                         // means that changed is set only where a stored value really differs.
                         const uint8_t v = static_cast<uint8_t>(std::clamp(row[lx - part.lx0], 0, 255));
                         if (layer[ly * r + lx] == v) continue;
                         layer[ly * r + lx] = v;
                         block.changed = 1;
                       }
                     }
                     // The whole layer is summed, not just the painted part, because cover outside
                     // the rectangle keeps the layer alive.
                     uint32_t sum = 0;
                     for (size_t i = 0; i < layerBytes; ++i) sum += layer[i];
                     if (sum != 0) return;
                     // The layer is empty: its bytes go and the later layers move down.
                     EraseBytes(block.cover.bytes, static_cast<size_t>(p) * layerBytes, layerBytes);
                     EraseBytes(block.kindIndices.bytes, static_cast<size_t>(p), 1);
                   });
  // Listeners are told while the changed flags are still set, so IsBlockChanged can answer during
  // the call. Clearing them first would hide which blocks were painted.
  if (owner != nullptr) owner->NotifyChanged(kTerrainChangedDetails);
  ClearChangedFlags();
}

// Returns the position of the kind's layer in the block, appending a zeroed one when needed, or -1
// without memory. kind must be from 0 to 255, as it is stored in a byte.
int32_t TerrainDetailStore::FindOrAddBlockLayer(int32_t kind, DetailBlock& block) {
  DynamicArray<uint8_t>& indices = block.kindIndices.bytes;
  for (size_t p = 0; p < indices.size; ++p) {
    if (indices[p] == static_cast<uint8_t>(kind)) return static_cast<int32_t>(p);
  }
  const size_t layerBytes = static_cast<size_t>(cellsPerBlockSide) * static_cast<size_t>(cellsPerBlockSide);
  DynamicArray<uint8_t>& cover = block.cover.bytes;
  // A loaded block may hold fewer cover bytes than its layers need: its layers are made whole first.
  const size_t wanted = (indices.size + 1) * layerBytes;
  // Bytes are reserved before the kind is listed, and cover.size grows only after both succeed, so
  // a failure leaves the pairing unchanged.
  if (!cover.ReserveElements(wanted) || indices.PushBack(static_cast<uint8_t>(kind)) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a detail layer of kind %d", kind);
    return -1;
  }
  const size_t old = cover.size;
  // Example with 64 bytes per layer: two listed kinds but only 100 bytes give wanted = 192, and
  // bytes 100 to 191 are zeroed, which completes the second layer and adds the third.
  if (old < wanted) std::memset(cover.data + old, 0, wanted - old);
  cover.size = wanted;
  return static_cast<int32_t>(indices.size - 1);
}

void TerrainDetailStore::DropInvalidLayers() {
  const int32_t context = owner != nullptr ? owner->GetReportObjectId() : 0;
  // A loaded resolution that the blocks do not match (or that no block range could use) leaves the
  // store without blocks rather than with cover no operation can address.
  if (cellsPerBlockSide < 1 || blocksPerSide < 0 ||
      static_cast<int64_t>(blocksPerSide) * cellsPerBlockSide > kDetailMaxCellsPerSide ||
      blocks.size != static_cast<size_t>(blocksPerSide) * static_cast<size_t>(blocksPerSide)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, context,
                    "The detail data (%d blocks of %d cells per side, %zu blocks stored) does not fit; its cover "
                    "is dropped",
                    blocksPerSide, cellsPerBlockSide, blocks.size);
    DestroyArrayElements(blocks);
    blocksPerSide = 0;
    // Later code squares the cell count and divides by it, so an unusable value is replaced even
    // though no blocks remain.
    if (cellsPerBlockSide < 1 || cellsPerBlockSide > kDetailMaxCellsPerSide) cellsPerBlockSide = 8;
  }
  const size_t layerBytes = static_cast<size_t>(cellsPerBlockSide) * static_cast<size_t>(cellsPerBlockSide);
  bool dropped[256] = {};
  for (DetailBlock& block : blocks) {
    DynamicArray<uint8_t>& indices = block.kindIndices.bytes;
    DynamicArray<uint8_t>& cover = block.cover.bytes;
    size_t p = 0;
    while (p < indices.size) {
      // p advances only past layers that stay, since an erase moves the next one into the same
      // place: with 2 kinds, the list {0, 5, 1} loses the 5 at p = 1 and then tests the 1 there.
      if (indices[p] < kinds.size) {
        ++p;
        continue;
      }
      dropped[indices[p]] = true;
      // Loaded cover may be short: erase only the bytes that are there.
      const size_t start = std::min(p * layerBytes, cover.size);
      // With 64 bytes per layer and 100 bytes of cover, dropping layer 1 removes bytes 64 to 99,
      // and dropping layer 2 removes none.
      EraseBytes(cover, start, std::min(start + layerBytes, cover.size) - start);
      EraseBytes(indices, p, 1);
    }
    // Cover bytes beyond the layers (or missing ones) would be read as layers: the block is made
    // to hold exactly its layers' bytes.
    const size_t wanted = indices.size * layerBytes;
    if (cover.size > wanted) {
      cover.size = wanted;
    } else if (cover.size < wanted) {
      const size_t old = cover.size;
      if (cover.ReserveElements(wanted)) {
        std::memset(cover.data + old, 0, wanted - old);
        cover.size = wanted;
      } else {
        ENGINE_REPORT(kReportMemoryError, "No memory to complete a detail block; its layers go");
        cover.size = 0;
        indices.size = 0;
      }
    }
  }
  for (int32_t index = 0; index < 256; ++index) {
    if (dropped[index]) {
      ReportFormatted(kReportError, __FILE__, __LINE__, context,
                      "Detail layers of kind %d were removed: the terrain has only %zu detail kinds", index,
                      kinds.size);
    }
  }
}

// Emptiness is a size test because SetCover removes a layer once it holds only zeros. An index
// past the last block counts as empty. bx must stay below blocksPerSide, since a larger one would
// address the next row.
bool TerrainDetailStore::IsBlockEmpty(int32_t bx, int32_t by) const {
  const size_t index = static_cast<size_t>(bx) + static_cast<size_t>(by) * static_cast<size_t>(blocksPerSide);
  return index >= blocks.size || blocks[index].cover.bytes.size == 0;
}

bool TerrainDetailStore::IsBlockChanged(int32_t bx, int32_t by) const {
  const size_t index = static_cast<size_t>(bx) + static_cast<size_t>(by) * static_cast<size_t>(blocksPerSide);
  return index < blocks.size && blocks[index].changed != 0;
}

void TerrainDetailStore::ClearChangedFlags() {
  for (DetailBlock& block : blocks) block.changed = 0;
}

void TerrainDetailStore::RefuseSetting(int32_t value) {
  ENGINE_ERROR("This detail setting (%d) is not supported; nothing changed", value);
}
