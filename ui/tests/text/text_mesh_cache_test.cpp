// The text-mesh cache over the layout tests' font of known metrics: lookups and their keys, the
// frame trim, the mesh an entry fills, caret and hit queries, and entries cleared in mid-frame.
#include "ui/text/text_mesh_cache.h"

#include <string>

#include "foundation/reporting/report.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "ui/tests/text/text_mesh_cache_fixture.h"

namespace {

// The key is compared field by field: a blue of 31 instead of 30, another letter or another anchor
// is enough for a separate entry, while an equal request returns the same pointer and adds
// nothing.
TEST_F(TextMeshCacheTest, EqualRequestsShareAnEntryAndEveryKeyFieldSeparates) {
  TextMeshCacheEntry* first = Get(u"abc");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Get(u"abc"), first);
  EXPECT_EQ(GetTextMeshCacheEntries().size, 1u);
  TextMeshCacheEntry* recoloured = Get(u"abc", 0, {10, 20, 31, 255});
  EXPECT_NE(recoloured, first);
  EXPECT_NE(Get(u"abd"), first);
  EXPECT_NE(Get(u"abc", 8), first);
  // The four are "abc", its recoloured twin, "abd" and "abc" at anchor 8. New entries go at the
  // end, so index 2 below is "abd".
  EXPECT_EQ(GetTextMeshCacheEntries().size, 4u);
  // Any placement: the first entry of equal text and settings, whatever its anchor.
  EXPECT_EQ(Get(u"abd", kTextAnchorAny), GetTextMeshCacheEntries()[2]);
}

// The "any" anchor is a wildcard for lookup and is not stored. On a miss the entry is recorded
// with anchor 0, which is why a later request for anchor 0 finds it and builds no second one.
TEST_F(TextMeshCacheTest, AnyAnchorOnAMissIsBuiltUpperLeft) {
  TextMeshCacheEntry* entry = Get(u"xy", kTextAnchorAny);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->anchor, 0);
  EXPECT_EQ(Get(u"xy", 0), entry);
}

TEST_F(TextMeshCacheTest, TheMeshHoldsTheLayoutWithTheTextRectangleAsBounds) {
  TextMeshCacheEntry* entry = Get(u"ab cd");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->mesh, nullptr);
  const Mesh& mesh = *entry->mesh;
  // Five characters give 6 x 4 = 24 vertices, because the layout adds one closing position after
  // the text. The space and that closing position have vertices but no indices.
  EXPECT_EQ(mesh.GetVertexCount(), 4u * 6);
  EXPECT_EQ(mesh.GetPerObjectBits(), kPerObjectBitsEngineOwned);
  ASSERT_EQ(mesh.GetSubMeshCount(), 1u);
  // Quads of the four visible characters only.
  EXPECT_EQ(mesh.GetSubMesh(0).indexCount, 6u * 4);
  // The four letters advance 6 each and the space 4, so the width is 28.
  EXPECT_FLOAT_EQ(entry->textRect.width, 6 + 6 + 4 + 6 + 6);
  EXPECT_FLOAT_EQ(entry->textRect.height, 10);  // ascent 8 to descent -2
  const AABB& bounds = mesh.GetLocalBounds();
  EXPECT_FLOAT_EQ(bounds.center.x, entry->textRect.x + entry->textRect.width / 2);
  EXPECT_FLOAT_EQ(bounds.extent.y, entry->textRect.height / 2);
  StrideIterator<Rgba8Color> colour = mesh.GetColorsBegin();
  // Green is the middle of the three colour bytes, so this holds whether or not red and blue are
  // exchanged in the vertex.
  EXPECT_EQ((*colour).g, 20);
  ASSERT_EQ(entry->characterPositions.size, 6u);
  // Character 3 is 'c', which starts after 'a', 'b' and the space: 6 + 6 + 4 = 16.
  EXPECT_FLOAT_EQ(entry->characterPositions[3].x, 16);
}

