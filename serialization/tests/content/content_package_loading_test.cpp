// Loading content packages (the load operation over fake archives and files), loading assets from
// a loaded package, and asset load requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/hashes/crc32.h"
#include "objects/core/core_classes.h"
#include "serialization/content/content_package_load_operation.h"
#include "serialization/content/content_package_load_request.h"
#include "serialization/content/content_package_results.h"
#include "serialization/tests/content/content_package_fakes.h"
#include "serialization/tests/test_support.h"

namespace {

// Loads run over one prepared archive, "game.pack", with two serialized files and one plain
// resource file.
class PackageLoadTest : public ContentPackageTest {
 protected:
  void SetUp() override {
    ContentPackageTest::SetUp();
    data = {'p', 'a', 'c', 'k', 'a', 'g', 'e', ' ', 'd', 'a', 't', 'a'};
    files.archives.emplace("game.pack", FakeArchive(data, {{"pkg-main", kPackageFileSerialized},
                                                            {"pkg-main.resource", 0},
                                                            {"pkg-extra", kPackageFileSerialized}}));
  }
  // Runs a synchronous file load and returns the operation, still held by the test.
  FilePackageLoadOperation* Load(const char* path, uint32_t crc, bool checks = false) {
    // The operation is returned after it has run and the caller must release it. Compatibility
    // checks are off unless asked for, because a package created by the load has compatibility 0
    // and would be refused.
    FilePackageLoadOperation* operation = new FilePackageLoadOperation(path, 0);
    operation->expectedCrc = crc;
    operation->checkCompatibility = checks ? 1 : 0;
    operation->RunSync();
    return operation;
  }
  // Looks at all live packages, not only those of the last load, so packages made with NewPackage
  // must be unloaded before this is called.
  void ExpectNothingLeft() {
    EXPECT_TRUE(files.registered.empty());
    EXPECT_TRUE(files.mounted.empty());
    EXPECT_EQ(files.lockDepth, 0);
    DynamicArray<Object*> packages;
    packages.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&ContentPackage::typeInfo, packages, 0);
    EXPECT_EQ(packages.size, 0u);
    packages.FreeStorage();
  }

  std::vector<uint8_t> data;
};

TEST_F(PackageLoadTest, LoadRegistersFilesMountsAndCreatesThePackage) {
  FilePackageLoadOperation* operation = Load("game.pack", Crc32(data.data(), data.size()));
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadNoError);
  EXPECT_TRUE(operation->IsDone());
  ContentPackage* package = operation->GetPackage();
  ASSERT_NE(package, nullptr);
  // Both serialized files are registered under the name of the first one, "pkg-main", which is
  // also the mount name. The resource file has flags 0 and is not registered.
  EXPECT_EQ(files.registered, (std::set<std::string>{"archive:/pkg-main/pkg-main", "archive:/pkg-main/pkg-extra"}));
  EXPECT_EQ(files.mounted.size(), 1u);
  EXPECT_EQ(files.mountNames, (std::vector<std::string>{"pkg-main/"}));
  EXPECT_NE(package->archive, nullptr);
  EXPECT_EQ(package->compatibility, 0u);  // created, not found in the files
  // The package outlives the operation: releasing the operation does not unload it, so the test
  // does that separately.
  operation->Release();
  UnloadContentPackage(package);
  ExpectNothingLeft();
}

