/*
 * Checks the composite handler, which passes each file operation on to its children, and the
 * defaults a handler inherits when it implements nothing. Scripted children return preset answers
 * and write their names to one shared log, so a test can check both the result and exactly who was
 * asked, in what order. Children are asked from the last added to the first, but the rule for
 * choosing an answer depends on the operation: the first true one, the first non-zero one, all of
 * them together, or the child that holds the path. The remaining tests cover the current folder,
 * time conversion and record sizes.
 */
#include "foundation/files/file_system_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

FileEntry MakeEntry(const char* path) {
  // Zeroing the whole entry leaves it bound to no handler and keeps the path terminated, since
  // strncpy adds no zero when the text fills the maximum length.
  FileEntry entry{};
  std::strncpy(entry.path, path, kFilePathMaxLength);
  return entry;
}

std::string Str(const CoreString& text) { return std::string(text.CStr(), text.Size()); }

// A handler whose answers are set by the test; every call writes the handler's name to the log.
class ScriptedHandler : public FileSystemHandler {
 public:
  // The handler keeps only the address of the log, so the log has to outlive it.
  ScriptedHandler(const char* name, Log* log) : name_(name), log_(log) {}

  bool answer = false;  // every boolean operation but Exists and ListFolder
  // Separate from answer, so that a child can hold a path and still say no to a question about it.
  bool exists = false;
  uint32_t errorCode = 0;
  uint8_t recordByte = 0;
  uint64_t length = 0;
  FileModificationTime time{};
  const char* resolved = nullptr;  // null: the path unchanged
  std::vector<std::string> listing;
  // Independent of the listing, so a child can report success with no items, or failure with some.
  bool listResult = false;

  bool Open(FileEntry&, int32_t, uint32_t) override { return Note(answer); }
  uint64_t GetLength(FileEntry&) override {
    // Operations that do not return a bool call Note only for the log entry; its result is
    // dropped.
    Note(true);
    return length;
  }
  bool Serves(const char*) override { return Note(answer); }
  void ResolvePath(CoreString& out, const char* path) override {
    Note(true);
    out = resolved != nullptr ? resolved : path;
  }
  bool OwnsPath(const char*) override { return Note(answer); }
  bool ReservedOperation18(FileEntry&, uintptr_t) override { return Note(answer); }
  uint32_t ReservedOperation19(FileEntry&) override {
    Note(true);
    return errorCode;
  }
  bool IsFolder(FileEntry&) override { return Note(answer); }
  bool IsHidden(FileEntry&) override { return Note(answer); }
  bool IsLink(FileEntry&) override { return Note(answer); }
  void GetModificationTime(FileModificationTime& out, FileEntry&) override {
    Note(true);
    out = time;
  }
  bool IsInUse(FileEntry&) override { return Note(answer); }
  bool ReservedOperation25(FileEntry&, uintptr_t) override { return Note(answer); }
  bool SetAttributes(FileEntry&, uint32_t, uint32_t) override { return Note(answer); }
  bool CreateFile(FileEntry&) override { return Note(answer); }
  bool CreateFolder(FileEntry&) override { return Note(answer); }
  bool Delete(FileEntry&, bool) override { return Note(answer); }
  bool ReservedOperation31(FileEntry&, uintptr_t) override { return Note(answer); }
  bool Lock(FileEntry&, int32_t) override { return Note(answer); }
  bool CopyNative(FileEntry&, FileEntry&) override { return Note(answer); }
  bool MoveNative(FileEntry&, FileEntry&) override { return Note(answer); }
  FileHandlerRecord& ReservedOperation35(FileHandlerRecord& out, FileEntry&) override {
    Note(true);
    out = FileHandlerRecord{};
    // The value goes into the last of 16 bytes, with the rest zero. A composite that looked only
    // at the start of the record would take it for empty.
    out.bytes[15] = recordByte;
    return out;
  }
  bool ReservedOperation36(FileEntry&, uintptr_t) override { return Note(answer); }
  // Appends to the caller's list but overwrites the count with this child's own number, so a
  // composite has to add up the counts itself.
  bool ListFolder(FileEntry&, FileList& items, uintptr_t, size_t* count, uint32_t) override {
    Note(true);
    for (const std::string& path : listing) {
      FileListItem item{};
      std::strncpy(item.path, path.c_str(), kFilePathMaxLength);
      items.PushBack(item);
    }
    *count = listing.size();
    return listResult;
  }
  bool Exists(FileEntry&) override { return Note(exists); }

