#include "app/queries/resource_index.h"

#include "app/queries/resource_folder_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/tests/objectfiles/object_file_test_support.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/global_slots.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/tests/stored_object.h"

namespace {

// Records the ids it is asked to load; none of them becomes live.
class RecordingFiles : public ObjectFileRegistryInterface {
 public:
  Object* LoadObjectById(GlobalObjectId id) override {
    loaded.push_back(id);
    return nullptr;
  }
  void LoadObjectsById(const GlobalObjectId* ids, size_t count, LoadProgress&) override {
    batches.emplace_back(ids, ids + count);
  }
  std::vector<GlobalObjectId> loaded;
  std::vector<std::vector<GlobalObjectId>> batches;
};

// Ids from 100 up are stored as script assets; others as some other class.
ClassId ScriptsFromHundred(GlobalObjectId id) { return id >= 100 ? kClassIdScriptAsset : 28; }

class ResourceIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    InitializeObjectSystem();
    ASSERT_TRUE(DefineResourceIndexClass());
    RegisterCoreClasses();
    GetTypeRegistry()->Finalize();
    index = New();
    ASSERT_NE(index, nullptr);
  }
  void TearDown() override {
    SetObjectFileRegistryInterface(nullptr);
    SetObjectTypeOfIdLookup(nullptr);
    SetGlobalSlot(kResourceIndexSlot, nullptr);
    DestroyEveryObject();
    ShutdownObjectSystem();
  }
  static ResourceIndex* New() {
    return static_cast<ResourceIndex*>(CreateObjectOfType(&ResourceIndex::typeInfo, 0, kMemoryTagDefault, 0));
  }
  void Depends(int32_t id, std::vector<int32_t> dependencies) {
    ASSERT_TRUE(index->SetDependencies(id, dependencies.data(), dependencies.size()));
  }
  std::vector<int32_t> Closure(int32_t id, std::vector<int32_t> start = {}) {
    DynamicArray<int32_t> list;
    list.tag = kMemoryTagDefault;
    for (int32_t value : start) list.PushBack(value);
    EXPECT_TRUE(index->CollectDependencyClosure(id, list));
    std::vector<int32_t> result(list.begin(), list.end());
    list.FreeStorage();
    return result;
  }
  ResourceIndex* index = nullptr;
};

std::vector<GlobalObjectId> Values(ResourceNameRange range) {
  std::vector<GlobalObjectId> values;
  for (const StringReferencePair* entry = range.begin; entry != range.end; ++entry) values.push_back(entry->second);
  return values;
}

}  // namespace

TEST_F(ResourceIndexTest, NamesAreFoundUnderTheirLowerCaseFormInAnyCase) {
  EXPECT_EQ(GetGlobalSlot12(), nullptr);
  SetGlobalSlot(kResourceIndexSlot, index);
  EXPECT_EQ(GetGlobalSlot12(), index);

  ASSERT_TRUE(index->AddName("Levels/Forest", 5));
  ASSERT_TRUE(index->AddName("levels/forest", 6));
  ASSERT_TRUE(index->AddName("Levels/Forest2", 7));
  ASSERT_TRUE(index->AddName("\xC3\x84rger", 8));  // only A to Z are folded
  EXPECT_EQ(Values(index->FindByName(CoreString("LEVELS/forest"))), (std::vector<GlobalObjectId>{5, 6}));
  EXPECT_EQ(Values(index->FindByName(CoreString("levels/forest2"))), (std::vector<GlobalObjectId>{7}));
  EXPECT_EQ(Values(index->FindByName(CoreString("\xC3\x84RGER"))), (std::vector<GlobalObjectId>{8}));
  EXPECT_EQ(index->FindByName(CoreString("\xC3\xA4rger")).Size(), 0u);
  EXPECT_EQ(index->FindByName(CoreString("levels")).Size(), 0u);
  EXPECT_EQ(index->FindByName(CoreString("")).Size(), 0u);

  // The whole list, in key order, every key lower case.
  std::vector<std::string> keys;
  for (const StringReferencePair* entry = index->FirstName(); entry != index->NamesEnd(); ++entry) {
    keys.emplace_back(entry->first.CStr());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"levels/forest", "levels/forest", "levels/forest2", "\xC3\x84rger"}));
}

