// Tiles in the mesh: the blob checks in their order, the refusal of corrupt blobs, the tile hash and
// grid positions, references and salts, memory failures, and the box query.
#include "navigation/core/navigation_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>

#include "navigation/core/navigation_memory.h"
#include "navigation/tests/core/navigation_mesh_fixture.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

using NavigationMeshTest = NavigationMeshFixture;

// Each failing blob here returns its own status word, so the exact code, and not just failure,
// tells which check refused it.
TEST_F(NavigationMeshTest, BlobChecksInTheirOrder) {
  NavigationTileBlob good = NavigationSquareGridTile(0, 0, 8.0f, 2);
  NavigationTileBlob magic = good;
  // Flipping one bit makes the magic differ from the expected value. The next line spoils the
  // version as well, so getting 0x80000001 and not 0x80000002 proves which check answers first.
  magic.header().Magic ^= 1;
  magic.header().Version = 15;  // the magic is checked first
  EXPECT_EQ(AddNavigationTestTile(*mesh_, magic), 0x80000001u);
  NavigationTileBlob version = good;
  version.header().Version = 15;
  EXPECT_EQ(AddNavigationTestTile(*mesh_, version), 0x80000002u);
  EXPECT_EQ(mesh_->TileCount, 0);

  NavigationPolygonRef first = 0, second = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, good, 7, &first), kNavigationSuccess);
  // A separate copy, so the refusal below rests on the position and surface 7 being taken and not
  // on the same buffer being passed twice. The same copy then goes in under surface 8.
  NavigationTileBlob again = good;
  EXPECT_EQ(AddNavigationTestTile(*mesh_, again, 7), 0x80000000u);
  EXPECT_EQ(mesh_->TileCount, 1);
  // Another surface at the same position is added and joins only tiles of its own surface.
  ASSERT_EQ(AddNavigationTestTile(*mesh_, again, 8, &second), kNavigationSuccess);
  NavigationTileBlob east = NavigationSquareGridTile(1, 0, 8.0f, 2);
  NavigationPolygonRef eastRef = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, east, 8, &eastRef), kNavigationSuccess);
  // Links are compared by the tile they resolve to, because two tiles at one position differ only
  // in their references.
  const NavigationTile* firstTile = mesh_->TileFromRef(first);
  // A tile's reference carries polygon index 0 in its low 16 bits, so or-ing in 0 to 3 gives the
  // references of its four squares.
  for (int32_t i = 0; i < 4; ++i) {
    for (NavigationPolygonRef owner : {second | static_cast<uint32_t>(i), eastRef | static_cast<uint32_t>(i)})
      for (const NavigationLink& link : NavigationLinksOf(*mesh_, owner))
        EXPECT_NE(mesh_->TileFromRef(link.Ref), firstTile) << std::hex << owner;
    // Links inside a tile carry no side, while a link across a border would have one. The tile on
    // surface 7 must therefore hold interior links only, even with an eastern neighbour present.
    for (const NavigationLink& link : NavigationLinksOf(*mesh_, first | static_cast<uint32_t>(i)))
      EXPECT_EQ(link.Side, kNavigationLinkNoSide);
  }
  // Polygon 0 is the south-west square and so touches the western border. If the tile on surface 7
  // were joined too, the count would be 4.
  EXPECT_EQ(NavigationLinksOf(*mesh_, eastRef).size(),
            3u);  // two interior neighbours and the western tile of surface 8
}