TEST_F(PackageLoadTest, CrcOffByOneFailsNamingBothValuesAndThePath) {
  const uint32_t crc = Crc32(data.data(), data.size());
  ReportRecorder reports;
  // SetUp put a temporary archive into the map and its destruction was counted, so the count
  // starts again here.
  FakeArchive::destroyed = 0;
  FilePackageLoadOperation* operation = Load("game.pack", crc + 1);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadCrcMismatch);
  char expected[16];
  char actual[16];
  // Eight digits with leading zeros, the form in which the error text must show the values.
  std::snprintf(expected, sizeof expected, "%08x", crc + 1);
  std::snprintf(actual, sizeof actual, "%08x", crc);
  std::string text = operation->GetErrorText().CStr();
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(text.find(actual), std::string::npos) << text;
  EXPECT_NE(text.find("game.pack"), std::string::npos) << text;
  ASSERT_EQ(reports.Count(), 1u);  // reported once as an error
  // The report may add words of its own, but it has to contain the complete error text.
  EXPECT_NE(reports.entries[0].text.find(text), std::string::npos);
  EXPECT_EQ(operation->GetPackageId(), 0);
  operation->Release();
  ExpectNothingLeft();
  // Exactly the archive opened for the load was deleted; the prepared one in the map is still
  // there for the next load.
  EXPECT_EQ(FakeArchive::destroyed, 1);

  // With 0 the check is skipped.
  FilePackageLoadOperation* unchecked = Load("game.pack", 0);
  EXPECT_EQ(unchecked->GetErrorCode(), kPackageLoadNoError);
  ContentPackage* package = unchecked->GetPackage();
  unchecked->Release();
  UnloadContentPackage(package);
}

// Each case fails at a different step, and what earlier steps did has to be undone. In the
// "escaping name" case the first file is acceptable and the second is not, so a good start must
// not leave anything registered or mounted.
TEST_F(PackageLoadTest, DamagedPackagesFailAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::vector<FakeDirectoryEntry> directory;
    int32_t code;
    bool rejectSecond;
  };
  const Case cases[] = {
      {"no serialized file", {{"pkg-x", 0}}, kPackageLoadArchiveHasNoFile, false},
      {"empty directory", {}, kPackageLoadArchiveHasNoFile, false},
      {"escaping name", {{"pkg-x", kPackageFileSerialized}, {"../../etc/passwd", kPackageFileSerialized}},
       kPackageLoadFileRejected, false},
      {"absolute name", {{"/pkg-x", kPackageFileSerialized}}, kPackageLoadFileRejected, false},
      {"file that cannot be registered",
       {{"pkg-x", kPackageFileSerialized}, {"pkg-y", kPackageFileSerialized}},
       kPackageLoadFileRejected,
       true},
  };
  for (const Case& c : cases) {
    // The old entry is removed first because emplace does nothing when the key already exists, and
    // the case would then run on the previous directory.
    files.archives.erase("bad.pack");
    files.archives.emplace("bad.pack", FakeArchive(data, c.directory));
    files.rejectedFiles.clear();
    // The path is built from the first file's name, so "pkg-y" is looked up below "pkg-x".
    if (c.rejectSecond) files.rejectedFiles.insert("archive:/pkg-x/pkg-y");
    // A recorder for each case keeps the counts apart: one failed load has to give exactly one
    // report.
    ReportRecorder reports;
    FilePackageLoadOperation* operation = Load("bad.pack", 0);
    EXPECT_EQ(operation->GetErrorCode(), c.code) << c.name;
    EXPECT_FALSE(operation->GetErrorText().Empty()) << c.name;
    EXPECT_EQ(reports.Count(), 1u) << c.name;
    operation->Release();
    ExpectNothingLeft();
  }
  // A path that no archive answers fails with an error, not silently.
  FilePackageLoadOperation* missing = Load("missing.pack", 0);
  EXPECT_EQ(missing->GetErrorCode(), kPackageLoadCannotOpen);
  EXPECT_NE(std::string(missing->GetErrorText().CStr()).find("missing.pack"), std::string::npos);
  missing->Release();
}

