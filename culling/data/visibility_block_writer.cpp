/*
 * Turns a layout description into the bytes of a visibility block: a zeroed header, then one table
 * after another, each starting on a 4-byte boundary. As a table is appended, its offset goes into
 * a header word, or into a tile record's word counted from that record's start; a word left at 0
 * stands for a table that was not written. Connection tables of cells and tiles add their gates
 * and vertices to two shared lists, which are written after all of them. The size word and the
 * optional byte swap come last, as they need the finished block. The remaining functions build
 * small layouts of known shape to feed the writer.
 */
#include "culling/data/visibility_block_writer.h"

#include <cstring>

#include "culling/data/kit_constants.h"
#include "culling/data/visibility_data_block.h"

namespace {

// The growing block. Places are kept as offsets because appending may move the bytes; a pointer
// from At holds only until the next append. The writing methods do not grow the block, so their
// target must already be reserved.
class BlockBytes {
 public:
  explicit BlockBytes(size_t header) : bytes_(header, 0) {}

  // Appends count bytes (zero) on a 4-byte boundary; answers their offset.
  uint32_t Reserve(size_t count) {
    // Rounds the end up to a multiple of four with zero bytes: 5 becomes 8, and 8 stays 8. A count
    // of 0 still answers an offset, which the next table may then share.
    bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0);
    const uint32_t offset = static_cast<uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + count, 0);
    return offset;
  }
  uint32_t AppendWords(const std::vector<uint32_t>& words) {
    const uint32_t offset = Reserve(words.size() * 4);
    if (!words.empty()) std::memcpy(bytes_.data() + offset, words.data(), words.size() * 4);
    return offset;
  }
  uint32_t AppendFloats(const std::vector<float>& floats) {
    const uint32_t offset = Reserve(floats.size() * 4);
    if (!floats.empty()) std::memcpy(bytes_.data() + offset, floats.data(), floats.size() * 4);
    return offset;
  }
  void Word(uint32_t offset, uint32_t value) { std::memcpy(bytes_.data() + offset, &value, 4); }
  void Float(uint32_t offset, float value) { std::memcpy(bytes_.data() + offset, &value, 4); }
  void Half(uint32_t offset, uint16_t value) { std::memcpy(bytes_.data() + offset, &value, 2); }
  uint8_t* At(uint32_t offset) { return bytes_.data() + offset; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Packs values back to back, lowest bit first, and lets them cross word borders: 5 and 3 at width
// 4 give 0x35, and at width 5 the seventh value takes bits 30 to 34. Bits above the width are
// dropped. The width may be at most 32, since a value is shifted by each bit number below it.
std::vector<uint32_t> PackBits(const std::vector<uint32_t>& values, uint32_t width) {
  std::vector<uint32_t> words((values.size() * width + 31) / 32, 0);
  uint64_t bit = 0;
  for (uint32_t value : values) {
    for (uint32_t b = 0; b < width; ++b, ++bit) {
      if (((value >> b) & 1u) != 0) words[bit / 32] |= 1u << (bit % 32);
    }
  }
  return words;
}

// Two bits per node and sixteen nodes per word, the first node lowest: the codes 0, 3, 3 give 0 +
// 12 + 48 = 60.
std::vector<uint32_t> PackCodes(const std::vector<uint8_t>& codes) {
  std::vector<uint32_t> words((2 * codes.size() + 31) / 32, 0);
  for (size_t i = 0; i < codes.size(); ++i) words[i / 16] |= static_cast<uint32_t>(codes[i] & 3u) << (2 * (i % 16));
  return words;
}

// The rank directory of a tree, laid out as kit_constants.h describes.
std::vector<uint8_t> RankDirectory(const std::vector<uint8_t>& codes) {
  // The inner nodes before node i are found by adding the three levels' counts. For 300 nodes that
  // are all inner there are 1, 2 and 19 entries, 4 + 4 + 19 = 27 bytes; the second run holds 256
  // and the next sub-run, at node 272, holds 16. The narrow types suffice because a run starts at
  // most 65280 nodes into its super run, and a sub-run at most 240 into its run.
  const uint32_t count = static_cast<uint32_t>(codes.size());
  std::vector<uint8_t> directory(RankDirectorySize(count), 0);
  const size_t supers = (count + kKitRankSuperRun - 1) / kKitRankSuperRun;
  const size_t runs = (count + kKitRankRun - 1) / kKitRankRun;
  uint32_t inner = 0, superStart = 0, runStart = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The coarse level goes first: at node 65536 all three conditions hold, and the run's count
    // must be taken from the new super run's start.
    if (i % kKitRankSuperRun == 0) {
      superStart = inner;
      std::memcpy(directory.data() + 4 * (i / kKitRankSuperRun), &inner, 4);
    }
    if (i % kKitRankRun == 0) {
      runStart = inner;
      const uint16_t value = static_cast<uint16_t>(inner - superStart);
      std::memcpy(directory.data() + supers * 4 + 2 * (i / kKitRankRun), &value, 2);
    }
    if (i % kKitRankSubRun == 0) directory[supers * 4 + runs * 2 + i / kKitRankSubRun] = static_cast<uint8_t>(inner - runStart);
    // Code 3 is a leaf. Counting after the writes keeps node i itself out of the counts stored for
    // it.
    if (codes[i] != 3) ++inner;
  }
  return directory;
}

