// The world text's stored form: a round trip through the binary and the byte-swapping readers with
// the colour bytes never reordered, and damaged data refused with a report.
#include <algorithm>
#include <cstring>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "serialization/tests/stored_bytes.h"
#include "ui/tests/text/text_mesh_cache_fixture.h"
#include "ui/text/world_text_component.h"

namespace {

class WorldTextTransferTest : public TextMeshCacheTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp and cleared after the base TearDown, so the class is known for as
    // long as its objects can exist.
    SetModuleClassRegistration(&RegisterWorldTextComponentClass);
    TextMeshCacheTest::SetUp();
  }
  void TearDown() override {
    // The components belong to no entity, so the fixture destroys them itself, before the base
    // takes the object system down.
    for (Object* object : objects) DestroyObjectNow(object);
    TextMeshCacheTest::TearDown();
    SetModuleClassRegistration(nullptr);
  }
  // Defaults are applied at once, so a component that is written without further changes has known
  // values.
  WorldTextComponent* New() {
    Object* object = CreateObjectOfType(&WorldTextComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
    EXPECT_NE(object, nullptr);
    objects.push_back(object);
    auto* text = static_cast<WorldTextComponent*>(static_cast<Component*>(object));
    text->ResetToDefaults();
    return text;
  }
  std::vector<Object*> objects;
};

// Copies in the machine's own byte order, and by memcpy because the offset need not be aligned.
// The caller keeps at + 4 within the vector.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST_F(WorldTextTransferTest, TheStoredFormReadsBackAndKeepsTheColourBytes) {
  WorldTextComponent* text = New();
  text->text = "hello";
  text->offsetZ = 2;
  text->characterSize = 0.5f;
  text->anchor = 4;
  text->alignment = 1;
  text->fontSize = 24;
  text->richText = false;
  text->colour = Rgba8Color{1, 2, 3, 4};
  text->font = font->GetObjectId();
  const std::vector<uint8_t> bytes = WriteStoredBytes(*text);
  // The colour closes the record, in stored order.
  ASSERT_GE(bytes.size(), 4u);
  // Four different byte values, so any reordering of the colour would show.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
  WorldTextComponent* read = New();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
  // Writing the copy again and comparing bytes covers the stored fields that are not checked by
  // name below.
  EXPECT_EQ(WriteStoredBytes(*read), bytes);
  EXPECT_STREQ(read->text.CStr(), "hello");
  EXPECT_EQ(read->anchor, 4);
  EXPECT_EQ(read->font, font->GetObjectId());
}

TEST_F(WorldTextTransferTest, DamagedDataIsRefusedWithAReport) {
  WorldTextComponent* text = New();
  text->text = "abcd";
  const std::vector<uint8_t> good = WriteStoredBytes(*text);
  // The text is stored as a 32-bit length, low byte first, followed by its characters. Searching
  // for 4 and "abcd" finds the length's offset without fixing the layout of the record here.
  const uint8_t pattern[] = {4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  const auto found = std::search(good.begin(), good.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(found, good.end());
  const size_t lengthAt = static_cast<size_t>(found - good.begin());
  // The largest signed value, all bits set, and 100, which is small enough to allocate and has to
  // be refused for running past the data.
  for (uint32_t length : {0x7FFFFFFFu, 0xFFFFFFFFu, 100u}) {
    std::vector<uint8_t> bad = good;
    Put32(bad, lengthAt, length);
    const size_t before = reports.Count();
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*New(), bad)) << length;
    EXPECT_GT(reports.Count(), before) << length;
  }
  // Cuts the record at each length from nothing to one byte short, so a record that lacks just its
  // last colour byte is refused too.
  for (size_t length = 0; length < good.size(); ++length) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    const size_t before = reports.Count();
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*New(), cut)) << length;
    // With its bytes swapped the stored length 4 reads as 0x04000000, about 67 million, which must
    // be refused as well.
    EXPECT_FALSE(ReadStoredBytes<SwappedBinaryReader>(*New(), cut)) << length;
    EXPECT_GT(reports.Count(), before) << length;
  }
}

}  // namespace
