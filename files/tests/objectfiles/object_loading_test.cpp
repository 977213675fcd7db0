// The registry's identity map, reference translation and loading of objects on demand.
#include <gtest/gtest.h>

#include <atomic>

#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "foundation/containers/chunked_item_queue.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/interfaces/component_script_interface.h"

namespace {

// Reports raised while an instance lives.
class Reports {
 public:
  Reports() {
    // The handler below captures nothing, so it finds the instance to fill through this static
    // pointer. It must be set before the handler is installed.
    active = this;
    SetReportHandler([](const char* text, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {
      // A null text is kept as an empty string, so each report that arrives still adds one entry
      // and the counts in the tests stay right.
      if (active != nullptr) active->texts.push_back(text != nullptr ? text : "");
    });
  }
  ~Reports() {
    // The handler goes before the pointer is cleared, so nothing can report into an instance that
    // is being destroyed.
    SetReportHandler(nullptr);
    active = nullptr;
  }
  std::vector<std::string> texts;
  // There is room for one living instance at a time: a second one would take over the pointer, and
  // its end would leave the first one deaf.
  static inline Reports* active = nullptr;
};

// While a file is written, ids stand for stored references: id = file index x kStride + local id.
constexpr GlobalObjectId kStride = 1000;
// Installed in place of the real registry while a test file is written, so that tests can choose
// the exact file index and local id that end up stored, even ones that name no object.
class EncodingRegistry : public ObjectFileRegistryInterface {
 public:
  // Quotient and remainder undo the encoding: 1005 gives file 1, local id 5; 99 gives file 0 (the
  // file itself), local id 99; 0 gives {0, 0}, which reads back as no reference. Local ids used in
  // references must stay below kStride or they spill into the file index.
  ObjectFileReference IdToFileReference(GlobalObjectId id) override { return {id / kStride, id % kStride}; }
};

// One object for WriteLinkers to store. The three reference fields take encoded ids and default to
// 0, so {1, 10} describes an object with local id 1, value 10 and no references.
struct LinkerRecord {
  int64_t localId;
  int32_t value;
  // The one field stored through a pointer: loading follows it and brings the object it names,
  // while the other two are read back as bare ids.
  GlobalObjectId target = 0;  // encoded stored references
  GlobalObjectId lazy = 0;
  GlobalObjectId plain = 0;
};

class ObjectLoadingTest : public ObjectFileTest {
 protected:
  void SetUp() override {
    ObjectFileTest::SetUp();
    registry = CreateObjectFileRegistry();
  }
  void TearDown() override {
    // Objects go first, so none is still alive when the registry is destroyed, and the base class
    // cleans up last, in the reverse of SetUp.
    DestroyAll();
    DestroyObjectFileRegistry();
    ObjectFileTest::TearDown();
  }
  static void DestroyAll() {
    DestroyEveryObject();
  }

  // Writes one Linker per record and returns the full path. The externals become the file's
  // external table in the order given, so the first of them is file index 1 and is reached by ids
  // from kStride + 1 on. It needs the registry from SetUp, because it puts that one back as the
  // interface before returning.
  std::string WriteLinkers(const std::string& name, const std::vector<LinkerRecord>& records,
                           const std::vector<std::string>& externals = {}) {
    EncodingRegistry encoding;
    // From here to the matching call at the end, ids are translated by a local object. An early
    // return in between would leave the interface pointing at a dead stack object.
    SetObjectFileRegistryInterface(&encoding);
    ObjectFileWriter writer;
    ObjectFileWriteOptions options;
    for (const std::string& external : externals) {
      ExternalFileReference reference;
      reference.path = (folder.Path() + "/" + external).c_str();
      options.externals.push_back(reference);
    }
    for (const LinkerRecord& record : records) {
      auto* linker = static_cast<Linker*>(CreateObjectInstance<Linker>(kMemoryTagDefault, 0));
      // A pointer is stored by the id of the object it points to, so this placeholder exists just
      // to carry the encoded id. The object it names need not exist.
      auto* stand = static_cast<Linker*>(CreateObjectInstance<Linker>(kMemoryTagDefault, 0));
      stand->SetObjectId(record.target);
      linker->value = record.value;
      // Target 0 becomes a null pointer instead of a pointer to a placeholder with id 0.
      linker->target = record.target != 0 ? stand : nullptr;
      linker->lazy = record.lazy;
      linker->plain = record.plain;
      EXPECT_TRUE(writer.AddObject(record.localId, *linker));
      // Both instances can go at once, before the file is written, because the writer already
      // holds the stored form of the object.
      DeleteLoadedObject(linker);
      DeleteLoadedObject(stand);
    }
    const std::string path = folder.Path() + "/" + name;
    EXPECT_TRUE(writer.WriteToPath(CoreString(path.c_str()), options));
    // The real registry must be back before the test loads anything, or stored references would
    // not be translated to its ids.
    SetObjectFileRegistryInterface(registry);
    return path;
  }
  // Asking assigns an id if the pair has none yet, without opening the file or checking that the
  // object is in it. The order of these calls in a test therefore decides the id numbers.
  GlobalObjectId IdOf(const std::string& path, int64_t localId) {
    return registry->ObjectIdForPath(CoreString(path.c_str()), localId);
  }
  // Finds objects that are registered, so one that has been read but still awaits integration
  // gives null here. The tests use that to tell pending from live.
  static Linker* Live(GlobalObjectId id) { return static_cast<Linker*>(FindRegisteredObjectById(id)); }