 private:
  // Returns its argument, so a handler method can log the call and answer in one expression.
  bool Note(bool result) {
    log_->push_back(name_);
    return result;
  }
  std::string name_;
  Log* log_;
};

// Three children added in the order a, b, c: the composite asks c first.
class CompositeTest : public ::testing::Test {
 protected:
  CompositeTest() {
    composite.AddHandler(&a);
    composite.AddHandler(&b);
    composite.AddHandler(&c);
  }
  // Declared before the handlers that hold its address, so it is destroyed after them.
  Log log;
  ScriptedHandler a{"a", &log}, b{"b", &log}, c{"c", &log};
  // Declared after its children, so it is destroyed before the handlers it refers to.
  CompositeFileHandler composite;
  FileEntry entry = MakeEntry("x/y.txt");
  FileEntry other = MakeEntry("x/z.txt");
};

using Operation = std::function<bool(CompositeFileHandler&, FileEntry&, FileEntry&)>;
// Gives the operations one common signature, so a single loop can test them all; those that need
// one entry ignore the second.
struct FirstTrueCase {
  const char* name;
  Operation call;
};

TEST_F(CompositeTest, FirstTrueOperationsStopAtTheFirstTrueChildFromTheLast) {
  const FirstTrueCase cases[] = {
      {"Open", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.Open(e, kFileOpenRead, 0); }},
      {"Serves", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.Serves(e.path); }},
      {"OwnsPath", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.OwnsPath(e.path); }},
      {"Exists", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.Exists(e); }},
      {"IsInUse", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.IsInUse(e); }},
      {"SetAttributes", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.SetAttributes(e, 1, 3); }},
      {"CreateFile", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.CreateFile(e); }},
      {"CreateFolder", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.CreateFolder(e); }},
      {"Delete", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.Delete(e, true); }},
      {"Lock", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.Lock(e, kFileLockExclusive); }},
      {"CopyNative", [](CompositeFileHandler& h, FileEntry& e, FileEntry& o) { return h.CopyNative(e, o); }},
      {"MoveNative", [](CompositeFileHandler& h, FileEntry& e, FileEntry& o) { return h.MoveNative(e, o); }},
      {"18", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.ReservedOperation18(e, 0); }},
      {"25", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.ReservedOperation25(e, 0); }},
      {"31", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.ReservedOperation31(e, 0); }},
      {"36", [](CompositeFileHandler& h, FileEntry& e, FileEntry&) { return h.ReservedOperation36(e, 0); }},
  };
  for (const FirstTrueCase& test : cases) {
    SCOPED_TRACE(test.name);
    // a and b would answer true: b, being later, is asked first and a never.
    a.answer = a.exists = true;
    // Both switches are set together because Exists reads the one and the other rows read the
    // other.
    b.answer = b.exists = true;
    c.answer = c.exists = false;
    // The log has to start empty for each half, or the exact comparison would include calls from
    // the one before.
    log.clear();
    EXPECT_TRUE(test.call(composite, entry, other));
    // An exact match also shows that these operations do not ask Exists first, as the path queries
    // do.
    EXPECT_EQ(log, (Log{"c", "b"}));
    // Nobody answers true: all are asked.
    a.answer = a.exists = b.answer = b.exists = false;
    log.clear();
    EXPECT_FALSE(test.call(composite, entry, other));
    EXPECT_EQ(log, (Log{"c", "b", "a"}));
  }
}