// One of the two files is already registered by someone else. The failed load must neither leave
// its own "pkg-main" behind nor close the file it did not register, so the set ends as it began.
// ExpectNothingLeft would not fit here, as that file remains.
TEST_F(PackageLoadTest, FilesAlreadyLoadedFailWithCodeSeven) {
  files.registered.insert("archive:/pkg-main/pkg-extra");
  FilePackageLoadOperation* operation = Load("game.pack", 0);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadFileAlreadyLoaded);
  EXPECT_EQ(files.registered, (std::set<std::string>{"archive:/pkg-main/pkg-extra"}));
  EXPECT_TRUE(files.mounted.empty());
  operation->Release();
}

// No package is stored in the files, so the load creates one with compatibility 0. With the checks
// on this is an error, and the package just created has to go again with its files and mount.
TEST_F(PackageLoadTest, ChecksRejectZeroCompatibilityAndUnloadThePackage) {
  FilePackageLoadOperation* operation = Load("game.pack", 0, true);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadFileRejected);
  EXPECT_NE(std::string(operation->GetErrorText().CStr()).find("game.pack"), std::string::npos);
  operation->Release();
  ExpectNothingLeft();
}

TEST_F(PackageLoadTest, TypeHashChecks) {
  Hash128 running;
  running.bytes[0] = 1;
  // Only the base asset gets a runtime hash. The derived one is left out on purpose, so its
  // runtime hash is zero.
  files.runtimeHashes[&PackageTestAsset::typeInfo] = running;
  Hash128 other = running;
  other.bytes[15] = 9;
  // The first file stores the same hash as the running type and passes. The second also stores a
  // nonzero hash for the derived asset, which cannot equal the zero runtime hash, so that one
  // record fails the whole file.
  files.storedTypes["archive:/pkg-main/pkg-main"] = {{&PackageTestAsset::typeInfo, {}, running}};
  files.storedTypes["archive:/pkg-main/pkg-extra"] = {{&PackageTestAsset::typeInfo, {}, running},
                                                      {&PackageDerivedAsset::typeInfo, {}, other}};  // unknown: zero
  CoreString text;
  EXPECT_TRUE(CheckPackageTypeHashes("archive:/pkg-main/pkg-main", "load", text));
  EXPECT_FALSE(CheckPackageTypeHashes("archive:/pkg-main/pkg-extra", "load", text));
  // The word passed as the second argument must turn up in the message, so the reader can tell
  // which action was refused.
  EXPECT_NE(std::string(text.CStr()).find("load"), std::string::npos);
  files.treeFiles.insert("archive:/pkg-main/pkg-extra");  // trees convert any difference
  EXPECT_TRUE(CheckPackageTypeHashes("archive:/pkg-main/pkg-extra", "load", text));
  // Without the mark the second file fails again, so the load below, which runs with checks, meets
  // the mismatch.
  files.treeFiles.clear();

  FilePackageLoadOperation* operation = Load("game.pack", 0, true);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadFileRejected);
  operation->Release();
  ExpectNothingLeft();
}

// When the first file already holds a package object, the load returns that one instead of
// creating its own. Its compatibility of 3 passes the check that refuses 0.
TEST_F(PackageLoadTest, APackageStoredInTheFileIsReused) {
  ContentPackage* stored = NewPackage("stored", {{"a/b.png", {0, 0, 5}}});
  stored->compatibility = 3;
  // Tells the file services that local id 2 of the first file is the stored package, which is how
  // the load comes to find it.
  files.fileObjects[{"archive:/pkg-main/pkg-main", 2}] = {&ContentPackage::typeInfo, stored->GetObjectId()};
  FilePackageLoadOperation* operation = Load("game.pack", 0, true);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadNoError);
  EXPECT_EQ(operation->GetPackage(), stored);
  // The load also made the package known to the registry under its own name; unloading it has to
  // take that name out again.
  EXPECT_EQ(GetContentPackageRegistry()->FindPackageByName("stored"), stored);
  operation->Release();
  UnloadContentPackage(stored);
  ExpectNothingLeft();
  EXPECT_EQ(GetContentPackageRegistry()->FindPackageByName("stored"), nullptr);
}