  TempFolder folder;
  ObjectFileRegistry* registry = nullptr;
};

TEST(ObjectIdMapTest, IdsAreEvenIncreasingAndStable) {
  ObjectIdMap map;
  // A negative file index gets 0, the id for no object, and does not use up a number: the next
  // pair still gets 2.
  EXPECT_EQ(map.IdFor(-1, 5), 0);
  EXPECT_EQ(map.IdFor(0, 1), 2);
  EXPECT_EQ(map.IdFor(0, 7), 4);
  EXPECT_EQ(map.IdFor(0, 1), 2);
  int32_t file = 0;
  int64_t local = 0;
  EXPECT_TRUE(map.Lookup(4, &file, &local));
  EXPECT_EQ(file, 0);
  EXPECT_EQ(local, 7);
  map.ForgetId(4);
  EXPECT_FALSE(map.Lookup(4, &file, &local));
  // A failed lookup overwrites both outputs, with -1 and 0, so a caller can't go on with values
  // left from an earlier success.
  EXPECT_EQ(file, -1);
  EXPECT_EQ(local, 0);
  EXPECT_EQ(map.IdFor(0, 7), 6) << "a forgotten id is not handed out again";
}

// A damaged reference may carry any 64-bit local id, one with a flipped top bit say: comparing it
// with the run of the file's ids must not overflow, and it gets an id of its own.
TEST(ObjectIdMapTest, LocalIdsFarFromTheRunGetTheirOwnIds) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Each pair is the local id that starts the run, then the damaged one. Their difference does not
  // fit in 64 signed bits: 127 - (kMin + 127) is 2^63, one more than kMax, and so is kMax - (-1);
  // kMin - 127 falls below the lowest value.
  const std::pair<int64_t, int64_t> cases[] = {{kMin, 127}, {kMin + 127, 127}, {-1, kMax}, {127, kMin}};
  for (const auto& [first, damaged] : cases) {
    ObjectIdMap map;
    const GlobalObjectId runId = map.IdFor(0, first);
    const GlobalObjectId damagedId = map.IdFor(0, damaged);
    EXPECT_NE(runId, 0) << first;
    EXPECT_NE(damagedId, 0) << damaged;
    EXPECT_NE(damagedId, runId) << damaged;
    // Asking again must find the stored pair. A wrapped comparison could miss it and give a second
    // id.
    EXPECT_EQ(map.IdFor(0, damaged), damagedId) << damaged;
    int32_t file = -1;
    int64_t local = 0;
    ASSERT_TRUE(map.Lookup(damagedId, &file, &local));
    EXPECT_EQ(local, damaged);
  }
}

TEST(ObjectIdMapTest, ReservedRangeGivesOneFileConsecutiveIds) {
  ObjectIdMap map;
  map.IdFor(1, 1);
  map.IdFor(1, 2);
  map.IdFor(2, 1);
  // Three pairs at two apiece bring the counter to 6, so the next free id, and the start of the
  // range, is 8.
  ASSERT_EQ(map.GetCounter(), 6);
  GlobalObjectId first = 0;
  GlobalObjectId last = 0;
  // Reserves ids for local ids 0 to 10 of file 3, each at first + 2 * local id. The highest is 8 +
  // 2 * 10 = 28, so eleven ids are taken in one step.
  ASSERT_TRUE(map.ReserveRange(10, 3, &first, &last));
  EXPECT_EQ(first, 8);
  EXPECT_EQ(last, 28);
  EXPECT_EQ(map.IdFor(3, 0), 8);
  EXPECT_EQ(map.IdFor(3, 10), 28);
  int32_t file = 0;
  int64_t local = 0;
  // Local id 2 was not asked for before, yet its id resolves: inside the range the answer is
  // computed, (12 - 8) / 2 = 2, and not looked up.
  ASSERT_TRUE(map.Lookup(12, &file, &local));
  EXPECT_EQ(file, 3);
  EXPECT_EQ(local, 2);
  // The counter moved past the whole range, including the ids not used, so another file continues
  // at 28 + 2.
  EXPECT_EQ(map.IdFor(4, 1), 30);
  map.ForgetId(12);
  EXPECT_TRUE(map.Lookup(12, &file, &local)) << "range ids are in neither map";
  // Range ids can't be forgotten singly, as the lookup above shows. They stop resolving together
  // when the range is cleared.
  map.ClearReservedRange();
  EXPECT_FALSE(map.Lookup(12, &file, &local));
  EXPECT_EQ(map.GetReservedFile(), -1);
}

TEST(ObjectIdMapTest, RangesThatWouldWrapTheIdSpaceAreRefused) {
  ObjectIdMap map;
  map.IdFor(1, 1);
  GlobalObjectId first = 0;
  GlobalObjectId last = 0;
  // A negative highest id, one just past the limit, one far past it, and one whose low 32 bits are
  // 5: cut to 32 bits, the last would pass for a small range.
  for (int64_t highest : {int64_t{-1}, kMaxReservedLocalId + 1, int64_t{1} << 40, int64_t{0x100000005}}) {
    EXPECT_FALSE(map.ReserveRange(highest, 3, &first, &last)) << highest;
    // A refusal must leave the counter where the one earlier pair put it, or each failed attempt
    // would use up ids.
    EXPECT_EQ(map.GetCounter(), 2);
  }
  map.SetCounter(0x7ffffff0);
  // The range would need about 200 more ids' worth of counter, but fewer than 16 steps remain
  // below the 32-bit limit. The single id asked for next still fits.
  EXPECT_FALSE(map.ReserveRange(100, 3, &first, &last));
  EXPECT_EQ(map.IdFor(5, 1), 0x7ffffff2);
  // This is the highest even value a signed 32-bit id can hold, so adding 2 would overflow. The
  // map must answer 0 instead of a negative id.
  map.SetCounter(0x7ffffffe);
  EXPECT_EQ(map.IdFor(5, 2), 0) << "no id once the space is spent";
  map.SetCounter(10);
  // Had the refused pair been remembered with id 0, this would return 0. It is treated as new and
  // gets 10 + 2.
  EXPECT_EQ(map.IdFor(5, 2), 12) << "a refused pair left nothing behind";
}

TEST(ObjectIdMapTest, ForgettingAFileDropsItsIdsOnly) {
  ObjectIdMap map;
  const GlobalObjectId a = map.IdFor(1, 1);
  // File 1 gets local ids out of order and below zero, so the order in which they are dropped can
  // be told from the order in which they were given.
  const GlobalObjectId b = map.IdFor(1, -5);
  const GlobalObjectId c = map.IdFor(2, 1);
  // The lowest local ids are ids like any other (a damaged file may hold them).
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  const GlobalObjectId d = map.IdFor(1, lowest + 1);
  const GlobalObjectId e = map.IdFor(1, lowest);
  EXPECT_EQ(map.IdFor(1, lowest), e);
  int32_t file = 0;
  int64_t local = 0;
  ASSERT_TRUE(map.Lookup(d, &file, &local));
  EXPECT_EQ(local, lowest + 1);
  std::vector<GlobalObjectId> dropped;
  map.ForgetFile(1, dropped);
  // Dropped ids come in ascending local id, not in the order they were assigned: the lowest value,
  // the one after it, -5, then 1.
  EXPECT_EQ(dropped, (std::vector<GlobalObjectId>{e, d, b, a}));
  EXPECT_FALSE(map.Lookup(a, &file, &local));
  EXPECT_FALSE(map.Lookup(e, &file, &local));
  EXPECT_TRUE(map.Lookup(c, &file, &local));
  EXPECT_NE(map.IdFor(1, 1), a) << "a forgotten file's objects get new ids";
}

TEST(ObjectIdMapTest, ConsecutiveLocalIdsKeptAsARunAnswerBothWaysAndForgetOneByOne) {
  ObjectIdMap map;
  // Announces how many ids the file is about to ask for. It changes no answer: the ids are still
  // handed out one by one from 2 to 2000.
  map.ExpectFileIds(3, 1000);
  for (int64_t local = 1; local <= 1000; ++local) ASSERT_EQ(map.IdFor(3, local), 2 * local) << local;
  EXPECT_EQ(map.Size(), 1000u);
  int32_t file = 0;
  int64_t local = 0;
  // In this run the id is twice the local id, so 500 leads back to 250.
  ASSERT_TRUE(map.Lookup(500, &file, &local));
  EXPECT_EQ(file, 3);
  EXPECT_EQ(local, 250);
  // 2002 is the next id to be given and belongs to nobody yet; 501 is odd, and the map gives out
  // even ids alone. A lookup that just divides by two would wrongly accept the second.
  EXPECT_FALSE(map.Lookup(2002, &file, &local));
  EXPECT_FALSE(map.Lookup(501, &file, &local));
  map.ForgetId(500);
  EXPECT_FALSE(map.Lookup(500, &file, &local));
  EXPECT_EQ(map.Size(), 999u);
  // The forgotten pair gets a new id; the run's others keep theirs.
  const GlobalObjectId again = map.IdFor(3, 250);
  // The run ended at 2000, so the pair's new id is 2002 and the hole left at 500 is not filled
  // again.
  EXPECT_EQ(again, 2002);
  EXPECT_EQ(map.IdFor(3, 250), again);
  ASSERT_TRUE(map.Lookup(again, &file, &local));
  EXPECT_EQ(local, 250);
  EXPECT_EQ(map.IdFor(3, 251), 502);
  // Another file between: the first file's next local id no longer continues its run.
  EXPECT_EQ(map.IdFor(4, 1), 2004);
  EXPECT_EQ(map.IdFor(3, 1001), 2006);
  ASSERT_TRUE(map.Lookup(2006, &file, &local));
  EXPECT_EQ(file, 3);
  EXPECT_EQ(local, 1001);
  std::vector<GlobalObjectId> dropped;
  map.ForgetFile(3, dropped);
  // 999 pairs left in the run, the pair that was given a new id, and local id 1001.
  ASSERT_EQ(dropped.size(), 1001u);
  // In local-id order, the run's ids and the tables' together.
  EXPECT_EQ(dropped[248], 498);
  EXPECT_EQ(dropped[249], again);
  EXPECT_EQ(dropped[250], 502);
  EXPECT_EQ(dropped.back(), 2006);
  EXPECT_FALSE(map.Lookup(2, &file, &local));
  EXPECT_TRUE(map.Lookup(2004, &file, &local));
  EXPECT_EQ(map.Size(), 1u);
}

// The map against a plain model of the rule: each new pair takes the counter's next even id, a
// known pair keeps its id until it is forgotten, and the id leads back to the pair. Files are loaded
// in order (runs), in a shuffled order (the tables) and mixed, with single ids and whole files forgotten.
TEST(ObjectIdMapTest, AgreesWithAPlainModelOverRandomLoadsAndForgets) {
  ObjectIdMap map;
  std::map<std::pair<int32_t, int64_t>, GlobalObjectId> pairs;
  std::map<GlobalObjectId, std::pair<int32_t, int64_t>> ids;
  int32_t counter = 0;
  // A fixed seed repeats the same generator output on each run, so a failing round can be looked
  // at again.
  std::mt19937 random(44);
  // The model's version of IdFor. It must be called for the same pairs in the same order as the
  // map, because both counters advance on each new pair.
  const auto idFor = [&](int32_t file, int64_t local) {
    const auto known = pairs.find({file, local});
    if (known != pairs.end()) return known->second;
    counter += 2;
    pairs[{file, local}] = counter;
    ids[counter] = {file, local};
    return counter;
  };
  for (int round = 0; round < 300; ++round) {
    const int32_t file = static_cast<int32_t>(random() % 4);
    const int64_t start = static_cast<int64_t>(random() % 50);
    std::vector<int64_t> locals;
    // Forty consecutive ids from a start below 50, in one of four files: the lists of different
    // rounds overlap, so known, forgotten and new pairs meet in the same list.
    for (int64_t i = 0; i < 40; ++i) locals.push_back(start + i);
    if (random() % 3 == 0) std::shuffle(locals.begin(), locals.end(), random);
    // Half the rounds skip the announcement, and the list may still lose an entry afterwards, so
    // the ids must not depend on the announcement being made or being exact.
    if (random() % 2 == 0) map.ExpectFileIds(file, locals.size());
    // A gap in a list ends the run there, and its rest continues in the tables.
    if (random() % 4 == 0) locals.erase(locals.begin() + static_cast<long>(random() % locals.size()));
    if (random() % 2 == 0) {
      // A whole list at once, as a load asks for it.
      std::vector<GlobalObjectId> given(locals.size(), 0);
      map.IdsFor(file, locals.data(), static_cast<int32_t>(locals.size()), given.data());
      // The model is asked in list order after the whole batch was answered. A match shows that
      // the batch hands out ids exactly as single calls in that order would.
      for (size_t i = 0; i < locals.size(); ++i) ASSERT_EQ(given[i], idFor(file, locals[i])) << round << " " << i;
    } else {
      for (int64_t localId : locals) ASSERT_EQ(map.IdFor(file, localId), idFor(file, localId)) << round;
    }
    for (int k = 0; k < 5 && !ids.empty(); ++k) {
      auto victim = ids.begin();
      std::advance(victim, static_cast<long>(random() % ids.size()));
      map.ForgetId(victim->first);
      // The pair is taken from the victim before its own entry is erased, since that erasure makes
      // the iterator invalid.
      pairs.erase(victim->second);
      ids.erase(victim);
    }
    if (random() % 25 == 0) {
      std::vector<GlobalObjectId> dropped;
      const int32_t forgotten = static_cast<int32_t>(random() % 4);
      map.ForgetFile(forgotten, dropped);
      std::vector<GlobalObjectId> expected;
      for (auto it = pairs.begin(); it != pairs.end();) {
        // The model's keys sort by file, then local id, so this walk collects the ids in the order
        // in which ForgetFile must report them.
        if (it->first.first == forgotten) {
          expected.push_back(it->second);
          ids.erase(it->second);
          // Erasing returns the next entry, so the loop advances in this branch without an
          // increment of its own.
          it = pairs.erase(it);
        } else {
          ++it;
        }
      }
      ASSERT_EQ(dropped, expected) << round;
    }
    ASSERT_EQ(map.Size(), ids.size()) << round;
    // Covers each even id handed out so far, including forgotten ones, which must fail, and one
    // beyond the counter, which has not been given yet.
    for (GlobalObjectId id = 2; id <= counter + 2; id += 2) {
      int32_t file = 0;
      int64_t local = 0;
      const auto known = ids.find(id);
      ASSERT_EQ(map.Lookup(id, &file, &local), known != ids.end()) << round << " " << id;
      if (known != ids.end()) {
        ASSERT_EQ(file, known->second.first);
        ASSERT_EQ(local, known->second.second);
      }
    }
  }
}

TEST_F(ObjectLoadingTest, StoredReferencesReadThroughTheFilesExternalTable) {
  const std::string other = WriteLinkers("other.objects", {{1, 1}});
  const std::string path = WriteLinkers("main.objects", {{1, 1}}, {"other.objects"});
  registry->Lock();
  const int32_t index = registry->FileIndexForPath(CoreString(path.c_str()), true);
  // The file must be open for the translations below, as the table of external files is read from
  // it. The lock is held from finding the index until the file is open.
  ASSERT_NE(registry->OpenFile(index)->file, nullptr);
  registry->Unlock();
  EXPECT_EQ(registry->LocalReferenceToId(index, {0, 0}), 0);
  EXPECT_EQ(registry->LocalReferenceToId(index, {2, 5}), 0) << "no local file index 2";
  // The file holds just object 1, yet local id 5 gets an id. Translation maps the pair and leaves
  // it to loading to find out whether the object exists.
  EXPECT_EQ(registry->LocalReferenceToId(index, {0, 5}), IdOf(path, 5));
  // File index 1 is the first entry of the external table, other.objects; 0 is the file itself.
  EXPECT_EQ(registry->LocalReferenceToId(index, {1, 7}), IdOf(other, 7));
  EXPECT_EQ(registry->LocalReferenceToIdInLoadingFile({0, 5}), 0) << "no file is being read";
  EXPECT_FALSE(registry->IsFileOpen(CoreString(other.c_str()))) << "translating opens nothing";
}

// An object read at once (as the global managers are) resolves its references through its own
// file's external table, as the pending loads do; a missing object or file gives null.
TEST_F(ObjectLoadingTest, AnObjectReadAtOnceResolvesItsReferencesThroughItsFile) {
  const std::string other = WriteLinkers("other.objects", {{7, 1}});
  // Value 5, no followed target, lazy naming object 3 of this file and plain naming object 7 of
  // the first external file.
  const std::string path = WriteLinkers("main.objects", {{1, 5, 0, 3, kStride + 7}}, {"other.objects"});
  auto* linker = static_cast<Linker*>(registry->CreateAndReadObjectOfFile(CoreString(path.c_str()), 1));
  ASSERT_NE(linker, nullptr);
  EXPECT_EQ(linker->value, 5);
  EXPECT_EQ(linker->plain, IdOf(other, 7));
  // Object 3 is not in the file. A reference kept as an id is translated all the same, because
  // nothing tries to load it.
  EXPECT_EQ(linker->lazy, IdOf(path, 3));
  // The object was read outside the pending loads, and the test disposes of it itself.
  DeleteLoadedObject(linker);
  EXPECT_EQ(registry->LocalReferenceToIdInLoadingFile({0, 5}), 0) << "the file is no longer being read";
  EXPECT_EQ(registry->CreateAndReadObjectOfFile(CoreString(path.c_str()), 2), nullptr);
  EXPECT_EQ(registry->CreateAndReadObjectOfFile(CoreString((folder.Path() + "/absent.objects").c_str()), 1), nullptr);
}

TEST_F(ObjectLoadingTest, WrittenReferencesAddEachReferencedFileOnce) {
  // Written without externals, so an entry found in its table later must have come from the
  // translations in this test.
  const std::string writing = WriteLinkers("writing.objects", {{1, 1}});
  const std::string other = WriteLinkers("other.objects", {{1, 1}});
  registry->Lock();
  const int32_t index = registry->FileIndexForPath(CoreString(writing.c_str()), true);
  ObjectFile* file = registry->OpenFile(index)->file;
  registry->Unlock();
  ASSERT_NE(file, nullptr);
  const GlobalObjectId first = IdOf(other, 4);
  const GlobalObjectId second = IdOf(other, 9);
  const GlobalObjectId own = IdOf(writing, 3);
  // Without a writing file there is no table to express the reference in, so it comes back as no
  // reference.
  EXPECT_EQ(registry->IdToLocalReference(first).localId, 0) << "no writing file yet";
  registry->SetWritingFile(index);
  ObjectFileReference a = registry->IdToLocalReference(first);
  ObjectFileReference b = registry->IdToLocalReference(second);
  ObjectFileReference c = registry->IdToLocalReference(own);
  // An id that was not given to any pair. It must become {0, 0} and add no entry to the table.
  ObjectFileReference unknown = registry->IdToLocalReference(first + 1000);
  // Two references to other.objects share one entry, and the reference to the writing file itself
  // needs none, being file index 0.
  EXPECT_EQ(file->GetExternalReferences().size(), 1u);
  EXPECT_EQ(a.fileIndex, 1);
  EXPECT_EQ(a.localId, 4);
  EXPECT_EQ(b.fileIndex, 1);
  EXPECT_EQ(b.localId, 9);
  EXPECT_EQ(c.fileIndex, 0);
  EXPECT_EQ(c.localId, 3);
  EXPECT_EQ(unknown.fileIndex, 0);
  EXPECT_EQ(unknown.localId, 0);
  // Read back, the new local file index names the same file.
  EXPECT_EQ(registry->LocalReferenceToId(index, a), first);
  // Ends the writing state, which otherwise stays set in the registry.
  registry->SetWritingFile(-1);
}

TEST_F(ObjectLoadingTest, LoadingByIdOpensTheFileAndBringsWhatTheObjectReferences) {
  const std::string other = WriteLinkers("other.objects", {{4, 40}, {5, 50}});
  // Object 1 follows object 2 of this file and keeps object 5 of the other file as an id; object 2
  // follows object 4 of the other file; object 3 points at local id 99, which this file does not
  // hold.
  const std::string path =
      WriteLinkers("main.objects", {{1, 10, 0 * kStride + 2, 1 * kStride + 5, 0}, {2, 20, 1 * kStride + 4, 0, 0},
                                    {3, 30, 0 * kStride + 99, 0, 0}},
                   {"other.objects"});
  const GlobalObjectId id = IdOf(path, 1);
  EXPECT_FALSE(registry->IsFileOpen(CoreString(path.c_str())));

  Linker* linker = static_cast<Linker*>(ResolveObjectReference(&id));
  ASSERT_NE(linker, nullptr);
  EXPECT_TRUE(registry->IsFileOpen(CoreString(path.c_str())));
  EXPECT_EQ(linker->value, 10);
  EXPECT_TRUE(linker->HasFileIdentity());
  // The followed chain came with it, across files, in the same batch.
  ASSERT_NE(linker->target, nullptr);
  EXPECT_EQ(linker->target->value, 20);
  ASSERT_NE(linker->target->target, nullptr);
  EXPECT_EQ(linker->target->target->value, 40);
  // Each object of the chain must be live under its own id and have been read and finished exactly
  // once, however many references led to it.
  for (Linker* loaded : {linker, linker->target, linker->target->target}) {
    EXPECT_EQ(Live(loaded->GetObjectId()), loaded);
    EXPECT_EQ(loaded->finishCount, 1);
    EXPECT_EQ(loaded->lastMode, kSetupLoadedFromFile);
    EXPECT_EQ(loaded->readCount, 1);
  }
  // The object asked for is finished first, then the ones its references brought in, along the
  // chain.
  EXPECT_EQ(Linker::FinishOrder(), (std::vector<GlobalObjectId>{linker->GetObjectId(), linker->target->GetObjectId(),
                                                                linker->target->target->GetObjectId()}));
  EXPECT_EQ(registry->GetPendingCount(), 0u);
  // A reference kept as an id is translated but not loaded until it is resolved.
  EXPECT_EQ(linker->lazy, IdOf(other, 5));
  // Null here shows that translating the reference did not pull the object in; the next call is
  // what loads it.
  EXPECT_EQ(Live(linker->lazy), nullptr);
  Linker* lazy = static_cast<Linker*>(ResolveObjectReference(&linker->lazy));
  ASSERT_NE(lazy, nullptr);
  EXPECT_EQ(lazy->value, 50);

  // A reference to an object that its file does not hold reads as none, with one report.
  Reports reports;
  // The reports are collected from here on, so the count below belongs to this broken reference
  // alone.
  const GlobalObjectId broken = IdOf(path, 3);
  Linker* withBroken = static_cast<Linker*>(ResolveObjectReference(&broken));
  ASSERT_NE(withBroken, nullptr);
  EXPECT_EQ(withBroken->target, nullptr);
  EXPECT_EQ(reports.texts.size(), 1u);
  // Unknown ids and objects no file holds give nothing, unreported.
  const GlobalObjectId missing = IdOf(path, 77);
  const GlobalObjectId unknown = 999998;
  EXPECT_EQ(ResolveObjectReference(&missing), nullptr);
  EXPECT_EQ(ResolveObjectReference(&unknown), nullptr);
  EXPECT_EQ(reports.texts.size(), 1u);
}

TEST_F(ObjectLoadingTest, AnObjectReadByAFileLoadTakesTheQuickPath) {
  const std::string path = WriteLinkers("main.objects", {{1, 10}, {2, 20}, {3, 30}});
  registry->Lock();
  // No list and a count of -1 ask for the whole file. The result 0 means success; a file that is
  // absent gives 1. The objects are read but stay pending.
  ASSERT_EQ(registry->LoadFile(CoreString(path.c_str()), nullptr, nullptr, -1, false, nullptr), 0);
  registry->Unlock();
  EXPECT_EQ(registry->GetPendingCount(), 3u);
  const GlobalObjectId second = IdOf(path, 2);
  // Not null means the object's data has been read already, so the load by id has just to
  // integrate it and need not go back to the file.
  ASSERT_NE(registry->PendingObjectIfRead(second), nullptr);
  Linker* linker = static_cast<Linker*>(registry->LoadObjectById(second));
  ASSERT_NE(linker, nullptr);
  EXPECT_EQ(linker->value, 20);
  EXPECT_EQ(linker->finishCount, 1);
  EXPECT_EQ(Live(second), linker);
  EXPECT_EQ(registry->GetPendingCount(), 2u) << "only that object was integrated";
  EXPECT_EQ(Live(IdOf(path, 1)), nullptr);
  registry->IntegrateAllPending();
  EXPECT_EQ(registry->GetPendingCount(), 0u);
  EXPECT_NE(Live(IdOf(path, 1)), nullptr);
  // Integrating the rest must not finish this object a second time.
  EXPECT_EQ(linker->finishCount, 1);
}

TEST_F(ObjectLoadingTest, LoadingByIdDuringAnotherReadIsRefused) {
  const std::string path = WriteLinkers("main.objects", {{1, 10}, {2, 20}});
  // These are static so that the hook below can reach them, as it captures nothing.
  static ObjectFileRegistry* sRegistry;
  static GlobalObjectId sOther;
  static Object* sLoaded;
  sRegistry = registry;
  sOther = IdOf(path, 2);
  // A value that is not null and is never dereferenced. If the hook did not run, or the nested
  // load gave an object, the check for null would fail.
  sLoaded = reinterpret_cast<Object*>(1);
  Linker::duringRead = [](Linker*) {
    // The hook removes itself first, so it runs for one read and not for the later load of the
    // second object.
    Linker::duringRead = nullptr;
    sLoaded = sRegistry->LoadObjectById(sOther);
  };
  Reports reports;
  const GlobalObjectId first = IdOf(path, 1);
  // The outer load must still succeed: refusing the nested one leaves the read in progress
  // undisturbed.
  EXPECT_NE(registry->LoadObjectById(first), nullptr);
  EXPECT_EQ(sLoaded, nullptr);
  EXPECT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(registry->LoadObjectById(sOther), nullptr) << "once the read is over it loads";
}

TEST_F(ObjectLoadingTest, ListLoadsSkipLiveObjectsAndReportProgress) {
  const std::string path = WriteLinkers("main.objects", {{1, 10}, {2, 20}, {3, 30}});
  const GlobalObjectId first = IdOf(path, 1);
  Linker* live = static_cast<Linker*>(ResolveObjectReference(&first));
  ASSERT_NE(live, nullptr);
  // Differs from the stored 10, so reading the live object again would show.
  live->value = 11;
  // Starts outside the range of real progress, so the value checked later must have been written
  // by the load.
  std::atomic<float> fraction{-1};
  std::vector<Object*> seen;
  LoadProgress progress{&fraction, 0.5f, 4, 0, {}};
  progress.callbacks.tag = kMemoryTagDefault;
  progress.callbacks.PushBack({[](Object* object, void* user) {
                                 static_cast<std::vector<Object*>*>(user)->push_back(object);
                               }, &seen});
  // One live object, one id 0 and two to be read: the list length given in the progress counts all
  // four.
  const GlobalObjectId ids[] = {first, 0, IdOf(path, 2), IdOf(path, 3)};
  registry->LoadObjects(ids, 4, &progress);
  progress.callbacks.FreeStorage();
  // Progress ends at the 0.5 passed in although two of the four entries had nothing to read, so
  // skipped entries must not hold it back.
  EXPECT_FLOAT_EQ(fraction.load(), 0.5f);
  // The callback runs for objects that were read, in list order, and not for the live one or the
  // id 0.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->GetObjectId(), ids[2]);
  EXPECT_EQ(seen[1]->GetObjectId(), ids[3]);
  EXPECT_EQ(live->value, 11) << "the live object was left alone";
  EXPECT_EQ(Live(ids[2]), nullptr) << "listed objects stay pending";
  registry->IntegratePendingObjects();
  EXPECT_NE(Live(ids[2]), nullptr);
  EXPECT_NE(Live(ids[3]), nullptr);
}

TEST_F(ObjectLoadingTest, BackgroundLoadsHandTheirObjectsOverForMainThreadIntegration) {
  const std::string path = WriteLinkers("assets.objects", {{1, 10}, {2, 20}});
  ObjectFileRegistryInterface& files = *registry;
  DynamicArray<int64_t> localIds;
  DynamicArray<TypeInfo*> classes;
  localIds.tag = kMemoryTagDefault;
  classes.tag = kMemoryTagDefault;
  ASSERT_TRUE(files.ListFileObjects(path.c_str(), localIds, classes));
  ASSERT_EQ(localIds.size, 2u);
  EXPECT_EQ(localIds[1], 2);
  EXPECT_EQ(classes[0], &Linker::typeInfo);
  EXPECT_FALSE(files.ListFileObjects((folder.Path() + "/none.objects").c_str(), localIds, classes));
  // A failed listing empties the arrays, so what the earlier successful call left can't be taken
  // for its result.
  EXPECT_EQ(localIds.size, 0u);
  localIds.FreeStorage();
  classes.FreeStorage();

  // Object 2 is asked for first and so gets the lower id. Order by id and order by local id then
  // differ, which lets the check on handed tell them apart.
  const GlobalObjectId ids[] = {IdOf(path, 2), IdOf(path, 1)};
  std::atomic<float> fraction{0};
  LoadProgress progress{&fraction, 0.9f, 2, 0, {}};
  files.LoadObjectsById(ids, 2, progress);
  EXPECT_FLOAT_EQ(fraction.load(), 0.9f);
  EXPECT_EQ(Live(ids[0]), nullptr) << "read objects wait for the main thread";
  files.CloseUnreferencedFiles();
  EXPECT_TRUE(registry->IsFileOpen(CoreString(path.c_str()))) << "a file whose objects await integration stays";

  ChunkedItemQueue queue(sizeof(GlobalObjectId), 4096, kMemoryTagDefault);
  files.FlushAwaitingIntegration(queue);
  std::vector<GlobalObjectId> handed;
  void* item = nullptr;
  while (queue.Peek(&item)) {
    // The id is copied out before the pop, because the item lies in the queue's own storage.
    const GlobalObjectId id = *static_cast<GlobalObjectId*>(item);
    queue.Pop();
    handed.push_back(id);
    // Each successful try is paired with one IntegrateLoadedObject, which gives the lock back.
    // Without that release the next pass could not take it.
    ASSERT_TRUE(files.TryLockIntegration());
    Object* object = files.IntegrateLoadedObject(id);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Live(id), object);
  }
  EXPECT_EQ(handed, (std::vector<GlobalObjectId>{ids[0], ids[1]})) << "handed over in id order";
  EXPECT_EQ(Live(ids[0])->value, 20);
  EXPECT_EQ(registry->GetPendingCount(), 0u);
  // An id that awaits nothing yields nothing, and the lock is released all the same: another thread
  // can take it.
  ASSERT_TRUE(files.TryLockIntegration());
  EXPECT_EQ(files.IntegrateLoadedObject(ids[0] + 100), nullptr);
  bool otherThreadLocked = false;
  // The try is made on a thread that does not hold the lock, since a lock that permits re-entry
  // would let its holder in again and prove nothing.
  std::thread other([&] {
    otherThreadLocked = files.TryLockIntegration();
    // Even with nothing to integrate, this call is how the thread releases what it took.
    if (otherThreadLocked) files.IntegrateLoadedObject(0);
  });
  // The join must come before the flag is read: it is a plain bool written by the other thread.
  other.join();
  EXPECT_TRUE(otherThreadLocked);

