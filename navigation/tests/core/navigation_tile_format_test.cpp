// The blob's size rule and its two byte-order conversions.
#include "navigation/core/navigation_tile_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

// Builds the expected values without using the conversions under test. Each byte moves to its
// mirrored place, so 16 (0x00000010) becomes 0x10000000, and a second call restores the input.
uint32_t ReverseBytes(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// A tile with every array in use: two polygons with detail vertices and triangles and a tree.
NavigationTileBlob FullTile() {
  NavigationTileBuilder builder(3, -2);
  // A 2 x 2 grid over a 4 m tile gives four 2 m squares; the changes below touch polygon 0 only.
  builder.AddSquareGrid(4.0f, 2);
  builder.polygons[0].detailVertices = {0.5f, 0.25f, 0.5f};
  // Index 4 is the one extra detail vertex, numbered after the square's own vertices 0 to 3, so
  // the four triangles meet at it.
  builder.polygons[0].detailTriangles = {{{0, 1, 4}, 0x11}, {{1, 2, 4}, 0}, {{2, 3, 4}, 0}, {{3, 0, 4}, 0x10}};
  // Four different bytes, so a missing or partial swap cannot pass for a full reversal.
  builder.polygons[0].flags = 0x01020304;
  builder.polygons[0].area = 7;
  builder.WithTree();
  NavigationTileBlob blob = builder.Build();
  blob.header().Reserved = 0xA1B2C3D4;
  return blob;
}

TEST(NavigationTileFormat, TotalSizeCountsEveryArray) {
  NavigationTileHeader header{};
  EXPECT_EQ(ComputeNavigationTileLayout(header).TotalSize, 72u);
  header.VertexCount = 5;
  header.PolygonCount = 2;
  header.DetailRecordCount = 2;
  header.DetailVertexCount = 3;
  header.DetailTriangleCount = 4;
  header.TreeNodeCount = 3;
  const NavigationTileLayout layout = ComputeNavigationTileLayout(header);
  // Each offset is where the previous array ends. The vertices follow the 72-byte header and take
  // 5 x 12 = 60 bytes, so the polygons start at 132; two of those at 32 bytes each put the detail
  // records at 196.
  EXPECT_EQ(layout.Polygons, 72u + 60u);
  EXPECT_EQ(layout.DetailRecords, 132u + 64u);
  EXPECT_EQ(layout.DetailVertices, 196u + 24u);
  EXPECT_EQ(layout.DetailTriangles, 220u + 36u);
  EXPECT_EQ(layout.TreeNodes, 256u + 32u);
  EXPECT_EQ(layout.TotalSize, 288u + 48u);
  // Counts near the int32 limit do not wrap: the size is computed in 64 bits.
  header.PolygonCount = INT32_MAX;
  // INT32_MAX polygons of 32 bytes need about 2^36 bytes, which a 32-bit product would cut down to
  // a plausible small size.
  EXPECT_GT(ComputeNavigationTileLayout(header).TotalSize, uint64_t{1} << 32);
  header.PolygonCount = -1;
  EXPECT_FALSE(ComputeNavigationTileLayout(header).Valid);
}

TEST(NavigationTileFormat, HeaderSwappedTwiceIsRestored) {
  NavigationTileBlob blob = FullTile();
  std::vector<uint8_t> before(blob.data(), blob.data() + 72);
  ASSERT_TRUE(SwapNavigationTileHeader(blob.data()));
  uint32_t magic, version;
  std::memcpy(&magic, blob.data(), 4);
  std::memcpy(&version, blob.data() + 4, 4);
  EXPECT_EQ(magic, ReverseBytes(kNavigationTileMagic));
  // Version 16 with its bytes reversed. The second swap has to recognise the header in this form
  // to turn it back.
  EXPECT_EQ(version, 0x10000000u);
  ASSERT_TRUE(SwapNavigationTileHeader(blob.data()));
  EXPECT_EQ(std::vector<uint8_t>(blob.data(), blob.data() + 72), before);
}

TEST(NavigationTileFormat, HeaderInNeitherOrderIsLeftAlone) {
  NavigationTileBlob blob = FullTile();
  // One case for each way to fail: a wrong magic, a wrong version, and a reversed magic beside a
  // native version. The last shows that both fields must agree on the byte order.
  const struct {
    uint32_t magic;
    int32_t version;
  } cases[] = {{kNavigationTileMagic + 1, 16}, {kNavigationTileMagic, 15}, {ReverseBytes(kNavigationTileMagic), 16}};
  for (const auto& c : cases) {
    blob.header().Magic = c.magic;
    blob.header().Version = c.version;
    std::vector<uint8_t> before(blob.data(), blob.data() + 72);
    EXPECT_FALSE(SwapNavigationTileHeader(blob.data()));
    EXPECT_EQ(std::vector<uint8_t>(blob.data(), blob.data() + 72), before);
  }
}

TEST(NavigationTileFormat, NativeToReversedAndBackIsIdentical) {
  NavigationTileBlob blob = FullTile();
  const std::vector<uint8_t> native(blob.data(), blob.data() + blob.size());
  // The data goes first because its swap reads the array counts from a native header. The way back
  // at the end of the test therefore turns the header first.
  ASSERT_TRUE(SwapNavigationTileData(blob.data(), static_cast<size_t>(blob.size())));
  ASSERT_TRUE(SwapNavigationTileHeader(blob.data()));
  const std::vector<uint8_t> reversed(blob.data(), blob.data() + blob.size());
  // Every multi-byte field is reversed and the single bytes stay: check a few against the native form.
  const NavigationTileLayout layout =
      ComputeNavigationTileLayout(*reinterpret_cast<const NavigationTileHeader*>(native.data()));
  // Copies the bytes out, so an offset needs no alignment and no record type is laid over reversed
  // data.
  auto word = [](const std::vector<uint8_t>& bytes, uint64_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  };
  EXPECT_EQ(word(reversed, 16), ReverseBytes(0xA1B2C3D4));
  EXPECT_EQ(word(reversed, layout.Vertices + 4), ReverseBytes(word(native, layout.Vertices + 4)));
  const uint64_t polygon = layout.Polygons;
  EXPECT_EQ(word(reversed, polygon + 24), ReverseBytes(0x01020304));
  EXPECT_EQ(reversed[polygon + 28], native[polygon + 28]);  // VertexCount
  EXPECT_EQ(reversed[polygon + 29], 7);                     // Area
  // The neighbours are 16-bit values, so bytes 12 and 13 trade places with each other and not
  // across a 32-bit word.
  EXPECT_EQ(reversed[polygon + 12], native[polygon + 13]);  // a u16 neighbour word
  EXPECT_EQ(reversed[polygon + 13], native[polygon + 12]);
  const uint64_t triangle = layout.DetailTriangles;
  EXPECT_EQ(reversed[triangle + 6], native[triangle + 7]);  // edge flags as a u16
  const uint64_t node = layout.TreeNodes;
  // The last four bytes of a 16-byte node turn as one 32-bit value, not as two 16-bit halves.
  EXPECT_EQ(word(reversed, node + 12), ReverseBytes(word(native, node + 12)));
  EXPECT_NE(reversed, native);

  ASSERT_TRUE(SwapNavigationTileHeader(blob.data()));
  ASSERT_TRUE(SwapNavigationTileData(blob.data(), static_cast<size_t>(blob.size())));
  EXPECT_EQ(std::vector<uint8_t>(blob.data(), blob.data() + blob.size()), native);
}

TEST(NavigationTileFormat, DataSwapChecksTheSize) {
  NavigationTileBlob blob = FullTile();
  const std::vector<uint8_t> native(blob.data(), blob.data() + blob.size());
  const size_t size = static_cast<size_t>(blob.size());
  // Short: refused before anything is swapped.
  EXPECT_FALSE(SwapNavigationTileData(blob.data(), size - 4));
  EXPECT_EQ(std::vector<uint8_t>(blob.data(), blob.data() + blob.size()), native);
  // Long: the arrays are swapped all the same, and the answer is false.
  EXPECT_FALSE(SwapNavigationTileData(blob.data(), size + 4));
  // A false result therefore does not mean untouched data; a caller has to tell the two size
  // errors apart itself.
  EXPECT_NE(std::vector<uint8_t>(blob.data(), blob.data() + blob.size()), native);
  // The data swap leaves the 72 header bytes native, even when it has turned the arrays behind
  // them.
  EXPECT_TRUE(std::equal(native.begin(), native.begin() + 72, blob.data()));
  // A header that is not native: false at once.
  NavigationTileBlob reversed = FullTile();
  ASSERT_TRUE(SwapNavigationTileHeader(reversed.data()));
  const std::vector<uint8_t> before(reversed.data(), reversed.data() + reversed.size());
  // The size is the right one here, so the refusal comes from the header's byte order alone.
  EXPECT_FALSE(SwapNavigationTileData(reversed.data(), size));
  EXPECT_EQ(std::vector<uint8_t>(reversed.data(), reversed.data() + reversed.size()), before);
}

}  // namespace
