// Generator packages: the stored bytes in every archive kind, the linked-blob cache, and the data
// object outliving its package.
#include <cstring>

#include "render/tests/named_read_back.h"
#include "render/textures/generated/tests/generated_test_support.h"
#include "serialization/tests/stored_bytes.h"

namespace {

// The bytes are copied out because a vector of bytes promises no alignment at an arbitrary offset.
// The result is in the machine's own byte order, and the caller must leave four readable bytes
// from the offset on.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void Reverse(std::vector<uint8_t>& bytes, size_t at) { std::reverse(bytes.begin() + at, bytes.begin() + at + 4); }

using GeneratorPackageTest = GeneratedTest;

TEST_F(GeneratorPackageTest, StoredBytesAreCountBytesPaddingAndReadBackInEveryKind) {
  // Name "pk" takes 8 bytes (length, two characters, padding); the count follows at 8.
  GeneratorPackage* empty = NewPackage({}, "pk");
  const std::vector<uint8_t> none = WriteStoredBytes(*empty);
  ASSERT_EQ(none.size(), 12u);
  EXPECT_EQ(Word(none, 8), 0u);

  for (const std::vector<uint8_t>& content : {std::vector<uint8_t>{1, 2, 3, 4, 5}, FlatPackage()}) {
    GeneratorPackage* package = NewPackage(content, "pk");
    const std::vector<uint8_t> bytes = WriteStoredBytes(*package);
    // Content is padded up to a multiple of four: five bytes take (5 + 3) / 4 * 4 = 8, so that
    // package stores 20 bytes.
    ASSERT_EQ(bytes.size(), 12 + (content.size() + 3) / 4 * 4);
    EXPECT_EQ(Word(bytes, 8), content.size());
    EXPECT_EQ(std::memcmp(bytes.data() + 12, content.data(), content.size()), 0);

    // Another name and no content to begin with, so writing out equal bytes afterwards shows that
    // the read replaced both.
    GeneratorPackage* binary = NewPackage({}, "other");
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*binary, bytes));
    EXPECT_EQ(WriteStoredBytes(*binary), bytes);

    std::vector<uint8_t> swapped = bytes;
    // Just the two length words are turned round, the name's at 0 and the count at 8. Characters
    // and content are single bytes and have no order to swap.
    Reverse(swapped, 0);
    Reverse(swapped, 8);
    GeneratorPackage* fromSwapped = NewPackage({}, "other");
    ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*fromSwapped, swapped));
    EXPECT_EQ(WriteStoredBytes(*fromSwapped), bytes);

    GeneratorPackage* named = NewPackage({9}, "other");
    ExpectNamedReadWritesBytes(*package, *named, "GeneratorPackage", bytes);
  }
}

TEST_F(GeneratorPackageTest, ASecondBlobUnderOneNameKeepsTheFirstAndWarns) {
  GeneratorPackage* package = NewPackage(FlatPackage());
  GeneratorPackageData& data = *package->data;
  // The two blobs differ in length and in content, so the comparison at the end tells which one
  // was kept.
  const uint8_t first[3] = {1, 2, 3}, second[2] = {7, 8};
  EXPECT_FALSE(data.HasLinkedBlob("flat"));
  EXPECT_EQ(data.FindLinkedBlob("flat"), nullptr);
  EXPECT_TRUE(data.AddLinkedBlob("flat", first, 3));
  EXPECT_EQ(Reports(kReportWarning), 0u);
  EXPECT_FALSE(data.AddLinkedBlob("flat", second, 2));
  ASSERT_EQ(Reports(kReportWarning), 1u);
  EXPECT_NE(reports[0].text.find("flat"), std::string::npos);
  ASSERT_TRUE(data.HasLinkedBlob("flat"));
  EXPECT_EQ(std::memcmp(data.FindLinkedBlob("flat"), first, 3), 0);
  // Names compare as bytes, then by length.
  EXPECT_TRUE(data.AddLinkedBlob("fla", second, 2));
  EXPECT_TRUE(data.AddLinkedBlob("flat2", second, 2));
  EXPECT_EQ(data.linkedBlobCache.size(), 3u);
  // "fla" was added after "flat" but sorts before it: the shared bytes are equal, so the shorter
  // length decides.
  EXPECT_STREQ(data.linkedBlobCache.begin()->first.CStr(), "fla");
}

TEST_F(GeneratorPackageTest, TheDataOutlivesItsPackageWhileAMaterialHoldsIt) {
  GeneratorPackage* package = NewPackage(FlatPackage());
  GeneratedTexture* texture = NewTexture();
  GeneratedMaterial* material = NewMaterial(package, {texture});
  material->CompleteSetup(0);
  GeneratorPackageData* data = material->state.packageData;
  ASSERT_EQ(data, package->data);
  // One reference belongs to the package and one to the material's state, taken during its setup.
  EXPECT_EQ(data->referenceCount.load(), 2);
  EXPECT_EQ(data->ownerId, package->GetObjectId());
  const uint8_t blob[4] = {4, 3, 2, 1};
  ASSERT_TRUE(data->AddLinkedBlob("flat", blob, 4));
  // Drops the package's reference and leaves the material's. The package pointer is dead from here
  // on, so the checks below go through the data object.
  DestroyObjectNow(package);
  EXPECT_EQ(data->referenceCount.load(), 1);
  const std::vector<uint8_t> expected = FlatPackage();
  ASSERT_EQ(data->packageBytes.size, expected.size());
  EXPECT_EQ(std::memcmp(data->packageBytes.data, expected.data(), expected.size()), 0);
  EXPECT_EQ(std::memcmp(data->FindLinkedBlob("flat"), blob, 4), 0);
}

}  // namespace
