/*
 * Exercises file entries, files and the accessor on real files in the fixture's folder: copying,
 * moving, deleting, sharing, path limits, retries and appending. An entry is bound to a handler by
 * its path, and a copy or move takes a source and a target entry whose handlers may differ. The
 * cross-handler tests mount a second handler to force the route that reads, writes and then
 * deletes the source. Most checks look at what is left on disk, since a refused or failed
 * operation must keep both the source and whatever stood at the target before.
 */
#include "foundation/files/file_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/files/file.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/files/file_test_support.h"

namespace {

using FileEntryTest = FileLayerTest;

// The second term makes a run of 256 bytes start one higher than the run before it: byte 0 is 0
// and byte 256 is 1. Without it the content would repeat every 256 bytes and hide pieces written
// at the wrong place.
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 8));
  return bytes;
}

// A second handler serves the "other" folder, so entries there and elsewhere are on different
// handler pairs.
class CrossHandlerTest : public FileEntryTest {
 protected:
  // The base fixture is constructed before this member, so Path can already be used to build the
  // handler. The file system is given the address of other, which therefore has to stay valid
  // until it is unmounted.
  CrossHandlerTest() : other(Path("other")) {
    MakeFolder("other");
    GetFileSystem()->MountHandler(&other);
  }
  // A destructor's body runs before members are destroyed, so the handler is unmounted while it
  // still exists.
  ~CrossHandlerTest() override { GetFileSystem()->UnmountHandler(&other); }
  // Its counts list the size of each read it served, and the item named by failName cannot be
  // copied; an empty failName turns that off.
  RecordingHandler other;
};

TEST_F(CrossHandlerTest, CopyAcrossHandlersReadsIn64KiBSteps) {
  std::string bytes = Pattern(200000);
  Write("other/big.bin", bytes);
  Write("other/empty.bin", "");
  ScopedFileEntry source(Path("other/big.bin").c_str());
  ScopedFileEntry target(Path("big.bin").c_str());
  // The read sizes below mean something only if the source is really bound to the mounted handler.
  ASSERT_EQ(source->pathHandler, &other);
  ASSERT_TRUE(source->CopyTo(*target, 0));
  // 200000 = 3 * 65536 + 3392. The short last step ends the copy, with no further read of zero
  // bytes.
  EXPECT_EQ(other.counts, (std::vector<uint64_t>{65536, 65536, 65536, 3392}));
  EXPECT_EQ(Read("big.bin"), bytes);

  ScopedFileEntry emptySource(Path("other/empty.bin").c_str());
  ScopedFileEntry emptyTarget(Path("empty.bin").c_str());
  // With nothing to read, the target must still be created, so an empty file is not lost in a
  // copy.
  EXPECT_TRUE(emptySource->CopyTo(*emptyTarget, 0));
  EXPECT_TRUE(Exists("empty.bin"));
  EXPECT_EQ(Read("empty.bin"), "");
}

TEST_F(CrossHandlerTest, MoveAcrossHandlersCopiesThenDeletesTheSource) {
  MakeFolder("other/tree/sub");
  Write("other/tree/a.txt", "alpha");
  Write("other/tree/sub/b.txt", "beta");
  ScopedFileEntry source(Path("other/tree").c_str());
  ScopedFileEntry target(Path("tree").c_str());
  ASSERT_TRUE(source->MoveTo(*target, 0));
  EXPECT_FALSE(Exists("other/tree"));
  EXPECT_EQ(Read("tree/a.txt"), "alpha");
  EXPECT_EQ(Read("tree/sub/b.txt"), "beta");
}