TEST_F(NavigationMeshTest, SizeMustMatchExactly) {
  NavigationTileBlob blob = NavigationSquareGridTile(0, 0, 8.0f, 2);
  // Taken after the blob is built, so the comparison at the end covers just the refused calls: a
  // refusal must come before the mesh asks for memory.
  const int64_t calls = CountingNavigationHooks::Calls();
  for (int32_t delta : {-1, 1}) {
    // The blob itself is valid and only the stated size is off by one, so the mesh has to compare
    // it with the size that follows from the header's counts. A blob that is too long is refused
    // just like one that is too short.
    EXPECT_EQ(mesh_->AddTile(blob.data(), blob.size() + delta, 0, 0, nullptr), 0x80000000u) << delta;
  }
  // One byte less than the 72-byte header, so the header can't be read in full and its counts
  // can't be used.
  EXPECT_EQ(mesh_->AddTile(blob.data(), 71, 0, 0, nullptr), 0x80000000u);
  // The mesh points its records into the blob: a blob that is not 4-byte aligned is refused.
  EXPECT_EQ(mesh_->AddTile(blob.data() + 2, blob.size(), 0, 0, nullptr), 0x80000008u);
  EXPECT_EQ(CountingNavigationHooks::Calls(), calls);
  EXPECT_EQ(mesh_->TileCount, 0);
  EXPECT_EQ(mesh_->FindTile(0, 0, 0), nullptr);
}

// The smallest blob the mesh accepts: with no records, the expected size is the header's 72 bytes
// alone. Such a tile still takes a place in the grid and gets a reference.
TEST_F(NavigationMeshTest, HeaderOnlyBlobIsATileWithoutPolygons) {
  NavigationTileBlob blob(72);
  blob.header().Magic = kNavigationTileMagic;
  blob.header().Version = kNavigationTileVersion;
  blob.header().TileX = -3;
  NavigationPolygonRef ref = 0;
  ASSERT_EQ(mesh_->AddTile(blob.data(), 72, 0, 0, &ref), kNavigationSuccess);
  EXPECT_EQ(mesh_->TileCount, 1);
  EXPECT_EQ(mesh_->FindTileRef(0, -3, 0), ref);
  // The box spans x -28 to -12 and column -3 covers -24 to -16, so the query does reach this tile.
  // The result is empty because the tile has no polygons, not because the box misses it.
  EXPECT_TRUE(Query(-20, 0, 4, 8, 8, 8).empty());
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  // The tile's reference doubles as the reference of polygon 0, which doesn't exist here. A live
  // tile with a matching salt is not enough: the index is checked against the polygon count.
  EXPECT_EQ(mesh_->ResolvePolygonRef(ref, &tile, &polygon), 0x80000008u);
}

TEST_F(NavigationMeshTest, TileHashAndGridPositions) {
  // The buckets add up modulo 1024, as the mask 1023 implies: (1,1) gives 835 + 65 = 900, and
  // (-1,0) gives 1024 - 835 = 189. Negative coordinates must wrap this way and never yield a
  // negative bucket.
  const struct {
    int32_t x, y;
    uint32_t bucket;
  } buckets[] = {{0, 0, 0}, {1, 0, 835}, {0, 1, 65}, {1, 1, 900}, {-1, 0, 189}, {0, -1, 959}};
  for (const auto& b : buckets) EXPECT_EQ(NavigationTileBucket(b.x, b.y, 1023), b.bucket) << b.x << "," << b.y;

  // Coordinates are floored, not truncated: -4 / 8 = -0.5 belongs to column -1, and truncation
  // would put it in column 0. A position on a border belongs to the tile that starts there, so 8.0
  // is in column 1 and -8.0 in row -1. The last row is clamped to plus and minus 1,000,000,000,
  // because 1e30 / 8 doesn't fit an int32_t and converting it would be undefined.
  const struct {
    float x, z;
    int32_t column, row;
  } positions[] = {{-4.0f, 0.0f, -1, 0},
                   {0.0f, 7.99f, 0, 0},
                   {8.0f, -8.0f, 1, -1},
                   {-8.01f, 16.5f, -2, 2},
                   {1e30f, -1e30f, 1000000000, -1000000000}};
  for (const auto& p : positions) {
    const float pos[3] = {p.x, 0.0f, p.z};
    int32_t column = 0, row = 0;
    mesh_->TileCoordinatesAt(pos, column, row);
    EXPECT_EQ(column, p.column) << p.x;
    EXPECT_EQ(row, p.row) << p.z;
  }
}