// SetError returns the code that is in force afterwards, so the second call gets the first code
// back and changes neither code nor text. The caller can thus pass on the result without checking
// for an earlier error.
TEST_F(PackageLoadTest, TheFirstErrorWins) {
  ContentPackageLoadOperation* operation = new ContentPackageLoadOperation("source");
  EXPECT_EQ(operation->SetError(kPackageLoadNoStorage, "first"), kPackageLoadNoStorage);
  EXPECT_EQ(operation->SetError(kPackageLoadDataFailed, "second"), kPackageLoadNoStorage);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadNoStorage);
  EXPECT_STREQ(operation->GetErrorText().CStr(), "first");
  EXPECT_TRUE(operation->IsDone());
  ContentPackageLoadOperation* aborted = new ContentPackageLoadOperation("source");
  // Aborting counts as an error for the code but is not reported, so an aborted load stays quiet.
  aborted->SetError(kPackageLoadAborted, nullptr);
  ReportRecorder reports;
  aborted->ReportError();
  EXPECT_EQ(reports.Count(), 0u);
  for (ContentPackageLoadOperation* op : {operation, aborted}) {
    // These operations never run, so the reference that a finished run gives up is still held, and
    // a second Release is needed to end them.
    op->Release();
    op->Release();
  }
}

// The archive says its blocks are streamed, and the load has to fail while reading the data, not
// while opening.
TEST_F(PackageLoadTest, StreamedArchivesWithoutAStreamWriterFail) {
  const std::string path = testing::TempDir() + "streamed.pack";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(data.data(), 1, data.size(), file);
  std::fclose(file);
  // The path is both a real file and a prepared archive, so a missing file cannot be the cause of
  // the failure.
  files.archives.emplace(path, FakeArchive(data, {{"pkg-s", kPackageFileSerialized}}, true));
  FilePackageLoadOperation* operation = Load(path.c_str(), 0);
  EXPECT_EQ(operation->GetErrorCode(), kPackageLoadDataFailed);
  operation->Release();
  ExpectNothingLeft();
  // The same failure is expected when the bytes are handed over directly, with the compatibility
  // check off so that it cannot be what fails.
  MemoryPackageLoadOperation* memory = new MemoryPackageLoadOperation();
  memory->checkCompatibility = 0;
  memory->RunSync(data.data(), data.size());
  EXPECT_EQ(memory->GetErrorCode(), kPackageLoadDataFailed);
  memory->Release();
  std::remove(path.c_str());
}

// A request whose answers are plain fields, so a test can set each state without a running load.
// It counts the calls of Complete to show whether the code under test finished the request.
class FakeRequest : public ContentPackageRequestView {
 public:
  bool IsFinished() override { return finished; }
  void Complete() override { ++completions; }
  int32_t GetKind() override { return kind; }
  PackageResultHolder* GetResultHolder() override { return holder; }
  ContentPackageRequestView* GetInnerRequest() override { return inner; }
  bool finished = false;
  int completions = 0;
  int32_t kind = 1;
  PackageResultHolder* holder = nullptr;
  ContentPackageRequestView* inner = nullptr;
};

