// The stored form of generated materials: reproducible bytes, what writers and readers clear and
// set, and the older named layouts.
#include <algorithm>
#include <cstring>

#include "render/textures/generated/tests/generated_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// The generated fields of an old named layout: one parameter for both, flags without loadBehaviour.
struct OldGeneratedMaterial {
  static constexpr int16_t kTransferVersion = 2;
  CoreString name;
  int32_t param = 17;
  uint32_t flags = kGenFlagLegacyGenerateOnLoad | kGenFlagCacheStale | kGenFlagAnimated;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name");
    archive.Align();
    archive.Transfer(param, "param");
    archive.Transfer(flags, "flags");
  }
};

class GeneratedMaterialTransferTest : public GeneratedTest {
 protected:
  GeneratedMaterial* Filled() {
    GeneratedMaterial* material = NewMaterial(NewPackage(FlatPackage()), {NewTexture("a"), NewTexture("b")}, "stored");
    material->paramA = 5;
    material->paramB = 6;
    material->paramFlag = 0;
    material->state.flags = kGenFlagAnimated | kGenFlagCacheStale | kGenFlagGenerateAllOutputs;
    material->state.loadBehaviour = 4;
    material->timePeriod = 250;
    for (int i = 0; i < 16; ++i) material->state.cacheKey.bytes[i] = static_cast<uint8_t>(i + 1);
    GeneratorInput input;
    input.identifier = "level";
    input.label = "Level of it";
    input.extraText = "x";
    input.condition = "a == 1";
    input.control = kGenControlChoice;
    input.value[0] = 0.5f, input.value[3] = 2.0f;
    input.texture = material->textures[0];
    input.valueType = kGenValueFloat4;
    input.handleIndex = 3;
    input.packageUid = 99;
    input.extraStrings = {CoreString("one"), CoreString("three")};
    input.minimum = -1.0f;
    input.maximum = 4.0f;
    input.extraFloat = 0.25f;
    input.choices = {GeneratorInputChoice{1, CoreString("first")}, GeneratorInputChoice{2, CoreString("second")}};
    input.flags = kInputFlagMarked | kInputFlagClamp;
    input.affectedOutputs = {9, 3, 5};
    material->state.inputs = {input, GeneratorInput()};
    return material;
  }
  static bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> pattern(words.size() * 4);
    std::memcpy(pattern.data(), words.data(), pattern.size());
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
  }
};

TEST_F(GeneratedMaterialTransferTest, BinaryRoundTripIsByteIdenticalAndReadersSetTheLoadRules) {
  GeneratedMaterial* material = Filled();
  const std::vector<uint8_t> bytes = WriteStoredBytes(*material);
  // The stale flag is stored, then cleared in the material; the graph name was not empty.
  EXPECT_TRUE(Contains(bytes, {kGenFlagAnimated | kGenFlagCacheStale | kGenFlagGenerateAllOutputs, 4}));
  EXPECT_EQ(material->state.flags & kGenFlagCacheStale, 0u);
  // affectedOutputs ascending after its count.
  EXPECT_TRUE(Contains(bytes, {3, 3, 5, 9}));

  GeneratedMaterial* read = NewMaterial(nullptr, {}, "read");
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
  EXPECT_EQ(read->paramA, 5);
  EXPECT_EQ(read->paramB, 6);
  EXPECT_EQ(read->paramFlag, 0);
  EXPECT_EQ(read->textures, material->textures);
  EXPECT_EQ(read->state.loadBehaviour, 4);
  EXPECT_EQ(read->state.flags, kGenFlagAnimated | kGenFlagGenerateAllOutputs);
  EXPECT_EQ(read->package, material->package);
  EXPECT_EQ(read->timePeriod, 250);
  EXPECT_TRUE(read->state.cacheKey == material->state.cacheKey);
  ASSERT_EQ(read->state.inputs.size(), 2u);
  const GeneratorInput& input = read->state.inputs[0];
  EXPECT_STREQ(input.condition.CStr(), "a == 1");
  EXPECT_EQ(input.texture, material->textures[0]);
  EXPECT_EQ(input.value[3], 2.0f);
  EXPECT_EQ(input.extraStrings.size(), 2u);
  EXPECT_STREQ(input.choices[1].label.CStr(), "second");
  EXPECT_EQ(input.affectedOutputs, (std::set<uint32_t>{3, 5, 9}));
  for (const GeneratorInput& each : read->state.inputs) {
    EXPECT_NE(each.flags & kInputFlagReapply, 0u);
    EXPECT_EQ(each.flags & kInputFlagMarked, 0u);
  }
  EXPECT_EQ(input.flags & kInputFlagClamp, kInputFlagClamp);
  // Written again: the same bytes but for the read rules (stale flag and marks), and the name.
  material->state.inputs[0].flags = kInputFlagClamp | kInputFlagReapply;
  material->state.inputs[1].flags = kInputFlagReapply;
  const std::vector<uint8_t> expected = WriteStoredBytes(*material);
  const std::vector<uint8_t> rewritten = WriteStoredBytes(*read);
  // "read" and "stored" both take 12 bytes with their length and padding.
  ASSERT_EQ(rewritten.size(), expected.size());
  EXPECT_TRUE(std::equal(rewritten.begin() + 12, rewritten.end(), expected.begin() + 12));
  EXPECT_NE(rewritten, bytes);
}