TEST_F(CompositeTest, ErrorCodeAndRecordComeFromTheFirstNonZeroChild) {
  a.errorCode = 9;
  b.errorCode = 7;
  // c reports 0, which counts as no answer, so b's 7 is taken and a with its 9 is never reached.
  EXPECT_EQ(composite.ReservedOperation19(entry), 7u);
  EXPECT_EQ(log, (Log{"c", "b"}));
  a.errorCode = b.errorCode = 0;
  EXPECT_EQ(composite.ReservedOperation19(entry), 0u);

  a.recordByte = 0x11;
  FileHandlerRecord record;
  // Filled with a non-zero pattern, so any byte the composite fails to write is noticed.
  std::memset(&record, 0xee, sizeof record);
  // The result is a reference to the caller's own record, not to one held by a child.
  EXPECT_EQ(&composite.ReservedOperation35(record, entry), &record);
  // The records of c and b are all zero and are passed over, so a's record arrives whole.
  EXPECT_EQ(record.bytes[15], 0x11);
  EXPECT_EQ(record.bytes[0], 0);
  a.recordByte = 0;
  std::memset(&record, 0xee, sizeof record);
  composite.ReservedOperation35(record, entry);
  // When no child has anything to report, the record is still cleared and does not keep its old
  // bytes.
  EXPECT_EQ(record.bytes[0], 0);
  EXPECT_EQ(record.bytes[15], 0);
}

TEST_F(CompositeTest, ListFolderAsksEveryChildAndOrsTheResults) {
  a.listing = {"x/1", "x/2"};
  b.listing = {};
  c.listing = {"x/2"};
  b.listResult = true;
  FileList items;
  items.tag = kMemoryTagFileListItems;
  size_t count = 99;
  // b is the only child that returns true, and it has no items. One true result is enough, and the
  // other children are still asked.
  EXPECT_TRUE(composite.ListFolder(entry, items, 0, &count, 0));
  EXPECT_EQ(log, (Log{"c", "b", "a"}));
  ASSERT_EQ(items.size, 3u);  // duplicates are kept
  // The items follow the order of asking: x/2 from c, nothing from b, then x/1 and x/2 from a.
  EXPECT_STREQ(items[0].path, "x/2");
  EXPECT_STREQ(items[1].path, "x/1");
  EXPECT_STREQ(items[2].path, "x/2");
  // The sum 1 + 0 + 2 replaces the 99 and is not added to it.
  EXPECT_EQ(count, 3u);

  b.listResult = false;
  items.Clear();
  // Three items are found, yet the result is false because every child returned false; the return
  // value does not tell whether the list is empty.
  EXPECT_FALSE(composite.ListFolder(entry, items, 0, &count, 0));
  EXPECT_EQ(items.size, 3u);
  // The list's storage is released by hand, after the last use of its items.
  items.FreeStorage();
}

TEST_F(CompositeTest, PathQueriesAreAnsweredByTheLastAddedChildThatHoldsThePath) {
  a.exists = true;
  a.answer = true;
  a.length = 10;
  a.time = FileModificationTime{0, 1, 100};
  b.exists = true;
  // Chosen to tell two rules apart: taking the first true answer would reach a and return true,
  // while asking the holder of the path stops at b and returns false.
  b.answer = false;
  b.length = 20;
  b.time = FileModificationTime{0, 2, 200};

  EXPECT_EQ(composite.GetLength(entry), 20u);
  EXPECT_EQ(log, (Log{"c", "b", "b"}));  // c and b asked whether they hold it, then b answers
  EXPECT_FALSE(composite.IsFolder(entry));  // b holds the path and says no; a is not asked
  EXPECT_FALSE(composite.IsHidden(entry));
  EXPECT_FALSE(composite.IsLink(entry));
  FileModificationTime time;
  composite.GetModificationTime(time, entry);
  EXPECT_EQ(time, (FileModificationTime{0, 2, 200}));

  b.exists = false;
  EXPECT_EQ(composite.GetLength(entry), 10u);
  // With b no longer holding the path, the same question goes to a, whose answer is true.
  EXPECT_TRUE(composite.IsFolder(entry));

  a.exists = false;
  EXPECT_EQ(composite.GetLength(entry), 0u);
  // a would still answer true, but it no longer holds the path and is not asked.
  EXPECT_FALSE(composite.IsFolder(entry));
  composite.GetModificationTime(time, entry);
  // The variable still held b's time from above, so this shows that it is set to zero when no
  // child holds the path.
  EXPECT_EQ(time, FileModificationTime{});
}