  files.CloseUnreferencedFiles();
  // With nothing left pending the file can close, even though its two objects are live.
  EXPECT_FALSE(registry->IsFileOpen(CoreString(path.c_str())));
}

TEST_F(ObjectLoadingTest, LoadabilityChecksNameTheFileAndWhatIsWrong) {
  const std::string good = WriteLinkers("good.objects", {{1, 1}});
  const std::string damaged = folder.Path() + "/damaged.objects";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is checked.
  std::ofstream(damaged) << "this is not an object file, not even close to one";
  const std::string missing = folder.Path() + "/missing.objects";
  ObjectFileRegistryInterface& files = *registry;
  Reports reports;
  // An empty text means the file can be loaded; otherwise the text says why not.
  EXPECT_TRUE(files.CheckFileLoadable(good.c_str()).Empty());
  struct Case {
    std::string path;
    const char* words;
  };
  for (const Case& c : {Case{damaged, "damaged"}, Case{missing, "does not exist"}}) {
    const std::string text = files.CheckFileLoadable(c.path.c_str()).CStr();
    EXPECT_NE(text.find(c.path), std::string::npos) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
}

TEST_F(ObjectLoadingTest, WholeFileLoadsSkipAbstractClassesAndCanReserveARange) {
  ObjectFileWriter writer;
  // Local id 2 is left out for the abstract object, so the reserved range has an id in the middle
  // that no object uses.
  for (int64_t local : {1, 3}) {
    auto* linker = static_cast<Linker*>(CreateObjectInstance<Linker>(kMemoryTagDefault, 0));
    linker->value = static_cast<int32_t>(local);
    writer.AddObject(local, *linker);
    DeleteLoadedObject(linker);
  }
  // Filled in by hand, since an abstract class has no instance that could be handed to AddObject.
  StoredObjectData abstractObject;
  abstractObject.localId = 2;
  abstractObject.classId = kClassIdManagerObject;
  writer.AddStored(abstractObject);
  const std::string path = folder.Path() + "/mixed.objects";
  ObjectFileWriteOptions options;
  options.storeTrees = false;  // the abstract object has no layout to store
  ASSERT_TRUE(writer.WriteToPath(CoreString(path.c_str()), options));

  std::vector<int64_t> loadable;
  registry->ListLoadableLocalIds(CoreString(path.c_str()), loadable);
  EXPECT_EQ(loadable, (std::vector<int64_t>{1, 3}));

  IdOf(path + ".unrelated", 1);  // counter 2
  const int64_t locals[] = {1, 3};
  GlobalObjectId out[2] = {0, 0};
  registry->Lock();
  // The two listed local ids are loaded with a range, and their ids come back in out at the same
  // positions.
  ASSERT_EQ(registry->LoadFile(CoreString(path.c_str()), locals, out, 2, true, nullptr), 0);
  registry->Unlock();
  // The unrelated path took id 2, so the range starts at 4. Local id 1 gets 6 and local id 3 gets
  // 10, while 8 stays set aside for local id 2.
  EXPECT_EQ(out[0], 4 + 2 * 1);
  EXPECT_EQ(out[1], 4 + 2 * 3);
  registry->IntegratePendingObjects();
  Linker* third = Live(out[1]);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->value, 3);
  EXPECT_FALSE(third->HasFileIdentity()) << "objects of a reserved range are not tied to the file";
  EXPECT_EQ(registry->GetIdMap().GetReservedFile(), -1);
  EXPECT_EQ(registry->LoadFile(CoreString((path + ".absent").c_str()), nullptr, nullptr, -1, false, nullptr), 1);
}

