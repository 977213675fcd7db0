// The content package registry and the load ordering of object ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "serialization/content/object_load_ordering.h"
#include "serialization/tests/content/content_package_fakes.h"
#include "serialization/tests/test_support.h"

namespace {

class ContentPackageRegistryTest : public ContentPackageTest {
 protected:
  ContentPackageRegistry& Registry() { return *GetContentPackageRegistry(); }
};

// The second package brings a, b and c; a and b are held, so two warnings come, in the order of
// its entries. When it is unregistered, only c may go: removing all its paths would also take a,
// which belongs to the first package.
TEST_F(ContentPackageRegistryTest, ScenePathsHeldByAnotherPackageWarnOncePerPath) {
  ContentPackage* first = NewPackage("first", {{"Content/a.scene", {}}, {"Content/b.scene", {}}}, {}, {}, true);
  ContentPackage* second =
      NewPackage("second", {{"Content/a.scene", {}}, {"Content/b.scene", {}}, {"Content/c.scene", {}}}, {}, {}, true);
  Registry().RegisterPackage(first);
  // Made after the first registration, so that it counts the second one's reports alone.
  ReportRecorder reports;
  Registry().RegisterPackage(second);
  ASSERT_EQ(reports.Count(), 2u);
  const char* paths[] = {"Content/a.scene", "Content/b.scene"};
  for (size_t i = 0; i < 2; ++i) {
    const std::string& text = reports.entries[i].text;
    EXPECT_NE(text.find(paths[i]), std::string::npos) << text;
    EXPECT_NE(text.find("first"), std::string::npos) << text;
    EXPECT_NE(text.find("second"), std::string::npos) << text;
    EXPECT_EQ(reports.entries[i].flags & kReportWarning, kReportWarning);
  }
  // The remaining path is registered; the held ones stay with the first package.
  CoreString fullPath;
  CoreString dataPath;
  // The result is false, yet the full path is filled: the scene is found before an archive is
  // needed.
  EXPECT_FALSE(Registry().GetSceneDataPath("c", fullPath, dataPath));  // no archive directory yet
  EXPECT_STREQ(fullPath.CStr(), "Content/c.scene");
  Registry().UnregisterPackage(second);
  fullPath = "";
  Registry().GetSceneDataPath("Content/a.scene", fullPath, dataPath);
  EXPECT_STREQ(fullPath.CStr(), "Content/a.scene");
  fullPath = "";
  Registry().GetSceneDataPath("c", fullPath, dataPath);
  EXPECT_TRUE(fullPath.Empty());
}

TEST_F(ContentPackageRegistryTest, SceneLookUpsByNameAndCanonicalPath) {
  ContentPackage* first = NewPackage("one", {{"Content/levels/Start.scene", {}}}, {}, {}, true);
  ContentPackage* second = NewPackage("two", {{"Content/other/Start.scene", {}}}, {}, {}, true);
  Registry().RegisterPackage(first);
  Registry().RegisterPackage(second);
  // The data path is put together from the archive's first file and the scene's bare name:
  // "pkg-one" gives the prefix "archive:/pkg-one/", and "scenedata-Start" follows.
  first->archive = new FakeArchive({}, {{"pkg-one", kPackageFileSerialized}});
  CoreString fullPath;
  CoreString dataPath;
  // The bare name maps to the first package registered.
  ASSERT_TRUE(Registry().GetSceneDataPath("Start", fullPath, dataPath));
  EXPECT_STREQ(fullPath.CStr(), "Content/levels/Start.scene");
  EXPECT_STREQ(dataPath.CStr(), "archive:/pkg-one/scenedata-Start");
  // Without prefix and suffix the canonical form is looked up.
  fullPath = "";
  ASSERT_TRUE(Registry().GetSceneDataPath("levels/Start", fullPath, dataPath));
  EXPECT_STREQ(fullPath.CStr(), "Content/levels/Start.scene");
  // Bare names are compared exactly; the entry match ignores case, so a package may be found
  // while no full path is.
  fullPath = "";
  EXPECT_FALSE(Registry().GetSceneDataPath("start", fullPath, dataPath));
  delete first->archive;
  first->archive = nullptr;
}

// The name index holds one package per name, and a later registration replaces the earlier.
// Unregistering must therefore drop the name only if it still points to the package that leaves;
// with "same" pointing to b, dropping it along with a would make b unreachable by name.
TEST_F(ContentPackageRegistryTest, NamesPointToTheLatestPackageAndStayWhenAnEarlierOneGoes) {
  ContentPackage* a = NewPackage("same", {{"x", {0, 1, 71}}}, {71});
  ContentPackage* b = NewPackage("same", {{"y", {0, 1, 72}}}, {72});
  Registry().RegisterPackage(a);
  EXPECT_EQ(Registry().FindPackageByName("same"), a);
  Registry().RegisterPackage(b);
  EXPECT_EQ(Registry().FindPackageByName("same"), b);
  Registry().UnregisterPackage(a);  // a no longer holds the name: b stays reachable
  EXPECT_EQ(Registry().FindPackageByName("same"), b);
  Registry().UnregisterPackage(b);
  EXPECT_EQ(Registry().FindPackageByName("same"), nullptr);
}

TEST_F(ContentPackageRegistryTest, FindPackageHoldingObjectAsksFirstThenDependencies) {
  ContentPackage* base = NewPackage("base", {{"b", {0, 2, 101}}}, {101, 102});
  // Not registered below: it is found through the pointer passed in, while "base" has to be found
  // by name in the registry. The unknown name ahead of it must not stop the search.
  ContentPackage* top = NewPackage("top", {{"t", {0, 1, 201}}}, {201}, {"missing", "base"});
  Registry().RegisterPackage(base);
  DynamicArray<GlobalObjectId> references;
  references.tag = kMemoryTagDefault;
  EXPECT_EQ(Registry().FindPackageHoldingObject(201, top, top->dependencyNames, references), top);
  EXPECT_EQ(Registry().FindPackageHoldingObject(101, top, top->dependencyNames, references), base);
  EXPECT_EQ(Registry().FindPackageHoldingObject(999, top, top->dependencyNames, references), nullptr);
  // Each hit appends its entry's references: 201 gives 201, then 101 gives 101 and 102 from base's
  // range {0, 2}. The miss on 999 appends nothing.
  EXPECT_EQ(std::vector<GlobalObjectId>(references.begin(), references.end()),
            (std::vector<GlobalObjectId>{201, 101, 102}));
  references.FreeStorage();
}

TEST(PathPrefixTest, StartsWithPathIgnoreCase) {
  struct Case {
    const char* text;
    const char* prefix;
    bool expected;
  };
  // A prefix counts only up to a component border: in "abc/x" the character after "ab" is 'c',
  // neither the end nor a slash, so it fails. A prefix that brings its own slash, or an empty one,
  // matches without that condition.
  const Case cases[] = {{"abc/x", "ab", false}, {"ab", "ab", true},       {"AB/x", "ab", true},
                        {"ab/x", "ab/", true},  {"a", "ab", false},       {"anything", "", true},
                        {"Content/x", "content/", true}};
  for (const Case& c : cases) EXPECT_EQ(StartsWithPathIgnoreCase(c.text, c.prefix), c.expected) << c.text << " " << c.prefix;
}

TEST(PathPrefixTest, ArchiveNamesFromTheFirstFile) {
  struct Case {
    const char* first;
    const char* name;
    const char* prefix;
  };
  // The prefix is "archive:/" followed by the name in each case. An extension is dropped, as in
  // "archive-main.data", and a file name such as "plain" yields an empty name, which leaves the
  // bare scheme.
  const Case cases[] = {{"pkg-abc", "pkg-abc/", "archive:/pkg-abc/"},
                        {"pkgx-7", "pkgx-7/", "archive:/pkgx-7/"},
                        {"archive-main.data", "archive-main/", "archive:/archive-main/"},
                        {"plain", "", "archive:/"}};
  for (const Case& c : cases) {
    CoreString name;
    CoreString prefix;
    DerivePackageArchiveName(name, c.first);
    DerivePackageFilePrefix(prefix, c.first);
    EXPECT_STREQ(name.CStr(), c.name);
    EXPECT_STREQ(prefix.CStr(), c.prefix);
  }
}

// ---------------------------------------------------------------------------------------------
// Load ordering

class ObjectLoadOrderingTest : public ContentPackageTest {
 protected:
  ContentPackageRegistry& Registry() { return *GetContentPackageRegistry(); }
  // Tells the fixture's files where an id is stored; an id without such an entry is sorted as file
  // -1 with local id 0.
  void Store(GlobalObjectId id, TypeInfo* type, int32_t fileIndex, int64_t localId) {
    files.locations[id] = {type, fileIndex, localId};
  }
  static std::vector<GlobalObjectId> Ids(const DynamicArray<GlobalObjectId>& ids) {
    return std::vector<GlobalObjectId>(ids.begin(), ids.end());
  }
  DynamicArray<GlobalObjectId> MakeIds(std::initializer_list<GlobalObjectId> ids) {
    DynamicArray<GlobalObjectId> array;
    array.tag = kMemoryTagDefault;
    for (GlobalObjectId id : ids) array.PushBack(id);
    return array;
  }
  // With no package names and no first package nothing can be expanded, so the tests that pass
  // this see the sorting alone.
  DynamicArray<SharedString> noNames_;
};

// The order is scripts first, then file index, then local id as a signed number. Ids 2 and 5 tie
// at file 1, local id 9, so they are compared as a pair, smaller first, and their order is left
// open.
TEST_F(ObjectLoadOrderingTest, ScriptAssetsFirstThenByFileAndLocalId) {
  TypeInfo* script = GetCoreClassTypeInfo(kScriptAssetClassId);
  Store(1, &PackageTestAsset::typeInfo, 2, 5);
  Store(2, &PackageTestAsset::typeInfo, 1, 9);
  Store(3, script, 7, 1);  // a higher file index than the rest, still first
  Store(4, &PackageTestAsset::typeInfo, 1, -3);
  Store(5, &PackageTestAsset::typeInfo, 1, 9);  // duplicates stay without names
  DynamicArray<GlobalObjectId> ids = MakeIds({1, 2, 3, 4, 5, 6, 1});
  SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, noNames_, false, ids);
  std::vector<GlobalObjectId> sorted = Ids(ids);
  ASSERT_EQ(sorted.size(), 7u);
  EXPECT_EQ(sorted[0], 3);
  EXPECT_EQ(sorted[1], 6);  // no file: file index -1
  EXPECT_EQ(sorted[2], 4);
  EXPECT_EQ((std::vector<GlobalObjectId>{std::min(sorted[3], sorted[4]), std::max(sorted[3], sorted[4])}),
            (std::vector<GlobalObjectId>{2, 5}));
  EXPECT_EQ(sorted[5], 1);
  EXPECT_EQ(sorted[6], 1);