TEST_F(ResourceIndexTest, ClosureIsDepthFirstPreOrderWithoutDuplicatesAndSurvivesCycles) {
  Depends(1, {2, 3});
  Depends(2, {4, 1});  // a cycle back to 1
  Depends(3, {4, 5});
  Depends(5, {3});  // and one between 3 and 5
  EXPECT_EQ(Closure(1), (std::vector<int32_t>{1, 2, 4, 3, 5}));
  EXPECT_EQ(Closure(9), (std::vector<int32_t>{9}));  // no record: the id alone
  EXPECT_EQ(Closure(2, {2}), (std::vector<int32_t>{2}));  // already listed: nothing added
  EXPECT_EQ(Closure(3, {7}), (std::vector<int32_t>{7, 3, 4, 5}));

  // Records stay findable whatever order they were set in; setting again replaces.
  Depends(0, {6});
  Depends(3, {});
  EXPECT_EQ(Closure(1), (std::vector<int32_t>{1, 2, 4, 3}));
  EXPECT_EQ(Closure(0), (std::vector<int32_t>{0, 6}));
}

TEST_F(ResourceIndexTest, ScriptsLoadInTheFirstPassAndEverythingElseInTheSecond) {
  RecordingFiles files;
  SetObjectFileRegistryInterface(&files);
  SetObjectTypeOfIdLookup(&ScriptsFromHundred);
  // 10 -> 100 (script) -> 11, and 10 -> 12 -> 101 (script) -> 12 (a cycle).
  Depends(10, {100, 12});
  Depends(100, {11});
  Depends(12, {101});
  Depends(101, {12});
  index->LoadWithDependencies(10);
  // First pass: the scripts in walk order. Second pass: every dependency in walk order (the
  // recording registry keeps nothing live, so the scripts are asked for again). 10 itself never.
  EXPECT_EQ(files.loaded, (std::vector<GlobalObjectId>{100, 101, 100, 11, 12, 101, 12}));

  files.loaded.clear();
  index->LoadWithDependencies(11);  // no record: nothing to load
  EXPECT_TRUE(files.loaded.empty());
}

TEST_F(ResourceIndexTest, ScriptAssetsAreTheLiveClassElseTheStoredOne) {
  EXPECT_FALSE(IsScriptAssetId(100));  // nothing knows the stored class yet
  SetObjectTypeOfIdLookup(&ScriptsFromHundred);
  EXPECT_TRUE(IsScriptAssetId(100));
  EXPECT_FALSE(IsScriptAssetId(5));
  // A live object answers with its own class, whatever the files say.
  SetObjectTypeOfIdLookup([](GlobalObjectId) -> ClassId { return kClassIdScriptAsset; });
  EXPECT_FALSE(IsScriptAssetId(index->GetObjectId()));
  EXPECT_TRUE(IsScriptAssetId(index->GetObjectId() + 1000));
}

namespace {
class AddOne : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId id, uint32_t) override { return id + 1; }
};

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, bytes.data() + offset, 4);
  return word;
}
}  // namespace

TEST_F(ResourceIndexTest, TheNameListIsStoredAsCountedPairsAndItsReferencesAreRemapped) {
  ASSERT_TRUE(index->AddName("B", 7));
  ASSERT_TRUE(index->AddName("a", 3));
  ASSERT_TRUE(index->AddName("b", 9));
  StoredObject stored;
  stored.Store(*index, "ResourceIndex");
  std::vector<uint8_t> bytes = stored.Bytes();
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(WordAt(bytes, 0), 3u);  // the count
  EXPECT_EQ(WordAt(bytes, 4), 1u);  // the first name's length, then "a" padded to 4
  EXPECT_EQ(bytes[8], 'a');
  EXPECT_EQ(WordAt(bytes, 12), 3u);  // its reference

  ResourceIndex* copy = New();
  stored.ReadNamed(*copy, "ResourceIndex");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(Values(copy->FindByName(CoreString("b"))), (std::vector<GlobalObjectId>{7, 9}));
  EXPECT_EQ(Values(copy->FindByName(CoreString("A"))), (std::vector<GlobalObjectId>{3}));

  AddOne functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  copy->RemapReferences(remapper);
  EXPECT_EQ(Values(copy->FindByName(CoreString("b"))), (std::vector<GlobalObjectId>{8, 10}));
}

