// The content package asset: its path look-up rules, its reference ranges and its transfers in
// every archive kind, with the upgrades of the older stored layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/tests/content/content_package_fakes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {

// The range is half open: second points one past the last entry, and equal pointers give an empty
// list.
std::vector<std::string> PathsOf(ContentPackage::EntryRange range) {
  std::vector<std::string> paths;
  for (const ContentEntryPair* entry = range.first; entry != range.second; ++entry) paths.push_back(entry->first.CStr());
  return paths;
}

std::vector<GlobalObjectId> AssetsOf(ContentPackage::EntryRange range) {
  std::vector<GlobalObjectId> assets;
  for (const ContentEntryPair* entry = range.first; entry != range.second; ++entry) assets.push_back(entry->second.asset);
  return assets;
}

class ContentPackageAssetTest : public ContentPackageTest {};

// The whole path comes first, and only a name without a slash goes on to the other rules. These
// differ in how much they return: "icon" gives the entries of every folder, 13 and 12, since
// "assets/fx" sorts before "assets/ui", while "Icon.png" stops at one path and gives 13.
TEST_F(ContentPackageAssetTest, PathLookUpRules) {
  ContentPackage* package = NewPackage("ui", {{"assets/ui/button.png", {0, 1, 11}},
                                               {"assets/ui/icon.png", {1, 1, 12}},
                                               {"assets/fx/icon.png", {2, 1, 13}},
                                               {"other/none.png", {3, 1, 14}},
                                               {"assets/twice.png", {0, 0, 15}},
                                               {"assets/twice.png", {0, 0, 16}}});
  struct Case {
    const char* name;
    std::vector<GlobalObjectId> assets;
  };
  const Case cases[] = {
      {"Assets\\UI\\Button.PNG", {11}},  // slashes and letter case of the whole path
      {"icon", {13, 12}},                // file name without extension, any folder, in path order
      {"assets/none.png", {}},           // a slash: no other rule is tried, though none.png exists
      {"NONE.PNG", {14}},                // last component in any case
      {"Icon.png", {13}},                // the first path (in key order) whose last component matches
      {"missing", {}},
      {"missing.png", {}},
      {"assets/twice.png", {15, 16}},    // equal paths in insertion order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssetsOf(package->FindEntriesByPath(c.name)), c.assets) << c.name;
  }
  EXPECT_EQ(PathsOf(package->GetAllEntries()).size(), 6u);
}

TEST_F(ContentPackageAssetTest, ReferenceRangesAreClippedToTheList) {
  // With references {20, 21, 25}, a takes two from position 1, giving 21 and 25; b starts at 2 and
  // finds just 25 where five are asked for; c and d add nothing. Results are appended with
  // repeats, and the return value tells whether the id has an entry, not whether anything was
  // added.
  ContentPackage* package = NewPackage("p", {{"a", {1, 2, 21}}, {"b", {2, 5, 22}}, {"c", {-3, 4, 23}}, {"d", {0, 0, 24}}},
                                       {20, 21, 25});
  DynamicArray<GlobalObjectId> out;
  out.tag = kMemoryTagDefault;
  EXPECT_TRUE(package->CollectEntryReferences(21, out));
  EXPECT_TRUE(package->CollectEntryReferences(22, out));  // reaches past the end: stops there
  EXPECT_TRUE(package->CollectEntryReferences(23, out));  // negative start: nothing
  EXPECT_TRUE(package->CollectEntryReferences(24, out));  // an empty range still answers true
  EXPECT_FALSE(package->CollectEntryReferences(99, out));
  EXPECT_EQ(std::vector<GlobalObjectId>(out.begin(), out.end()), (std::vector<GlobalObjectId>{21, 25, 25}));
  out.Clear();
  // Without a main asset the answer is null; otherwise it points to the main entry's asset id, and
  // that entry's range is collected.
  EXPECT_EQ(package->CollectMainEntryReferences(out), nullptr);
  package->mainEntry = {0, 1, 30};
  const GlobalObjectId* main = package->CollectMainEntryReferences(out);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(*main, 30);
  EXPECT_EQ(std::vector<GlobalObjectId>(out.begin(), out.end()), (std::vector<GlobalObjectId>{20}));
  out.FreeStorage();
}

