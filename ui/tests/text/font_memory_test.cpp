// Font stores that cannot be had, on the real heaps so that the system allocator's failure hook is
// reached: the operation is refused with a report and the font keeps what it had.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "ui/text/font_asset.h"


namespace {

// 64 MiB, or 67108864 bytes. Both tests build an array just over this size first, and only then
// pass the limit to FailAllocationsAbove for the one call under test.
constexpr size_t kLimit = 64u << 20;

class FontMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartObjectSystem(&RegisterFontClass)); }
  // Fonts are destroyed while the object system still runs. NewFont records each font it makes, so
  // a test that stops at a failed assertion leaves none behind.
  void TearDown() override {
    for (FontAsset* font : fonts_) DestroyObjectNow(font);
    StopObjectSystem();
  }
  FontAsset* NewFont() {
    auto* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    if (font != nullptr) fonts_.push_back(font);
    return font;
  }

 private:
  std::vector<FontAsset*> fonts_;
};

TEST_F(FontMemoryTest, AnIndexThatCannotBeMadeLeavesTheGlyphsAsTheyWere) {
  FontAsset* font = NewFont();
  ASSERT_NE(font, nullptr);
  font->fontSize = 20;
  FontData& data = *font->fontData;
  // The glyph array alone passes kLimit by 1000 records, so it has to be resized before the
  // failing scope opens.
  const size_t count = (kLimit / sizeof(GlyphRecord)) + 1000;
  ASSERT_TRUE(ResizeArrayElements(data.glyphs, count, data.glyphs.tag));
  ReportCapture reports;
  {
    // The scope covers the rebuild alone, so the second rebuild below can allocate again.
    FailAllocationsAbove failing(kLimit);
    data.RebuildGlyphIndex();
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(data.glyphIndex.size, 0u);
  // Record 7 stands for the untouched glyphs: it keeps index 0xFFFFFFFF and size 0, although the
  // font size is 20.
  EXPECT_EQ(data.glyphs[7].index, 0xFFFFFFFFu);
  EXPECT_EQ(data.glyphs[7].size, 0);
  // Only the element count is lowered, the storage stays. The same font then rebuilds with three
  // entries, which shows that the refusal left it usable.
  data.glyphs.size = 3;
  data.RebuildGlyphIndex();
  EXPECT_EQ(data.glyphIndex.size, 3u);
  EXPECT_EQ(data.glyphIndex[2].index, 2u);
}

TEST_F(FontMemoryTest, AFontFileThatCannotBeStoredIsRefusedAndTheOldBytesStay) {
  FontAsset* large = NewFont();
  ASSERT_NE(large, nullptr);
  ASSERT_TRUE(ResizeArrayElements(large->fontData->fontFileBytes, kLimit + 4096, large->fontData->fontFileBytes.tag));
  std::memset(large->fontData->fontFileBytes.data, 7, large->fontData->fontFileBytes.size);
  // Holds the serialized large font. The source reads from it below, so it is freed by hand only
  // at the end of the test.
  DynamicArray<uint8_t> stored{nullptr, kMemoryTagDefault, 0, 0};
  {
    MemoryBlockSink sink(stored);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    large->WriteBinary(writer);
    ASSERT_TRUE(writer.writer.Finish());
  }
  FontAsset* font = NewFont();
  ASSERT_NE(font, nullptr);
  // One recognisable byte: a refused read must leave exactly this array, neither emptied nor
  // partly overwritten.
  font->fontData->fontFileBytes.PushBack(42);
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    MemoryBlockSource source(stored);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(stored.size));
    font->ReadBinary(reader);
    // Detached while the source, a local of this scope, still exists.
    reader.reader.Detach();
  }
  EXPECT_GE(reports.Count(), 1u);
  ASSERT_EQ(font->fontData->fontFileBytes.size, 1u);
  EXPECT_EQ(font->fontData->fontFileBytes[0], 42);
  stored.FreeStorage();
}

}  // namespace