  DynamicArray<GlobalObjectId> scripts = MakeIds({1, 2, 3, 4});
  SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, noNames_, true, scripts);
  EXPECT_EQ(Ids(scripts), (std::vector<GlobalObjectId>{3}));
  DynamicArray<GlobalObjectId> none = MakeIds({1, 2});
  SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, noNames_, true, none);
  EXPECT_EQ(none.size, 0u);
  DynamicArray<GlobalObjectId> empty = MakeIds({});
  SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, noNames_, false, empty);
  EXPECT_EQ(empty.size, 0u);
  ids.FreeStorage();
  scripts.FreeStorage();
  none.FreeStorage();
}

// A long list: keys spread over every byte (negative and large local ids, negative file indices,
// scripts, ids no file knows) come out in the record order, equal keys in the order given.
TEST_F(ObjectLoadOrderingTest, LongListsFollowTheRecordOrderKeepingEqualKeysInGivenOrder) {
  TypeInfo* script = GetCoreClassTypeInfo(kScriptAssetClassId);
  const int64_t localIds[] = {-(int64_t{1} << 40), -3, 0, 7, 255, 256, int64_t{1} << 33, INT64_MAX, INT64_MIN};
  std::vector<ObjectLoadRecord> expected;
  std::vector<GlobalObjectId> given;
  // Two script ranks, five file indices from -1 to 3 and nine local ids make at most 90 keys, so
  // 600 ids are sure to share some. Id 1, for example, gets file 7 % 5 - 1 = 1 and local id 255,
  // at position 13 % 9 = 4. Ids 187, 374 and 561 are multiples of both 11 and 17 and so count as
  // unknown, not as scripts.
  for (GlobalObjectId id = 1; id <= 600; ++id) {
    const bool isScript = id % 11 == 0;
    const int32_t fileIndex = (id * 7) % 5 - 1;
    const int64_t localId = localIds[(id * 13) % 9];
    if (id % 17 != 0) Store(id, isScript ? script : &PackageTestAsset::typeInfo, fileIndex, localId);
    // Unknown ids have no location: file index -1, local id 0.
    expected.push_back(id % 17 != 0 ? ObjectLoadRecord{id, fileIndex, localId, isScript ? -1 : 0}
                                    : ObjectLoadRecord{id, -1, 0, 0});
  }
  // Given in an order unlike the ids', so that keeping the given order among equal keys shows.
  std::vector<ObjectLoadRecord> shuffled;
  // 389 and 600 have no common factor, so the step reaches each record once: positions 0, 389, 178
  // and so on.
  for (size_t i = 0; i < expected.size(); ++i) shuffled.push_back(expected[(i * 389) % expected.size()]);
  for (const ObjectLoadRecord& record : shuffled) given.push_back(record.objectId);
  std::stable_sort(shuffled.begin(), shuffled.end(), ObjectLoadRecordLess);
  std::vector<GlobalObjectId> order;
  for (const ObjectLoadRecord& record : shuffled) order.push_back(record.objectId);

  DynamicArray<GlobalObjectId> ids = MakeIds({});
  for (GlobalObjectId id : given) ids.PushBack(id);
  SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, noNames_, false, ids);
  EXPECT_EQ(Ids(ids), order);
  ids.FreeStorage();
}