TEST_F(GeneratedMaterialTransferTest, AnEmptyGraphNameIsWrittenEmptyAndThenNamed) {
  GeneratedMaterial* material = Filled();
  material->state.graphName = "";
  const std::vector<uint8_t> bytes = WriteStoredBytes(*material);
  EXPECT_STREQ(material->state.graphName.CStr(), "stored");
  GeneratedMaterial* read = NewMaterial(nullptr, {}, "other");
  read->state.graphName = "";
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
  EXPECT_STREQ(read->state.graphName.CStr(), "stored");  // the stored object name
  // Every later write carries the name.
  EXPECT_NE(WriteStoredBytes(*material), bytes);
}

TEST_F(GeneratedMaterialTransferTest, NamedReaderReadsTheCurrentAndTheOldLayouts) {
  GeneratedMaterial* material = Filled();
  StoredObject stored;
  stored.Store(*material, "GeneratedMaterial");
  EXPECT_EQ(material->state.flags & kGenFlagCacheStale, 0u);  // describing clears it too
  GeneratedMaterial* named = NewMaterial(nullptr, {}, "named");
  named->state.inputs.clear();
  stored.ReadNamed(*named, "GeneratedMaterial");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(named->paramA, 5);
  EXPECT_EQ(named->paramB, 6);
  EXPECT_EQ(named->paramFlag, 0);
  EXPECT_EQ(named->state.loadBehaviour, 4);
  ASSERT_EQ(named->state.inputs.size(), 2u);
  EXPECT_EQ(named->state.inputs[0].affectedOutputs, (std::set<uint32_t>{3, 5, 9}));
  EXPECT_EQ(named->state.inputs[0].flags & (kInputFlagMarked | kInputFlagReapply), kInputFlagReapply);
  EXPECT_TRUE(named->state.cacheKey == material->state.cacheKey);

  OldGeneratedMaterial old;
  old.name = "old";
  StoredObject first;
  first.Store(old, "GeneratedMaterial");
  GeneratedMaterial* fromOld = NewMaterial(nullptr, {}, "x");
  fromOld->paramFlag = 0;
  fromOld->state.loadBehaviour = 4;
  fromOld->state.graphName = "";
  first.ReadNamed(*fromOld, "GeneratedMaterial");
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(fromOld->paramA, 17);
  EXPECT_EQ(fromOld->paramB, 17);
  EXPECT_EQ(fromOld->paramFlag, 1);
  EXPECT_EQ(fromOld->state.loadBehaviour, 1);
  EXPECT_EQ(fromOld->state.flags, kGenFlagAnimated);
  EXPECT_STREQ(fromOld->state.graphName.CStr(), "old");
}

TEST_F(GeneratedMaterialTransferTest, SwappedReaderSwapsEveryWordOfTheGeneratedFields) {
  // A material with no Material values, no textures and one input without strings: past the name,
  // the Material part and the graph name, every stored word is a 32-bit value.
  GeneratedMaterial* material = NewMaterial(nullptr, {}, "ab");
  GeneratorInput input;
  input.value[0] = 1.5f, input.value[1] = -2.0f;
  input.valueType = kGenValueFloat2;
  input.packageUid = 0x01020304;
  input.affectedOutputs = {7};
  material->state.inputs = {input};
  material->state.graphName = "gg";
  material->paramA = 0x11223344;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*material);
  // Reverse each 4-byte word except the characters of the strings, the one-byte paramFlag word and
  // the Hash128 bytes: found by writing a copy with distinct markers is brittle, so the swapped copy
  // is made by reading back natively, then reversing the words the native reader consumed as
  // 32-bit values, which for this material are all words but those three kinds.
  std::vector<uint8_t> swapped = bytes;
  const size_t hashAt = bytes.size() - 16;
  auto isText = [&](size_t at) {
    // "ab" name (bytes 4-7), "gg" graph name and the paramFlag word are not swapped.
    const uint8_t* p = bytes.data() + at;
    return (p[0] == 'a' && p[1] == 'b') || (p[0] == 'g' && p[1] == 'g') || (at >= hashAt);
  };
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    if (!isText(at)) std::reverse(swapped.begin() + at, swapped.begin() + at + 4);
  }
  // The paramFlag byte (1) sits in its own word after paramA and paramB.
  const uint32_t paramAWord = 0x11223344;
  auto found = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(&paramAWord),
                           reinterpret_cast<const uint8_t*>(&paramAWord) + 4);
  ASSERT_NE(found, bytes.end());
  const size_t flagAt = static_cast<size_t>(found - bytes.begin()) + 8;
  std::copy(bytes.begin() + flagAt, bytes.begin() + flagAt + 4, swapped.begin() + flagAt);
  GeneratedMaterial* read = NewMaterial(nullptr, {}, "zz");
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*read, swapped));
  EXPECT_EQ(WriteStoredBytes(*read), bytes);
}

}  // namespace