// Both entries hold asset 40, but the index keeps one. The path "a/x.png" is smaller than
// "b/x.png", so its range {0, 1} is used and gives 7, though it was listed second.
TEST_F(ContentPackageAssetTest, IdIndexKeepsTheSmallestPathOfAnAsset) {
  ContentPackage* package = NewPackage("p", {{"b/x.png", {1, 1, 40}}, {"a/x.png", {0, 1, 40}}}, {7, 8});
  DynamicArray<GlobalObjectId> out;
  out.tag = kMemoryTagDefault;
  ASSERT_TRUE(package->CollectEntryReferences(40, out));
  EXPECT_EQ(out.size, 1u);
  EXPECT_EQ(out[0], 7);
  out.FreeStorage();
}

// Writes a package with the binary writer and reads it back with every reader kind.
TEST_F(ContentPackageAssetTest, TransfersRoundTripAndRebuildIndices) {
  ContentPackage* package = NewPackage("pack", {{"a/one.png", {0, 2, 51}}, {"b/two.txt", {2, 1, 52}}}, {51, 53, 52},
                                       {"base", "shared"});
  package->mainEntry = {0, 3, 51};
  package->compatibility = 7;
  package->noAssetLoading = 1;
  StoredObject stored;
  stored.Store(*package, kTypeNameContentPackage);
  for (int kind = 0; kind < 2; ++kind) {
    // Made by Create directly, so the test ends its life itself, with the destructor and then
    // FreeTagged under the same memory tag.
    ContentPackage* copy = static_cast<ContentPackage*>(ContentPackage::Create(kMemoryTagDefault, 0));
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(*copy);
    } else {
      stored.ReadNamed(*copy, kTypeNameContentPackage);
    }
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(copy->compatibility, 7u);
    EXPECT_EQ(copy->mainEntry, (ContentEntry{0, 3, 51}));
    EXPECT_EQ(std::vector<GlobalObjectId>(copy->references.begin(), copy->references.end()),
              (std::vector<GlobalObjectId>{51, 53, 52}));
    EXPECT_STREQ(copy->packageName.CStr(), "pack");
    ASSERT_EQ(copy->dependencyNames.size, 2u);
    EXPECT_STREQ(copy->dependencyNames[1].CStr(), "shared");
    EXPECT_EQ(copy->noAssetLoading, 1);
    // Looked up by bare file name and, below, by asset id: both go through indices that have to
    // match the entries just read.
    EXPECT_EQ(AssetsOf(copy->FindEntriesByPath("two")), (std::vector<GlobalObjectId>{52}));
    DynamicArray<GlobalObjectId> out;
    out.tag = kMemoryTagDefault;
    EXPECT_TRUE(copy->CollectEntryReferences(52, out));
    out.FreeStorage();
    copy->~ContentPackage();
    FreeTagged(copy, kMemoryTagDefault);
  }
}

class AddingRemapper : public RemapperFunctor {
 public:
  // Zero stays zero, so an empty reference does not turn into an id; 5 becomes 1005.
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override { return reference == 0 ? 0 : reference + 1000; }
};

// Remapping changes the entry's asset id as well as the reference list. The id index is keyed by
// that asset, so without a rebuild it would still answer to 5 and not to 1005.
TEST_F(ContentPackageAssetTest, RemappingWithWriteBackRekeysTheIdIndex) {
  ContentPackage* package = NewPackage("p", {{"a", {0, 1, 5}}}, {5});
  AddingRemapper functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  package->RemapReferences(remapper);
  DynamicArray<GlobalObjectId> out;
  out.tag = kMemoryTagDefault;
  EXPECT_FALSE(package->CollectEntryReferences(5, out));
  EXPECT_TRUE(package->CollectEntryReferences(1005, out));
  ASSERT_EQ(out.size, 1u);
  EXPECT_EQ(out[0], 1005);
  out.FreeStorage();
}

