// The font asset's stored form: exact round trips through every reader, what a dynamic font stores,
// the float font size, the upgrades of earlier versions (line spacing, descent, legacy grid fonts),
// the reference order of the remapper, and damaged data refused with a report.
#include <cmath>
#include <cstring>

#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/value_transfers.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "tools/content/stored_record.h"
#include "ui/tests/text/former_font_layouts.h"
#include "ui/tests/text/text_test_support.h"

namespace {

using FontTransferTest = TextTest;

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

GlyphRecord Glyph(uint32_t index, float advance) {
  GlyphRecord glyph;
  glyph.index = index;
  glyph.uvRect = {0.25f, 0.5f, 0.125f, -0.0625f};
  glyph.vertexRect = {1, 9, 7, -9};
  glyph.advance = advance;
  glyph.size = 21;
  glyph.style = 3;
  glyph.scale = 2;
  glyph.lastUseFrame = 99;
  glyph.rotated = true;
  return glyph;
}

// A static font with two glyphs, one kerning pair, names and a fallback: the empty name is 4 bytes,
// so the fields sit at 4 (line spacing), 8 (material), 20 (size), 24 (texture), 36 (first
// character) ... 56 (glyph count).
FontAsset* StaticFont(FontAsset* font) {
  font->lineSpacing = 14;
  font->fontSize = 12;
  FontData& data = *font->fontData;
  data.firstCharacter = 32;
  data.glyphs.PushBack(Glyph(1, 6));
  data.glyphs.PushBack(Glyph(2, 8));
  data.kerningPairs.PushBack(KerningPair{'A', 'V', -1.5f});
  data.pixelScale = 0.5f;
  data.ascent = 10;
  data.descent = -3;
  data.baseStyle = 2;
  data.fontNames.PushBack(CoreString("Face One"));
  data.fallbackFonts.PushBack(0);
  data.renderMode = 1;
  return font;
}

constexpr size_t kGlyphCountAt = 56;
constexpr size_t kGlyphBytes = 41 + 3;

TEST_F(FontTransferTest, AStaticFontReadsBackThroughEveryReader) {
  FontAsset* font = StaticFont(NewFont());
  const std::vector<uint8_t> bytes = WriteStoredBytes(*font);
  uint32_t word;
  std::memcpy(&word, bytes.data() + kGlyphCountAt, 4);
  ASSERT_EQ(word, 2u);
  float size;
  std::memcpy(&size, bytes.data() + 20, 4);
  EXPECT_EQ(size, 12.0f);

  FontAsset* binary = NewFont(0);
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*binary, bytes));
  EXPECT_EQ(WriteStoredBytes(*binary), bytes);
  EXPECT_EQ(binary->fontSize, 12);
  ASSERT_EQ(binary->fontData->glyphs.size, 2u);
  const GlyphRecord& read = binary->fontData->glyphs[1];
  EXPECT_EQ(read.advance, 8);
  EXPECT_TRUE(read.rotated);
  EXPECT_EQ(read.size, 0);
  EXPECT_EQ(read.style, 0);
  EXPECT_EQ(read.scale, 1);
  EXPECT_EQ(read.lastUseFrame, 0);
  ASSERT_EQ(binary->fontData->kerningPairs.size, 1u);
  EXPECT_EQ(binary->fontData->kerningPairs[0].second, 'V');
  EXPECT_EQ(binary->fontData->kerningPairs[0].amount, -1.5f);
  EXPECT_STREQ(binary->fontData->fontNames[0].CStr(), "Face One");

  StoredObject stored;
  stored.Store(*font, "FontAsset");
  FontAsset* named = NewFont(0);
  stored.ReadNamed(*named, "FontAsset");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(WriteStoredBytes(*named), bytes);
  FontAsset* swapped = NewFont(0);
  const std::vector<uint8_t> reversed = content_tools::Store(*font, "FontAsset", kClassIdFontAsset, 1, true).data;
  ASSERT_NE(reversed, bytes);
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*swapped, reversed));
  EXPECT_EQ(WriteStoredBytes(*swapped), bytes);

  // Activation gives stored glyphs the font's size.
  binary->CompleteSetup(1);
  ASSERT_EQ(binary->fontData->glyphIndex.size, 2u);
  EXPECT_EQ(binary->fontData->glyphIndex[0].size, 12);
}

