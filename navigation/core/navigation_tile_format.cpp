/*
 * Turns a tile header's counts into array offsets, reverses a blob's byte order in place and
 * checks that its indices stay in bounds. The array swap needs counts it can read natively, so a
 * byte-reversed blob has its header swapped first and its arrays second. To reverse a native blob
 * the order is the opposite: arrays first, header last. Validation reads native data and takes the
 * offsets computed from the same header.
 */
#include "navigation/core/navigation_tile_format.h"

#include <cstring>

namespace {

// Its own inverse: 0x4C54564E becomes 0x4E56544C, and a second call restores it.
uint32_t ByteSwap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Reverses count consecutive words of the given width in place (memcpy: the blob's alignment is the
// caller's, and these run before the mesh points into it).
void SwapWords32(uint8_t* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i, bytes += 4) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    word = ByteSwap32(word);
    std::memcpy(bytes, &word, 4);
  }
}

void SwapWords16(uint8_t* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i, bytes += 2) {
    const uint8_t low = bytes[0];
    bytes[0] = bytes[1];
    bytes[1] = low;
  }
}

uint32_t ReadWord(const void* blob, size_t offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(blob) + offset, 4);
  return word;
}

}  // namespace

// Each offset is the previous one plus the size of the previous array. With 4 vertices and 1
// polygon, Vertices is 72, Polygons 72 + 48 = 120 and DetailRecords 120 + 32 = 152.
NavigationTileLayout ComputeNavigationTileLayout(const NavigationTileHeader& header) {
  NavigationTileLayout layout{};
  const int32_t counts[] = {header.VertexCount, header.PolygonCount, header.DetailRecordCount,
                            header.DetailVertexCount, header.DetailTriangleCount, header.TreeNodeCount};
  layout.Valid = true;
  // A negative count would turn into a huge value in the unsigned conversion below, so it ends the
  // computation here with all offsets still zero.
  for (int32_t count : counts) layout.Valid = layout.Valid && count >= 0;
  if (!layout.Valid) return layout;
  auto count = [](int32_t value) { return static_cast<uint64_t>(value); };
  layout.Vertices = sizeof(NavigationTileHeader);
  layout.Polygons = layout.Vertices + kNavigationVertexSize * count(header.VertexCount);
  layout.DetailRecords = layout.Polygons + sizeof(NavigationPolygon) * count(header.PolygonCount);
  layout.DetailVertices = layout.DetailRecords + sizeof(NavigationDetailRecord) * count(header.DetailRecordCount);
  layout.DetailTriangles = layout.DetailVertices + kNavigationVertexSize * count(header.DetailVertexCount);
  layout.TreeNodes = layout.DetailTriangles + sizeof(NavigationDetailTriangle) * count(header.DetailTriangleCount);
  layout.TotalSize = layout.TreeNodes + sizeof(NavigationTreeNode) * count(header.TreeNodeCount);
  return layout;
}

bool SwapNavigationTileHeader(void* blob) {
  const uint32_t magic = ReadWord(blob, 0);
  const uint32_t version = ReadWord(blob, 4);
  // Magic and version must agree on one order; a native magic with a reversed version is refused.
  const bool native = magic == kNavigationTileMagic && version == static_cast<uint32_t>(kNavigationTileVersion);
  const bool reversed = magic == ByteSwap32(kNavigationTileMagic) &&
                        version == ByteSwap32(static_cast<uint32_t>(kNavigationTileVersion));
  if (!native && !reversed) return false;
  // Every header field, floats included, is four bytes wide, so one uniform pass over 72 / 4 = 18
  // words covers it.
  SwapWords32(static_cast<uint8_t*>(blob), sizeof(NavigationTileHeader) / 4);
  return true;
}

