/*
 * Pins down the stored bytes of a navigation mesh asset and how the readers bring them back.
 * StoredTable builds the expected bytes by hand through ByteTable, in native or reversed order,
 * and the tests compare it with the writer's output or feed it to the readers. ExpectSameAsset
 * then compares the asset read with the one that was written. Further tests cover empty lists,
 * tile blobs that refuse conversion, a stored layout lacking a field, reference remapping and the
 * destruction callback. Assets come from the fixture, which destroys those a test has not
 * destroyed itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "navigation/tests/navigation_asset_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {

// The stored form written by hand, scalar by scalar, in either byte order.
class ByteTable {
 public:
  explicit ByteTable(bool reversed) : reversed_(reversed) {}
  // The argument's type decides how many bytes are stored, which is why callers cast counts to
  // uint32_t first. On a little-endian machine a uint32_t 2 becomes 02 00 00 00, or 00 00 00 02 in
  // a reversed table.
  template <class T>
  ByteTable& Put(T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (reversed_) std::reverse(bytes, bytes + sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
    return *this;
  }
  ByteTable& Point(const Float3& p) { return Put(p.x).Put(p.y).Put(p.z); }
  // Bytes go in as given, even in a reversed table, so text and blobs that are already converted
  // must come through here and not through Put.
  ByteTable& Raw(const uint8_t* bytes, size_t n) {
    out.insert(out.end(), bytes, bytes + n);
    return *this;
  }
  // Pads the whole table, not the last item, to a multiple of four. The name "nav" takes 4 + 3 = 7
  // bytes and gets one zero, so the next field starts at 8.
  ByteTable& Align() {
    while (out.size() % 4 != 0) out.push_back(0);
    return *this;
  }
  std::vector<uint8_t> out;

 private:
  bool reversed_;
};

// A blob that is no tile (the tests' junk) is kept as it is.
std::vector<uint8_t> ReversedBlob(const DynamicArray<uint8_t, 16>& blob) {
  NavigationTileBlob copy(blob.size);
  std::memcpy(copy.data(), blob.data, blob.size);
  // The data is swapped first, while the header with its counts is still in native order. If the
  // data is refused, the header swap is skipped too.
  if (SwapNavigationTileData(copy.data(), blob.size)) {
    EXPECT_TRUE(SwapNavigationTileHeader(copy.data()));
  }
  return std::vector<uint8_t>(copy.data(), copy.data() + blob.size);
}

// The asset's stored form as the layout gives it; reversed: every scalar and every tile blob in the
// other byte order.
std::vector<uint8_t> StoredTable(const NavigationMeshAsset& asset, bool reversed) {
  ByteTable t(reversed);
  const std::string name = asset.GetName();
  t.Put(static_cast<uint32_t>(name.size())).Raw(reinterpret_cast<const uint8_t*>(name.data()), name.size()).Align();
  t.Put(static_cast<uint32_t>(asset.tiles.size));
  for (const NavigationTileData& tile : asset.tiles) {
    t.Put(static_cast<uint32_t>(tile.data.size));
    // A blob mixes scalars of several widths, so it is reversed by the tile functions and not by
    // Put. An empty one has no header to convert and adds only its zero count.
    if (reversed && tile.data.size != 0) {
      const std::vector<uint8_t> blob = ReversedBlob(tile.data);
      t.Raw(blob.data(), blob.size());
    } else {
      t.Raw(tile.data.data, tile.data.size);
    }
    t.Align();
  }
  // The settings have no count in front of them, unlike the lists around them.
  for (float setting : asset.buildSettings.settings) t.Put(setting);
  t.Put(static_cast<uint32_t>(asset.terrainReferences.size));
  // Each reference takes 24 bytes: 12 for the position, 4 for the terrain and 8 that are zero.
  for (const NavigationTerrainReference& reference : asset.terrainReferences)
    t.Point(reference.position).Put(static_cast<int32_t>(reference.terrain)).Put(uint64_t{0});
  t.Put(static_cast<uint32_t>(asset.heightMeshes.size));
  for (const NavigationHeightMesh& mesh : asset.heightMeshes) {
    t.Put(static_cast<uint32_t>(mesh.vertices.size));
    for (const Float3& v : mesh.vertices) t.Point(v);
    t.Put(static_cast<uint32_t>(mesh.indices.size));
    for (uint32_t index : mesh.indices) t.Put(index);
    // The bounds are stored between the indices and the nodes. Put has no field names to go by, so
    // the order of these calls is the layout being tested.
    t.Point(mesh.bounds.center).Point(mesh.bounds.extent);
    t.Put(static_cast<uint32_t>(mesh.nodes.size));
    for (const NavigationHeightMeshNode& node : mesh.nodes) t.Point(node.minimum).Point(node.maximum).Put(node.b).Put(node.c);
  }
  t.Put(static_cast<uint32_t>(asset.pointLinks.size));
  for (const NavigationAssetPointLink& link : asset.pointLinks) {
    // Two points and the width make 28 bytes, and tag, area and direction add 2 + 1 + 1. The total
    // of 32 is a multiple of four, so no Align is needed between links.
    const size_t before = t.out.size();
    t.Point(link.start).Point(link.end).Put(link.width).Put(link.tag).Put(link.area).Put(link.bidirectional);
    EXPECT_EQ(t.out.size() - before, 32u);
  }
  return t.out;
}

// Compares bits, not values: 0.0 and -0.0 differ here, while a NaN equals its exact copy.
bool SamePoint(const Float3& a, const Float3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Sizes are asserted before elements are touched, so no loop runs past the end of b. A failed
// ASSERT leaves only this helper, and the calling test goes on. With compareTiles false the number
// of tiles is still checked, but not their bytes.
void ExpectSameAsset(const NavigationMeshAsset& a, const NavigationMeshAsset& b, bool compareTiles = true) {
  EXPECT_STREQ(a.GetName(), b.GetName());
  ASSERT_EQ(a.tiles.size, b.tiles.size);
  for (size_t i = 0; compareTiles && i < a.tiles.size; ++i) {
    ASSERT_EQ(a.tiles.data[i].data.size, b.tiles.data[i].data.size) << "tile " << i;
    EXPECT_EQ(std::memcmp(a.tiles.data[i].data.data, b.tiles.data[i].data.data, a.tiles.data[i].data.size), 0)
        << "tile " << i;
    if (b.tiles.data[i].data.size != 0) {
      // Only b is checked, as the asset that was read: its blobs must start on a 16-byte boundary,
      // matching the alignment of the tile array type.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.tiles.data[i].data.data) % 16, 0u);
    }
  }
  EXPECT_EQ(std::memcmp(&a.buildSettings, &b.buildSettings, sizeof a.buildSettings), 0);
  ASSERT_EQ(a.terrainReferences.size, b.terrainReferences.size);
  for (size_t i = 0; i < a.terrainReferences.size; ++i) {
    EXPECT_TRUE(SamePoint(a.terrainReferences.data[i].position, b.terrainReferences.data[i].position));
    EXPECT_EQ(a.terrainReferences.data[i].terrain, b.terrainReferences.data[i].terrain);
  }
  ASSERT_EQ(a.heightMeshes.size, b.heightMeshes.size);
  for (size_t i = 0; i < a.heightMeshes.size; ++i) {
    const NavigationHeightMesh& x = a.heightMeshes.data[i];
    const NavigationHeightMesh& y = b.heightMeshes.data[i];
    ASSERT_EQ(x.vertices.size, y.vertices.size);
    ASSERT_EQ(x.indices.size, y.indices.size);
    ASSERT_EQ(x.nodes.size, y.nodes.size);
    EXPECT_EQ(std::memcmp(x.vertices.data, y.vertices.data, x.vertices.size * sizeof(Float3)), 0);
    EXPECT_EQ(std::memcmp(x.indices.data, y.indices.data, x.indices.size * 4), 0);
    EXPECT_EQ(std::memcmp(x.nodes.data, y.nodes.data, x.nodes.size * sizeof(NavigationHeightMeshNode)), 0);
    EXPECT_EQ(std::memcmp(&x.bounds, &y.bounds, sizeof x.bounds), 0);
  }
  ASSERT_EQ(a.pointLinks.size, b.pointLinks.size);
  EXPECT_EQ(std::memcmp(a.pointLinks.data, b.pointLinks.data, a.pointLinks.size * sizeof(NavigationAssetPointLink)), 0);
}

// One asset goes through four reads: binary, swapped binary, named, and named with the swap flag.
// Each uses a fresh asset, so nothing left by an earlier read can hide a missing field.
TEST_F(NavigationAssetTest, TheBinaryFormIsTheHandBuiltTableAndEveryKindReadsItBack) {
  NavigationMeshAsset* asset = SmallAsset();
  const std::vector<uint8_t> written = WriteStoredBytes(*asset);
  EXPECT_EQ(written, StoredTable(*asset, false));

  NavigationMeshAsset* binary = NewAsset();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*binary, written));
  ExpectSameAsset(*asset, *binary);

  // The reversed table through the swapped reader: every scalar and every blob back to native.
  ReportRecorder reports;
  NavigationMeshAsset* swapped = NewAsset();
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*swapped, StoredTable(*asset, true)));
  EXPECT_EQ(reports.Count(), 0u);
  ExpectSameAsset(*asset, *swapped);

  // The layout tree and the named reader, natively and over the reversed bytes under the swap flag.
  StoredObject stored;
  stored.Store(*asset, kNavigationMeshAssetTypeName);
  // The layout route must store the same bytes as the plain writer; only then can the hand-built
  // table take their place below.
  ASSERT_EQ(stored.Bytes(), written);
  NavigationMeshAsset* named = NewAsset();
  stored.ReadNamed(*named, kNavigationMeshAssetTypeName);
  EXPECT_FALSE(stored.failed);
  ExpectSameAsset(*asset, *named);
  // Only the bytes are replaced. Reversal keeps every width and offset, so the layout recorded by
  // Store still describes them.
  stored.SetBytes(StoredTable(*asset, true));
  NavigationMeshAsset* namedSwapped = NewAsset();
  stored.ReadNamed(*namedSwapped, kNavigationMeshAssetTypeName, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(reports.Count(), 0u);
  ExpectSameAsset(*asset, *namedSwapped);
}

TEST_F(NavigationAssetTest, EmptyListsAndEmptyTilesWriteZeroCounts) {
  NavigationMeshAsset* asset = NewAsset();
  asset->SetName("nav");
  std::vector<uint8_t> written = WriteStoredBytes(*asset);
  EXPECT_EQ(written, StoredTable(*asset, false));
  // Name (4 + 3 + 1), then the tile count 0.
  ASSERT_GE(written.size(), 12u);
  // The OR is zero only if all four bytes are, so the check holds in either byte order.
  EXPECT_EQ(written[8] | written[9] | written[10] | written[11], 0);

  // One empty tile element: byte count 0 and nothing after it; the conversion leaves it alone.
  ASSERT_TRUE(ResizeArrayElements(asset->tiles, 1, kMemoryTagDefault));
  written = WriteStoredBytes(*asset);
  EXPECT_EQ(written, StoredTable(*asset, false));
  // The lowest byte of the tile count comes first on a little-endian machine, so one tile shows as
  // 1 at offset 8.
  EXPECT_EQ(written[8], 1);
  EXPECT_EQ(written[12] | written[13] | written[14] | written[15], 0);
  ReportRecorder reports;
  NavigationMeshAsset* swapped = NewAsset();
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*swapped, StoredTable(*asset, true)));
  EXPECT_EQ(reports.Count(), 0u);
  ASSERT_EQ(swapped->tiles.size, 1u);
  EXPECT_EQ(swapped->tiles.data[0].data.size, 0u);
}

// Mixes two blobs that cannot be converted with a good one between them, to show that a refusal
// neither stops the read nor affects its neighbours.
TEST_F(NavigationAssetTest, FailedConversionsAreReportedApartAndReadingGoesOn) {
  NavigationMeshAsset* asset = SmallAsset();
  // Tile 0 matches neither order, tile 1 is good, tile 2 is cut short of what its counts need.
  const std::vector<uint8_t> good(tileB.data(), tileB.data() + tileB.size());
  ASSERT_TRUE(ResizeArrayElements(asset->tiles, 3, kMemoryTagDefault));
  // 96 is a multiple of four, so this blob gets no padding and the offset sum below can use its
  // size directly.
  std::vector<uint8_t> junk(96, 0xAB);
  SetTileBytes(asset->tiles.data[0], junk.data(), junk.size());
  SetTileBytes(asset->tiles.data[1], good.data(), good.size());
  SetTileBytes(asset->tiles.data[2], good.data(), good.size());
  std::vector<uint8_t> table = StoredTable(*asset, true);
  // Drop the last 8 bytes of tile 2's blob: its stored count goes down by 8, the header stays whole.
  // Offsets: name 8, tile count 4, tile 0 (4 + 96), tile 1 (4 + size, aligned), tile 2's count.
  size_t at = 8 + 4 + 4 + junk.size() + 4 + ((good.size() + 3) & ~size_t{3});
  // Taking off 8 leaves the remainder by four unchanged. The padding already in the table
  // therefore still fits, and the fields after the tile stay aligned.
  const uint32_t shortSize = static_cast<uint32_t>(good.size() - 8);
  // The table is in reversed order, so the new count must be reversed before it is copied in.
  const uint32_t reversedShort = __builtin_bswap32(shortSize);
  std::memcpy(table.data() + at, &reversedShort, 4);
  // Removes the last 8 bytes of the blob itself and leaves the padding behind it in place.
  table.erase(table.begin() + static_cast<std::ptrdiff_t>(at + 4 + shortSize),
              table.begin() + static_cast<std::ptrdiff_t>(at + 4 + good.size()));

  ReportRecorder reports;
  NavigationMeshAsset* read = NewAsset();
  // The read succeeds although two tiles are refused; those refusals show up only as reports.
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*read, table));
  // Reports arrive in tile order: the header error for tile 0, then the data error for tile 2.
  // Tile 1 adds none.
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_EQ(reports.entries[0].text, kNavigationTileHeaderSwapError);
  EXPECT_EQ(reports.entries[1].text, kNavigationTileDataSwapError);
  EXPECT_EQ(reports.entries[0].flags & kReportError, kReportError);
  EXPECT_EQ(reports.entries[1].flags & kReportError, kReportError);
  ASSERT_EQ(read->tiles.size, 3u);
  // The refused blobs stay; the one between them was converted.
  EXPECT_EQ(std::vector<uint8_t>(read->tiles.data[0].data.data, read->tiles.data[0].data.data + 96), junk);
  ASSERT_EQ(read->tiles.data[1].data.size, good.size());
  EXPECT_EQ(std::memcmp(read->tiles.data[1].data.data, good.data(), good.size()), 0);
  EXPECT_EQ(read->tiles.data[2].data.size, shortSize);
  // The rest of the asset after the tiles was still read.
  ExpectSameAsset(*asset, *read, false);
}

// The named read gets no swap flag here, so the foreign blob must come back byte for byte and
// without a report.
TEST_F(NavigationAssetTest, TheNamedReaderConvertsTilesOnlyUnderTheSwapFlag) {
  NavigationMeshAsset* asset = SmallAsset();
  // A blob stored reversed in an otherwise native file stays as stored.
  const std::vector<uint8_t> reversed = ReversedBlob(asset->tiles.data[0].data);
  SetTileBytes(asset->tiles.data[0], reversed.data(), reversed.size());
  StoredObject stored;
  stored.Store(*asset, kNavigationMeshAssetTypeName);
  ReportRecorder reports;
  NavigationMeshAsset* named = NewAsset();
  stored.ReadNamed(*named, kNavigationMeshAssetTypeName);
  EXPECT_EQ(reports.Count(), 0u);
  ExpectSameAsset(*asset, *named);
}

// A stored asset of an older layout without the height meshes.
struct AssetWithoutHeightMeshes {
  // Carries the class name of the real asset, and its field names below match too, because the
  // named reader finds fields by name.
  static constexpr const char* kTransferTypeName = "NavigationMeshAsset";
  RecordArray<NavigationTileData> tiles{kMemoryTagDefault};
  // These values differ from those of SmallAsset, so the test can tell a setting that was read (5)
  // from one left over (0.4).
  NavigationBuildSettings buildSettings{{1, 2, 3, 4, 5}};
  DynamicArray<NavigationTerrainReference> terrainReferences;
  RecordArray<NavigationAssetPointLink> pointLinks{kMemoryTagDefault};
  // Unlike the two RecordArray members, this plain array has its elements destroyed by hand. Its
  // memory tag is likewise set by the test before use.
  ~AssetWithoutHeightMeshes() { DestroyArrayElements(terrainReferences); }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(tiles, "tiles", archive);
    archive.Transfer(buildSettings, "buildSettings");
    TransferArrayField(terrainReferences, "terrainReferences", archive);
    TransferArrayField(pointLinks, "pointLinks", archive);
  }
};

// Records each id it is asked about and answers with the id plus 100, so a written-back reference
// is easy to spot: 7 becomes 107.
class CountingRemapper final : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
    seen.push_back(reference);
    return reference + 100;
  }
  std::vector<GlobalObjectId> seen;
};

TEST_F(NavigationAssetTest, NamedReadKeepsAbsentHeightMeshesAndTheRemapperVisitsEveryTerrain) {
  NavigationMeshAsset* asset = SmallAsset();
  AssetWithoutHeightMeshes older;
  older.terrainReferences.tag = kMemoryTagDefault;
  StoredObject stored;
  stored.Store(older, kNavigationMeshAssetTypeName);
  // Reads into an asset that is already filled. Stored fields replace what was there, even with
  // empty lists, while the height mesh, absent from the stored layout, must survive.
  stored.ReadNamed(*asset, kNavigationMeshAssetTypeName);
  EXPECT_EQ(asset->tiles.size, 0u);
  EXPECT_EQ(asset->terrainReferences.size, 0u);
  EXPECT_EQ(asset->buildSettings.settings[4], 5.0f);
  ASSERT_EQ(asset->heightMeshes.size, 1u);
  EXPECT_EQ(asset->heightMeshes.data[0].indices.size, 6u);

  ASSERT_TRUE(ResizeArrayElements(asset->terrainReferences, 2, kMemoryTagDefault));
  asset->terrainReferences.data[0].terrain = 7;
  asset->terrainReferences.data[1].terrain = 9;
  // The pass without write-back must come first. It leaves 7 and 9 in place for the second pass,
  // which would otherwise be handed 107 and 109.
  for (bool writeBack : {false, true}) {
    CountingRemapper functor;
    ReferenceRemapper remapper;
    remapper.Init(0, writeBack);
    remapper.functor = &functor;
    asset->RemapReferences(remapper);
    EXPECT_EQ(functor.seen, (std::vector<GlobalObjectId>{7, 9}));
    EXPECT_EQ(asset->terrainReferences.data[0].terrain, writeBack ? 107 : 7);
    EXPECT_EQ(asset->terrainReferences.data[1].terrain, writeBack ? 109 : 9);
  }
}

// The callback below is a lambda without captures, so it passes its findings out through these
// globals.
NavigationMeshAsset* gDestroyedAsset = nullptr;
size_t gDestroyedTiles = 0;

TEST_F(NavigationAssetTest, DestructionTellsTheInstalledEntryWhileTheDataIsStillThere) {
  NavigationMeshAsset* asset = SmallAsset();
  DestroyAsset(asset);  // nothing installed: nothing called
  EXPECT_EQ(gDestroyedAsset, nullptr);
  SetNavigationAssetDestroyedFunction([](NavigationMeshAsset* destroyed) {
    gDestroyedAsset = destroyed;
    // The count is taken inside the callback; finding 2 there shows that the tiles had not yet
    // been freed.
    gDestroyedTiles = destroyed->tiles.size;
  });
  asset = SmallAsset();
  DestroyAsset(asset);
  // Uninstalled before the checks, so assets destroyed by later tests do not reach this callback.
  SetNavigationAssetDestroyedFunction(nullptr);
  // The asset is gone by now. Only its address is compared, and it must not be dereferenced.
  EXPECT_EQ(gDestroyedAsset, asset);
  EXPECT_EQ(gDestroyedTiles, 2u);
}

}  // namespace