// An object of the file loaded on its own first (as at warm-up), then the whole file with a range:
// the live object keeps its one id, the file's references to it reach it, and it is not made again.
TEST_F(ObjectLoadingTest, AWholeFileLoadWithARangeKeepsTheObjectsOfTheFileAlreadyLoaded) {
  // Object 2 names object 1 twice, as followed target and as lazy id, so both kinds of reference
  // are checked against the object that is already live.
  const std::string path = WriteLinkers("warm.objects", {{1, 10}, {2, 20, 1, 1}, {3, 30}});
  const GlobalObjectId first = IdOf(path, 1);
  auto* warm = static_cast<Linker*>(ResolveObjectReference(&first));
  ASSERT_NE(warm, nullptr);
  registry->Lock();
  // Object 1 already has an ordinary id, while the rest of the file takes ids from the range. Both
  // kinds must work together within this one load.
  ASSERT_EQ(registry->LoadFile(CoreString(path.c_str()), nullptr, nullptr, -1, true, nullptr), 0);
  registry->Unlock();
  registry->IntegratePendingObjects();
  DynamicArray<Object*> all;
  all.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&Linker::typeInfo, all, 0);
  // Grouped by stored value, because objects with range ids can't be found through IdOf once the
  // range is gone.
  std::map<int32_t, std::vector<Linker*>> byValue;
  for (Object* object : all) byValue[static_cast<Linker*>(object)->value].push_back(static_cast<Linker*>(object));
  all.FreeStorage();
  ASSERT_EQ(byValue[10].size(), 1u) << "one live object for the stored object 1";
  EXPECT_EQ(byValue[10][0], warm);
  ASSERT_EQ(byValue[20].size(), 1u);
  ASSERT_EQ(byValue[30].size(), 1u);
  EXPECT_EQ(byValue[20][0]->target, warm);
  EXPECT_EQ(byValue[20][0]->lazy, first);
  EXPECT_FALSE(byValue[30][0]->HasFileIdentity()) << "the objects made now take the range";
  EXPECT_EQ(registry->GetIdMap().GetReservedFile(), -1);
}