namespace {
// Reads stored bytes into index with the binary reader; true when the reader failed.
bool ReadFails(ResourceIndex& index, std::vector<uint8_t> bytes) {
  DynamicArray<uint8_t> view;
  view.BorrowBuffer(bytes.data(), bytes.size());
  MemoryBlockSource source(view);
  BinaryReader reader;
  reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size()));
  index.Transfer(reader);
  bool failed = reader.reader.HasFailed();
  reader.reader.Detach();
  return failed;
}
}  // namespace

TEST_F(ResourceIndexTest, TruncatedOrOversizedNameListsFailWithoutCrashing) {
  ASSERT_TRUE(index->AddName("levels/forest", 7));
  ASSERT_TRUE(index->AddName("music/theme", 9));
  StoredObject stored;
  stored.Store(*index, "ResourceIndex");
  std::vector<uint8_t> bytes = stored.Bytes();

  ResourceIndex* copy = New();
  EXPECT_FALSE(ReadFails(*copy, bytes));
  EXPECT_EQ(Values(copy->FindByName(CoreString("music/theme"))), (std::vector<GlobalObjectId>{9}));
  for (size_t length = 0; length < bytes.size(); length += 3) {
    EXPECT_TRUE(ReadFails(*copy, std::vector<uint8_t>(bytes.begin(), bytes.begin() + length))) << length;
  }
  std::vector<uint8_t> oversized = bytes;
  const uint32_t kHugeCount = 0x7FFFFFF0u;
  std::memcpy(oversized.data(), &kHugeCount, 4);
  EXPECT_TRUE(ReadFails(*copy, oversized));
  std::vector<uint8_t> longName = bytes;
  std::memcpy(longName.data() + 4, &kHugeCount, 4);  // the first name's length
  EXPECT_TRUE(ReadFails(*copy, longName));
}

namespace {
// An index as a file may hold it: dependency entries in any order.
struct StoredIndexImage {
  StringReferenceMap names;
  RecordArray<ResourceDependencyRecord> entries;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferStringMultimapField(names, kPackageEntriesFieldName, archive);
    TransferArrayField(entries, kDependencyEntriesFieldName, archive);
  }
  void Add(int32_t object, std::vector<int32_t> dependencies) {
    ResourceDependencyRecord record;
    record.objectId = object;
    for (int32_t id : dependencies) record.dependencies.PushBack(id);
    entries.PushBack(record);
  }
};

std::vector<int32_t> EntryObjects(const ResourceIndex& index) {
  std::vector<int32_t> objects;
  for (const ResourceDependencyRecord& record : index.GetDependencyRecords()) objects.push_back(record.objectId);
  return objects;
}
}  // namespace