TEST_F(FontTransferTest, ADynamicFontStoresNoGlyphsAndReadsNone) {
  FontAsset* font = StaticFont(NewFont());
  font->fontData->characterMapping = kCharacterMappingDynamic;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*font);
  uint32_t count;
  std::memcpy(&count, bytes.data() + kGlyphCountAt, 4);
  EXPECT_EQ(count, 0u);

  FontAsset* staticForm = StaticFont(NewFont());
  std::vector<uint8_t> withGlyphs = WriteStoredBytes(*staticForm);
  Put32(withGlyphs, 52, static_cast<uint32_t>(kCharacterMappingDynamic));
  FontAsset* read = NewFont(0);
  read->fontData->glyphs.PushBack(Glyph(5, 1));
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, withGlyphs));
  EXPECT_EQ(read->fontData->glyphs.size, 1u);  // what it had: the stored ones are discarded
  EXPECT_EQ(read->fontData->kerningPairs.size, 1u);
  EXPECT_EQ(WriteStoredBytes(*read), bytes);
}

TEST_F(FontTransferTest, AStoredSizeIsReadTruncated) {
  FontAsset* font = StaticFont(NewFont());
  std::vector<uint8_t> bytes = WriteStoredBytes(*font);
  for (float stored : {12.9f, -3.7f, 499.99f}) {
    std::memcpy(bytes.data() + 20, &stored, 4);
    FontAsset* read = NewFont(0);
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
    EXPECT_EQ(read->fontSize, static_cast<int32_t>(std::trunc(stored)));
  }
  const float huge = 1e30f;
  std::memcpy(bytes.data() + 20, &huge, 4);
  FontAsset* read = NewFont(7);
  const size_t before = reports.Count();
  ReadStoredBytes<BinaryReader>(*read, bytes);
  EXPECT_EQ(read->fontSize, 7);
  EXPECT_GT(reports.Count(), before);
}

template <class Former>
FontAsset* ReadFormer(Former& former, FontAsset* into) {
  StoredObject stored;
  stored.Store(former, "FontAsset");
  stored.ReadNamed(*into, "FontAsset");
  EXPECT_FALSE(stored.failed);
  return into;
}

TEST_F(FontTransferTest, EarlierVersionsAreUpgradedByTheNamedReader) {
  FormerFont<5> current;
  FontAsset* five = ReadFormer(current, NewFont(0));
  EXPECT_EQ(five->lineSpacing, 14);
  EXPECT_EQ(five->fontData->descent, 99);
  EXPECT_EQ(five->fontSize, 16);

  FormerFont<4> four;
  FontAsset* fromFour = ReadFormer(four, NewFont(0));
  EXPECT_EQ(fromFour->fontData->ascent, 10);
  EXPECT_EQ(fromFour->fontData->descent, -4);
  EXPECT_EQ(fromFour->fontData->renderMode, 2);

  FormerFont<1> one;
  FontAsset* fromOne = ReadFormer(one, NewFont(0));
  EXPECT_EQ(fromOne->lineSpacing, 15);
  EXPECT_EQ(fromOne->fontData->descent, 10 - 15);
}

TEST_F(FontTransferTest, AVersionThreeGridFontGetsOneGlyphPerCell) {
  FormerFont<3> grid;
  grid.gridFont = true;
  grid.columns = 16;
  grid.rows = 8;
  grid.firstCharacter = 32;
  grid.widths.PushBack(GridWidth{32 + 17, 0.5f});
  grid.widths.PushBack(GridWidth{32 + 17, 0.75f});
  grid.widths.PushBack(GridWidth{32 + 500, 2.0f});
  FontAsset* font = ReadFormer(grid, NewFont(0));
  FontData& data = *font->fontData;
  ASSERT_EQ(data.glyphs.size, 128u);
  EXPECT_EQ(data.pixelScale, -16);
  const GlyphRecord& glyph = data.glyphs[17];
  EXPECT_EQ(glyph.index, 17u);
  EXPECT_FLOAT_EQ(glyph.uvRect.x, 1.0f / 16);
  EXPECT_FLOAT_EQ(glyph.uvRect.y, 1.0f - 2.0f / 8);
  EXPECT_FLOAT_EQ(glyph.uvRect.width, 1.0f / 16);
  EXPECT_FLOAT_EQ(glyph.uvRect.height, 1.0f / 8);
  EXPECT_EQ(glyph.advance, 0.75f);
  EXPECT_EQ(data.glyphs[18].advance, 1);
  EXPECT_FLOAT_EQ(data.glyphs[127].uvRect.y, 0);

  // Without an atlas texture activation converts with a scale of 1.
  font->CompleteSetup(1);
  EXPECT_EQ(data.pixelScale, 1);
  EXPECT_EQ(data.glyphs[17].vertexRect.width, 1);
  EXPECT_EQ(data.glyphs[17].vertexRect.height, -1);
  EXPECT_EQ(data.glyphIndex.size, 128u);
}