TEST_F(ContentPackageAssetTest, TruncatedDataReadsWithoutCrashAndStillIndexes) {
  ContentPackage* package = NewPackage("pack", {{"a/one.png", {0, 1, 51}}, {"b/two.png", {1, 1, 52}}}, {51, 52});
  StoredObject stored;
  stored.Store(*package, kTypeNameContentPackage);
  std::vector<uint8_t> bytes = stored.Bytes();
  ReportRecorder reports;
  // The cuts fall inside the first length word, inside the reference count at offset 8, in the
  // middle, and six bytes before the end, so reading breaks off at different fields.
  for (size_t cut : {size_t{3}, size_t{9}, bytes.size() / 2, bytes.size() - 6}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    stored.SetBytes(part);
    ContentPackage* copy = static_cast<ContentPackage*>(ContentPackage::Create(kMemoryTagDefault, 0));
    stored.ReadBinary<BinaryReader>(*copy);
    EXPECT_TRUE(stored.failed) << cut;
    // Even a partly read package has to keep its name index no larger than its entries, since the
    // index is there to lead to them.
    EXPECT_LE(copy->byNameIndex.Size(), copy->entries.Size());
    copy->~ContentPackage();
    FreeTagged(copy, kMemoryTagDefault);
  }
}

TEST_F(ContentPackageAssetTest, OversizedStoredCountsFailWithoutAllocating) {
  ContentPackage* package = NewPackage("pack", {{"a/one.png", {0, 1, 51}}}, {51});
  StoredObject stored;
  stored.Store(*package, kTypeNameContentPackage);
  std::vector<uint8_t> bytes = stored.Bytes();
  // The name "pack" takes 8 bytes; the reference count follows.
  ASSERT_GT(bytes.size(), 12u);
  // Confirms that offset 8 holds the reference count, one here, before it is overwritten; after a
  // layout change the loop would otherwise spoil some other field unnoticed.
  ASSERT_EQ(bytes[8], 1);
  // The first is the largest positive signed count, the second is -16 if taken as signed, and 1000
  // would fit in memory easily but not in the bytes at hand, so the count must be checked against
  // the data left.
  for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFF0u, 1000u}) {
    std::memcpy(bytes.data() + 8, &count, 4);
    stored.SetBytes(bytes);
    // Made anew in each pass, so that every bad count has to bring its own report.
    ReportRecorder reports;
    ContentPackage* copy = static_cast<ContentPackage*>(ContentPackage::Create(kMemoryTagDefault, 0));
    stored.ReadBinary<BinaryReader>(*copy);
    EXPECT_TRUE(stored.failed) << count;
    EXPECT_EQ(copy->references.size, 0u) << count;
    EXPECT_GE(reports.Count(), 1u) << count;
    copy->~ContentPackage();
    FreeTagged(copy, kMemoryTagDefault);
  }
}

// The stored layouts of versions 1 and 2, as their builders described them.
struct VersionOnePackage {
  static constexpr int16_t kTransferVersion = 1;
  CoreString name;
  StringReferenceMap entries;
  // A bare asset id. The current layout has a whole entry under the same field name, so the
  // upgrade has to build that entry from the id.
  GlobalObjectId main = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name");
    TransferStringMultimapField(entries, kPackageEntriesFieldName, archive);
    archive.TransferReference(main, kPackageMainEntryFieldName, 0, kTypeNameObjectReference);
  }
};

// Entries already carry ranges into the reference list here, but there are no dependency names and
// no asset loading flag.
struct VersionTwoPackage {
  static constexpr int16_t kTransferVersion = 2;
  CoreString name;
  DynamicArray<GlobalObjectId> references;
  ContentEntryMap entries;
  ContentEntry mainEntry;
  uint32_t compatibility = 9;  // stored by a mistaken builder: version 2 readers must not take it
  SharedString packageName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name");
    TransferReferenceArrayField(references, kPackageReferencesFieldName, archive);
    TransferStringMultimapField(entries, kPackageEntriesFieldName, archive);
    archive.Transfer(mainEntry, kPackageMainEntryFieldName);
    archive.Transfer(compatibility, kPackageCompatibilityFieldName);
    archive.Transfer(packageName, kPackageNameFieldName);
  }
};