TEST_F(CompositeTest, ResolvePathGivesTheFirstResultThatDiffers) {
  a.resolved = "a/x";
  b.resolved = "b/x";
  CoreString out;
  // c gives the path back unchanged, which counts as no answer; b changes it, so a is not asked.
  composite.ResolvePath(out, "x");
  EXPECT_EQ(Str(out), "b/x");
  EXPECT_EQ(log, (Log{"c", "b"}));
  a.resolved = b.resolved = nullptr;
  composite.ResolvePath(out, "x");
  // If no child changes the path, the caller gets its own path back.
  EXPECT_EQ(Str(out), "x");
}

TEST_F(CompositeTest, TheChildThatOpensAnEntryServesItsFileOperations) {
  b.answer = true;
  FileEntry file = MakeEntry("x/y.txt");
  // Binding points both handler fields at the composite, since it is not yet known which child
  // will open the file.
  composite.Bind(file);
  EXPECT_EQ(file.pathHandler, &composite);
  EXPECT_EQ(file.ioHandler, &composite);
  ASSERT_TRUE(composite.Open(file, kFileOpenRead, 0));
  // Only the handler for file operations moves to the child that opened it. The path handler stays
  // the composite, so questions about the path still go through all children.
  EXPECT_EQ(file.ioHandler, &b);
  EXPECT_EQ(file.pathHandler, &composite);
  composite.ReleaseEntry(file);
  EXPECT_EQ(file.pathHandler, nullptr);
  EXPECT_EQ(file.ioHandler, nullptr);
}

TEST(CompositeFileHandlerTest, WithoutChildrenEverythingIsFalseZeroOrUnchanged) {
  CompositeFileHandler composite;
  // A null handler is refused and not counted, so the loops over the children never meet one.
  EXPECT_FALSE(composite.AddHandler(nullptr));
  EXPECT_EQ(composite.GetHandlerCount(), 0u);
  FileEntry entry = MakeEntry("p");
  FileEntry other = MakeEntry("q");
  EXPECT_FALSE(composite.Open(entry, kFileOpenWrite, 0));
  EXPECT_FALSE(composite.Exists(entry));
  EXPECT_FALSE(composite.Serves("p"));
  EXPECT_FALSE(composite.IsFolder(entry));
  EXPECT_FALSE(composite.MoveNative(entry, other));
  EXPECT_EQ(composite.GetLength(entry), 0u);
  EXPECT_EQ(composite.ReservedOperation19(entry), 0u);
  // The output variables here start with other values, so the checks fail if an empty composite
  // returns without setting them.
  FileModificationTime time{1, 2, 3};
  composite.GetModificationTime(time, entry);
  EXPECT_EQ(time, FileModificationTime{});
  FileList items;
  size_t count = 5;
  EXPECT_FALSE(composite.ListFolder(entry, items, 0, &count, 0));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(items.size, 0u);
  CoreString out("junk");
  composite.ResolvePath(out, "some/path");
  EXPECT_EQ(Str(out), "some/path");
}

// A handler that implements nothing and owns paths under "pack:".
class BareHandler : public FileSystemHandler {
 public:
  // The only operation overridden here, so every other call below runs the base class default.
  bool OwnsPath(const char* path) override { return std::strncmp(path, "pack:", 5) == 0; }
};

TEST(FileSystemHandlerTest, UnsupportedOperationsFailWithNotSupported) {
  BareHandler handler;
  FileEntry entry = MakeEntry("f");
  char buffer[4];
  uint64_t count = 7;
  EXPECT_FALSE(handler.ReadAt(entry, 0, sizeof buffer, buffer, &count));
  // A failed read also sets the count to zero, so a caller that looks only at the count does not
  // take 7 stale bytes for data.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(entry.errorCode, kFileErrorNotSupported);
  // Cleared between calls so that each one has to set the code itself and cannot pass on the value
  // left by the last.
  entry.errorCode = 0;
  EXPECT_EQ(handler.GetLength(entry), 0u);
  EXPECT_EQ(entry.errorCode, kFileErrorNotSupported);
  entry.errorCode = 0;
  EXPECT_FALSE(handler.Exists(entry));
  EXPECT_EQ(entry.errorCode, kFileErrorNotSupported);
  FileModificationTime time{1, 2, 3};
  handler.GetModificationTime(time, entry);
  EXPECT_EQ(time, FileModificationTime{});
}