// The module's draw record takes the channels and layout of the first mesh filled, is what every
// later mesh is drawn with, and goes with the cache.
TEST_F(TextMeshCacheTest, TheDrawRecordHoldsTheTextChannelsFromTheFirstMeshOn) {
  EXPECT_EQ(GetTextDrawOptions().layout.entry, nullptr);
  TextMeshCacheEntry* first = Get(u"ab");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->mesh, nullptr);
  const MeshDrawLayout own = GetMeshDrawLayout(*first->mesh);
  const TextDrawOptions& options = GetTextDrawOptions();
  EXPECT_EQ(options.layout.channelMask, kTextMeshChannels);
  ASSERT_NE(options.layout.entry, nullptr);
  EXPECT_EQ(options.layout.entry, own.entry);
  TextMeshCacheEntry* second = Get(u"longer text");
  ASSERT_NE(second, nullptr);
  // The second mesh is asked for its draw layout but answers with the entry recorded from the
  // first.
  const MeshDrawLayout drawn = GetTextMeshDrawLayout(*second->mesh);
  EXPECT_EQ(drawn.entry, options.layout.entry);
  EXPECT_EQ(drawn.channelMask, kTextMeshChannels);
  // The fixture's TearDown destroys the cache once more, so destroying it has to be repeatable.
  DestroyTextMeshCache();
  EXPECT_EQ(GetTextDrawOptions().layout.entry, nullptr);
}

TEST_F(TextMeshCacheTest, TheTrimKeepsFiveFramesOfDisuseAndTheOrderOfSurvivors) {
  TextMeshCacheEntry* a = Get(u"a");
  gTextTestFrame = 101;
  TextMeshCacheEntry* b = Get(u"b");
  gTextTestFrame = 100;
  // The frame is set back so that "c" is stamped 100 after "b" was stamped 101. The entries that
  // expire then lie at places 0 and 2, between the survivors, and the trim has to close gaps
  // without reordering.
  TextMeshCacheEntry* c = Get(u"c");
  gTextTestFrame = 102;
  TextMeshCacheEntry* d = Get(u"d");
  // At frame 105 the ages of a, b, c and d are 5, 4, 5 and 3, and an age of 5 is still kept.
  gTextTestFrame = 105;
  ExpireTextMeshCache();
  EXPECT_EQ(GetTextMeshCacheEntries().size, 4u);
  gTextTestFrame = 106;
  // One frame later the ages are 6, 5, 6 and 4, so a and c are destroyed and their pointers must
  // not be followed from here on.
  ExpireTextMeshCache();
  const DynamicArray<TextMeshCacheEntry*>& left = GetTextMeshCacheEntries();
  ASSERT_EQ(left.size, 2u);
  EXPECT_EQ(left[0], b);
  EXPECT_EQ(left[1], d);
  (void)a;
  (void)c;
  // A lookup renews the stamp.
  gTextTestFrame = 107;
  EXPECT_EQ(Get(u"b"), b);
  gTextTestFrame = 112;
  // The lookup stamped b with 107, so at 112 its age is exactly 5. The entry d, last used at 102,
  // is 10 frames old and goes.
  ExpireTextMeshCache();
  ASSERT_EQ(GetTextMeshCacheEntries().size, 1u);
  EXPECT_EQ(GetTextMeshCacheEntries()[0], b);
}

// The text has six characters and so seven caret places, 0 to 6. An index below or above that
// range is clamped, and a point outside the block goes to the nearest line and place.
TEST_F(TextMeshCacheTest, CaretsClampToTheTextAndHitsFindTheNearestCharacter) {
  TextMeshCacheEntry* entry = Get(u"abc\nde", 0);
  ASSERT_NE(entry, nullptr);
  const FloatRect r{100, 50, 0, 0};
  const Float2 first = entry->GetCaretPosition(r, -3);
  EXPECT_FLOAT_EQ(first.x, 100);
  EXPECT_FLOAT_EQ(first.y, 50);
  const Float2 end = entry->GetCaretPosition(r, 1000);
  // The end caret follows "de" on the second line: 100 + 2 x 6 = 112 across, and 50 plus a line
  // advance of 12 = 62 down.
  EXPECT_FLOAT_EQ(end.x, 112);
  EXPECT_FLOAT_EQ(end.y, 62);
  struct Case {
    Float2 point;
    int32_t index;
  } cases[] = {
      {{101, 55}, 0}, {{104, 55}, 1}, {{116, 55}, 3}, {{100, 64}, 4}, {{107, 66}, 5}, {{150, 66}, 6},
      {{90, 40}, 0},  {{200, 300}, 6},
  };
  // The first line has carets at x 100, 106, 112 and 118. A point at 104 is nearer to 106 and
  // gives 1, and 116 gives 3, the place of the line break. Index 4 is 'd', at the start of the
  // second line.
  for (const Case& c : cases) {
    EXPECT_EQ(entry->GetCharacterIndexAtPoint(r, c.point), c.index) << c.point.x << ", " << c.point.y;
  }
}