// Version 1 has no ranges, so each entry and the main one get start 0 and length 0: main id 61
// becomes {0, 0, 61}. The target package is filled beforehand, so that fields the old layout lacks
// can be seen to keep their values, while compatibility goes from its default 1 to 0.
TEST_F(ContentPackageAssetTest, VersionOneLayoutBecomesEntriesWithEmptyRanges) {
  VersionOnePackage old;
  old.entries.entries.tag = kMemoryTagDefault;
  old.entries.Insert("x/b.png", 62);
  old.entries.Insert("x/a.png", 61);
  old.main = 61;
  StoredObject stored;
  stored.Store(old, kTypeNameContentPackage);
  ContentPackage* package = NewPackage("kept", {}, {77});
  stored.ReadNamed(*package, kTypeNameContentPackage);
  EXPECT_EQ(package->compatibility, 0u);
  EXPECT_EQ(package->mainEntry, (ContentEntry{0, 0, 61}));
  EXPECT_EQ(PathsOf(package->GetAllEntries()), (std::vector<std::string>{"x/a.png", "x/b.png"}));
  EXPECT_EQ(AssetsOf(package->FindEntriesByPath("b")), (std::vector<GlobalObjectId>{62}));
  EXPECT_EQ(package->references.size, 1u);  // later fields keep their values
  EXPECT_STREQ(package->packageName.CStr(), "kept");
}

// A new package starts at 1 and the data holds 9, so 0 can come from neither: the reader sets it
// and passes over the stored value.
TEST_F(ContentPackageAssetTest, VersionTwoLayoutLeavesCompatibilityAtZero) {
  VersionTwoPackage old;
  old.references.tag = kMemoryTagDefault;
  old.references.PushBack(81);
  old.entries.entries.tag = kMemoryTagDefault;
  old.entries.Insert("y/c.png", ContentEntry{0, 1, 81});
  old.packageName.AssignText("two", kMemoryTagDefault);
  StoredObject stored;
  stored.Store(old, kTypeNameContentPackage);
  ContentPackage* package = NewPackage("p", {});
  stored.ReadNamed(*package, kTypeNameContentPackage);
  EXPECT_EQ(package->compatibility, 0u);
  EXPECT_STREQ(package->packageName.CStr(), "two");
  EXPECT_EQ(AssetsOf(package->FindEntriesByPath("y/c.png")), (std::vector<GlobalObjectId>{81}));
  old.references.FreeStorage();
}

TEST_F(ContentPackageAssetTest, ConstructionDefaults) {
  ContentPackage* package = NewPackage("p", {});
  EXPECT_EQ(package->GetPerObjectBits(), kContentPackagePerObjectBits);
  EXPECT_EQ(package->compatibility, 1u);
  EXPECT_EQ(package->GetTypeInfo()->classId, kClassIdContentPackage);
}

TEST_F(ContentPackageAssetTest, AssetNamesAndScenePathsByPackageKind) {
  ContentPackage* assets = NewPackage("a", {{"p/x", {0, 0, 1}}, {"p/x", {0, 0, 2}}, {"p/y", {0, 0, 3}}});
  ContentPackage* scenes = NewPackage("s", {{"content/s.scene", {0, 0, 4}}, {"content/s.scene", {0, 0, 5}}}, {}, {}, true);
  std::vector<CoreString> names;
  // Asset names are listed once per path, so "p/x" with two entries counts once, while the scene
  // list below keeps both equal paths. A package of the other kind adds nothing to either list.
  assets->ListAssetNames(names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names[1].CStr(), "p/y");
  names.clear();
  assets->ListScenePaths(names);
  EXPECT_TRUE(names.empty());
  scenes->ListAssetNames(names);
  EXPECT_TRUE(names.empty());
  scenes->ListScenePaths(names);
  EXPECT_EQ(names.size(), 2u);
}

}  // namespace