TEST_F(NavigationMeshTest, ReferencesCarryTheSalt) {
  NavigationTileBlob blob = NavigationSquareGridTile(0, 0, 8.0f, 1);
  NavigationPolygonRef ref = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &ref), kNavigationSuccess);
  // Salt 1 sits from bit 48 up; tile record 0 and polygon 0 add nothing. The salt starts at 1, so
  // even the first reference differs from 0, which stands for no reference.
  EXPECT_EQ(ref, 0x0001000000000000u);
  EXPECT_TRUE(mesh_->IsLivePolygonRef(ref));
  uint8_t* data = nullptr;
  int32_t size = 0;
  ASSERT_EQ(mesh_->RemoveTile(ref, &data, &size), kNavigationSuccess);
  EXPECT_EQ(data, blob.data());  // not owned: handed back
  EXPECT_EQ(size, blob.size());
  // The removal changed the record's salt, so the same reference no longer matches. The lookups
  // below must notice this too, although record 0 still exists. The null output pointers show that
  // the blob and size need not be asked for.
  EXPECT_EQ(mesh_->RemoveTile(ref, nullptr, nullptr), 0x80000008u);
  EXPECT_FALSE(mesh_->IsLivePolygonRef(ref));
  EXPECT_EQ(mesh_->TileFromRef(ref), nullptr);
  EXPECT_EQ(mesh_->GetFirstLink(ref), nullptr);
  EXPECT_EQ(mesh_->RemoveTile(0, nullptr, nullptr), 0x80000008u);
  // The tile index starts at bit 20, so this names record 100 in a table of 4. The index has to be
  // checked before the record's salt is read.
  EXPECT_EQ(mesh_->RemoveTile(ref | (uint64_t{100} << 20), nullptr, nullptr), 0x80000008u);

  NavigationPolygonRef next = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &next), kNavigationSuccess);
  // The tile goes back into record 0, and only the salt, now 2, sets the new reference apart from
  // the old one.
  EXPECT_EQ(NavigationRefSalt(next), 2u);
  EXPECT_EQ(NavigationRefTile(next), 0u);
  // The loop starts at salt 2 and each removal moves it on by one. After 65,533 rounds it is
  // 65,535, and the last round must step over 0 to 1. Salt 0 with record 0 and polygon 0 would
  // encode as 0, the value for no reference.
  for (int32_t i = 0; i < 65534; ++i) {
    ASSERT_EQ(mesh_->RemoveTile(next, nullptr, nullptr), kNavigationSuccess);
    ASSERT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &next), kNavigationSuccess);
    ASSERT_NE(NavigationRefSalt(next), 0u);
  }
  // 65,535 removals of record 0 in all: the salt has gone round to 1, never through 0.
  EXPECT_EQ(NavigationRefSalt(next), 1u);
  // The freed record was reused each time, so tens of thousands of additions never grew the table.
  EXPECT_EQ(mesh_->TileCapacity, 4);
}

TEST_F(NavigationMeshTest, OwnedBlobIsFreedOnRemoval) {
  NavigationTileBlob source = NavigationSquareGridTile(2, 2, 8.0f, 2);
  // A tile that owns its data is freed by the mesh, so its block has to come from
  // NavigationAllocate. The builder's blob keeps its own memory and is only copied from.
  auto* owned = static_cast<uint8_t*>(NavigationAllocate(static_cast<size_t>(source.size())));
  ASSERT_NE(owned, nullptr);
  std::memcpy(owned, source.data(), static_cast<size_t>(source.size()));
  NavigationPolygonRef ref = 0;
  ASSERT_EQ(mesh_->AddTile(owned, source.size(), kNavigationTileOwnsData, 0, &ref), kNavigationSuccess);
  // Both outputs start with values RemoveTile must not leave behind, so the null and 0 below are
  // known to be written by it. A null pointer tells the caller that there is nothing left to free.
  uint8_t* data = owned;
  int32_t size = -1;
  ASSERT_EQ(mesh_->RemoveTile(ref, &data, &size), kNavigationSuccess);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  // A second owned tile left in the mesh is freed by Delete (the fixture checks the count).
  owned = static_cast<uint8_t*>(NavigationAllocate(static_cast<size_t>(source.size())));
  std::memcpy(owned, source.data(), static_cast<size_t>(source.size()));
  ASSERT_EQ(mesh_->AddTile(owned, source.size(), kNavigationTileOwnsData, 0, nullptr), kNavigationSuccess);
}