TEST_F(ObjectLoadingTest, LargeLocalIdsLoadWithoutAReservedRange) {
  // 2^40 is above the highest local id a range accepts, so the range asked for below is refused
  // and the load has to go on with ordinary ids.
  const int64_t big = int64_t{1} << 40;
  const std::string path = WriteLinkers("big.objects", {{big, 1}, {big + 1, 2}});
  const int64_t locals[] = {big, big + 1};
  GlobalObjectId out[2] = {0, 0};
  registry->Lock();
  ASSERT_EQ(registry->LoadFile(CoreString(path.c_str()), locals, out, 2, true, nullptr), 0);
  registry->Unlock();
  registry->IntegratePendingObjects();
  ASSERT_NE(out[0], out[1]);
  EXPECT_EQ(Live(out[0])->value, 1);
  EXPECT_EQ(Live(out[1])->value, 2);
  // The map gives the same id for the pair after the load, which shows that it came from the
  // ordinary map and not from a range.
  EXPECT_EQ(out[0], IdOf(path, big));
}

TEST_F(ObjectLoadingTest, AnObjectDestroyedAfterLoadingIsNotLoadedAgain) {
  const std::string path = WriteLinkers("main.objects", {{1, 10}, {2, 20}});
  const GlobalObjectId first = IdOf(path, 1);
  Object* object = ResolveObjectReference(&first);
  ASSERT_NE(object, nullptr);
  const GlobalObjectId second = IdOf(path, 2);
  ASSERT_NE(ResolveObjectReference(&second), nullptr);
  // Destroying a loaded object also excludes it in its file, so its stored copy does not bring it
  // back.
  DestroyObjectNow(object);
  registry->CloseUnusedFiles();
  EXPECT_TRUE(registry->IsFileOpen(CoreString(path.c_str()))) << "kept open for its excluded object";
  EXPECT_EQ(registry->LoadObjectById(first), nullptr);
  // Asks through the path as well as through the old id, so the exclusion must hold whichever id
  // the pair has now.
  EXPECT_EQ(registry->LoadObjectById(IdOf(path, 1)), nullptr);
  EXPECT_FALSE(registry->IsLoadableObjectId(IdOf(path, 1)));
  // The exclusion covers the one object; its neighbour in the same file remains loadable.
  EXPECT_TRUE(registry->IsLoadableObjectId(IdOf(path, 2)));
}

