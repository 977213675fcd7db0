/*
 * Checks how script and text assets are stored and read back, through the binary reader and the
 * named one. Most tests fill an asset, write it with StoredObject, then read it into a fresh
 * object and compare fields, sizes or raw bytes. Others cut a record short, feed in an older field
 * layout, or check class names and the order of members in memory.
 */
#include "scripting/assets/script_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scripting/assets/text_pair_asset.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/byte_block_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

TEST(ScriptAssetStoredForm, WritesFiftyThreeUnpaddedBytesAndReadsEveryFieldBack) {
  ScriptAsset written(kMemoryTagDefault, 0);
  written.SetName("a");
  written.className.Assign("Foo");
  written.assemblyName.Assign("Bar.dll");
  written.kindHint = 1;
  StoredObject stored;
  stored.Store(written, "ScriptAsset");
  // The name takes 8 bytes, the order 4 and the hash 16, which puts the class name at 28. Its
  // length and padded text end at 36, the empty namespace is a bare length up to 40, and the
  // assembly name runs from 40 to 52. The hint is the single last byte, with no padding after it.
  ASSERT_EQ(stored.Size(), 53u);
  const uint8_t* bytes = stored.Data().data;
  EXPECT_EQ(bytes[52], 1);
  // Name "a" padded to 8, order 0, 16 zero bytes, then "Foo" with its length at 28.
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[4], 'a');
  EXPECT_EQ(bytes[28], 3);
  EXPECT_EQ(std::memcmp(bytes + 32, "Foo", 3), 0);
  EXPECT_EQ(bytes[40], 7);
  EXPECT_EQ(std::memcmp(bytes + 44, "Bar.dll", 7), 0);

  // Round 0 uses the binary reader and round 1 the named one; both must consume the whole record.
  for (int kind = 0; kind < 2; ++kind) {
    ScriptAsset read(kMemoryTagDefault, 0);
    // These start out different from the stored zeros, so the checks below fail if a reader skips
    // either field.
    read.executionOrder = 9;
    read.propertiesHash.bytes[3] = 7;
    const uint32_t end = kind == 0 ? stored.ReadBinary<BinaryReader>(read) : stored.ReadNamed(read, "ScriptAsset");
    EXPECT_EQ(end, 53u);
    EXPECT_FALSE(stored.failed);
    EXPECT_STREQ(read.GetName(), "a");
    EXPECT_EQ(read.executionOrder, 0);
    EXPECT_TRUE(read.propertiesHash.IsZero());
    EXPECT_STREQ(read.className.CStr(), "Foo");
    EXPECT_STREQ(read.namespaceName.CStr(), "");
    EXPECT_STREQ(read.assemblyName.CStr(), "Bar.dll");
    EXPECT_EQ(read.kindHint, 1);
  }
}

TEST(ScriptAssetStoredForm, CutRecordsFailWithoutCrashing) {
  ScriptAsset written(kMemoryTagDefault, 0);
  written.SetName("a");
  written.className.Assign("Foo");
  written.kindHint = 1;
  StoredObject full;
  full.Store(written, "ScriptAsset");
  const std::vector<uint8_t> bytes(full.Data().data, full.Data().data + full.Size());
  // The cuts leave nothing at all, stop in the padding after the name, stop inside the class
  // name's length at 28 to 31, and drop only the final hint byte.
  for (size_t cut : {size_t{0}, size_t{6}, size_t{30}, bytes.size() - 1}) {
    ScriptAsset read(kMemoryTagDefault, 0);
    DynamicArray<uint8_t> part;
    part.tag = kMemoryTagDefault;
    // Room for the full record is reserved even for the empty cut, so the copy has a real
    // destination; the size set below is what limits the reader.
    part.ReserveElements(bytes.size());
    std::memcpy(part.data, bytes.data(), cut);
    part.size = cut;
    MemoryBlockSource source(part);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(cut));
    read.Transfer(reader);
    EXPECT_TRUE(reader.reader.HasFailed()) << cut;
    // The reader lets go of its source before the storage behind it is freed.
    reader.reader.Detach();
    part.FreeStorage();
  }
}

// The stored form before the namespace had its own meaning: the assembly under its old field name.
struct VersionOneScriptAsset {
  CoreString name{"s"};
  int32_t executionOrder = 5;
  Hash128 hash{};
  CoreString className{"Mover"};
  CoreString namespaceName;
  CoreString assemblyName;
  uint8_t kindHint = 0;
  CoreString oldAssembly;

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, kAssetNameFieldName, kFieldCarried);
    archive.Align();
    archive.Transfer(executionOrder, kScriptAssetOrderField);
    TransferHash128Field(hash, kScriptAssetHashField, archive);
    archive.Transfer(className, kScriptAssetClassField);
    archive.Align();
    archive.Transfer(namespaceName, kScriptAssetNamespaceField);
    archive.Align();
    archive.Transfer(assemblyName, kScriptAssetAssemblyField);
    archive.Align();
    archive.Transfer(kindHint, kScriptAssetHintField);
    archive.Transfer(oldAssembly, kScriptAssetOldAssemblyField);
    archive.Align();
  }
};