// One corrupt field per row; each is refused before the mesh allocates anything.
TEST_F(NavigationMeshTest, CorruptBlobsAreRefused) {
  // The valid blob needs each kind of record that the rows damage, hence the extra detail vertex
  // and the tree besides the plain grid.
  NavigationTileBuilder builder(0, 0);
  builder.AddSquareGrid(8.0f, 2);
  builder.polygons[0].detailVertices = {1.0f, 0.0f, 1.0f};
  // Indices 0 to 3 name the square's own corners and 4 its one detail vertex, so the four
  // triangles fan out around that vertex. Index 5, used in a row below, is the first one out of
  // range.
  builder.polygons[0].detailTriangles = {{{0, 1, 4}, 0}, {{1, 2, 4}, 0}, {{2, 3, 4}, 0}, {{3, 0, 4}, 0}};
  builder.WithTree();
  const NavigationTileBlob valid = builder.Build();
  // Taken once from the intact blob. Each row works on an equal copy, so these offsets find the
  // same records there without relying on a header the row may have changed.
  const NavigationTileLayout layout = valid.Layout();
  using Corruption = std::function<void(NavigationTileBlob&)>;
  auto polygon = [&](NavigationTileBlob& blob, int32_t i) -> NavigationPolygon& {
    return blob.At<NavigationPolygon>(layout.Polygons, i);
  };
  auto detail = [&](NavigationTileBlob& blob, int32_t i) -> NavigationDetailRecord& {
    return blob.At<NavigationDetailRecord>(layout.DetailRecords, i);
  };
  auto node = [&](NavigationTileBlob& blob, int32_t i) -> NavigationTreeNode& {
    return blob.At<NavigationTreeNode>(layout.TreeNodes, i);
  };
  // Many values lie just past their limit. Neighbours are stored as index + 1, so with four
  // polygons 5 is the first bad one; leaves store the plain index, so there it is 4. A negative
  // node index is a skip, and from node 0 a skip of count + 1 lands beyond the end. INT32_MIN has
  // a row of its own because negating it overflows an int32_t.
  const struct {
    const char* name;
    Corruption corrupt;
  } rows[] = {
      // 12 * -8 + 32 * 3 = 0: the size still matches.
      {"negative count", [](NavigationTileBlob& b) { b.header().VertexCount -= 8, b.header().PolygonCount += 3; }},
      {"no vertices", [&](NavigationTileBlob& b) { polygon(b, 1).VertexCount = 0; }},
      {"seven vertices", [&](NavigationTileBlob& b) { polygon(b, 1).VertexCount = 7; }},
      {"vertex index",
       [&](NavigationTileBlob& b) { polygon(b, 2).Vertices[3] = static_cast<uint16_t>(b.header().VertexCount); }},
      {"neighbour", [&](NavigationTileBlob& b) { polygon(b, 0).Neighbours[2] = 5; }},
      {"border side", [&](NavigationTileBlob& b) { polygon(b, 0).Neighbours[0] = 0x8008; }},
      {"area", [&](NavigationTileBlob& b) { polygon(b, 3).Area = 32; }},
      {"detail vertices", [&](NavigationTileBlob& b) { detail(b, 1).FirstVertex = 1, detail(b, 1).VertexCount = 1; }},
      {"detail triangles", [&](NavigationTileBlob& b) { detail(b, 3).FirstTriangle = 9; }},
      {"detail index",
       [&](NavigationTileBlob& b) { b.At<NavigationDetailTriangle>(layout.DetailTriangles, 0).Vertices[2] = 5; }},
      {"tree leaf", [&](NavigationTileBlob& b) { node(b, b.header().TreeNodeCount - 1).Index = 4; }},
      {"tree escape", [&](NavigationTileBlob& b) { node(b, 0).Index = -(b.header().TreeNodeCount + 1); }},
      {"tree escape minimum", [&](NavigationTileBlob& b) { node(b, 0).Index = INT32_MIN; }},
  };
  ASSERT_GT(valid.Layout().TotalSize, 0u);
  {
    // The control: the undamaged blob is accepted, so each refusal below is down to its one
    // changed field. It is removed again, as otherwise the position would be taken and the rows
    // would be refused for that reason.
    NavigationTileBlob copy = valid;
    NavigationPolygonRef ref = 0;
    ASSERT_EQ(AddNavigationTestTile(*mesh_, copy, 0, &ref), kNavigationSuccess);
    ASSERT_EQ(mesh_->RemoveTile(ref, nullptr, nullptr), kNavigationSuccess);
  }
  // Read after the control has made its own allocations, so that those don't count against the
  // refusals.
  const int64_t calls = CountingNavigationHooks::Calls();
  for (const auto& row : rows) {
    // A fresh copy for each row, so that damage from one row can't cause the refusal in the next.
    NavigationTileBlob blob = valid;
    row.corrupt(blob);
    EXPECT_EQ(AddNavigationTestTile(*mesh_, blob), 0x80000000u) << row.name;
  }
  EXPECT_EQ(CountingNavigationHooks::Calls(), calls);
  EXPECT_EQ(mesh_->TileCount, 0);
  EXPECT_TRUE(Query(4, 0, 4, 8, 1, 8).empty());
}