// A copy that fails part way into a folder that existed before removes what it added there, and
// nothing that was there.
TEST_F(CrossHandlerTest, FailedMoveIntoAnExistingFolderKeepsItsItems) {
  MakeFolder("other/src/sub");
  Write("other/src/bad.txt", "unreadable");
  // In name order a.txt and b.txt come before bad.txt and the rest after it, so a listing sorted
  // either way has some items copied before the failure and some not reached.
  for (const char* name : {"a.txt", "b.txt", "sub/c.txt", "y.txt", "z.txt"}) Write(std::string("other/src/") + name, name);
  MakeFolder("dst/kept-folder");
  Write("dst/keep.txt", "kept");
  other.failName = "bad.txt";
  ScopedFileEntry source(Path("other/src").c_str());
  ScopedFileEntry target(Path("dst").c_str());
  // Calls the copying route directly, without the choice that MoveTo makes between routes.
  EXPECT_FALSE(source->MoveByCopying(*target, 0));
  EXPECT_EQ(Read("dst/keep.txt"), "kept");
  EXPECT_TRUE(Exists("dst/kept-folder"));
  for (const char* name : {"bad.txt", "a.txt", "b.txt", "sub", "y.txt", "z.txt"}) {
    EXPECT_FALSE(Exists(std::string("dst/") + name)) << name;
  }
  // The source is deleted only after the whole copy has succeeded, so a failure leaves it
  // complete, including items that had already been copied.
  EXPECT_TRUE(Exists("other/src/bad.txt"));
  EXPECT_TRUE(Exists("other/src/sub/c.txt"));

  // A file of the folder with the name of a moved one is never replaced: the move fails instead.
  other.failName = "";
  Write("dst/y.txt", "mine");
  // Nothing is unreadable now, so the name clash at y.txt is the only cause of failure. Items
  // already copied, such as a.txt, are taken out again.
  EXPECT_FALSE(source->MoveByCopying(*target, 0));
  EXPECT_EQ(Read("dst/y.txt"), "mine");
  EXPECT_FALSE(Exists("dst/a.txt"));
  EXPECT_TRUE(Exists("other/src/y.txt"));
  other.failName = "bad.txt";

  // A target the failed copy created itself is removed again.
  ScopedFileEntry fresh(Path("fresh").c_str());
  // The cleanup depends on who made the folder: dst existed before and stays, while fresh was made
  // by this call and goes too.
  EXPECT_FALSE(source->MoveByCopying(*fresh, 0));
  EXPECT_FALSE(Exists("fresh"));
  EXPECT_TRUE(Exists("other/src/bad.txt"));
}

// A failed copy onto a file that was there leaves that file as it was.
TEST_F(CrossHandlerTest, FailedMoveOntoAnExistingFileKeepsIt) {
  Write("other/bad.txt", "unreadable");
  Write("keep.txt", "kept");
  other.failName = "bad.txt";
  ScopedFileEntry source(Path("other/bad.txt").c_str());
  ScopedFileEntry target(Path("keep.txt").c_str());
  EXPECT_FALSE(source->MoveByCopying(*target, 0));
  EXPECT_EQ(Read("keep.txt"), "kept");
  EXPECT_TRUE(Exists("other/bad.txt"));
  // With the replace flag the old file goes; the copy that failed leaves nothing behind.
  EXPECT_FALSE(source->MoveByCopying(*target, kFileReplaceTarget));
  // A caller that passes the replace flag gives up the old target even if the copy then fails;
  // what remains is the source.
  EXPECT_FALSE(Exists("keep.txt"));
  EXPECT_TRUE(Exists("other/bad.txt"));
}

TEST_F(FileEntryTest, MovesReplaceAnExistingTargetOnlyWhenAsked) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool moved;
  };
  const Case cases[] = {
      {"no flags", 0, false},
      {"replace", kFileReplaceTarget, true},
      {"keep aside", kFileKeepTargetAside, true},
      {"both: replace without backup", kFileReplaceTarget | kFileKeepTargetAside, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written anew in each round, because a successful move takes from.txt away and
    // changes to.txt.
    Write("from.txt", "new");
    Write("to.txt", "old");
    ScopedFileEntry source(Path("from.txt").c_str());
    ScopedFileEntry target(Path("to.txt").c_str());
    EXPECT_EQ(source->MoveTo(*target, c.flags), c.moved);
    EXPECT_EQ(Read("to.txt"), c.moved ? "new" : "old");
    EXPECT_EQ(Exists("from.txt"), !c.moved);
    // Keeping the target aside protects it only during the move; no backup is left once the move
    // has succeeded.
    EXPECT_FALSE(Exists("to.txt.bak"));
  }
  // Rename never replaces.
  Write("a.txt", "a");
  Write("b.txt", "b");
  ScopedFileEntry a(Path("a.txt").c_str());
  ScopedFileEntry b(Path("b.txt").c_str());
  // Rename takes no flags, so a caller has no way to ask it to replace a target.
  EXPECT_FALSE(a->Rename(*b));
  EXPECT_EQ(Read("b.txt"), "b");
}