// 301 brings in 302, 302 brings in 301 again and 303, and no package has an entry for 303. The
// search ends because an id already reached is not expanded anew, and with packages to search the
// doubled 301 of the input is also reduced to one.
TEST_F(ObjectLoadOrderingTest, PackagesThatReferenceEachOtherExpandEachIdOnce) {
  // a's asset 301 needs 302 of b; b's asset 302 needs 301 of a and 303.
  ContentPackage* a = NewPackage("a", {{"a/x", {0, 2, 301}}}, {301, 302}, {"b"});
  ContentPackage* b = NewPackage("b", {{"b/y", {0, 3, 302}}}, {302, 301, 303}, {"a"});
  Registry().RegisterPackage(a);
  Registry().RegisterPackage(b);
  // The local id equals the id, so the sorted result is in rising order and can be compared
  // directly.
  for (GlobalObjectId id : {301, 302, 303}) Store(id, &PackageTestAsset::typeInfo, 1, id);
  DynamicArray<GlobalObjectId> ids = MakeIds({301, 301});
  SortObjectIdsForLoading(GetContentPackageRegistry(), a, a->dependencyNames, false, ids);
  EXPECT_EQ(Ids(ids), (std::vector<GlobalObjectId>{301, 302, 303}));
  ids.FreeStorage();
}