TEST_F(NavigationMeshTest, FailedAllocationsRefuseOrSkip) {
  NavigationTileBlob blob = NavigationSquareGridTile(0, 0, 8.0f, 2);
  // The tile table, then the link heads: the tile is refused and nothing stays allocated.
  for (int64_t call : {0, 1}) {
    const int64_t live = CountingNavigationHooks::LiveBlocks();
    // Calls are counted from 0 from here on. With 0 the tile table can't grow; with 1 the table
    // grows and the link heads fail.
    CountingNavigationHooks::FailFromCall(call);
    EXPECT_EQ(AddNavigationTestTile(*mesh_, blob), 0x80000004u) << call;
    CountingNavigationHooks::FailFromCall(-1);
    EXPECT_EQ(mesh_->TileCount, 0);
    EXPECT_EQ(mesh_->FindTile(0, 0, 0), nullptr);
    EXPECT_LE(CountingNavigationHooks::LiveBlocks(), live + 1);  // at most the grown tile table
  }
  // The link pool: the tile is added without its links.
  CountingNavigationHooks::FailFromCall(1);
  NavigationPolygonRef ref = 0;
  // The table was already grown by the last round above, so call 0 is now the link heads and call
  // 1 the link pool. Run on a fresh mesh, the same number would hit the link heads instead.
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &ref), kNavigationSuccess);
  CountingNavigationHooks::FailFromCall(-1);
  // Still salt 1: the refused additions did not use up a salt.
  EXPECT_EQ(ref, 0x0001000000000000u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(NavigationLinksOf(*mesh_, ref | i).empty());
  // The box query doesn't go through links, so all four squares are found although none is
  // connected.
  EXPECT_EQ(Query(4, 0, 4, 8, 1, 8).size(), 4u);
  // Without hooks nothing can be created.
  SetNavigationMemoryHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(NavigationMesh::Create(), nullptr);
  // Must come before TearDown, which deletes the mesh and compares the live blocks through these
  // hooks.
  CountingNavigationHooks::Install();
}