TEST(ScriptAssetStoredForm, VersionOneAssemblyNamesAreUpgraded) {
  struct Case {
    const char* old;
    const char* assembly;
    const char* nameSpace;
  };
  // The first two rows pair entries of the same index from the shared tables. The last expects a
  // plain name to gain a prefix and an extension, and no namespace.
  const Case cases[] = {
      {kScriptAssetOldAssemblyNames[0], kScriptAssetUpgradedAssemblyNames[0], kScriptAssetUpgradedNamespaces[0]},
      {kScriptAssetOldAssemblyNames[1], kScriptAssetUpgradedAssemblyNames[1], kScriptAssetUpgradedNamespaces[1]},
      {"Game", "User-Game.dll", ""},
  };
  for (const Case& c : cases) {
    VersionOneScriptAsset old;
    old.oldAssembly.Assign(c.old);
    StoredObject stored;
    stored.Store(old, "ScriptAsset");
    ScriptAsset read(kMemoryTagDefault, 0);
    stored.ReadNamed(read, "ScriptAsset");
    EXPECT_FALSE(stored.failed);
    EXPECT_STREQ(read.assemblyName.CStr(), c.assembly) << c.old;
    EXPECT_STREQ(read.namespaceName.CStr(), c.nameSpace) << c.old;
    // The class name and the order come from the defaults of the old record and must survive the
    // upgrade unchanged.
    EXPECT_STREQ(read.className.CStr(), "Mover");
    EXPECT_EQ(read.executionOrder, 5);
  }
}

TEST(ScriptAssetNames, FullClassNameJoinsTheNamespaceOnlyWhenThereIsOne) {
  ScriptAsset asset(kMemoryTagDefault, 0);
  asset.className.Assign("Foo");
  CoreString full;
  asset.GetFullClassName(full);
  EXPECT_STREQ(full.CStr(), "Foo");
  asset.namespaceName.Assign("Game.Parts");
  // The same string is passed again while it still holds "Foo", so the result must replace the old
  // text and not be added to it.
  asset.GetFullClassName(full);
  EXPECT_STREQ(full.CStr(), "Game.Parts.Foo");
  EXPECT_STREQ(asset.GetClassNameText(), "Foo");
  // Unresolved: no class, no kind.
  EXPECT_EQ(asset.GetManagedClass(), nullptr);
  EXPECT_EQ(asset.GetKind(), -1);
}

TEST(StringPairAssetStoredForm, FirstTextIsStoredBeforeTheSecond) {
  StringPairAsset written(kMemoryTagDefault, 0);
  written.SetName("p");
  // Without a script manager the text is kept as given.
  EXPECT_TRUE(written.SetFirstText("one\xff", false));
  written.SetSecondText("two");
  StoredObject stored;
  stored.Store(written, "StringPairAsset");
  // The name, the first text and the second text each take a 4-byte length and up to 4 bytes of
  // text, padded to 8. The first text's characters therefore start at 8 + 4 = 12.
  ASSERT_EQ(stored.Size(), 8u + 8u + 8u);
  EXPECT_EQ(std::memcmp(stored.Data().data + 12, "one\xff", 4), 0);
  StringPairAsset read(kMemoryTagDefault, 0);
  stored.ReadNamed(read, "StringPairAsset");
  EXPECT_STREQ(read.firstText.CStr(), "one\xff");
  EXPECT_STREQ(read.secondText.CStr(), "two");
}

TEST(TextPairAsset, StartsWithFourEmptyTextsFreedLastFirstAndStoresThemAfterThePair) {
  TextPairAsset written(kMemoryTagDefault, 0);
  for (const CoreString* text : {&written.firstText, &written.secondText, &written.thirdText, &written.fourthText}) {
    EXPECT_EQ(text->Size(), 0u);
  }
  // Members are destroyed in the reverse of their order: fourth, third, then the pair's second and first.
  const auto at = [](const CoreString& text) { return reinterpret_cast<uintptr_t>(&text); };
  EXPECT_LT(at(written.firstText), at(written.secondText));
  EXPECT_LT(at(written.secondText), at(written.thirdText));
  EXPECT_LT(at(written.thirdText), at(written.fourthText));

  written.SetName("t");
  written.SetFirstText("one", true);
  written.SetSecondText("two");
  written.thirdText.Assign("three, long enough to leave any inline storage behind");
  written.fourthText.Assign("four");
  StoredObject stored;
  stored.Store(written, "TextPairAsset");
  for (int kind = 0; kind < 2; ++kind) {
    TextPairAsset read(kMemoryTagDefault, 0);
    const uint32_t end = kind == 0 ? stored.ReadBinary<BinaryReader>(read) : stored.ReadNamed(read, "TextPairAsset");
    // The end is compared with the stored size, so a reader that stops before the two extra texts
    // is noticed.
    EXPECT_EQ(end, stored.Size());
    EXPECT_FALSE(stored.failed);
    EXPECT_STREQ(read.firstText.CStr(), "one");
    EXPECT_STREQ(read.secondText.CStr(), "two");
    EXPECT_STREQ(read.thirdText.CStr(), written.thirdText.CStr());
    EXPECT_STREQ(read.fourthText.CStr(), "four");
  }
  Object* made = TextPairAsset::Create(kMemoryTagDefault, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTypeInfo(), &TextPairAsset::typeInfo);
  // Destroying the object and freeing its memory are separate steps, and the memory goes back
  // under the tag given to Create.
  made->~Object();
  FreeTagged(made, kMemoryTagDefault);
}

}  // namespace
