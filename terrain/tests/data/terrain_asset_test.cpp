/*
 * Stores terrain assets and checks what returns through the binary, byte-swapping and named
 * readers, then how users hear of changes and how shutdown clears assets away. The storage tests
 * write a source asset once and read the bytes into fresh copies. Fill and ExpectSame form a pair:
 * several counts and values in the second are literals taken from the first, so they change
 * together. StreamSwapper repeats the stored layout by hand, and SetVersionOf edits a layout tree
 * so that current bytes are read as an older version. A new stored field therefore has to be added
 * to the walk and to the expected sizes as well as to Fill.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/engine_event_lists.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/stored_bytes.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// Turns whole sample values into heights from 0 to 1. The largest sample Fill makes is 32 * 900 +
// 32 * 13 = 29216, about 0.89 after the division, so none goes past the top.
constexpr float K = 32766.0f;

// Sets the version of every node whose field name (or type name) is name.
void SetVersionOf(LayoutTree& tree, const char* name, int16_t version) {
  // The walk uses its own stack in place of recursion. The order of visits does not matter, since
  // each matching node gets the same version whenever it is reached.
  std::vector<LayoutTreeIterator> pending{tree.Root()};
  while (!pending.empty()) {
    LayoutTreeIterator node = pending.back();
    pending.pop_back();
    const char* field = node.FieldName();
    const char* type = node.TypeName();
    // Either name may be null, so each is tested before strcmp. Matching both lets a caller pick
    // one field, such as "heightmap", or every record of a type, such as "DetailKind". A name that
    // matches nothing leaves the tree as it was.
    if ((field != nullptr && std::strcmp(field, name) == 0) || (type != nullptr && std::strcmp(type, name) == 0)) {
      node.Node().version = version;
    }
    // Children of a matching node are visited too, so matches nested inside one another are all
    // changed.
    for (LayoutTreeIterator child = node.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
      pending.push_back(child);
    }
  }
}

// Reverses the bytes of every multi-byte value of a stored asset, walking its layout: an
// independent statement of the stored order.
class StreamSwapper {
 public:
  // Swaps in place and keeps only a reference, so the caller's vector must outlive the swapper and
  // ends up holding the swapped stream.
  explicit StreamSwapper(std::vector<uint8_t>& bytes) : b(bytes) {}
  // Returns the value as it was before the reversal, because the walk needs counts in the
  // machine's own order while the stream receives the swapped form. The copy through memcpy avoids
  // reading a word at an address that may not be aligned.
  uint32_t Word() {
    uint32_t value;
    std::memcpy(&value, &b[at], 4);
    std::reverse(b.begin() + at, b.begin() + at + 4);
    at += 4;
    return value;
  }
  void Words(size_t n) {
    for (size_t i = 0; i < n; ++i) Word();
  }
  // A stored reference is a four-byte word followed by an eight-byte one, 12 bytes in all. They
  // are reversed separately; one reversal over all 12 would exchange the two parts.
  void Reference() {
    Word();
    std::reverse(b.begin() + at, b.begin() + at + 8);
    at += 8;
  }
  // Single bytes have no byte order, so they are only stepped over.
  void Bytes(size_t n) { at += n; }
  // Rounds up to the next multiple of four: 9 becomes 12, and 12 stays 12. Alignment is counted
  // from the start of the stream, not from the start of a field.
  void Align() { at = (at + 3) & ~size_t{3}; }
  // A count, then each element through each.
  template <class Each>
  void Array(Each each) {
    // The count is read and swapped in one step, so the loop runs on the unswapped number. An
    // empty array is just its zero count.
    const uint32_t count = Word();
    for (uint32_t i = 0; i < count; ++i) each();
  }
  // The calls follow the stored order exactly. One wrong size shifts everything after it, and
  // later counts would then be read from the wrong bytes.
  void Asset() {
    // For "hills" the count 5 moves at to 4, the characters move it to 9, and Align moves it to
    // 12.
    Bytes(Word());  // name
    Align();
    // Two references and nine words make 60 bytes, the record size another test expects for a
    // layer.
    Array([&] {  // splat layers
      Reference();
      Reference();
      Words(9);
    });
    Array([&] { Reference(); });
    Words(3);
    Bytes(2);
    Align();
    // Bounds take six words, then come two byte arrays, each with its own count and its own
    // alignment. The two index bytes Fill stores take 4 + 2 + 2 bytes, and the 128 cover bytes
    // take 4 + 128 with no padding.
    Array([&] {  // detail blocks
      Words(6);
      Bytes(Word());
      Align();
      Bytes(Word());
      Align();
    });
    // Two references and 17 words make 92 bytes.
    Array([&] {  // detail kinds
      Reference();
      Reference();
      Words(17);
    });
    Words(2);
    Array([&] { Words(3); });
    // Four floats of motionTint, then the rate and the two parameters after it.
    Words(4 + 3);
    // Six floats, two colours of four bytes each and the prototype index make 36 bytes. The
    // colours are stored byte by byte, so a swapped stream leaves them alone.
    Array([&] {  // tree instances
      Words(6);
      Bytes(8);
      Word();
    });
    Array([&] {  // tree prototypes
      Reference();
      Word();
    });
    // The atlas sources come after the trees although they belong to the detail data. The
    // remapping test relies on the same order, with 66 before 88.
    Array([&] { Reference(); });
    // Samples have two bytes each. A 33 x 33 map has 1089 of them, 2178 bytes, so two bytes of
    // alignment follow.
    Array([&] {  // heights
      std::reverse(b.begin() + at, b.begin() + at + 2);
      at += 2;
    });
    Align();
    Array([&] { Word(); });
    Array([&] { Word(); });
    // The last three words are the scale and the one before them is the levels; the damaged-stream
    // test finds the levels by counting back from the end in this way.
    Words(2 + 1 + 1 + 3);
  }
  std::vector<uint8_t>& b;
  // Position of the next byte to walk. After Asset it must equal the stream's length.
  size_t at = 0;
};

class TerrainAssetTest : public TerrainTest {
 protected:
  // An asset with every stored field set and an asymmetric heightmap.
  void Fill(TerrainAsset& asset) {
    // Five characters are not a multiple of four, so the alignment after the name is put to use.
    asset.SetName("hills");
    for (int i = 0; i < 3; ++i) {
      SplatLayer layer;
      layer.texture = 100 + i;
      // Textures count from 100 and normal maps from 200, so a mix-up of the two references shows
      // at once in the remapping test.
      layer.normalMap = 200 + i;
      layer.tileSize = {10.0f + i, 11.0f};
      layer.tileOffset = {0.5f, -0.25f * i};
      layer.color = {0.1f, 0.2f, 0.3f, 0.4f + i};
      layer.scalar = 3.0f * i;
      ASSERT_NE(asset.splatDatabase.splatLayers.PushBack(layer), nullptr);
    }
    asset.splatDatabase.alphaTextures.PushBack(77);
    asset.splatDatabase.alphaMapSize = 256;
    asset.splatDatabase.baseMapSize = 1024;
    asset.splatDatabase.baseMapColorSpace = 1;
    // An empty asset stores 1 in both flag bytes, so a 0 here would be lost if the reader skipped
    // the field.
    asset.splatDatabase.baseMapFromLayerW = 0;
    TerrainDetailStore& detail = asset.detailDatabase;
    DetailBlock block;
    block.bounds = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    ResizeArrayElements(block.kindIndices.bytes, 2, kMemoryTagDefault);
    block.kindIndices.bytes[0] = 1;
    block.kindIndices.bytes[1] = 0;
    // Two kinds with 8 x 8 cells each need 128 bytes.
    ResizeArrayElements(block.cover.bytes, 2 * 64, kMemoryTagDefault);
    // The values wrap at 256: index 86 gives 258, stored as 2.
    for (size_t i = 0; i < block.cover.bytes.size; ++i) block.cover.bytes[i] = static_cast<uint8_t>(i * 3);
    detail.blocks.PushBack(block);
    DetailKind kind;
    kind.sourceObject = 55;
    kind.widthHigh = 9.0f;
    kind.noiseColourLow = {0.5f, 0.25f, 0.125f, 1.0f};
    kind.shape = 1;
    kind.fromObject = 1;
    detail.kinds.PushBack(kind);
    // A kind left at its defaults adds null references, which the remapper has to visit as well.
    detail.kinds.PushBack(DetailKind());
    detail.blocksPerSide = 1;
    detail.cellsPerBlockSide = 8;
    detail.storedPoints.PushBack(Float3{1.0f, -2.0f, 3.5f});
    detail.motionTint = {0.9f, 0.8f, 0.7f, 0.6f};
    detail.motionRate = 2.0f;
    detail.motionParameterB = 3.0f;
    detail.motionParameterC = 4.0f;
    detail.atlasSources.PushBack(88);
    PlacedTree tree;
    tree.position = {0.25f, 0.5f, 0.75f};
    tree.horizontalScale = 1.5f;
    tree.verticalScale = 2.5f;
    tree.rotation = 0.3f;
    tree.color = {1, 2, 3, 4};
    tree.shadeColor = {5, 6, 7, 8};
    tree.prototype = 0;
    asset.treeDatabase.instances.PushBack(tree);
    asset.treeDatabase.prototypes.PushBack(TreeTemplate{66, 0.75f});
    Heightmap& map = asset.heightmap;
    map.SetResolution(33);
    // The sides differ, 320 along x and 160 along z, so exchanged axes in the scale would be
    // noticed.
    map.SetSize(Float3{320.0f, 40.0f, 160.0f});
    map.SetThickness(3.0f);
    std::vector<float> heights(33 * 33);
    for (int z = 0; z < 33; ++z) {
      // A step along x adds 900 and a step along z adds 13, so a transposed grid cannot pass for
      // the right one.
      for (int x = 0; x < 33; ++x) heights[z * 33 + x] = static_cast<float>(x * 900 + z * 13) / K;
    }
    // The last argument asks for an immediate write, so computed patch errors go into the stored
    // data. A failed ASSERT leaves only Fill, and the calling test goes on.
    ASSERT_TRUE(map.WriteHeightRect(0, 0, 33, 33, heights.data(), false));
  }

  void ExpectSame(TerrainAsset& a, TerrainAsset& b) {
    EXPECT_STREQ(a.GetName(), b.GetName());
    const SplatDatabase& sa = a.splatDatabase;
    const SplatDatabase& sb = b.splatDatabase;
    ASSERT_EQ(sa.splatLayers.size, sb.splatLayers.size);
    for (size_t i = 0; i < sa.splatLayers.size; ++i) {
      // This compares bits and not values. The first layer's tileOffset.y is -0.25f * 0, a
      // negative zero, and == would accept a plain zero in its place.
      EXPECT_EQ(std::memcmp(&sa.splatLayers[i], &sb.splatLayers[i], sizeof(SplatLayer)), 0) << i;
    }
    // The literal counts here and below are those of Fill, which also guards against two assets
    // that match only because both are empty.
    ASSERT_EQ(sb.alphaTextures.size, 1u);
    EXPECT_EQ(sb.alphaTextures[0], sa.alphaTextures[0]);
    EXPECT_EQ(sb.alphaMapSize, sa.alphaMapSize);
    EXPECT_EQ(sb.baseMapSize, sa.baseMapSize);
    EXPECT_EQ(sb.baseMapColorSpace, sa.baseMapColorSpace);
    EXPECT_EQ(sb.baseMapFromLayerW, sa.baseMapFromLayerW);
    EXPECT_EQ(sb.baseMapAlphaFromLayerScalar, sa.baseMapAlphaFromLayerScalar);
    const TerrainDetailStore& da = a.detailDatabase;
    const TerrainDetailStore& db = b.detailDatabase;
    ASSERT_EQ(db.blocks.size, 1u);
    EXPECT_EQ(std::memcmp(&db.blocks[0].bounds, &da.blocks[0].bounds, sizeof(AABB)), 0);
    ASSERT_EQ(db.blocks[0].kindIndices.bytes.size, 2u);
    EXPECT_EQ(db.blocks[0].kindIndices.bytes[0], 1);
    ASSERT_EQ(db.blocks[0].cover.bytes.size, 128u);
    EXPECT_EQ(std::memcmp(db.blocks[0].cover.bytes.data, da.blocks[0].cover.bytes.data, 128), 0);
    ASSERT_EQ(db.kinds.size, 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(&db.kinds[i], &da.kinds[i], sizeof(DetailKind)), 0) << i;
    EXPECT_EQ(db.blocksPerSide, da.blocksPerSide);
    EXPECT_EQ(db.cellsPerBlockSide, da.cellsPerBlockSide);
    ASSERT_EQ(db.storedPoints.size, 1u);
    EXPECT_EQ(std::memcmp(&db.storedPoints[0], &da.storedPoints[0], sizeof(Float3)), 0);
    EXPECT_EQ(std::memcmp(&db.motionTint, &da.motionTint, sizeof(FloatColor)), 0);
    EXPECT_EQ(db.motionRate, da.motionRate);
    EXPECT_EQ(db.motionParameterB, da.motionParameterB);
    EXPECT_EQ(db.motionParameterC, da.motionParameterC);
    ASSERT_EQ(db.atlasSources.size, 1u);
    EXPECT_EQ(db.atlasSources[0], 88);
    ASSERT_EQ(b.treeDatabase.instances.size, 1u);
    EXPECT_EQ(std::memcmp(&b.treeDatabase.instances[0], &a.treeDatabase.instances[0], 36), 0);
    ASSERT_EQ(b.treeDatabase.prototypes.size, 1u);
    EXPECT_EQ(b.treeDatabase.prototypes[0].prefab, 66);
    EXPECT_EQ(b.treeDatabase.prototypes[0].windBend, 0.75f);
    const Heightmap& ha = a.heightmap;
    const Heightmap& hb = b.heightmap;
    ASSERT_EQ(hb.GetHeights().size, ha.GetHeights().size);
    EXPECT_EQ(std::memcmp(hb.GetHeights().data, ha.GetHeights().data, ha.GetHeights().size * 2), 0);
    // A map of 33 samples a side has five patch errors and ten height bounds, two for each patch.
    ASSERT_EQ(hb.GetPatchErrors().size, 5u);
    EXPECT_EQ(std::memcmp(hb.GetPatchErrors().data, ha.GetPatchErrors().data, 5 * 4), 0);
    ASSERT_EQ(hb.GetPatchHeightBounds().size, 10u);
    EXPECT_EQ(std::memcmp(hb.GetPatchHeightBounds().data, ha.GetPatchHeightBounds().data, 10 * 4), 0);
    EXPECT_EQ(hb.GetResolutionX(), 33);
    EXPECT_EQ(hb.GetResolutionZ(), 33);
    EXPECT_EQ(hb.GetLevels(), 1);
    EXPECT_EQ(hb.GetThickness(), 3.0f);
    EXPECT_EQ(std::memcmp(&hb.GetScale(), &ha.GetScale(), sizeof(Float3)), 0);
  }
};

TEST_F(TerrainAssetTest, EveryStoredFieldSurvivesTheBinaryTheSwappedAndTheNamedForms) {
  TerrainAsset asset(kMemoryTagDefault, 0);
  Fill(asset);
  // All three forms are read from this one stream, so a difference between the copies comes from
  // the readers.
  const std::vector<uint8_t> stored = WriteStoredBytes(asset);
  {
    TerrainAsset copy(kMemoryTagDefault, 0);
    ReadStoredBytes<BinaryReader>(copy, stored);
    ExpectSame(asset, copy);
  }
  {
    std::vector<uint8_t> swapped = stored;
    StreamSwapper swapper(swapped);
    swapper.Asset();
    // Without this check a walk that stopped early would leave the rest unswapped, and the failure
    // would look like one of the reader.
    EXPECT_EQ(swapper.at, stored.size()) << "the walk covers the whole stream";
    TerrainAsset copy(kMemoryTagDefault, 0);
    ReadStoredBytes<SwappedBinaryReader>(copy, swapped);
    ExpectSame(asset, copy);
  }
  {
    TerrainAsset copy(kMemoryTagDefault, 0);
    // The empty function leaves every version current, so the named reader goes through the layout
    // without any upgrade.
    ReadStoredBytesNamed(copy, stored, "TerrainAsset", [](LayoutTree&) {});
    ExpectSame(asset, copy);
  }
}

// Moves every reference by 1000 and notes it with the flags it came with.
struct ShiftingRemapper : RemapperFunctor {
  // The returned id is what gets written back into the asset. Null references are moved as well,
  // so 0 becomes 1000.
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t currentFlags) override {
    seen.push_back({reference, currentFlags});
    return reference + 1000;
  }
  std::vector<std::pair<GlobalObjectId, uint32_t>> seen;
};

TEST_F(TerrainAssetTest, RemappingVisitsEveryReferenceInStoredOrderUnderTheDataSetFlag) {
  TerrainAsset asset(kMemoryTagDefault, 0);
  Fill(asset);
  ShiftingRemapper functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  asset.Transfer(remapper);
  // Three pairs of texture and normal map, the alpha texture, both references of each detail kind
  // (55 and 0, then 0 and 0), the tree prototype and last the atlas source.
  const std::vector<GlobalObjectId> expected = {100, 200, 101, 201, 102, 202, 77, 55, 0, 0, 0, 66, 88};
  ASSERT_EQ(functor.seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(functor.seen[i].first, expected[i]) << i;
    // Only the lowest bit is tested, so other flags may be set beside it.
    EXPECT_EQ(functor.seen[i].second & 1u, 1u) << i;
  }
  EXPECT_EQ(asset.splatDatabase.splatLayers[2].normalMap, 1202) << "written back";
  EXPECT_EQ(asset.treeDatabase.prototypes[0].prefab, 1066);
  EXPECT_EQ(asset.detailDatabase.atlasSources[0], 1088);
}

TEST_F(TerrainAssetTest, AnEmptyAssetStoresZeroCountsAndAlignsItsTwoFlagBytes) {
  TerrainAsset asset(kMemoryTagDefault, 0);
  const std::vector<uint8_t> stored = WriteStoredBytes(asset);
  // name 4; splat 4 + 4 + 12 + 4 (two bytes and two of alignment); detail 4 + 4 + 8 + 4 + 16 + 12;
  // trees 4 + 4; atlas 4; heightmap 4 + 4 + 4 + 8 + 4 + 4 + 12.
  ASSERT_EQ(stored.size(), 4u + 24u + 48u + 8u + 4u + 40u);
  // Name, layer count, alpha count and three words take 4 + 4 + 4 + 12 bytes, which puts the flags
  // at 24 and 25. The two bytes after them are padding and must be zero.
  EXPECT_EQ(stored[24], 1);
  EXPECT_EQ(stored[25], 1);
  EXPECT_EQ(stored[26], 0);
  EXPECT_EQ(stored[27], 0);
}

TEST_F(TerrainAssetTest, RecordsHaveTheirFixedStoredSizes) {
  SplatLayer layer;
  EXPECT_EQ(WriteStoredBytes(layer).size(), 60u);
  DetailKind kind;
  EXPECT_EQ(WriteStoredBytes(kind).size(), 92u);
  PlacedTree tree;
  EXPECT_EQ(WriteStoredBytes(tree).size(), 36u);
  // Three layers at eight cells a side: six floats, 3, three index bytes and one of alignment, 192
  // and the cover bytes.
  DetailBlock block;
  block.bounds = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
  ResizeArrayElements(block.kindIndices.bytes, 3, kMemoryTagDefault);
  ResizeArrayElements(block.cover.bytes, 192, kMemoryTagDefault);
  for (size_t i = 0; i < 3; ++i) block.kindIndices.bytes[i] = static_cast<uint8_t>(7 + i);
  for (size_t i = 0; i < 192; ++i) block.cover.bytes[i] = static_cast<uint8_t>(255 - i);
  const std::vector<uint8_t> bytes = WriteStoredBytes(block);
  ASSERT_EQ(bytes.size(), 24u + 4u + 3u + 1u + 4u + 192u);
  float floats[6];
  std::memcpy(floats, bytes.data(), 24);
  EXPECT_EQ(floats[0], 1.0f);
  EXPECT_EQ(floats[5], 6.0f);
  const std::vector<uint8_t> middle(bytes.begin() + 24, bytes.begin() + 36);
  // The count 3 with its low byte first, the indices 7, 8 and 9, one zero for alignment, then the
  // count 192, which is 0xC0.
  EXPECT_EQ(middle, (std::vector<uint8_t>{3, 0, 0, 0, 7, 8, 9, 0, 0xC0, 0, 0, 0}));
  EXPECT_EQ(bytes[36], 255);
  EXPECT_EQ(bytes.back(), 255 - 191);
  // A copy is deep.
  DetailBlock copy = block;
  copy.cover.bytes[0] = 1;
  EXPECT_EQ(block.cover.bytes[0], 255);
}

TEST_F(TerrainAssetTest, UsersStayAscendingAndEachOnce) {
  TerrainAsset* asset = NewAsset();
  Entity* a = NewNode();
  Entity* b = NewNode();
  Entity* c = NewNode();
  asset->AddUser(c);
  asset->AddUser(a);
  asset->AddUser(c);
  asset->AddUser(b);
  asset->AddUser(nullptr);
  // Five calls leave four entries: the second c adds nothing, while the null entity does count as
  // one.
  ASSERT_EQ(asset->userEntities.size, 4u);
  // The strict comparison proves the order and the absence of duplicates together.
  for (size_t i = 1; i < 4; ++i) EXPECT_LT(asset->userEntities[i - 1], asset->userEntities[i]);
  size_t position = 0;
  ASSERT_TRUE(asset->FindUser(nullptr, position)) << "a null entity is id 0";
  EXPECT_EQ(asset->userEntities[position], 0);
  EXPECT_TRUE(asset->FindUser(b, position));
  EXPECT_EQ(asset->userEntities[position], b->GetObjectId());
  asset->RemoveUser(b);
  // Removing a user that is no longer listed must change nothing.
  asset->RemoveUser(b);
  EXPECT_FALSE(asset->FindUser(b, position));
  // A miss reports the size as the position, so the position is an index only when FindUser
  // returns true.
  EXPECT_EQ(position, asset->userEntities.size);
  EXPECT_EQ(asset->userEntities.size, 3u);
}

TEST_F(TerrainAssetTest, ChangesReachEveryUserEntityWithTheirFlags) {
  TerrainAsset* asset = NewAsset();
  Entity* collider = NewNode();
  Add<TerrainChangeRecorder>(collider, kClassIdTerrainChangeRecorder);
  // No handler and no components: nothing to record, nothing breaks.
  auto* plain = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  asset->AddUser(collider);
  asset->AddUser(plain);
  asset->heightmap.SetResolution(33);
  // Cleared after the resolution is set, so that only later notices are counted.
  TerrainChangeRecorder::log().clear();
  asset->NotifyUsers(kTerrainChangedHeightsDeferred);
  ASSERT_EQ(TerrainChangeRecorder::log().size(), 1u);
  EXPECT_EQ(TerrainChangeRecorder::log()[0].entity, collider);
  EXPECT_EQ(TerrainChangeRecorder::log()[0].value, 4);
  // A deferred height write tells its users with flag 4, an immediate one with 1.
  const float h = 0.5f;
  asset->heightmap.WriteHeightRect(1, 1, 1, 1, &h, true);
  asset->heightmap.WriteHeightRect(1, 1, 1, 1, &h, false);
  // One entry from the direct notice and one from each of the two writes; the entity without
  // components adds none.
  ASSERT_EQ(TerrainChangeRecorder::log().size(), 3u);
  EXPECT_EQ(TerrainChangeRecorder::log()[1].value, 4);
  EXPECT_EQ(TerrainChangeRecorder::log()[2].value, 1);
  // A user that is gone is skipped.
  DestroyObjectNow(plain);
  asset->NotifyUsers(kTerrainChangedTrees);
  // The count grows from three to four: the recorder alone hears of the change.
  EXPECT_EQ(TerrainChangeRecorder::log().size(), 4u);
}

TEST_F(TerrainAssetTest, AVersionOneHeightmapLoadsWithItsPatchDataComputed) {
  TerrainAsset source(kMemoryTagDefault, 0);
  source.heightmap.SetResolution(33);
  std::vector<float> heights(33 * 33);
  // The samples jump about between 0 and 0.999, so the patches have errors well away from zero.
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<float>((i * 37) % 1000) / 1000.0f;
  // A deferred write leaves the errors not computed in the stored data.
  ASSERT_TRUE(source.heightmap.WriteHeightRect(0, 0, 33, 33, heights.data(), true));
  const std::vector<uint8_t> stored = WriteStoredBytes(source);
  TerrainAsset current(kMemoryTagDefault, 0);
  ReadStoredBytesNamed(current, stored, "TerrainAsset", [](LayoutTree&) {});
  // The deferred mark at index 4 shows that the stored bytes really lack the errors. Otherwise the
  // upgrade below could pass without computing anything.
  EXPECT_EQ(current.heightmap.GetPatchErrors().data[4], kPatchErrorNotComputed) << "version 2 keeps what it read";
  TerrainAsset upgraded(kMemoryTagDefault, 0);
  // The bytes stay the same and only the version in the layout changes, so any difference from
  // current comes from the upgrade.
  ReadStoredBytesNamed(upgraded, stored, "TerrainAsset", [](LayoutTree& tree) { SetVersionOf(tree, "heightmap", 1); });
  // A heightmap of its own, without an asset, gives the expected errors by writing the same
  // heights immediately.
  Heightmap reference(nullptr);
  reference.SetResolution(33);
  ASSERT_TRUE(reference.WriteHeightRect(0, 0, 33, 33, heights.data(), false));
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(upgraded.heightmap.GetPatchErrors().data[i], reference.GetPatchErrors().data[i]) << i;
  }
  // Rules out a match in which both sides hold zero.
  EXPECT_GT(upgraded.heightmap.GetPatchErrors().data[4], 0.0f);
}

TEST_F(TerrainAssetTest, AVersionOneDetailKindDrawsFromItsObjectWhenTheObjectExists) {
  Entity* prototype = NewNode();
  TerrainAsset source(kMemoryTagDefault, 0);
  DetailKind withObject;
  withObject.sourceObject = prototype->GetObjectId();
  // Both flags are stored opposite to what the upgrade must produce. The kind with a living object
  // goes from 0 to 1 and the one without goes from 1 to 0, so neither result can be the stored
  // value passing through.
  withObject.fromObject = 0;
  DetailKind without;
  without.fromObject = 1;
  source.detailDatabase.kinds.PushBack(withObject);
  source.detailDatabase.kinds.PushBack(without);
  const std::vector<uint8_t> stored = WriteStoredBytes(source);
  TerrainAsset upgraded(kMemoryTagDefault, 0);
  // Matches by type name and so reaches the record layout of the kinds. The entity must still be
  // alive here, because the upgrade depends on whether the object exists.
  ReadStoredBytesNamed(upgraded, stored, "TerrainAsset", [](LayoutTree& tree) { SetVersionOf(tree, "DetailKind", 1); });
  ASSERT_EQ(upgraded.detailDatabase.kinds.size, 2u);
  EXPECT_EQ(upgraded.detailDatabase.kinds[0].fromObject, 1);
  EXPECT_EQ(upgraded.detailDatabase.kinds[1].fromObject, 0);
  TerrainAsset current(kMemoryTagDefault, 0);
  ReadStoredBytesNamed(current, stored, "TerrainAsset", [](LayoutTree&) {});
  // At the current version the stored flags are kept, even where they disagree with the object.
  EXPECT_EQ(current.detailDatabase.kinds[0].fromObject, 0);
  EXPECT_EQ(current.detailDatabase.kinds[1].fromObject, 1);
}

TEST_F(TerrainAssetTest, TreesStoredAtVersionOneKeepTheirUnitPrototypeScale) {
  TerrainAsset source(kMemoryTagDefault, 0);
  source.treeDatabase.prototypes.PushBack(TreeTemplate{0, 0.5f});
  const std::vector<uint8_t> stored = WriteStoredBytes(source);
  TerrainAsset older(kMemoryTagDefault, 0);
  ReadStoredBytesNamed(older, stored, "TerrainAsset",
                       [](LayoutTree& tree) { SetVersionOf(tree, "detailDatabase", 1); });
  // The version is lowered on detailDatabase, yet the result lands in treeDatabase: the older
  // layout of the one decides a setting of the other.
  EXPECT_EQ(older.treeDatabase.useUnitPrototypeScale, 1);
  ASSERT_EQ(older.treeDatabase.prototypes.size, 1u);
  // The prototypes themselves still have to be read in full at the older version.
  EXPECT_EQ(older.treeDatabase.prototypes[0].windBend, 0.5f);
  TerrainAsset current(kMemoryTagDefault, 0);
  ReadStoredBytesNamed(current, stored, "TerrainAsset", [](LayoutTree&) {});
  EXPECT_EQ(current.treeDatabase.useUnitPrototypeScale, 0);
}

TEST_F(TerrainAssetTest, DamagedStreamsEndInAClearErrorOrTheZeroFill) {
  TerrainAsset asset(kMemoryTagDefault, 0);
  Fill(asset);
  const std::vector<uint8_t> stored = WriteStoredBytes(asset);
  ReportCapture reports;
  // Every truncation reads without harm, and the heightmap then agrees with itself.
  for (size_t length = 0; length < stored.size(); length += 7) {
    const std::vector<uint8_t> cut(stored.begin(), stored.begin() + length);
    TerrainAsset copy(kMemoryTagDefault, 0);
    ReadStoredBytes<BinaryReader>(copy, cut);
    copy.heightmap.AwakeFromLoad();
    ASSERT_EQ(copy.heightmap.GetHeights().size, static_cast<size_t>(copy.heightmap.GetResolutionX()) *
                                                    static_cast<size_t>(copy.heightmap.GetResolutionZ()))
        << length;
  }
  // A count of 0x7FFFFFFF splat layers right after the empty name reads as none.
  std::vector<uint8_t> huge(64, 0);
  const uint32_t count = 0x7FFFFFFF;
  // Bytes 0 to 3 stay zero as the length of an empty name, so the next word is the layer count. At
  // 60 bytes a layer it asks for far more than the 64 bytes there are.
  std::memcpy(&huge[4], &count, 4);
  {
    TerrainAsset copy(kMemoryTagDefault, 0);
    const size_t before = reports.Count();
    ReadStoredBytes<BinaryReader>(copy, huge);
    EXPECT_EQ(copy.splatDatabase.splatLayers.size, 0u);
    EXPECT_GT(reports.Count(), before);
  }
  // Samples that disagree with the levels are replaced by zeros, with a report.
  {
    TerrainAsset source(kMemoryTagDefault, 0);
    source.heightmap.SetResolution(65);
    const float h = 0.75f;
    // One sample that is not zero makes the zero fill detectable.
    source.heightmap.WriteHeightRect(3, 3, 1, 1, &h, false);
    std::vector<uint8_t> bytes = WriteStoredBytes(source);
    // The stored levels are the second-to-last word before the scale: make them 1.
    const size_t levelsAt = bytes.size() - 12 - 4;
    uint32_t levels;
    std::memcpy(&levels, &bytes[levelsAt], 4);
    // If the layout changed, the edit would hit another field; this stops the test before that
    // happens.
    ASSERT_EQ(levels, 2u);
    levels = 1;
    std::memcpy(&bytes[levelsAt], &levels, 4);
    TerrainAsset copy(kMemoryTagDefault, 0);
    ReadStoredBytes<BinaryReader>(copy, bytes);
    // Counted after the read, so the new report can only come from CheckConsistency.
    const size_t before = reports.Count();
    copy.CheckConsistency();
    EXPECT_GT(reports.Count(), before);
    // The levels win over the stored samples: one level means 33 a side, so the 65 * 65 samples
    // are dropped for 33 * 33 zeros.
    EXPECT_EQ(copy.heightmap.GetResolutionX(), 33);
    ASSERT_EQ(copy.heightmap.GetHeights().size, 33u * 33u);
    for (int16_t s : copy.heightmap.GetHeights()) ASSERT_EQ(s, 0);
    EXPECT_EQ(copy.heightmap.GetPatchErrors().size, 5u);
  }
}

TEST_F(TerrainAssetTest, ShutdownDestroysEveryAssetAndSkipsGeneratedTexturesAlreadyGone) {
  TerrainAsset* first = NewAsset();
  TerrainAsset* second = NewAsset();
  // Stand for generated textures, one destroyed by an earlier shutdown pass.
  CountingCollider* goneTexture = NewCollider();
  CountingCollider* liveTexture = NewCollider();
  // The fields hold ids and not pointers, so any registered object can take a texture's place
  // here.
  first->splatDatabase.baseMap = goneTexture->GetObjectId();
  first->splatDatabase.surfaceMap = liveTexture->GetObjectId();
  // Ids are collected first, because the pointers must not be used once the shutdown list has run.
  const GlobalObjectId ids[] = {first->GetObjectId(), second->GetObjectId(), liveTexture->GetObjectId()};
  DestroyObjectNow(goneTexture);
  // The first asset now holds one id that leads nowhere and one that is alive. Cleaning up has to
  // pass over the former and still destroy the latter.
  GetEngineEventList(kEventListAfterDestroyAllObjects).InvokeAll();
  for (GlobalObjectId id : ids) EXPECT_EQ(FindRegisteredObjectById(id), nullptr) << id;
}

}  // namespace