uint32_t AppendBytes(BlockBytes& out, const std::vector<uint8_t>& bytes) {
  const uint32_t offset = out.Reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(out.At(offset), bytes.data(), bytes.size());
  return offset;
}

// Connection records of one table; gates and vertex runs go to the block's shared tables.
uint32_t AppendConnections(BlockBytes& out, const std::vector<BlockWriterConnection>& connections,
                           std::vector<uint32_t>& gates, std::vector<float>& vertices) {
  // Every connection takes four words in one of two forms, told apart by bit 27 of the first. Only
  // the records are appended here; the gates and vertices wait in the caller's lists, so that
  // several tables can share them.
  std::vector<uint32_t> words;
  for (const BlockWriterConnection& c : connections) {
    // The target fills the low 26 bits and a larger one is cut. Bits 26, 28 and 29 are flags, and
    // bits 30 and 31 are left for the axis of an ungated connection.
    uint32_t word0 = (c.target & 0x03FFFFFFu) | (c.neverFollowed ? 1u << 26 : 0u) | (c.leavesData ? 1u << 28 : 0u) | (c.targetPositive ? 1u << 29 : 0u);
    const uint32_t targetCell = static_cast<uint32_t>(c.targetCell) << 16;
    if (c.gated) {
      // Both starts are taken before this connection's entries are added. Vertices count in threes
      // of floats: 21 floats at the start of the list are 7 vertices from vertex 0, and the next
      // connection starts at 7. A count has 12 bits and a start 20, so more than 4095 entries, or
      // a start above 1048575, would not fit.
      const uint32_t firstGate = static_cast<uint32_t>(gates.size());
      const uint32_t firstVertex = static_cast<uint32_t>(vertices.size() / 3);
      for (int32_t gate : c.gates) gates.push_back(static_cast<uint32_t>(gate));
      vertices.insert(vertices.end(), c.vertexFloats.begin(), c.vertexFloats.end());
      words.push_back(word0 | 1u << 27);
      words.push_back(targetCell);
      words.push_back(static_cast<uint32_t>(c.gates.size() & 0xFFFu) | firstGate << 12);
      words.push_back(static_cast<uint32_t>((c.vertexFloats.size() / 3) & 0xFFFu) | firstVertex << 12);
    } else {
      // The ungated form is a rectangle across one axis: its position shares a word with the
      // target cell, and each of the two ranges has its lower bound in the high half and its upper
      // bound in the low half.
      words.push_back(word0 | (c.axis & 3u) << 30);
      words.push_back(c.position | targetCell);
      words.push_back(static_cast<uint32_t>(c.lower1) << 16 | c.upper1);
      words.push_back(static_cast<uint32_t>(c.lower2) << 16 | c.upper2);
    }
  }
  return out.AppendWords(words);
}