TEST_F(FontTransferTest, AGridTooLargeIsRefusedWithoutGlyphs) {
  for (auto [columns, rows] : {std::pair{65536, 65536}, std::pair{-4, -4}, std::pair{1, 65537}}) {
    FormerFont<3> grid;
    grid.gridFont = true;
    grid.columns = columns;
    grid.rows = rows;
    const size_t before = reports.Count();
    FontAsset* font = ReadFormer(grid, NewFont(0));
    EXPECT_EQ(font->fontData->glyphs.size, 0u) << columns;
    EXPECT_EQ(font->fontData->pixelScale, kFontDefaultScale);
    EXPECT_GT(reports.Count(), before) << columns;
  }
}

class RecordingFunctor final : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t flags) override {
    seen.push_back({reference, flags});
    return reference;
  }
  std::vector<std::pair<GlobalObjectId, uint32_t>> seen;
};

TEST_F(FontTransferTest, TheRemapperVisitsMaterialTextureAndFallbacksInOrder) {
  FontAsset* font = StaticFont(NewFont());
  font->material = 11;
  font->texture = 12;
  font->fontData->fallbackFonts[0] = 13;
  font->fontData->fallbackFonts.PushBack(14);
  RecordingFunctor functor;
  ReferenceRemapper remapper;
  remapper.Init(0, false);
  remapper.functor = &functor;
  font->RemapReferences(remapper);
  ASSERT_EQ(functor.seen.size(), 4u);
  EXPECT_EQ(functor.seen[0], (std::pair<GlobalObjectId, uint32_t>{11, 0}));
  EXPECT_EQ(functor.seen[1], (std::pair<GlobalObjectId, uint32_t>{12, kFieldCarried}));
  EXPECT_EQ(functor.seen[2], (std::pair<GlobalObjectId, uint32_t>{13, kFieldCarried}));
  EXPECT_EQ(functor.seen[3], (std::pair<GlobalObjectId, uint32_t>{14, kFieldCarried}));
}

TEST_F(FontTransferTest, DamagedDataIsRefusedWithAReport) {
  FontAsset* font = StaticFont(NewFont());
  const std::vector<uint8_t> good = WriteStoredBytes(*font);
  const size_t kerningCountAt = kGlyphCountAt + 4 + 2 * kGlyphBytes;
  struct Case {
    size_t at;
    uint32_t value;
  } cases[] = {{kGlyphCountAt, 0x10000000u}, {kerningCountAt, 0x10000000u}, {kGlyphCountAt, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    Put32(bad, c.at, c.value);
    FontAsset* read = NewFont(0);
    const size_t before = reports.Count();
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, bad)) << c.at;
    EXPECT_GT(reports.Count(), before) << c.at;
    EXPECT_LE(read->fontData->glyphs.size, 2u);
    EXPECT_LE(read->fontData->kerningPairs.size, 1u);
  }
  for (size_t length = 0; length < good.size(); length += 3) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    FontAsset* read = NewFont(0);
    const size_t before = reports.Count();
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, cut)) << length;
    EXPECT_FALSE(ReadStoredBytes<SwappedBinaryReader>(*read, cut)) << length;
    EXPECT_GT(reports.Count(), before) << length;
  }
}

}  // namespace