// A whole-file load walks the table once: local ids with gaps split the file's id run, an
// excluded object is skipped, and every other object gets the id the registry answers for it.
TEST_F(ObjectLoadingTest, AWholeFileLoadSkipsExcludedObjectsAndCrossesGapsInLocalIds) {
  // The local ids form three stretches, 1 to 3, 7 to 8 and 12, and excluding 7 cuts into the start
  // of the second.
  const std::string path = WriteLinkers("gaps.objects", {{1, 10}, {2, 20}, {3, 30}, {7, 70}, {8, 80}, {12, 120}});
  const CoreString name(path.c_str());
  // Excluded before the load, so the walk over the file's table has to pass it by without giving
  // object 8 the wrong id.
  registry->ExcludeLocalId(registry->FileIndexForPath(name, true), 7);
  ASSERT_EQ(registry->LoadFileAndIntegrate(name), 0);
  const std::vector<std::pair<int64_t, int32_t>> loaded = {{1, 10}, {2, 20}, {3, 30}, {8, 80}, {12, 120}};
  std::set<GlobalObjectId> ids;
  for (const auto& [localId, value] : loaded) {
    const GlobalObjectId id = IdOf(path, localId);
    ASSERT_NE(Live(id), nullptr) << localId;
    EXPECT_EQ(Live(id)->value, value) << localId;
    ids.insert(id);
  }
  // A set drops duplicates, so equal sizes show that no two objects share an id.
  EXPECT_EQ(ids.size(), loaded.size());
  EXPECT_EQ(Live(IdOf(path, 7)), nullptr) << "excluded";
  // Checks the total as well, as an extra object under some other id would escape the lookups
  // above.
  EXPECT_EQ(GetRegisteredObjectCount(), loaded.size());
}