uint32_t AppendTree(BlockBytes& out, const BlockWriterTree& tree, bool leavesAsWords, uint32_t* ranks,
                    uint32_t* leaves) {
  // Codes, leaf values and ranks follow each other in this order. For the top index the header
  // gets only the offsets of codes and ranks, so the leaf values are placed by following the codes
  // directly, and the order is part of the format. Leaves are whole words there and packed at
  // leafWidth in tiles.
  std::vector<uint32_t> codes = PackCodes(tree.codes);
  const uint32_t codeOffset = out.AppendWords(codes);
  *leaves = out.AppendWords(leavesAsWords ? tree.leafValues : PackBits(tree.leafValues, tree.leafWidth));
  *ranks = AppendBytes(out, RankDirectory(tree.codes));
  return codeOffset;
}

}  // namespace

std::vector<uint8_t> WriteVisibilityBlock(const BlockWriterLayout& layout, bool reversedByteOrder) {
  BlockBytes out(kVisibilityBlockHeaderSize);
  // Version 18 gives 0xD6000012.
  out.Word(kBlockWordMagic, kVisibilityBlockMagic << 16 | (layout.version & 0xFFFFu));
  out.Float(kBlockWordDistanceScale, layout.distanceScale);
  out.Word(kBlockWordFlags, layout.flags);
  for (int axis = 0; axis < 3; ++axis) {
    out.Float(kBlockWordWorldMin + 4 * axis, layout.worldMin[axis]);
    out.Float(kBlockWordWorldMax + 4 * axis, layout.worldMax[axis]);
  }

  // Objects.
  const uint32_t objects = static_cast<uint32_t>(layout.objects.size());
  out.Word(kBlockWordObjectCount, objects);
  std::vector<float> boxes, bands;
  std::vector<uint32_t> userIndices;
  for (const BlockWriterObject& o : layout.objects) {
    // The plain boxes have six floats per object. The banded ones have eight, each corner followed
    // by a squared distance, the smaller limit after the minimum and the larger after the maximum.
    boxes.insert(boxes.end(), {o.min[0], o.min[1], o.min[2], o.max[0], o.max[1], o.max[2]});
    bands.insert(bands.end(), {o.min[0], o.min[1], o.min[2], o.minDistanceSquared, o.max[0], o.max[1], o.max[2],
                               o.maxDistanceSquared});
    userIndices.push_back(static_cast<uint32_t>(o.userIndex));
  }
  // The append is an argument, so it is finished, and the bytes have moved if they must, before
  // Word writes the offset. The same pattern is used throughout.
  out.Word(kBlockWordObjectBoxes, out.AppendFloats(boxes));
  if (layout.distanceBands) out.Word(kBlockWordObjectBands, out.AppendFloats(bands));
  out.Word(kBlockWordObjectUserIndices, out.AppendWords(userIndices));
  if (layout.alternativeObjectTable) out.Word(kBlockWordAlternativeObjects, out.AppendWords(userIndices));

  // Streams of the per-cell object culling.
  out.Word(kBlockWordStreamWidths, (layout.objectIndexWidth & 31u) | (layout.runLengthWidth & 31u) << 5 |
                                       (layout.cellIdWidth & 31u) << 10 | (layout.idListRunWidth & 31u) << 15);
  if (!layout.objectRuns.empty()) {
    // An entry has the object index in its low bits and the run length above it: with widths of 4,
    // object 1 with a run of 1 is 1 + 16 = 17. The two widths together must stay within the 32
    // bits PackBits can take.
    out.Word(kBlockWordObjectRuns, out.AppendWords(PackBits(layout.objectRuns, layout.objectIndexWidth + layout.runLengthWidth)));
  }
  out.Word(kBlockWordObjectRunCount, static_cast<uint32_t>(layout.objectRuns.size()));
  if (!layout.cellIds.empty()) out.Word(kBlockWordCellIds, out.AppendWords(PackBits(layout.cellIds, layout.cellIdWidth)));
  out.Word(kBlockWordCellIdCount, static_cast<uint32_t>(layout.cellIds.size()));

  // Portals.
  out.Word(kBlockWordPortalCount, static_cast<uint32_t>(layout.portalUserIndices.size()));
  std::vector<uint32_t> portals(layout.portalUserIndices.begin(), layout.portalUserIndices.end());
  if (!portals.empty()) out.Word(kBlockWordPortalUserIndices, out.AppendWords(portals));

  // Cells and their connections.
  std::vector<uint32_t> gates;
  std::vector<float> vertices;
  std::vector<uint32_t> cellRecords;
  std::vector<BlockWriterConnection> allConnections;
  for (const BlockWriterCell& cell : layout.cells) {
    // Five words per cell. The first is the number of connections gathered so far, taken before
    // the cell's own are added, so all cells index one common table.
    cellRecords.insert(cellRecords.end(), {static_cast<uint32_t>(allConnections.size()),
                                           static_cast<uint32_t>(cell.connections.size()), cell.extra[0], cell.extra[1],
                                           cell.extra[2]});
    allConnections.insert(allConnections.end(), cell.connections.begin(), cell.connections.end());
  }
  out.Word(kBlockWordCellCount, static_cast<uint32_t>(layout.cells.size()));
  out.Word(kBlockWordCells, out.AppendWords(cellRecords));
  out.Word(kBlockWordConnections, AppendConnections(out, allConnections, gates, vertices));

  // The top index, with one leaf value word per leaf.
  const uint32_t topNodes = static_cast<uint32_t>(layout.top.codes.size());
  // A tile keeps its leaf width in the low five bits of this word. Here they stay 0, as top leaves
  // are whole words; three nodes give 96.
  out.Word(kBlockWordTopIndex, topNodes << 5);
  if (topNodes != 0) {
    uint32_t ranks = 0, leaves = 0;
    out.Word(kBlockWordTopCodes, AppendTree(out, layout.top, true, &ranks, &leaves));
    out.Word(kBlockWordTopRanks, ranks);
    std::vector<float> splits = layout.top.splits;
    // One split per node, with 0 for nodes that have none given: a single split of 5 in a tree of
    // three nodes becomes 5, 0, 0.
    splits.resize(topNodes, 0.0f);
    out.Word(kBlockWordTopSplits, out.AppendFloats(splits));
    if (!layout.topDistanceLimits.empty()) {
      std::vector<float> limits = layout.topDistanceLimits;
      // Nodes without a given limit get the value that never culls.
      limits.resize(topNodes, kKitNoDistanceLimit);
      out.Word(kBlockWordTopDistanceLimits, out.AppendFloats(limits));
    }
  }

  // Tiles: per top node, the first global cell, the tile table and the records.
  const uint32_t tileCount = static_cast<uint32_t>(layout.tiles.size());
  out.Word(kBlockWordTileCount, tileCount);
  // A running sum with one entry more than there are tiles, so a tile's cells run from its own
  // entry up to the next. An absent tile adds nothing: one absent tile followed by two of one cell
  // each gives 0, 0, 1, 2.
  std::vector<uint32_t> firstCells;
  uint32_t cells = 0;
  for (const BlockWriterTile& tile : layout.tiles) {
    firstCells.push_back(cells);
    cells += tile.present ? tile.cellCount : 0;
  }
  firstCells.push_back(cells);
  out.Word(kBlockWordTileFirstCells, out.AppendWords(firstCells));
  out.Word(kBlockWordTileMatrixColumns, layout.tileMatrixColumns);
  if (layout.tileMatrixColumns != 0) {
    std::vector<uint32_t> bits((static_cast<size_t>(tileCount) * layout.tileMatrixColumns + 31) / 32, 0);
    // Entries beyond the last whole word are ignored, and missing ones stay 0.
    for (size_t i = 0; i < layout.tileMatrix.size() && i < bits.size() * 32; ++i) {
      if (layout.tileMatrix[i]) bits[i / 32] |= 1u << (i % 32);
    }
    out.Word(kBlockWordTileMatrix, out.AppendWords(bits));
  }
  // The table is reserved before any record so that its entries can be filled as the records are
  // placed. Absent tiles keep 0.
  const uint32_t tileTable = tileCount != 0 ? out.Reserve(4 * static_cast<size_t>(tileCount)) : 0;
  out.Word(kBlockWordTileTable, tileTable);
  for (uint32_t t = 0; t < tileCount; ++t) {
    const BlockWriterTile& tile = layout.tiles[t];
    if (!tile.present) continue;
    const uint32_t start = out.Reserve(kTileRecordSize);
    const uint32_t entry = tileTable + 4 * t;
    // The distance is counted from the entry itself, not from the block's start. Records lie
    // behind the table, so it is never 0 for a present tile.
    out.Word(entry, start - entry);
    for (int axis = 0; axis < 3; ++axis) {
      out.Float(start + kTileWordBoxMin + 4 * axis, tile.min[axis]);
      out.Float(start + kTileWordBoxMax + 4 * axis, tile.max[axis]);
    }
    const uint32_t nodes = static_cast<uint32_t>(tile.index.codes.size());
    out.Word(start + kTileWordIndex, (tile.index.leafWidth & 31u) | nodes << 5);
    if (nodes != 0) {
      uint32_t ranks = 0, leaves = 0;
      // Offsets inside a record are relative to its start, unlike those in the header.
      out.Word(start + kTileWordCodes, AppendTree(out, tile.index, false, &ranks, &leaves) - start);
      out.Word(start + kTileWordLeafValues, leaves - start);
      out.Word(start + kTileWordRanks, ranks - start);
    }
    // Tile splits are stored as given, without padding to the node count, so their number is
    // needed.
    out.Word(start + kTileWordSplitCount, static_cast<uint32_t>(tile.index.splits.size()));
    if (!tile.index.splits.empty()) out.Word(start + kTileWordSplits, out.AppendFloats(tile.index.splits) - start);
    out.Float(start + kTileWordTolerance, tile.tolerance);
    // Two cells with descriptors give 0x10002.
    out.Word(start + kTileWordCellCount, (tile.cellCount & 0xFFFFu) | (tile.hasDescriptors ? 1u << 16 : 0u));
    if (tile.hasDescriptors && !tile.descriptors.empty()) {
      const uint32_t table = out.Reserve(tile.descriptors.size() * kTileCellDescriptorSize);
      for (size_t d = 0; d < tile.descriptors.size(); ++d) {
        const BlockWriterCellDescriptor& c = tile.descriptors[d];
        const uint32_t at = table + static_cast<uint32_t>(d) * kTileCellDescriptorSize;
        // Six words fill bytes 0 to 23, then the box's minimum halves start at 24 and its maximum
        // halves at 30, ending at 36. This order is the stored one, whatever the order in the
        // struct.
        const uint32_t words[6] = {c.firstConnection, c.connectionCount, c.firstObjectEntry,
                                   c.objectCount,     c.globalCell,      c.idListLength};
        for (uint32_t w = 0; w < 6; ++w) out.Word(at + 4 * w, words[w]);
        for (uint32_t axis = 0; axis < 3; ++axis) {
          out.Half(at + 24 + 2 * axis, c.boxMin[axis]);
          out.Half(at + 30 + 2 * axis, c.boxMax[axis]);
        }
      }
      out.Word(start + kTileWordCellDescriptors, table - start);
    }
    if (!tile.connections.empty()) {
      // The starts go on counting from the entries that cells and earlier tiles added, so they
      // index the whole block's gate and vertex tables.
      out.Word(start + kTileWordConnections, AppendConnections(out, tile.connections, gates, vertices) - start);
    }
    if (!tile.splitNodes.empty()) {
      std::vector<uint32_t> nodeWords;
      for (const BlockWriterSplitNode& node : tile.splitNodes) {
        // The plane index has 30 bits, and the top two tell whether each side ends in a leaf. The
        // second word holds both children, the positive one in the high half.
        nodeWords.push_back((node.plane & 0x3FFFFFFFu) | (node.negativeIsLeaf ? 1u << 30 : 0u) |
                            (node.positiveIsLeaf ? 1u << 31 : 0u));
        nodeWords.push_back(static_cast<uint32_t>(node.positive) << 16 | node.negative);
      }
      out.Word(start + kTileWordSplitNodes, out.AppendWords(nodeWords) - start);
      out.Word(start + kTileWordSplitPlanes, out.AppendFloats(tile.splitPlanes) - start);
    }
  }

  // Light-direction data.
  if (!layout.directionData.empty()) out.Word(kBlockWordDirectionData, AppendBytes(out, layout.directionData));
  if (!layout.directionRecords.empty()) out.Word(kBlockWordDirectionRecords, out.AppendWords(layout.directionRecords));
  if (!layout.distanceValues.empty()) {
    std::vector<uint8_t> values(layout.distanceValues.size() * 2);
    std::memcpy(values.data(), layout.distanceValues.data(), values.size());
    out.Word(kBlockWordDistanceValues, AppendBytes(out, values));
  }
  out.Word(kBlockWordDirectionEntries, layout.directionEntriesPerCell);

  // The shared gate and vertex tables, filled by every connection table above.
  if (!gates.empty()) out.Word(kBlockWordGateIndices, out.AppendWords(gates));
  if (!vertices.empty()) out.Word(kBlockWordPortalVertices, out.AppendFloats(vertices));

  std::vector<uint8_t>& bytes = out.Bytes();
  // Byte tables may end off a word border, and the swap below goes through whole words.
  bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
  // Set before the swap, so that the size is turned round with everything else.
  out.Word(kBlockWordSize, static_cast<uint32_t>(bytes.size()));
  if (reversedByteOrder) {
    // Whole words are swapped whatever they hold, so two halves in one word also trade places and
    // byte tables are reordered in fours. The first word 0xD6000012 becomes 0x120000D6, whose low
    // half is kVisibilityBlockReversedMagic.
    for (size_t i = 0; i < bytes.size(); i += 4) {
      uint32_t word;
      std::memcpy(&word, bytes.data() + i, 4);
      word = ByteSwapWord(word);
      std::memcpy(bytes.data() + i, &word, 4);
    }
  }
  // Bytes answers a reference, so without the move the whole block would be copied; the builder is
  // not used again.
  return std::move(bytes);
}