namespace {

// A glyph record whose advance was stored under its former field name.
template <int16_t kVersion>
struct FormerGlyphRecord {
  static constexpr int16_t kTransferVersion = kVersion;
  uint32_t index = 4;
  FloatRect uvRect{0, 0, 0, 0};
  FloatRect vertexRect{0, 0, 3, -5};
  float width = 6.5f;
  bool rotated = false;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(index, "index");
    TransferValueField(uvRect, "uvRect", archive);
    TransferValueField(vertexRect, "vertexRect", archive);
    archive.Transfer(width, kGlyphRecordFormerAdvanceField);
    archive.Transfer(rotated, "rotated", kFieldBool);
    archive.Align();
  }
};

TEST_F(FontTransferTest, TheFormerAdvanceNameReadsAsTheAdvance) {
  FormerGlyphRecord<kGlyphRecordTransferVersion> former;
  StoredObject stored;
  stored.Store(former, kTypeNameGlyphRecord);
  GlyphRecord glyph;
  stored.ReadNamed(glyph, kTypeNameGlyphRecord, 0, &GetFieldRenameRegistry());
  EXPECT_EQ(glyph.index, 4u);
  EXPECT_EQ(glyph.advance, 6.5f);

  // A record of another version takes its advance from the quad's width.
  StoredObject older;
  FormerGlyphRecord<1> first;
  older.Store(first, kTypeNameGlyphRecord);
  GlyphRecord upgraded;
  older.ReadNamed(upgraded, kTypeNameGlyphRecord, 0, &GetFieldRenameRegistry());
  EXPECT_EQ(upgraded.advance, 3);
}

}  // namespace

namespace {

// The described layout: the asset's fields and the font data's after it in one node, with their
// types, sizes and carried marks; the glyph record in its second version.
TEST_F(FontTransferTest, TheLayoutNamesEveryFieldInOrderWithItsKind) {
  FontAsset* font = StaticFont(NewFont());
  StoredObject stored;
  stored.Store(*font, "FontAsset");
  const LayoutTree& tree = stored.tree;
  ASSERT_GT(tree.nodes.size, 0u);
  EXPECT_EQ(tree.nodes[0].version, kFontAssetTransferVersion);
  struct Field {
    const char* name;
    const char* type;
    uint32_t carried;
  } fields[] = {{"name", "string", 1},         {"lineSpacing", "float", 0},     {"material", "Ref<Material>", 0},
                {"fontSize", "float", 1},      {"texture", "Ref<Texture2D>", 1}, {"firstCharacter", "int32", 0},
                {"advanceScale", "float", 0},  {"glyphGap", "int32", 0},          {"glyphPadding", "int32", 0},
                {"characterMapping", "int32", 0}, {"glyphs", "vector", 0},        {"kerningPairs", "map", 1},
                {"pixelScale", "float", 1},    {"fontFileBytes", "vector", 1},  {"ascent", "float", 1},
                {"descent", "float", 1},       {"baseStyle", "uint32", 1}, {"fontNames", "vector", 1},
                {"fallbackFonts", "vector", 1}, {"renderMode", "int32", 0}};
  size_t next = 0;
  for (size_t i = 1; i < tree.nodes.size; ++i) {
    const LayoutTreeNode& node = tree.nodes[i];
    if (node.depth != 1) continue;
    ASSERT_LT(next, std::size(fields));
    const Field& field = fields[next++];
    EXPECT_STREQ(tree.ResolveName(node.fieldName), field.name);
    EXPECT_STREQ(tree.ResolveName(node.typeName), field.type) << field.name;
    EXPECT_EQ(node.metaFlags & kFieldCarried, field.carried) << field.name;
    if (std::strcmp(field.type, "float") == 0 || std::strcmp(field.type, "int32") == 0) {
      EXPECT_EQ(node.byteSize, 4) << field.name;
    }
    if (std::strcmp(field.name, "glyphs") == 0) {
      // vector > array > (size, element): the element is the glyph record of version 2.
      const LayoutTreeNode& element = tree.nodes[i + 3];
      EXPECT_STREQ(tree.ResolveName(element.typeName), kTypeNameGlyphRecord);
      EXPECT_EQ(element.version, kGlyphRecordTransferVersion);
    }
  }
  EXPECT_EQ(next, std::size(fields));
}

}  // namespace