TEST_F(ObjectLoadingTest, QueriesAnswerFromTheFileWithoutLoading) {
  const std::string path = WriteLinkers("main.objects", {{1, 10}, {4, 40}});
  const CoreString name(path.c_str());
  EXPECT_EQ(registry->ObjectTypeOfId(IdOf(path, 4)), &Linker::typeInfo);
  // Local id 2 is not in the file, so its id resolves to a pair but to no type.
  EXPECT_EQ(registry->ObjectTypeOfId(IdOf(path, 2)), nullptr);
  EXPECT_EQ(registry->ObjectTypeAt(name, 1), &Linker::typeInfo);
  std::vector<int64_t> locals;
  std::vector<TypeInfo*> types;
  registry->ListObjectsAndTypes(name, locals, types);
  EXPECT_EQ(locals, (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(types, (std::vector<TypeInfo*>{&Linker::typeInfo, &Linker::typeInfo}));
  // Types and local ids were answered from the file's table, without creating an object.
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);

  const GlobalObjectId first = IdOf(path, 1);
  Object* live = ResolveObjectReference(&first);
  std::set<Object*> objects;
  registry->CollectLiveObjectsOfFile(name, objects);
  EXPECT_EQ(objects, std::set<Object*>{live});
  registry->CollectLiveObjectsOfFile(CoreString("never.objects"), objects);
  // A file the registry does not know adds nothing and does not clear the set, so results from
  // several files can be gathered in one.
  EXPECT_EQ(objects.size(), 1u);

  EXPECT_TRUE(registry->ForgetFileIds(name));
  EXPECT_FALSE(registry->ForgetFileIds(CoreString("never.objects")));
  int32_t file = 0;
  int64_t local = 0;
  // The live object's old id no longer leads to a file and local id once the file's ids are
  // forgotten.
  EXPECT_FALSE(registry->LookupObjectId(first, &file, &local));
  EXPECT_NE(IdOf(path, 1), first) << "a forgotten file's objects get new ids";
}

TEST_F(ObjectLoadingTest, ReloadingReadsTheStoredStateAgain) {
  const std::string path = WriteLinkers("main.objects", {{1, 10}});
  const GlobalObjectId first = IdOf(path, 1);
  Linker* linker = static_cast<Linker*>(ResolveObjectReference(&first));
  ASSERT_NE(linker, nullptr);
  // Not the stored value, so the 10 read below must come from the file again.
  linker->value = 99;
  EXPECT_TRUE(registry->ReloadObject(linker));
  EXPECT_EQ(linker->value, 10);
  // Reloading runs the finishing step again: once for the first load and once here.
  EXPECT_EQ(linker->finishCount, 2);
  Reports reports;
  // Made by the program and not read from a file, so there is no stored state to return to: the
  // reload is refused with one report.
  auto* runTime = static_cast<Linker*>(CreateObjectOfType(&Linker::typeInfo, 0, kMemoryTagDefault, 0));
  EXPECT_FALSE(registry->ReloadObject(runTime));
  EXPECT_EQ(reports.texts.size(), 1u);
}

TEST_F(ObjectLoadingTest, TheObjectModelReachesTheRegistryThroughItsInterface) {
  const std::string path = WriteLinkers("main.objects", {{1, 10}, {2, 20}});
  ObjectFileRegistryInterface& files = GetObjectFileRegistryInterface();
  EXPECT_EQ(&files, registry);
  const GlobalObjectId id = files.GetIdOfFileObject(path.c_str(), 2);
  EXPECT_EQ(id, IdOf(path, 2));
  // Available means that it could be loaded: at this point the object is not live yet.
  EXPECT_TRUE(IsObjectAvailable(id));
  EXPECT_EQ(files.LoadFileByPath(path.c_str()), 0);
  EXPECT_EQ(Live(id)->value, 20);
  // Filled with values that differ from a real answer before a call that must fail because no file
  // is being written.
  ObjectFileReference stored{7, 7};
  EXPECT_FALSE(ObjectIdToFileReference(id, &stored)) << "nothing is being written";
  EXPECT_EQ(files.LoadFileByPath((path + ".absent").c_str()), 1);
}

}  // namespace