BlockWriterLayout MakeTwoCellLayout(int32_t objectCount) {
  BlockWriterLayout layout;
  for (int axis = 0; axis < 3; ++axis) layout.worldMax[axis] = 10.0f;
  for (int32_t k = 0; k < objectCount; ++k) {
    // Even objects start at x = 1 and odd ones at x = 6, each pair 0.1 further along: object 5
    // lies at 6.2. The offset starts again after 40 objects, so none reaches the plane x = 5 or
    // the end of the world.
    const float x = (k % 2 == 0 ? 1.0f : 6.0f) + 0.1f * static_cast<float>(k / 2 % 20);
    layout.objects.push_back({{x, 1.0f, 1.0f}, {x + 0.5f, 2.0f, 2.0f}, 100 + k, 0.0f, kKitNoDistanceLimit});
  }
  layout.portalUserIndices = {7};
  // Cell 0 sees cell 1 through a gated square in the plane x = 5; cell 1 looks back through an
  // axis-aligned rectangle covering the whole face.
  BlockWriterConnection gate{};
  gate.target = 1;
  gate.gated = true;
  gate.gates = {0};
  gate.vertexFloats = {5, 5, 5, 1, 0, 0, -5, 2, 3, 5, 3, 3, 5, 7, 3, 5, 3, 7, 5, 7, 7};
  BlockWriterConnection face{};
  face.target = 0;
  face.axis = 0;
  // 32767 / 65535 of a world 10 wide is about 4.9999, the nearest step below x = 5.
  face.position = 32767;
  face.lower1 = 0;
  face.upper1 = 65535;
  face.lower2 = 0;
  face.upper2 = 65535;
  layout.cells = {{{gate}, {0, 0, 0}}, {{face}, {0, 0, 0}}};
  // Top tree: the root splits x at 5 into two leaves, one tile each.
  layout.top.codes = {0, 3, 3};
  layout.top.splits = {5.0f};
  layout.top.leafValues = {1, 2};
  // Tiles are indexed by top node. Entry 0 belongs to the root, which is no leaf, and stays
  // absent.
  layout.tiles.resize(3);
  for (int32_t t = 1; t <= 2; ++t) {
    BlockWriterTile& tile = layout.tiles[static_cast<size_t>(t)];
    tile.present = true;
    tile.min[0] = t == 1 ? 0.0f : 5.0f;
    tile.max[0] = t == 1 ? 5.0f : 10.0f;
    tile.min[1] = tile.min[2] = 0.0f;
    tile.max[1] = tile.max[2] = 10.0f;
    tile.cellCount = 1;
    tile.index.codes = {3};
    // Four bits are needed for the leaf value 8 below; at a smaller width PackBits would drop its
    // only set bit.
    tile.index.leafWidth = 4;
    // The first tile has the even objects and so gets the odd one out: five objects are shared as
    // 3 and 2.
    tile.descriptors.push_back({0, 1, 0, static_cast<uint32_t>((objectCount + (t == 1 ? 1 : 0)) / 2),
                                static_cast<uint32_t>(t - 1), 0, {0, 0, 0}, {65535, 65535, 65535}});
  }
  // The first tile's leaf is its cell 0; the second's goes through a plane tree that has no cell
  // above y = 9.
  layout.tiles[1].index.leafValues = {0};
  layout.tiles[2].index.leafValues = {8};
  layout.tiles[2].splitNodes = {{0, true, true, 0, 0xFFFF}};
  layout.tiles[2].splitPlanes = {0.0f, 1.0f, 0.0f, -9.0f};
  return layout;
}