TEST_F(NavigationMeshTest, InteriorLinksAndNeighbourTable) {
  NavigationTileBlob blob = NavigationSquareGridTile(0, 0, 8.0f, 2);
  NavigationPolygonRef ref = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &ref), kNavigationSuccess);
  // Square 0 (south-west) has its neighbours on edge 1 (north, square 2) and edge 2 (east, square 1),
  // in ascending edge order.
  const std::vector<NavigationLink> links = NavigationLinksOf(*mesh_, ref);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].Ref, ref | 2);
  EXPECT_EQ(links[0].Edge, 1);
  EXPECT_EQ(links[1].Ref, ref | 1);
  EXPECT_EQ(links[1].Edge, 2);
  // Room for six vertices of three floats, the most a polygon can have.
  float verts[18];
  NavigationPolygonRef neighbours[4 * 2];
  // The neighbour table has a fixed number of slots for each edge, here 2, and the return value is
  // the vertex count. Vertex 2 is the square's north-east corner, (4, 4).
  ASSERT_EQ(mesh_->GetPolyVerticesAndNeighbours(ref, verts, neighbours, 2), 4);
  EXPECT_EQ(verts[3 * 2], 4.0f);
  EXPECT_EQ(verts[3 * 2 + 2], 4.0f);
  // Slot = edge * 2, so edge 1 fills slot 2 and edge 2 fills slot 4. Unused slots hold 0, as do
  // both slots of the two border edges.
  const NavigationPolygonRef expected[8] = {0, 0, ref | 2, 0, ref | 1, 0, 0, 0};
  EXPECT_TRUE(std::equal(neighbours, neighbours + 8, expected));
  EXPECT_EQ(mesh_->GetPolygonFlags(ref | 3), 1u);
  // Index 4 is the first past the four squares. These accessors answer with 0 and not with an
  // error code.
  EXPECT_EQ(mesh_->GetPolygonFlags(ref | 4), 0u);
  EXPECT_EQ(mesh_->GetPolyVerticesAndNeighbours(ref | 4, verts, neighbours, 2), 0);
}

TEST_F(NavigationMeshTest, PolygonThatNamesItselfAsNeighbour) {
  // Data no builder writes, but nothing refuses it: removing the tile must give each link back once.
  NavigationTileBuilder builder(0, 0);
  builder.AddSquareGrid(8.0f, 2);
  // Neighbours are stored as index + 1, with 0 left for none. Polygon 1 therefore gets a link
  // whose owner and target are the same, which a removal could meet from both ends.
  builder.polygons[1].neighbours[0] = 2;  // polygon 1 itself
  NavigationTileBlob odd = builder.Build();
  NavigationPolygonRef ref = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, odd, 0, &ref), kNavigationSuccess);
  ASSERT_EQ(mesh_->RemoveTile(ref, nullptr, nullptr), kNavigationSuccess);
  // The denser grid draws on the links the removal gave back. A link freed twice could be handed
  // out twice, and two polygons' lists would then run into each other and spoil the count.
  NavigationTileBlob grid = NavigationSquareGridTile(0, 0, 8.0f, 4);
  ASSERT_EQ(AddNavigationTestTile(*mesh_, grid, 0, &ref), kNavigationSuccess);
  size_t links = 0;
  for (uint32_t i = 0; i < 16; ++i) links += NavigationLinksOf(*mesh_, ref | i).size();
  // A 4 by 4 grid has 4 * 3 shared edges in each direction, so 12 + 12 = 24.
  EXPECT_EQ(links, 48u);  // 24 shared edges, one link each way
}

TEST_F(NavigationMeshTest, BoxQueryOnAnEmptyMesh) {
  // Asked before any tile was added, so the mesh must cope without a tile table. The second query
  // below meets a table whose only used record is free again.
  EXPECT_TRUE(Query(0, 0, 0, 1000, 1000, 1000).empty());
  NavigationTileBlob blob = NavigationSquareGridTile(0, 0, 8.0f, 1);
  NavigationPolygonRef ref = 0;
  ASSERT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &ref), kNavigationSuccess);
  ASSERT_EQ(mesh_->RemoveTile(ref, nullptr, nullptr), kNavigationSuccess);
  EXPECT_TRUE(Query(0, 0, 0, 1000, 1000, 1000).empty());
}