// Deleting or copying a folder never reaches through a symbolic link into the folder it names.
TEST_F(FileEntryTest, RecursiveDeleteAndCopyLeaveTheTargetsOfLinksAlone) {
  MakeFolder("outside");
  Write("outside/precious.txt", "precious");
  MakeFolder("cache/inner");
  Write("cache/inner/x.txt", "x");
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("cache/link").c_str()), 0);
  // This link leads back to a folder above itself, so a walk that followed links would never come
  // to an end.
  ASSERT_EQ(symlink(Path("cache").c_str(), Path("cache/inner/loop").c_str()), 0);

  ScopedFileEntry cache(Path("cache").c_str());
  ScopedFileEntry copy(Path("copy").c_str());
  ASSERT_TRUE(cache->CopyTo(*copy, 0));
  EXPECT_EQ(Read("copy/inner/x.txt"), "x");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("copy/link")));
  // The link is copied as a link with the same target path, so copy/link also leads to the outside
  // folder. That makes the delete further down a second check.
  EXPECT_EQ(std::filesystem::read_symlink(Path("copy/link")), Path("outside"));

  EXPECT_TRUE(cache->Delete(true));
  EXPECT_FALSE(Exists("cache"));
  EXPECT_EQ(Read("outside/precious.txt"), "precious");
  ScopedFileEntry link(Path("copy/link").c_str());
  // Here the entry itself is a link. Even a recursive delete removes just the link and does not
  // empty the folder behind it.
  EXPECT_TRUE(link->Delete(true));
  EXPECT_EQ(Read("outside/precious.txt"), "precious");
}

// Any number of readers may hold a file together, but a writer needs it alone, against readers and
// other writers alike. Opening for writing empties the file, so the lock has to be won before the
// content is touched.
TEST_F(FileEntryTest, AWriterSharesTheFileWithNobody) {
  Write("shared.txt", "data");
  std::string path = Path("shared.txt");
  File reader1, reader2, writer, other;
  ASSERT_TRUE(reader1.OpenPath(path.c_str(), kFileOpenRead, 0));
  ASSERT_TRUE(reader2.OpenPath(path.c_str(), kFileOpenRead, 0));
  EXPECT_FALSE(writer.OpenPath(path.c_str(), kFileOpenWrite, 0));
  EXPECT_EQ(writer.GetEntry().errorCode, kFileErrorAccess);
  EXPECT_EQ(Read("shared.txt"), "data");  // the refused writer emptied nothing
  // Both readers have to close before the writer can get in; one that remained would still refuse
  // it.
  reader1.Close();
  reader2.Close();
  reader1.Destroy();
  reader2.Destroy();
  ASSERT_TRUE(writer.OpenPath(path.c_str(), kFileOpenWrite, 0));
  EXPECT_FALSE(other.OpenPath(path.c_str(), kFileOpenWrite, 0));
  EXPECT_EQ(other.GetEntry().errorCode, kFileErrorAccess);
  // The same File object is tried again after a refused open, so a failure must leave it ready for
  // another OpenPath.
  EXPECT_FALSE(other.OpenPath(path.c_str(), kFileOpenRead, 0));
  ScopedFileEntry entry(path.c_str());
  EXPECT_TRUE(entry->IsInUse());
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(writer.Close());  // a second close is accepted
}

TEST_F(FileEntryTest, PathsLongerThanTheBufferAreRefusedNotCut) {
  MakeFolder("victim");
  std::string prefix = Path("victim");
  // If such a path were cut to fit, the entry would name something the caller never asked for, and
  // the recursive delete below would act on it.
  std::string tooLong = prefix + "/" + std::string(kFilePathBufferSize, 'a');
  ScopedFileEntry entry(tooLong.c_str());
  EXPECT_FALSE(entry->IsBound());
  EXPECT_EQ(entry->errorCode, kFileErrorNotSupported);
  // Operations on an unbound entry fail without touching the disk.
  EXPECT_FALSE(entry->Delete(true));
  EXPECT_FALSE(entry->CreateFolder());
  EXPECT_TRUE(Exists("victim"));

  // The root, one slash and the filler add up to exactly kFilePathMaxLength: a root of 20
  // characters gets max - 21 letters, and 20 + 1 + max - 21 = max. The path is only bound; no file
  // is made.
  std::string longest = root_ + "/" + std::string(kFilePathMaxLength - root_.size() - 1, 'b');
  ScopedFileEntry fits(longest.c_str());
  EXPECT_TRUE(fits->IsBound());
  EXPECT_EQ(std::strlen(fits->path), kFilePathMaxLength);
}

TEST_F(FileEntryTest, BackslashesAreStoredAsSlashes) {
  ScopedFileEntry entry("a\\b\\c.txt");
  EXPECT_STREQ(entry->path, "a/b/c.txt");
  File never;
  // Closing a file that was never opened counts as success, as does closing one twice.
  EXPECT_TRUE(never.Close());
}