// Replaces the layout's top index by a single leaf and leaves it one tile, whose root splits at
// splitX into cells 0 and 1. Connections and descriptors are left to the caller. The reference
// points into layout.tiles and ends with the next change of that vector's size.
BlockWriterTile& AddTileSplitOnX(BlockWriterLayout& layout, const float* low, const float* high, float splitX,
                                 uint32_t cellCount) {
  layout.top.codes = {3};
  layout.top.leafValues = {0};
  layout.tiles.resize(1);
  BlockWriterTile& tile = layout.tiles[0];
  tile.present = true;
  for (int axis = 0; axis < 3; ++axis) {
    tile.min[axis] = low[axis];
    tile.max[axis] = high[axis];
  }
  tile.cellCount = cellCount;
  tile.index.codes = {0, 3, 3};
  tile.index.splits = {splitX};
  tile.index.leafWidth = 4;
  tile.index.leafValues = {0, 1};
  return tile;
}

BlockWriterLayout MakeGatedSplitLayout(const float* low, const float* high, float splitX, const float* objectMin0,
                                       const float* objectMax0, const float* objectMin1, const float* objectMax1) {
  BlockWriterLayout layout;
  for (int axis = 0; axis < 3; ++axis) {
    layout.worldMin[axis] = low[axis];
    layout.worldMax[axis] = high[axis];
  }
  BlockWriterObject first{}, second{};
  for (int axis = 0; axis < 3; ++axis) {
    first.min[axis] = objectMin0[axis];
    first.max[axis] = objectMax0[axis];
    second.min[axis] = objectMin1[axis];
    second.max[axis] = objectMax1[axis];
  }
  first.userIndex = 0;
  second.userIndex = 1;
  first.maxDistanceSquared = second.maxDistanceSquared = kKitNoDistanceLimit;
  layout.objects = {first, second};
  layout.portalUserIndices = {0};
  // These two cells keep no connections of their own; the gate below belongs to the tile.
  layout.cells.resize(2);
  layout.objectIndexWidth = layout.runLengthWidth = 4;
  layout.objectRuns = {0u | 1u << 4, 1u | 1u << 4};
  BlockWriterTile& tile = AddTileSplitOnX(layout, low, high, splitX, 2);
  BlockWriterConnection gate{};
  gate.targetCell = 1;
  gate.targetPositive = true;
  gate.gated = true;
  gate.gates = {0};
  gate.vertexFloats = {splitX, low[1], low[2], splitX, high[1], high[2]};
  tile.connections = {gate};
  // Rounds the split to the nearest step of the tile's box: 5 between 0 and 10 gives 32768. The
  // box needs a width above 0 and the split must lie inside it, or the result would not fit 16
  // bits.
  const uint16_t split = static_cast<uint16_t>((splitX - low[0]) / (high[0] - low[0]) * 65535.0f + 0.5f);
  // The gate leads one way: cell 0 has connection 0, while cell 1 has none. Each has one run
  // entry, and the two boxes meet at the same rounded split, leaving no gap.
  tile.descriptors = {{0, 1, 0, 1, 0, 0, {0, 0, 0}, {split, 65535, 65535}},
                      {1, 0, 1, 1, 1, 0, {split, 0, 0}, {65535, 65535, 65535}}};
  return layout;
}