bool SwapNavigationTileData(void* blob, size_t size) {
  NavigationTileHeader header;
  // The copy gives an aligned header whatever the blob's alignment; blob must hold the full 72
  // bytes.
  std::memcpy(&header, blob, sizeof(header));
  if (header.Magic != kNavigationTileMagic || header.Version != kNavigationTileVersion) return false;
  const NavigationTileLayout layout = ComputeNavigationTileLayout(header);
  // This has to come before the first write, since the loops below trust the counts. A size larger
  // than the total passes here, gets its arrays swapped and still yields false at the end.
  if (!layout.Valid || layout.TotalSize > size) return false;
  uint8_t* bytes = static_cast<uint8_t*>(blob);
  SwapWords32(bytes + layout.Vertices, 3 * static_cast<uint64_t>(header.VertexCount));
  for (int32_t i = 0; i < header.PolygonCount; ++i) {
    uint8_t* polygon = bytes + layout.Polygons + sizeof(NavigationPolygon) * static_cast<uint64_t>(i);
    // Twelve words cover Vertices and the Neighbours array right behind it. VertexCount and Area
    // are single bytes and have no order to reverse.
    SwapWords16(polygon + offsetof(NavigationPolygon, Vertices), 2 * kNavigationMaxPolygonVertices);
    SwapWords32(polygon + offsetof(NavigationPolygon, Flags), 1);
  }
  for (int32_t i = 0; i < header.DetailRecordCount; ++i) {
    uint8_t* record = bytes + layout.DetailRecords + sizeof(NavigationDetailRecord) * static_cast<uint64_t>(i);
    SwapWords32(record, 2);
    SwapWords16(record + offsetof(NavigationDetailRecord, VertexCount), 2);
  }
  SwapWords32(bytes + layout.DetailVertices, 3 * static_cast<uint64_t>(header.DetailVertexCount));
  // Four words per triangle: three vertex indices and EdgeFlags.
  SwapWords16(bytes + layout.DetailTriangles, 4 * static_cast<uint64_t>(header.DetailTriangleCount));
  for (int32_t i = 0; i < header.TreeNodeCount; ++i) {
    uint8_t* node = bytes + layout.TreeNodes + sizeof(NavigationTreeNode) * static_cast<uint64_t>(i);
    SwapWords16(node, 6);
    SwapWords32(node + offsetof(NavigationTreeNode, Index), 1);
  }
  return layout.TotalSize == size;
}

// Reads the blob through typed pointers, so it must be suitably aligned. The record sizes are
// multiples of four, which keeps each array aligned when the blob is.
bool ValidateNavigationTileData(const uint8_t* blob, const NavigationTileLayout& layout) {
  if (!layout.Valid) return false;
  const auto* header = reinterpret_cast<const NavigationTileHeader*>(blob);
  const int32_t polygonCount = header->PolygonCount;
  if (polygonCount > kNavigationMaxTilePolygons) return false;
  const auto* polygons = reinterpret_cast<const NavigationPolygon*>(blob + layout.Polygons);
  const auto* details = reinterpret_cast<const NavigationDetailRecord*>(blob + layout.DetailRecords);
  const auto* triangles = reinterpret_cast<const NavigationDetailTriangle*>(blob + layout.DetailTriangles);
  const auto* nodes = reinterpret_cast<const NavigationTreeNode*>(blob + layout.TreeNodes);
  for (int32_t i = 0; i < polygonCount; ++i) {
    const NavigationPolygon& polygon = polygons[i];
    if (polygon.VertexCount == 0 || polygon.VertexCount > kNavigationMaxPolygonVertices) return false;
    if (polygon.Area > 31) return false;
    for (int32_t k = 0; k < polygon.VertexCount; ++k) {
      if (polygon.Vertices[k] >= header->VertexCount) return false;
      const uint16_t neighbour = polygon.Neighbours[k];
      // With the border bit set, the other 15 bits must be a side: 0x8003 passes, 0x8008 fails.
      // Without it the limit is inclusive: with 10 polygons, 0 to 10 pass and 11 fails.
      if ((neighbour & kNavigationBorderEdge) != 0) {
        if ((neighbour & 0x7FFFu) > 7) return false;
      } else if (neighbour > polygonCount) {
        return false;
      }
    }
    // Polygons beyond the detail records have no detail mesh; the mesh then uses the polygon itself.
    if (i >= header->DetailRecordCount) continue;
    const NavigationDetailRecord& detail = details[i];
    // Summed in 64 bits, because a FirstVertex near the 32-bit maximum would otherwise wrap round
    // to a small, acceptable value.
    if (static_cast<uint64_t>(detail.FirstVertex) + detail.VertexCount >
        static_cast<uint64_t>(header->DetailVertexCount))
      return false;
    if (static_cast<uint64_t>(detail.FirstTriangle) + detail.TriangleCount >
        static_cast<uint64_t>(header->DetailTriangleCount))
      return false;
    // Triangle indices run over the polygon's own vertices and the detail vertices together: 4 and
    // 3 allow 0 to 6.
    const uint32_t indexLimit = static_cast<uint32_t>(polygon.VertexCount) + detail.VertexCount;
    for (uint32_t t = 0; t < detail.TriangleCount; ++t) {
      const NavigationDetailTriangle& triangle = triangles[detail.FirstTriangle + t];
      for (uint16_t index : triangle.Vertices)
        if (index >= indexLimit) return false;
    }
  }
  const int64_t nodeCount = header->TreeNodeCount;
  for (int64_t i = 0; i < nodeCount; ++i) {
    const int64_t index = nodes[i].Index;
    if (index >= 0) {
      // A leaf must name an existing polygon. For an inner node, i - index is where a walk lands
      // after skipping the subtree; it may equal nodeCount, the end. With 10 nodes, node 4 may
      // hold -6 but not -7.
      if (index >= polygonCount) return false;
    } else if (i - index > nodeCount) {
      return false;
    }
  }
  return true;
}