TEST_F(FileEntryTest, AccessorRetriesOnlyWhenAsked) {
  // A short delay keeps the retries below from slowing the run.
  SetFileOpenRetryDelay(0.001);
  struct CountingHandler : PlatformFileHandler {
    // Takes only paths containing "counted", so data.bin further down is opened elsewhere and does
    // not disturb the count.
    bool Serves(const char* path) override { return std::strstr(path, "counted") != nullptr; }
    bool Open(FileEntry& entry, int32_t mode, uint32_t flags) override {
      ++opens;
      return PlatformFileHandler::Open(entry, mode, flags);
    }
    int opens = 0;
  } counting;
  GetFileSystem()->MountHandler(&counting);
  FileAccessor accessor;
  EXPECT_FALSE(accessor.Open(Path("counted_missing").c_str(), kFileOpenRead, 0));
  EXPECT_EQ(counting.opens, 1);
  EXPECT_FALSE(accessor.Open(Path("counted_missing").c_str(), kFileOpenRead, kFileOpenRetry));
  // One open from the first call plus five from this one: with the retry flag, a file that stays
  // missing is tried five times before the accessor gives up.
  EXPECT_EQ(counting.opens, 6);
  EXPECT_FALSE(accessor.IsOpen());
  // The handler lives on this function's stack and must be unmounted before the function ends.
  GetFileSystem()->UnmountHandler(&counting);

  Write("data.bin", "0123456789");
  ASSERT_TRUE(accessor.Open(Path("data.bin").c_str(), kFileOpenRead, 0));
  char buffer[4];
  // Reading 4 bytes at offset 6 of 10 also moves the position to 10, which is why the plain Read
  // that follows gets nothing.
  EXPECT_EQ(accessor.ReadAt(6, 4, buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(accessor.Read(buffer, 4), 0u);  // at the end
  EXPECT_TRUE(accessor.Close());
}

// A move onto the file itself, by its own path or another name of it, changes nothing and succeeds.
TEST_F(FileEntryTest, MoveOntoItselfKeepsTheFile) {
  Write("self.txt", "kept");
  // A hard link gives one file two names, so comparing paths is not enough to see that source and
  // target are the same.
  ASSERT_EQ(link(Path("self.txt").c_str(), Path("other-name.txt").c_str()), 0);
  const uint32_t flagSets[] = {kFileReplaceTarget, kFileKeepTargetAside, 0};
  for (uint32_t flags : flagSets) {
    for (const char* targetName : {"self.txt", "other-name.txt"}) {
      SCOPED_TRACE(std::string(targetName) + " flags " + std::to_string(flags));
      ScopedFileEntry source(Path("self.txt").c_str());
      ScopedFileEntry target(Path(targetName).c_str());
      // Replacing would begin by removing the target, and for self.txt that is the source itself.
      // With no flags an existing target normally refuses the move, but here there is nothing to
      // do and the result is true.
      EXPECT_TRUE(source->MoveTo(*target, flags));
      EXPECT_EQ(Read("self.txt"), "kept");
      // The second name must survive as well: the move may not drop one of two names for the same
      // file.
      EXPECT_EQ(Read("other-name.txt"), "kept");
      EXPECT_FALSE(Exists("self.txt.bak"));
    }
  }
}

// A stale backup of an earlier move is left alone; the old target is kept under a free name and
// removed once the move is done.
TEST_F(FileEntryTest, KeepAsideMoveFindsAFreeBackupName) {
  Write("from.txt", "new");
  Write("to.txt", "old");
  Write("to.txt.bak", "stale");
  ScopedFileEntry source(Path("from.txt").c_str());
  ScopedFileEntry target(Path("to.txt").c_str());
  ASSERT_TRUE(source->MoveTo(*target, kFileKeepTargetAside));
  EXPECT_EQ(Read("to.txt"), "new");
  // The name to.txt.bak is taken, so the old target has to go to another one. Overwriting the
  // stale file, or deleting it in the final cleanup, would show here.
  EXPECT_EQ(Read("to.txt.bak"), "stale");
  EXPECT_FALSE(Exists("to.txt.bak.1"));
  EXPECT_FALSE(Exists("from.txt"));
}

TEST_F(FileEntryTest, AccessorOpenedForAppendingWritesAtTheEnd) {
  Write("log.txt", "head");
  FileAccessor accessor;
  ASSERT_TRUE(accessor.Open(Path("log.txt").c_str(), kFileOpenAppend, 0));
  // Opening for appending already places the position behind the four bytes of "head", before
  // anything is written.
  EXPECT_EQ(accessor.GetPosition(), 4u);
  EXPECT_TRUE(accessor.Write("tail", 4));
  EXPECT_TRUE(accessor.Close());
  EXPECT_EQ(Read("log.txt"), "headtail");
}

}  // namespace