TEST_F(ResourceIndexTest, DependencyEntriesReadSortedWhateverTheirStoredOrder) {
  StoredIndexImage image;
  image.Add(40, {1, 2});
  image.Add(-5, {});
  image.Add(7, {9});
  StoredObject stored;
  stored.Store(image, "ResourceIndex");
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    ResourceIndex* copy = New();
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(*copy);
    } else {
      stored.ReadNamed(*copy, "ResourceIndex");
    }
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(EntryObjects(*copy), (std::vector<int32_t>{-5, 7, 40}));
    ASSERT_NE(copy->FindDependencies(40), nullptr);
    EXPECT_EQ(copy->FindDependencies(40)->dependencies.size, 2u);

    // Written again in ascending order: the three objects follow one another in the bytes.
    StoredObject again;
    again.Store(*copy, "ResourceIndex");
    std::vector<uint8_t> bytes = again.Bytes();
    EXPECT_EQ(WordAt(bytes, 0), 0u);  // no names
    EXPECT_EQ(WordAt(bytes, 4), 3u);
    EXPECT_EQ(static_cast<int32_t>(WordAt(bytes, 8)), -5);
    EXPECT_EQ(WordAt(bytes, 8 + 12 + 4), 7u);

    // A remap keeps the order even where the new ids would sort otherwise.
    struct Negate : RemapperFunctor {
      GlobalObjectId Remap(GlobalObjectId id, uint32_t) override { return -id; }
    } negate;
    ReferenceRemapper remapper;
    remapper.Init(0, true);
    remapper.functor = &negate;
    copy->RemapReferences(remapper);
    EXPECT_EQ(EntryObjects(*copy), (std::vector<int32_t>{5, -7, -40}));
  }
}

TEST_F(ResourceIndexTest, AnEmptyIndexIsTwoZeroCounts) {
  StoredObject stored;
  stored.Store(*index, "ResourceIndex");
  EXPECT_EQ(stored.Bytes(), std::vector<uint8_t>(8, 0));
  ResourceIndex* copy = New();
  copy->SetDependencies(3, nullptr, 0);
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_TRUE(copy->GetDependencyRecords().size == 0);
}

TEST_F(ResourceIndexTest, AFolderLoadsItsEntriesAndWhatTheyDependOnEachOnceOnTheWorker) {
  RecordingFiles files;
  SetObjectFileRegistryInterface(&files);
  EXPECT_EQ(LoadResourceFolderAsync(CoreString("")), nullptr) << "no index in its slot";
  SetGlobalSlot(kResourceIndexSlot, index);
  ASSERT_TRUE(index->AddName("Fonts/Sans", 1));
  ASSERT_TRUE(index->AddName("fonts/sans-material", 3));
  ASSERT_TRUE(index->AddName("fontsextra/mono", 5));
  ASSERT_TRUE(index->AddName("shaders/text", 6));
  Depends(1, {3, 4});  // the font: its material and atlas
  Depends(3, {6, 4});  // the material: its shader and the same atlas
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  ASSERT_NE(queue, nullptr);

  const struct {
    const char* folder;
    std::vector<GlobalObjectId> ids;
  } cases[] = {
      {"FONTS", {1, 3, 6, 4}},  // not "fontsextra/", which only shares the letters
      {"fonts/", {1, 3, 6, 4}},
      {"", {1, 3, 6, 4, 5}},  // the shader listed once
      {"shaders", {6}},
  };
  for (const auto& c : cases) {
    files.batches.clear();
    const std::vector<GlobalObjectId>& expected = c.ids;
    DynamicArray<int32_t> list;
    list.tag = kMemoryTagDefault;
    EXPECT_TRUE(index->CollectFolderClosure(CoreString(c.folder), list));
    EXPECT_EQ(std::vector<GlobalObjectId>(list.begin(), list.end()), expected) << c.folder;
    list.FreeStorage();
    // The worker may run the operation (and free its list) as soon as it is queued: what it loaded
    // is read from the files afterwards.
    ObjectListLoadOperation* operation = LoadResourceFolderAsync(CoreString(c.folder));
    ASSERT_NE(operation, nullptr) << c.folder;
    queue->Drain();
    EXPECT_TRUE(operation->IsDone()) << c.folder;
    ASSERT_EQ(files.batches.size(), 1u) << c.folder;
    EXPECT_EQ(files.batches[0], expected) << c.folder;
    operation->Release();
  }

  // A folder without entries is finished at once and never reaches the worker.
  files.batches.clear();
  ObjectListLoadOperation* empty = LoadResourceFolderAsync(CoreString("sounds"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsDone());
  EXPECT_EQ(empty->GetStatus(), kBackgroundStatusCompleted);
  EXPECT_FALSE(queue->HasWork());
  queue->Drain();
  EXPECT_TRUE(files.batches.empty());
  empty->Release();
  DestroyBackgroundOperationQueue();
}