TEST_F(TextMeshCacheTest, AnchorOffsetsPlaceTheBlockAndSnapWhenPixelCorrect) {
  TextMeshCacheEntry* entry = Get(u"ab", 8);
  ASSERT_NE(entry, nullptr);
  // The right edge is 10.2 + 31 = 41.2 and snaps to 41. The text's width is not taken off x, but
  // its height is taken off y: 20 + 40 - 10 = 50.
  const Float2 lowerRight = entry->GetAnchorOffset({10.2f, 20, 31, 40});
  EXPECT_FLOAT_EQ(lowerRight.x, 41);
  EXPECT_FLOAT_EQ(lowerRight.y, 50);
  // The offset follows the entry's current anchor, so changing the field is enough. For the
  // centre, x is half of the negative width, -12 / 2 = -6, and y is (20 - 10) / 2 = 5.
  entry->anchor = 4;
  const Float2 centre = entry->GetAnchorOffset({0, 0, -entry->textRect.width, 2 * entry->textRect.height});
  EXPECT_FLOAT_EQ(centre.x, -6);
  EXPECT_FLOAT_EQ(centre.y, 5);
}

TEST_F(TextMeshCacheTest, StaticFontsLoseSizeAndStyleWithOneWarning) {
  TextMeshCacheEntry* entry = Get(u"ab", 0, {10, 20, 30, 255}, 24);
  ASSERT_NE(entry, nullptr);
  // The size is dropped before the entry is stored, so a request for size 0 shares it.
  EXPECT_EQ(entry->fontSize, 0);
  EXPECT_EQ(Get(u"ab", 0, {10, 20, 30, 255}, 0), entry);
  size_t warnings = 0;
  // The count covers what was captured since the fixture began, so the set-up itself must raise no
  // warning.
  for (const CapturedReport& report : reports.reports) warnings += (report.flags & kReportWarning) != 0 ? 1 : 0;
  EXPECT_EQ(warnings, 1u);
}

// The cap is applied before the lookup, so requests for 600 and 500 meet in one entry. An empty
// text still gets an entry, and it has no characters that would need glyphs at that size.
TEST_F(TextMeshCacheTest, DynamicFontSizesAreCappedAt500) {
  data->characterMapping = kCharacterMappingDynamic;
  TextMeshCacheEntry* entry = Get(u"", 0, {10, 20, 30, 255}, 600);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fontSize, 500);
  EXPECT_EQ(Get(u"", 0, {10, 20, 30, 255}, 500), entry);
}

// An atlas rebuild in mid-frame clears the cache: the entry taken earlier answers its caret query
// afterwards, lookup no longer finds it, and the next trim destroys it.
TEST_F(TextMeshCacheTest, ClearedEntriesLiveToTheNextTrim) {
  TextMeshCacheEntry* entry = Get(u"abc");
  ASSERT_NE(entry, nullptr);
  ClearTextMeshCache();
  EXPECT_EQ(GetTextMeshCacheEntries().size, 0u);
  EXPECT_EQ(GetRetiredTextMeshCount(), 1u);
  // Caret 2 stands after two letters of 6, at x 12, and a hit at 13 is nearest to it.
  const Float2 caret = entry->GetCaretPosition({0, 0, 0, 0}, 2);
  EXPECT_FLOAT_EQ(caret.x, 12);
  EXPECT_EQ(entry->GetCharacterIndexAtPoint({0, 0, 0, 0}, {13, 3}), 2);
  ASSERT_NE(entry->mesh, nullptr);
  EXPECT_EQ(entry->mesh->GetVertexCount(), 16u);
  TextMeshCacheEntry* again = Get(u"abc");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetTextMeshCacheEntries().size, 1u);
  // The frame is still 100, so a retired entry is destroyed whatever its age, while the new one
  // has age 0 and stays. The old pointer is dead after this call.
  ExpireTextMeshCache();
  EXPECT_EQ(GetRetiredTextMeshCount(), 0u);
  EXPECT_EQ(GetTextMeshCacheEntries()[0], again);
}

}  // namespace