// The package is handed out only once the request says it is finished; before that the result is
// null and the request is not completed.
TEST_F(PackageLoadTest, ThePackageOfAFinishedRequest) {
  FilePackageLoadOperation* operation = new FilePackageLoadOperation("game.pack", 0);
  // The created package has compatibility 0, so with the check on there would be no package to
  // find.
  operation->checkCompatibility = 0;
  operation->RunSync();  // the holder takes the creator's reference
  PackageResultHolder holder(operation);
  FakeRequest request;
  request.holder = &holder;
  EXPECT_EQ(GetPackageFromFinishedRequest(&request), nullptr);  // not finished
  EXPECT_EQ(request.completions, 0);
  request.finished = true;
  ContentPackage* package = GetPackageFromFinishedRequest(&request);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(request.completions, 1);
  FakeRequest outer;
  outer.finished = true;
  // A forwarding request has no holder here, so the package can only come from the inner request.
  outer.kind = kPackageRequestForwarding;
  outer.inner = &request;
  EXPECT_EQ(GetPackageFromFinishedRequest(&outer), package);  // the cached id
  // A load that produced nothing.
  ContentPackageLoadOperation* fake = new ContentPackageLoadOperation("x");
  // Like the other unrun operations it starts with two references. One is dropped here and the
  // holder takes over the other.
  fake->Release();
  PackageResultHolder empty(fake);
  FakeRequest none;
  none.finished = true;
  none.holder = &empty;
  EXPECT_EQ(GetPackageFromFinishedRequest(&none), nullptr);
  UnloadContentPackage(package);
}

TEST(PackageFileNameTest, OnlyPlainRelativeNames) {
  // Dots within a name are allowed, as in "a.b.c"; only a part that is exactly "." or ".." is
  // refused.
  for (const char* name : {"pkg-a", "folder/file.bin", "a.b.c"}) EXPECT_TRUE(IsSafePackageFileName(name)) << name;
  // Covers the empty name, absolute paths, dot parts at the start and in the middle, empty parts
  // (also from a trailing slash), backslashes, colons and control characters.
  for (const char* name : {"", "/abs", "a/../b", "..", "./a", "a//b", "a/", "a\\b", "c:x", "a\x01"}) {
    EXPECT_FALSE(IsSafePackageFileName(name)) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// Loading assets from a package and asset load requests

class PackageAssetLoadTest : public ContentPackageTest {
 protected:
  // An entry holds the first reference, the count and the asset, so {0, 2, 501} needs references 0
  // and 1, which are 501 and 502, and {2, 2, 503} needs 503 and 504. Only 501 and 503 are assets
  // of an entry; the other two are loaded because those need them.
  void SetUp() override {
    ContentPackageTest::SetUp();
    // 501 a base asset needing 502; 503 a derived asset; 504 a script asset 503 needs.
    objectFiles.storedIds = {{501, &PackageTestAsset::typeInfo},
                             {502, &PackageTestAsset::typeInfo},
                             {503, &PackageDerivedAsset::typeInfo},
                             {504, &PackageTestAsset::typeInfo}};
    files.locations[501] = {&PackageTestAsset::typeInfo, 1, 1};
    files.locations[502] = {&PackageTestAsset::typeInfo, 1, 2};
    files.locations[503] = {&PackageDerivedAsset::typeInfo, 1, 3};
    // The file lists 504 as a script asset, while FakeObjectFiles creates a PackageTestAsset for
    // it. It has a different file index from the other three.
    files.locations[504] = {GetCoreClassTypeInfo(kScriptAssetClassId), 2, 1};
    package = NewPackage("assets", {{"a/base.png", {0, 2, 501}}, {"b/derived.png", {2, 2, 503}}},
                         {501, 502, 503, 504});
    GetContentPackageRegistry()->RegisterPackage(package);
  }
  ContentPackage* package = nullptr;
};

TEST_F(PackageAssetLoadTest, LoadAssetFiltersByClassAndLoadsWhatTheEntryNeeds) {
  // The short name finds "b/derived.png", so neither the folder nor the extension has to be given.
  Object* derived = package->LoadAsset("derived", &PackageDerivedAsset::typeInfo);
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->GetObjectId(), 503);
  // 504 was not asked for, but it lies in the range of the entry and must be in memory as well.
  EXPECT_NE(FindRegisteredObjectById(504), nullptr);
  EXPECT_EQ(package->LoadAsset("derived", &PackageDerivedAsset::typeInfo), derived);  // not loaded again
  EXPECT_EQ(package->LoadAsset("base", &PackageDerivedAsset::typeInfo), nullptr);     // of another class
  DynamicArray<Object*> all;
  all.tag = kMemoryTagDefault;
  package->LoadAllAssets("", &PackageTestAsset::typeInfo, all);
  // The empty name matches both entries, and the derived asset passes a filter for its base class.
  // 502 and 504 are loaded but not returned, as no entry has them as its asset.
  ASSERT_EQ(all.size, 2u);
  EXPECT_EQ(all[0]->GetObjectId(), 501);
  EXPECT_NE(FindRegisteredObjectById(502), nullptr);
  all.FreeStorage();
  // Three calls wanted or matched 503, yet it was created once; the later ones found it in memory.
  EXPECT_EQ(std::count(objectFiles.loads.begin(), objectFiles.loads.end(), 503), 1);
}

TEST_F(PackageAssetLoadTest, ARequestWhoseMatchesAreInMemoryIsDoneAtConstruction) {
  // These two are the complete range of the "base" entry, so nothing is left to load and the
  // request does not go to the queue.
  for (GlobalObjectId id : {501, 502}) LoadObjectFromFile(id);
  ContentPackageLoadRequest* request =
      ContentPackageLoadRequest::Create(package, "base", &PackageTestAsset::typeInfo, false);
  EXPECT_TRUE(request->IsDone());
  EXPECT_FALSE(GetBackgroundOperationQueue()->HasWork());
  Object* first = request->GetFirstResult();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetObjectId(), 501);
  DynamicArray<GlobalObjectId> held;
  held.tag = kMemoryTagDefault;
  GetContentPackageRegistry()->CollectRequestedObjectIds(held);
  // A finished request holds its whole range, not only the matching asset: 502 is included
  // although the result is 501.
  EXPECT_EQ(std::vector<GlobalObjectId>(held.begin(), held.end()), (std::vector<GlobalObjectId>{501, 502}));
  request->Release();
  held.Clear();
  GetContentPackageRegistry()->CollectRequestedObjectIds(held);  // unregistered with its last reference
  EXPECT_EQ(held.size, 0u);
  held.FreeStorage();
}