TEST_F(ObjectLoadOrderingTest, ObjectsInMemoryAreKeptButNotExpanded) {
  Object* present = CreateObjectOfType(&PackageTestAsset::typeInfo, 401, kMemoryTagDefault, kCreateRegisterLocked);
  ASSERT_NE(present, nullptr);
  // The package names itself as a dependency, since no first package is passed and it can only be
  // reached by name.
  ContentPackage* a = NewPackage("a", {{"a/x", {0, 2, 401}}, {"a/y", {2, 1, 403}}}, {401, 402, 403}, {"a"});
  Registry().RegisterPackage(a);
  DynamicArray<GlobalObjectId> ids = MakeIds({401, 403});
  SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, a->dependencyNames, false, ids);
  std::vector<GlobalObjectId> sorted = Ids(ids);
  // No locations are stored, so both ids have equal keys; sorting here keeps the check free of
  // their order.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<GlobalObjectId>{401, 403}));  // 402 would come only from 401's entry
  ids.FreeStorage();
}

TEST_F(ObjectLoadOrderingTest, ALongChainOfPackagesDoesNotRecurse) {
  // Each package's asset needs the next package's asset.
  constexpr int kCount = 3000;
  std::vector<ContentPackage*> packages;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "chain" + std::to_string(i);
    std::string next = "chain" + std::to_string(i + 1);
    // Package i holds id 1000 + i and needs 1001 + i. The last one, i = 2999, refers to 4000,
    // which no package holds, so the result runs from 1000 to 4000: 3001 ids. A function that
    // called itself for each next package would go 3000 levels deep.
    packages.push_back(NewPackage(name.c_str(), {{"x", {0, 2, 1000 + i}}}, {1000 + i, 1001 + i}, {next.c_str()}));
    Registry().RegisterPackage(packages.back());
  }
  DynamicArray<GlobalObjectId> ids = MakeIds({1000});
  SortObjectIdsForLoading(GetContentPackageRegistry(), packages[0], packages[0]->dependencyNames, false, ids);
  EXPECT_EQ(ids.size, static_cast<size_t>(kCount + 1));
  ids.FreeStorage();
}