TEST(FileSystemHandlerTest, DefaultResolvePathJoinsTheCurrentFolder) {
  BareHandler handler;
  SetCurrentFolderPath("/game/data/");
  CoreString out;
  handler.ResolvePath(out, "/levels/a.bin");
  // The folder ends in a slash and the path begins with one, but the joined path has only one
  // between them.
  EXPECT_EQ(Str(out), "/game/data/levels/a.bin");
  handler.ResolvePath(out, "pack:levels/a.bin");
  // A path the handler owns is complete in itself, so the current folder is not put in front of
  // it.
  EXPECT_EQ(Str(out), "pack:levels/a.bin");
  // The current folder is shared by the whole process, so it is reset here. With none set, a
  // relative path comes back as it is, with no slash added.
  ResetCurrentFolderPath();
  handler.ResolvePath(out, "rel");
  EXPECT_EQ(Str(out), "rel");
}

TEST(FileSystemHandlerTest, CurrentFolderIsCutToTheBufferSize) {
  std::string longPath(kFilePathBufferSize + 5, 'a');
  SetCurrentFolderPath(longPath.c_str());
  // One byte of the buffer is needed for the terminating zero, so the text is cut to the maximum
  // length. Unlike an entry's path, it is shortened and not refused.
  EXPECT_EQ(GetCurrentFolderPath().Size(), kFilePathMaxLength);
  ResetCurrentFolderPath();
  EXPECT_TRUE(GetCurrentFolderPath().Empty());
}

TEST(FileSystemHandlerTest, FileTimeToUnixTime) {
  // File times count 100 ns ticks from 1601. The first factor is the number of seconds from then
  // to 1970, the second the ticks in a second.
  constexpr uint64_t kUnixEpochTicks = 11644473600ull * 10000000;
  struct Case {
    uint64_t ticks;
    FileModificationTime expected;
  };
  // The expected fields are the upper 16 bits of the seconds, the sub-second ticks, and the lower
  // 32 bits. In the third row 2^32 + 5 seconds split into 1 and 5, and 9999999 keeps only its low
  // 16 bits, 38527. In the last row -11644473600 seconds equal -3 * 2^32 + 0x49ef6f00, and -3 in
  // 16 bits is 0xfffd.
  const Case cases[] = {
      {kUnixEpochTicks, {0, 0, 0}},
      {kUnixEpochTicks + 15 * 10000000ull + 1234, {0, 1234, 15}},
      // Bits 32 to 47 of the seconds, and only the low 16 bits of the sub-second ticks.
      {kUnixEpochTicks + ((1ull << 32) + 5) * 10000000 + 9999999, {1, static_cast<uint16_t>(9999999), 5}},
      // Before 1970: negative seconds in two's complement.
      {0, {0xfffd, 0, 0x49ef6f00}},
  };
  for (const Case& c : cases) {
    // Adds the tick count to a failure message, since the rows have no names.
    EXPECT_EQ(FileTimeToUnixTime(c.ticks), c.expected) << c.ticks;
  }
}

// Pins the record sizes of a 64-bit build, so a field that is added or widened fails here and not
// in code that relies on the layout.
TEST(FileSystemHandlerTest, RecordsTakeTheir64BitForm) {
  EXPECT_EQ(sizeof(FileEntry::handlerData), sizeof(uintptr_t));
  EXPECT_EQ(sizeof(FileEntry), 1080u);  // 1040 path bytes, two pointers, the words and padding
  EXPECT_EQ(sizeof(FileModificationTime), 8u);
  EXPECT_EQ(sizeof(FileHandlerRecord), 16u);
}

}  // namespace