TEST_F(PackageAssetLoadTest, ResultsBeforeTheWorkerRanLoadOnTheCallingThread) {
  // The last argument asks for every match; with false the walk ends at the first asset of the
  // requested type.
  ContentPackageLoadRequest* request = ContentPackageLoadRequest::Create(package, "", &PackageTestAsset::typeInfo, true);
  EXPECT_FALSE(request->IsDone());  // queued, and the worker is not started before the next update
  DynamicArray<GlobalObjectId> held;
  held.tag = kMemoryTagDefault;
  GetContentPackageRegistry()->CollectRequestedObjectIds(held);  // running requests hold nothing
  EXPECT_EQ(held.size, 0u);
  held.FreeStorage();
  DynamicArray<Object*> results;
  results.tag = kMemoryTagDefault;
  // Asking for results does not wait for the worker: what is missing is loaded on this thread, and
  // the results come in the order of the entries.
  request->GetAllResults(results);
  ASSERT_EQ(results.size, 2u);
  EXPECT_EQ(results[0]->GetObjectId(), 501);
  EXPECT_EQ(results[1]->GetObjectId(), 503);
  for (GlobalObjectId id : {502, 504}) EXPECT_NE(FindRegisteredObjectById(id), nullptr) << id;
  results.FreeStorage();
  // The queued operation still has to run and must cope with its work being done already; only
  // then does the request count as done.
  GetBackgroundOperationQueue()->Drain();
  EXPECT_TRUE(request->IsDone());
  request->Release();
}