// More ids than the expansion asks about at once, held by two packages: an id both hold takes the
// references of the first package named; an unknown name is passed over; an object in memory stays
// unexpanded wherever it stands.
TEST_F(ObjectLoadOrderingTest, TheFirstPackageNamedThatHoldsAnIdGivesItsReferences) {
  constexpr GlobalObjectId kCount = 70;
  std::vector<std::string> paths;
  // All paths are built before any c_str() is taken below; a vector that grew later would move its
  // strings and could leave the entries' pointers dangling.
  for (GlobalObjectId id = 1; id <= kCount; ++id) paths.push_back("p/" + std::to_string(id));
  std::vector<std::pair<const char*, ContentEntry>> evenEntries;
  std::vector<std::pair<const char*, ContentEntry>> allEntries;
  std::vector<GlobalObjectId> evenReferences;
  std::vector<GlobalObjectId> allReferences;
  for (GlobalObjectId id = 1; id <= kCount; ++id) {
    if (id % 2 == 0) {
      // The start is the list's size before the ids are added: id 2 gets range {0, 2}, id 4 gets
      // {2, 2}.
      evenEntries.push_back({paths[id - 1].c_str(), {static_cast<int32_t>(evenReferences.size()), 2, id}});
      evenReferences.insert(evenReferences.end(), {id, id + 1000});
    }
    allEntries.push_back({paths[id - 1].c_str(), {static_cast<int32_t>(allReferences.size()), 2, id}});
    allReferences.insert(allReferences.end(), {id + 2000, id});
  }
  Registry().RegisterPackage(NewPackage("even", evenEntries, evenReferences));
  Registry().RegisterPackage(NewPackage("all", allEntries, allReferences));
  Object* present = CreateObjectOfType(&PackageTestAsset::typeInfo, 40, kMemoryTagDefault, kCreateRegisterLocked);
  ASSERT_NE(present, nullptr);
  DynamicArray<SharedString> names;
  names.tag = kMemoryTagDefault;
  for (const char* name : {"missing", "even", "all"}) {
    SharedString text;
    text.AssignText(name, kMemoryTagDefault);
    names.PushBack(text);
  }
  DynamicArray<GlobalObjectId> ids = MakeIds({});
  for (GlobalObjectId id = kCount; id >= 1; --id) ids.PushBack(id);
  SortObjectIdsForLoading(GetContentPackageRegistry(), nullptr, names, false, ids);
  std::vector<GlobalObjectId> expected;
  for (GlobalObjectId id = 1; id <= kCount; ++id) {
    expected.push_back(id);
    // Id 40 adds nothing, neither 1040 nor 2040. The other even ids must bring only the 1000
    // series, as "even" is named before "all"; together that makes 70 + 69 = 139 ids.
    if (id != 40) expected.push_back(id % 2 == 0 ? id + 1000 : id + 2000);
  }
  std::vector<GlobalObjectId> reached = Ids(ids);
  std::sort(reached.begin(), reached.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reached, expected);
  ids.FreeStorage();
  DestroyArrayElements(names);
}

}  // namespace
