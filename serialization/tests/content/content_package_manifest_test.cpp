/*
 * Checks that a content package manifest keeps its data through each stored form and answers
 * queries by package name. One small manifest has a byte image built by hand and a matching check,
 * so the native, byte-swapped, named and JSON reads are all held to the same content. Further
 * tests build other bytes, or store a layout with one list fewer, to show what reading does with
 * unsorted pairs and absent fields. The query test works on a manifest in memory, with a
 * dependency cycle and a repeated name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serialization/content/content_package_manifest.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {

// Name and info are kept in two separate lists under the same index, so both must be added for a
// name to lead to a hash. The hash bytes count up from the seed: seed 0 gives 0 to 15, seed 10
// gives 10 to 25, so a test can tell a package by its first hash byte.
void AddPackage(ContentPackageManifest& manifest, int32_t index, const char* name, std::vector<int32_t> dependencies,
                uint8_t hashSeed = 0) {
  manifest.FindOrAddPackageName(index)->AssignText(name, kMemoryTagString);
  ManifestPackageInfo* info = manifest.FindOrAddPackageInfo(index);
  for (int i = 0; i < 16; ++i) info->hash.bytes[i] = static_cast<uint8_t>(hashSeed + i);
  for (int32_t dependency : dependencies) info->dependencies.PushBack(dependency);
}

std::vector<std::string> Texts(const std::vector<CoreString>& names) {
  std::vector<std::string> texts;
  for (const CoreString& name : names) texts.emplace_back(name.CStr());
  return texts;
}

void AppendWord(std::vector<uint8_t>& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// Package 3 "abc", hash bytes 0..15, dependencies [1, 2], no flagged packages, empty asset name.
std::vector<uint8_t> OnePackageBytes() {
  std::vector<uint8_t> bytes;
  AppendWord(bytes, 0);  // asset name length
  AppendWord(bytes, 1);  // packageNames
  AppendWord(bytes, 3);
  AppendWord(bytes, 3);
  // The length word before counts three characters; the zero pads the text to four bytes so that
  // the next word starts at offset 20.
  bytes.insert(bytes.end(), {'a', 'b', 'c', 0});
  AppendWord(bytes, 0);  // flaggedPackages
  AppendWord(bytes, 1);  // packageInfos
  AppendWord(bytes, 3);
  for (uint8_t i = 0; i < 16; ++i) bytes.push_back(i);
  AppendWord(bytes, 2);
  AppendWord(bytes, 1);
  AppendWord(bytes, 2);
  return bytes;
}

// The sizes are asserted before the elements are indexed. A failed ASSERT leaves only this helper,
// so the calling test runs on.
void ExpectOnePackage(ContentPackageManifest& manifest) {
  ASSERT_EQ(manifest.packageNames.size, 1u);
  EXPECT_EQ(manifest.packageNames.data[0].first, 3);
  EXPECT_STREQ(manifest.packageNames.data[0].second.CStr(), "abc");
  EXPECT_EQ(manifest.flaggedPackages.size, 0u);
  ASSERT_EQ(manifest.packageInfos.size, 1u);
  const ManifestPackageInfo& info = manifest.packageInfos.data[0].second;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(info.hash.bytes[i], i);
  ASSERT_EQ(info.dependencies.size, 2u);
  EXPECT_EQ(info.dependencies.data[0], 1);
  EXPECT_EQ(info.dependencies.data[1], 2);
}

TEST(ContentPackageManifest, BinaryFormIsExactAndReadsBackInBothByteOrders) {
  ContentPackageManifest manifest;
  AddPackage(manifest, 3, "abc", {1, 2});
  StoredObject stored;
  stored.Store(manifest, kTypeNameContentPackageManifest);
  EXPECT_EQ(stored.Bytes(), OnePackageBytes());

  ContentPackageManifest native;
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(native), stored.Size());
  ExpectOnePackage(native);

  ContentPackageManifest named;
  stored.ReadNamed(named, kTypeNameContentPackageManifest);
  EXPECT_FALSE(stored.failed);
  ExpectOnePackage(named);

  // Every word reversed; the characters and the hash bytes stay as they are.
  std::vector<uint8_t> swapped = OnePackageBytes();
  // The offsets left out are 16, the four text bytes, and 32 to 47, the hash. The swapped reader
  // turns words only, so reversing these too would make them come back reversed.
  for (size_t at : {0, 4, 8, 12, 20, 24, 28, 48, 52, 56}) ReverseRange(swapped, at, 4);
  stored.SetBytes(swapped);
  ContentPackageManifest other;
  EXPECT_EQ(stored.ReadBinary<SwappedBinaryReader>(other, kArchiveSwapBytes), stored.Size());
  ExpectOnePackage(other);
}

// A file need not keep the pairs in index order; the look-ups rely on it, so reading restores it.
TEST(ContentPackageManifest, PairsOutOfIndexOrderAreSortedAfterEveryRead) {
  std::vector<uint8_t> bytes;
  AppendWord(bytes, 0);
  AppendWord(bytes, 3);
  // Index 5 comes twice: after the read only "five" is left, so of equal indices the first one
  // stored is kept.
  const std::pair<int32_t, const char*> names[] = {{5, "five"}, {2, "two"}, {5, "late"}};
  for (const auto& [index, text] : names) {
    AppendWord(bytes, static_cast<uint32_t>(index));
    // Each text takes four bytes with no padding; for "two" the fourth is its terminator, counted
    // in the length.
    AppendWord(bytes, 4);
    bytes.insert(bytes.end(), text, text + 4);
  }
  AppendWord(bytes, 0);
  AppendWord(bytes, 2);
  for (int32_t index : {5, 2}) {
    AppendWord(bytes, static_cast<uint32_t>(index));
    // Every hash byte equals the package index, so the look-ups below show that names and infos
    // still belong together after sorting.
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(index));
    AppendWord(bytes, 0);
  }
  ContentPackageManifest layout;
  StoredObject stored;
  stored.Store(layout, kTypeNameContentPackageManifest);
  stored.SetBytes(bytes);
  ContentPackageManifest manifest;
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(manifest), stored.Size());
  ASSERT_EQ(manifest.packageNames.size, 2u);
  EXPECT_EQ(manifest.packageNames.data[0].first, 2);
  EXPECT_STREQ(manifest.packageNames.data[1].second.CStr(), "five");
  EXPECT_EQ(manifest.GetPackageHash("two").bytes[0], 2);
  EXPECT_EQ(manifest.GetPackageHash("five").bytes[0], 5);
  EXPECT_EQ(manifest.packageInfos.size, 2u);  // nothing added by the look-ups
}

// The asked name is folded but the stored one is not, so "Capital" cannot be found under its own
// spelling: it is looked up in lower case, which gives a zero hash and one report. Each query also
// replaces what the last one left in the output list, as the shrinking results show.
TEST(ContentPackageManifest, QueriesFoldCaseAndBackslashesAndSortTheirResults) {
  ContentPackageManifest manifest;
  // Dependencies are package indices, not names: 1 needs 3, 3 needs 2 and 2 needs 1 again.
  AddPackage(manifest, 1, "pkgs/c", {3}, 10);
  AddPackage(manifest, 2, "pkgs/b", {1});
  AddPackage(manifest, 3, "pkgs/a", {2});
  AddPackage(manifest, 4, "pkgs/a", {});
  AddPackage(manifest, 5, "Capital", {});
  manifest.flaggedPackages.PushBack(1);
  manifest.flaggedPackages.PushBack(3);
  std::vector<CoreString> out;

  EXPECT_EQ(manifest.FindPackageIndex("PKGS\\A"), 3);
  EXPECT_EQ(manifest.GetPackageHash("Pkgs\\C").bytes[0], 10);
  {
    ReportRecorder reports;
    EXPECT_TRUE(manifest.GetPackageHash("Capital").IsZero());
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.entries[0].text.find("'Capital'"), std::string::npos);
  }
  manifest.GetAllPackageNames(out);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"Capital", "pkgs/a", "pkgs/a", "pkgs/b", "pkgs/c"}));
  manifest.GetFlaggedPackageNames(out);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"pkgs/a", "pkgs/c"}));
  // The cycle c -> a -> b -> c ends, sorted, without the package asked about.
  manifest.GetAllDependencies("pkgs/c", out);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"pkgs/a", "pkgs/b"}));
  manifest.GetDirectDependencies("pkgs/c", out);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"pkgs/a"}));
  manifest.GetDirectDependencies("missing", out);
  EXPECT_TRUE(out.empty());
  // Package 4 (also "pkgs/a") is never found: the lower index wins.
  AddPackage(manifest, 6, "leaf", {});
  manifest.GetAllDependencies("leaf", out);
  EXPECT_TRUE(out.empty());
}

// The stored layout of an older manifest without the flagged list.
struct ManifestWithoutFlagged {
  CoreString name;
  DynamicArray<ContentPackageManifest::NamePair> packageNames;
  DynamicArray<ContentPackageManifest::InfoPair> packageInfos;
  ~ManifestWithoutFlagged() {
    DestroyArrayElements(packageNames);
    DestroyArrayElements(packageInfos);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, kManifestAssetNameFieldName);
    archive.Align();
    TransferTypedArrayField(packageNames, kManifestPackageNamesFieldName, kTypeNameMap, archive);
    TransferTypedArrayField(packageInfos, kManifestPackageInfosFieldName, kTypeNameMap, archive);
  }
};

TEST(ContentPackageManifest, NamedReadKeepsFieldsTheLayoutLacks) {
  ManifestWithoutFlagged old;
  old.packageNames.tag = kMemoryTagDefault;
  old.packageInfos.tag = kMemoryTagDefault;
  ResizeArrayElements(old.packageInfos, 1, kMemoryTagDefault);
  old.packageInfos.data[0].first = 7;
  old.packageInfos.data[0].second.dependencies.PushBack(9);
  StoredObject stored;
  // Stored under the manifest's type name, so that the named read takes it for a manifest and
  // matches it field by field.
  stored.Store(old, kTypeNameContentPackageManifest);
  ContentPackageManifest manifest;
  // Set before the read: a value that outlives it shows that an absent field is left alone, not
  // reset to empty.
  manifest.flaggedPackages.PushBack(4);
  stored.ReadNamed(manifest, kTypeNameContentPackageManifest);
  ASSERT_EQ(manifest.flaggedPackages.size, 1u);
  EXPECT_EQ(manifest.flaggedPackages.data[0], 4);
  ASSERT_EQ(manifest.packageInfos.size, 1u);
  EXPECT_EQ(manifest.packageInfos.data[0].first, 7);
  EXPECT_EQ(manifest.packageInfos.data[0].second.dependencies.data[0], 9);
}

TEST(ContentPackageManifest, JsonRoundTrip) {
  ContentPackageManifest manifest;
  AddPackage(manifest, 3, "abc", {1, 2});
  JsonWriter writer(0);
  writer.Transfer(manifest, "manifest");
  FlexString text;
  ASSERT_TRUE(writer.ToText(text, false));
  JsonReader reader;
  FlexString error;
  ASSERT_TRUE(reader.Construct(text.CStr(), 0, kMemoryTagDefault, false, &error)) << error.CStr();
  ContentPackageManifest back;
  reader.Transfer(back, "manifest");
  ExpectOnePackage(back);
}

}  // namespace