TEST_F(PackageAssetLoadTest, ScriptObjectsBeforeTheFirstMatchAreCollectedAndIdsLoadOnce) {
  // A script object may be of any managed class: it is collected and the walk goes on.
  objectFiles.storedIds[505] = &PackageDerivedAsset::typeInfo;
  files.locations[505] = {GetCoreClassTypeInfo(kScriptObjectClassId), 3, 1};
  // The references are 505, 502, 501, 502, 503. The script's range {0, 2} covers 505 and 502, the
  // base asset's {2, 2} covers 501 and 502, and the derived asset's {4, 1} covers 503. 502 is thus
  // needed twice and must still load once.
  ContentPackage* mixed = NewPackage("mixed", {{"0/script", {0, 2, 505}}, {"a/base.png", {2, 2, 501}},
                                               {"b/derived.png", {4, 1, 503}}},
                                     {505, 502, 501, 502, 503});
  ContentPackageLoadRequest* request = ContentPackageLoadRequest::Create(mixed, "", &PackageTestAsset::typeInfo, false);
  DynamicArray<Object*> results;
  results.tag = kMemoryTagDefault;
  request->GetAllResults(results);
  // The script object is collected although it is not the requested match, then 501 matches and
  // ends the walk before 503.
  ASSERT_EQ(results.size, 2u);
  EXPECT_EQ(results[0]->GetObjectId(), 505);
  EXPECT_EQ(results[1]->GetObjectId(), 501);
  EXPECT_EQ(FindRegisteredObjectById(503), nullptr);  // after the first type match
  results.FreeStorage();
  // A request holds its ids only once it is done, so the queue is emptied before they are
  // collected.
  GetBackgroundOperationQueue()->Drain();
  DynamicArray<GlobalObjectId> held;
  held.tag = kMemoryTagDefault;
  GetContentPackageRegistry()->CollectRequestedObjectIds(held);
  // Ids come back in ascending order and without duplicates, although 502 is in two ranges.
  EXPECT_EQ(std::vector<GlobalObjectId>(held.begin(), held.end()), (std::vector<GlobalObjectId>{501, 502, 505}));
  held.FreeStorage();
  request->Release();
  // The order of loading is not part of the test, so a sorted copy is compared. A second load of
  // 502 would show as an extra element.
  std::vector<GlobalObjectId> loads = objectFiles.loads;
  std::sort(loads.begin(), loads.end());
  EXPECT_EQ(loads, (std::vector<GlobalObjectId>{501, 502, 505}));
}

TEST_F(PackageAssetLoadTest, TheMainAssetLoadsWithItsRange) {
  EXPECT_EQ(package->LoadMainAsset(), nullptr);  // no main asset and no range
  package->mainEntry = {2, 2, 503};
  // The main entry uses the same form as the others: {2, 2, 503} takes references 2 and 3, so 504
  // has to be loaded along with the main asset 503.
  Object* main = package->LoadMainAsset();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetObjectId(), 503);
  EXPECT_NE(FindRegisteredObjectById(504), nullptr);
  // A second call returns the same object instead of creating another.
  EXPECT_EQ(package->LoadMainAsset(), main);
}

TEST_F(PackageAssetLoadTest, ARequestForAPackageThatIsGoneWarns) {
  GlobalObjectId id = package->GetObjectId();
  // The package leaves the registry before it is destroyed, the same order as in TearDown, so the
  // registry keeps no pointer to it.
  GetContentPackageRegistry()->UnregisterPackage(package);
  DestroyObjectNow(package);
  // A local package with the id and name of the destroyed one, so the request is created for an id
  // whose object is gone but can still name it in the warning.
  ContentPackage stand(kMemoryTagDefault, 0);
  stand.SetObjectId(id);
  stand.packageName.AssignText("assets", kMemoryTagDefault);
  ReportRecorder reports;
  ContentPackageLoadRequest* request = ContentPackageLoadRequest::Create(&stand, "", &PackageTestAsset::typeInfo, true);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.entries[0].text.find("assets"), std::string::npos);
  // The request is done at once instead of waiting for a load that cannot happen, so a caller that
  // polls it does not hang.
  EXPECT_TRUE(request->IsDone());
  request->Release();
}

}  // namespace