TEST_F(NavigationMeshTest, BoxQueryBatchesOf32) {
  NavigationTileBuilder builder(0, 0);
  // One more than a full batch, all on the same spot, so that a small box hits each of them and a
  // second batch of one is left over.
  for (int32_t i = 0; i < 33; ++i) {
    NavigationTestPolygon square;
    square.vertices = {builder.AddVertex(1, 0, 1), builder.AddVertex(1, 0, 2), builder.AddVertex(2, 0, 2),
                       builder.AddVertex(2, 0, 1)};
    builder.AddPolygon(square);
  }
  // The flat scan and the tree walk have to fill and flush the batches alike. The flat pass runs
  // first, then WithTree adds a tree over the same polygons.
  for (bool tree : {false, true}) {
    if (tree) builder.WithTree();
    NavigationTileBlob blob = builder.Build();
    NavigationPolygonRef ref = 0;
    ASSERT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &ref), kNavigationSuccess);
    const float centre[3] = {1.5f, 0, 1.5f}, half[3] = {0.1f, 0.1f, 0.1f};
    RecordingPolyVisitor visitor;
    mesh_->CollectPolygonsInBox(centre, half, visitor);
    EXPECT_EQ(visitor.batches, (std::vector<int32_t>{32, 1})) << tree;
    // Counting distinct references shows that none was lost or reported twice where the batches
    // meet.
    EXPECT_EQ(std::set<NavigationPolygonRef>(visitor.refs.begin(), visitor.refs.end()).size(), 33u);
    ASSERT_EQ(mesh_->RemoveTile(ref, nullptr, nullptr), kNavigationSuccess);
  }
}

TEST_F(NavigationMeshTest, BoxQueryWithAndWithoutTreeAgree) {
  NavigationTileBlob flat = NavigationSquareGridTile(0, 0, 8.0f, 8, false);
  NavigationTileBlob tree = NavigationSquareGridTile(0, 0, 8.0f, 8, true);
  // More nodes than the 64 squares means inner nodes above the leaves. Without this check a tile
  // built with no tree would let the comparison pass for nothing.
  ASSERT_GT(tree.header().TreeNodeCount, 64);
  // The squares are 1 unit wide. The third box spans 2.5 to 4.5 both ways and so touches squares
  // 2, 3 and 4, 3 * 3 = 9. The fourth reaches beyond the tile to z = 10.5 but finds only rows 4 to
  // 7. The last has its lower face at y = 0, exactly on the floor: touching counts as overlap.
  const struct {
    float centre[3];
    float half[3];
    size_t count;
  } boxes[] = {
      {{4, 0, 4}, {8, 1, 8}, 64},
      {{2.5f, 0, 2.5f}, {0.25f, 1, 0.25f}, 1},
      {{3.5f, 0, 3.5f}, {1, 1, 1}, 9},
      {{0.5f, 0, 7.5f}, {0.25f, 0.25f, 3.0f}, 4},
      {{6.5f, 0.5f, 1.5f}, {2.0f, 0.5f, 0.25f}, 4},
  };
  // Adds the blob, queries it and removes it again, so that both blobs can use the same position.
  // Each addition changes the salt, so the runs are compared by polygon index and not by
  // reference.
  auto indices = [&](NavigationTileBlob& blob, const float* centre, const float* half) {
    NavigationPolygonRef ref = 0;
    EXPECT_EQ(AddNavigationTestTile(*mesh_, blob, 0, &ref), kNavigationSuccess);
    RecordingPolyVisitor visitor;
    mesh_->CollectPolygonsInBox(centre, half, visitor);
    std::set<uint32_t> found;
    for (NavigationPolygonRef polygon : visitor.refs) {
      // With the low 16 bits cleared, a polygon's reference must equal that of its tile.
      EXPECT_EQ(polygon & ~uint64_t{0xFFFF}, ref);
      found.insert(NavigationRefIndex(polygon));
    }
    EXPECT_EQ(mesh_->RemoveTile(ref, nullptr, nullptr), kNavigationSuccess);
    return found;
  };
  for (const auto& box : boxes) {
    const std::set<uint32_t> withTree = indices(tree, box.centre, box.half);
    EXPECT_EQ(withTree, indices(flat, box.centre, box.half)) << box.centre[0] << "," << box.centre[2];
    EXPECT_EQ(withTree.size(), box.count) << box.centre[0] << "," << box.centre[2];
  }
}

}  // namespace