namespace {

// A script component and a script asset of the running program, standing in for the managed-script
// classes, and a bridge that records the script it is asked to give a component.
class TestScriptComponent : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo TestScriptComponent::typeInfo;

class TestScriptAsset : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo TestScriptAsset::typeInfo;

// Its address serves as a recognisable class pointer. It is compared and passed on, but not read
// through.
int gManagedClassStandIn = 0;

class RecordingScriptBridge : public ComponentScriptInterface {
 public:
  ManagedClass* GetScriptAssetClass(Object*) override {
    return reinterpret_cast<ManagedClass*>(&gManagedClassStandIn);
  }
  bool AssignScript(Component* component, Object* scriptAsset, ManagedClass* managedClass) override {
    ++calls;
    assignedTo = component;
    asset = scriptAsset;
    assetClass = managedClass;
    // Liveness has to be recorded during the call, since the asset is live by the time the test
    // can look.
    assetWasLive = scriptAsset != nullptr && FindRegisteredObjectById(scriptAsset->GetObjectId()) != nullptr;
    return true;
  }
  int calls = 0;
  Component* assignedTo = nullptr;
  Object* asset = nullptr;
  ManagedClass* assetClass = nullptr;
  // Starts as true, so the false expected at the end can come just from a call that found the
  // asset not yet registered.
  bool assetWasLive = true;
};

// Fills in the type info, the creating function and the size of T, and leaves the other three
// entries null, so one template serves both test classes.
template <class T>
CoreClassDefinition DefinitionOf() {
  return {&T::typeInfo, &CreateObjectInstance<T>, static_cast<int32_t>(sizeof(T)), nullptr, nullptr, nullptr};
}

class ScriptLoadingTest : public ObjectLoadingTest {
 protected:
  void SetUp() override {
    // Both classes are defined before any object of theirs is made, and TearDown removes them
    // after the base class has destroyed all objects, so no instance outlives its class
    // definition.
    ASSERT_TRUE(DefineCoreClass(kClassIdScriptComponent, DefinitionOf<TestScriptComponent>()));
    ASSERT_TRUE(DefineCoreClass(115, DefinitionOf<TestScriptAsset>()));
    ObjectLoadingTest::SetUp();
    SetComponentScriptInterface(&bridge);
  }
  void TearDown() override {
    // The bridge is a member of the fixture, so it is taken out of use before the objects and the
    // registry are torn down.
    SetComponentScriptInterface(nullptr);
    ObjectLoadingTest::TearDown();
    UndefineCoreClass(kClassIdScriptComponent);
    UndefineCoreClass(115);
  }
  RecordingScriptBridge bridge;
};

TEST_F(ScriptLoadingTest, AScriptComponentGetsItsPendingAssetFromTheSameFile) {
  ObjectFileWriter writer;
  auto* asset = static_cast<TestScriptAsset*>(CreateObjectInstance<TestScriptAsset>(kMemoryTagDefault, 0));
  auto* component = static_cast<TestScriptComponent*>(CreateObjectInstance<TestScriptComponent>(kMemoryTagDefault, 0));
  SetObjectTypeIndex(asset);
  SetObjectTypeIndex(component);
  ASSERT_TRUE(writer.AddObject(1, *asset));
  StoredObjectData stored;
  // The component is stored in a separate step because its script type index has to be set in the
  // stored form before it goes to the writer.
  ASSERT_TRUE(ObjectFileWriter::StoreObject(2, *component, &stored));
  stored.scriptTypeIndex = 0;
  writer.AddStored(stored);
  DeleteLoadedObject(asset);
  DeleteLoadedObject(component);
  ObjectFileWriteOptions options;
  // Entry 0 of the list, which the component's scriptTypeIndex selects, names file index 0 and
  // local id 1: the asset in this same file.
  options.scriptReferences.push_back({0, 1});
  const std::string path = folder.Path() + "/scripts.objects";
  ASSERT_TRUE(writer.WriteToPath(CoreString(path.c_str()), options));

  // Reads and integrates in one call, so the script is attached inside it and the test sees the
  // outcome through the bridge.
  ASSERT_EQ(registry->LoadFileAndIntegrate(CoreString(path.c_str())), 0);
  Object* liveAsset = FindRegisteredObjectById(IdOf(path, 1));
  Object* liveComponent = FindRegisteredObjectById(IdOf(path, 2));
  ASSERT_NE(liveAsset, nullptr);
  ASSERT_NE(liveComponent, nullptr);
  EXPECT_EQ(bridge.calls, 1);
  EXPECT_EQ(bridge.assignedTo, liveComponent);
  EXPECT_EQ(bridge.asset, liveAsset);
  EXPECT_EQ(bridge.assetClass, reinterpret_cast<ManagedClass*>(&gManagedClassStandIn));
  EXPECT_FALSE(bridge.assetWasLive) << "attached while both were pending";
}

}  // namespace
