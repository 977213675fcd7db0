/*
 * Tests the platform handler against the real operating system, through File, through path entries
 * and by direct calls. Each fixture test builds its files with the fixture's stream helpers, acts
 * through the handler and then looks at the disk or at the entry's errorCode. Failed calls report
 * their cause in the entry they were given, so the code is read from that same entry. Folder
 * listings fill a FileList that needs its tag set before the call and its storage freed after the
 * last use. The error mapping and the name rules are checked by tables without touching any file.
 */
#include "foundation/files/platform_file_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "foundation/files/file.h"
#include "foundation/files/file_entry.h"
#include "foundation/tests/files/file_test_support.h"
#include "platform/files/os_files.h"

namespace {

using PlatformFileHandlerTest = FileLayerTest;

TEST_F(PlatformFileHandlerTest, ReadsSeeksAndLengths) {
  Write("ten.bin", "0123456789");
  File file;
  ASSERT_TRUE(file.OpenPath(Path("ten.bin").c_str(), kFileOpenRead + 2, 0));  // read and write
  char buffer[16];
  // Starts at a value no read here can give, so a call that left it untouched would show.
  uint64_t count = 99;
  ASSERT_TRUE(file.Seek(7, kFileSeekFromStart));
  // Only 3 of the 16 bytes asked for remain after position 7. A short read still succeeds; false
  // is kept for a read that gets nothing.
  EXPECT_TRUE(file.Read(16, buffer, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(file.Read(16, buffer, &count));  // at the end: false with no bytes
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(file.Seek(4, kFileSeekFromStart));
  EXPECT_TRUE(file.SetLength(6));
  EXPECT_EQ(file.GetPosition(), 4u);  // shortening keeps the position
  EXPECT_EQ(file.GetLength(), 6u);
  // The cast wraps -2 to 2^64 - 2. Added to the length of 6 this wraps round to 4, so an unsigned
  // offset can still move backwards.
  ASSERT_TRUE(file.Seek(static_cast<uint64_t>(-2), kFileSeekFromEnd));
  EXPECT_EQ(file.GetPosition(), 4u);
  // Offset 1, size 2: the file now holds 012345, so the bytes are 1 and 2.
  EXPECT_TRUE(file.ReadAt(1, 2, buffer, &count));
  EXPECT_EQ(std::string(buffer, 2), "12");
  EXPECT_TRUE(file.Close());

  File append;
  // Mode 3 writes at the end: the two bytes land after the six that SetLength left, which makes
  // the eight the link reports below.
  ASSERT_TRUE(append.OpenPath(Path("ten.bin").c_str(), 3, 0));
  uint64_t written = 0;
  EXPECT_TRUE(append.Write(2, "ab", &written));
  // Closed before the check, since Read opens the file a second time through its own stream.
  append.Close();
  EXPECT_EQ(Read("ten.bin"), "012345ab");

  ASSERT_EQ(symlink(Path("ten.bin").c_str(), Path("link").c_str()), 0);
  ScopedFileEntry link(Path("link").c_str());
  EXPECT_EQ(link->GetLength(), 8u);  // of the link's target
  EXPECT_TRUE(link->IsLink());
}

TEST_F(PlatformFileHandlerTest, PathOperationsAndTheirErrorCodes) {
  MakeFolder("full/sub");
  Write("full/a.txt", "a");
  Write("full/.hidden", "h");
  ScopedFileEntry full(Path("full").c_str());
  // Without the recursive flag a folder that has contents is refused, and nothing in it is
  // removed.
  EXPECT_FALSE(full->Delete(false));
  EXPECT_TRUE(Exists("full/a.txt"));

  FileList items;
  items.tag = kMemoryTagFileListItems;
  size_t count = 0;
  ASSERT_TRUE(full->pathHandler->ListFolder(*full, items, 0, &count, 0));
  EXPECT_EQ(count, 3u);
  int hidden = 0, folders = 0;
  for (const FileListItem& item : items) {
    // Items carry the full path, so the folder and its slash are cut off to get the bare name.
    std::string name = std::string(item.path).substr(Path("full/").size());
    // A folder listing has no fixed order, so each name is tested for membership and not for
    // position.
    EXPECT_TRUE(name == "sub" || name == "a.txt" || name == ".hidden") << name;
    hidden += (item.handlerFields[1] & kFileListItemHidden) != 0;
    folders += (item.handlerFields[1] & kFileListItemFolder) != 0;
  }
  items.FreeStorage();
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(folders, 1);

  ScopedFileEntry hiddenFile(Path("full/.hidden").c_str());
  EXPECT_TRUE(hiddenFile->pathHandler->IsHidden(*hiddenFile));
  ScopedFileEntry existing(Path("full/a.txt").c_str());
  EXPECT_FALSE(existing->CreateFile());
  ScopedFileEntry copy(Path("full/b.txt").c_str());
  ASSERT_TRUE(existing->pathHandler->CopyNative(*existing, *copy));
  // The same call that just worked now fails: CopyNative does not replace a target, unlike
  // MoveAllowingCopy.
  EXPECT_FALSE(existing->pathHandler->CopyNative(*existing, *copy));  // the target exists now

  ScopedFileEntry missing(Path("none/x").c_str());
  EXPECT_FALSE(missing->Exists());
  // The parent folder is missing as well, and that gives the same code as a missing file.
  EXPECT_EQ(missing->errorCode, kFileErrorNotFound);
  File notThere;
  EXPECT_FALSE(notThere.OpenPath(Path("none/x").c_str(), kFileOpenRead, 0));
  EXPECT_EQ(notThere.GetEntry().errorCode, kFileErrorNotFound);
  File folder;
  // Opening a folder as a file reports an access error, so callers can tell it from a path that
  // does not exist.
  EXPECT_FALSE(folder.OpenPath(Path("full").c_str(), kFileOpenRead, 0));
  EXPECT_EQ(folder.GetEntry().errorCode, kFileErrorAccess);

  EXPECT_TRUE(full->Delete(true));
  EXPECT_FALSE(Exists("full"));

  uint64_t free = 0;
  EXPECT_TRUE(GetFileSystem()->GetFreeSpace(root_.c_str(), &free));
  EXPECT_GT(free, 0u);
  EXPECT_FALSE(GetFileSystem()->GetPlatformHandler()->GetExecutablePath().Empty());
}

TEST(OsFileErrors, ErrnoMapsToTheEntryCodes) {
  // Many errno values share one code: six of them give 9, and both EIO and EEXIST give 14. The
  // codes are written as plain numbers, so renumbering the constants would be noticed here.
  const struct {
    int errnoValue;
    int32_t code;
  } cases[] = {{0, 0},      {ENOENT, 2}, {ENOTDIR, 2},  {EACCES, 9},     {EPERM, 9},  {EBUSY, 9},
               {ETXTBSY, 9}, {EWOULDBLOCK, 9}, {EXDEV, 10}, {EOPNOTSUPP, 15}, {EIO, 14}, {EEXIST, 14}};
  for (const auto& c : cases) EXPECT_EQ(OsFileErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
}

}  // namespace

namespace {

TEST(PlatformFileHandlerPaths, CanonicalFormsAndNames) {
  // In the first case the dot and the empty level are dropped, the double dot removes c, and the
  // trailing slash goes. Climbing exactly back to the start is allowed, as in a/b/../../c, but one
  // level further fails for absolute and relative paths alike.
  const struct {
    const char* path;
    bool ok;
    const char* canonical;
  } cases[] = {
      {"/a/./b//c/../d/", true, "/a/b/d"}, {"a/b/../../c", true, "c"}, {"/..", false, ""},
      {"a/../..", false, ""},              {"/", true, "/"},
  };
  for (const auto& c : cases) {
    FileEntry out;
    out.Clear();
    EXPECT_EQ(PlatformFileHandler::Canonicalize(c.path, out), c.ok) << c.path;
    // The path is compared only on success; a failed call makes no promise about what it holds.
    if (c.ok) {
      EXPECT_STREQ(out.path, c.canonical) << c.path;
    }
  }
  EXPECT_STREQ(PlatformFileHandler::GetFileName("a/b.txt"), "b.txt");
  // A backslash ends the folder part too, even though the platform itself allows it in names.
  EXPECT_STREQ(PlatformFileHandler::GetFileName("a\\b.txt"), "b.txt");
  EXPECT_STREQ(PlatformFileHandler::GetFileName("b.txt"), "b.txt");
  EXPECT_TRUE(PlatformFileHandler::IsAbsolutePath("/x"));
  EXPECT_FALSE(PlatformFileHandler::IsAbsolutePath("x/y"));
}

TEST_F(PlatformFileHandlerTest, RecycleBinAndReplacingMoves) {
  // Moves the trash below the temporary folder, so the test does not fill the user's own and the
  // fixture deletes it with the rest.
  setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
  Write("old.txt", "trash me");
  ScopedFileEntry old(Path("old.txt").c_str());
  auto* handler = GetFileSystem()->GetPlatformHandler();
  EXPECT_TRUE(handler->MoveToRecycleBin(*old));
  EXPECT_FALSE(Exists("old.txt"));
  EXPECT_EQ(Read("data/Trash/files/old.txt"), "trash me");
  // The info file keeps the original location, which is what a restore needs.
  EXPECT_NE(Read("data/Trash/info/old.txt.trashinfo").find("Path=" + Path("old.txt")), std::string::npos);
  Write("old.txt", "again");
  EXPECT_TRUE(handler->MoveToRecycleBin(*old));
  // The name is already taken in the trash, so the second file gets a numbered suffix and the
  // first one survives.
  EXPECT_EQ(Read("data/Trash/files/old.txt.1"), "again");
  unsetenv("XDG_DATA_HOME");

  Write("from.txt", "new");
  Write("to.txt", "old");
  ScopedFileEntry from(Path("from.txt").c_str());
  ScopedFileEntry to(Path("to.txt").c_str());
  EXPECT_TRUE(handler->MoveAllowingCopy(*from, *to));
  EXPECT_EQ(Read("to.txt"), "new");
}

// The attribute bits follow value and mask; hidden shows in IsHidden and in listings, and a folder
// keeps no temporary bit.
TEST_F(PlatformFileHandlerTest, SetAttributesHonoursValueAndMask) {
  Write("plain.txt", "x");
  MakeFolder("folder");
  ScopedFileEntry file(Path("plain.txt").c_str());
  ScopedFileEntry folder(Path("folder").c_str());
  uint32_t bits = 0;
  ASSERT_TRUE(file->SetAttributes(kFileAttributeHidden | kFileAttributeTemporary, kFileAttributesAll));
  ASSERT_TRUE(OsGetAttributeBits(Path("plain.txt").c_str(), &bits, nullptr));
  EXPECT_EQ(bits, kFileAttributeHidden | kFileAttributeTemporary);
  EXPECT_TRUE(file->pathHandler->IsHidden(*file));
  // Only the masked bits change.
  ASSERT_TRUE(file->SetAttributes(kFileAttributeNotIndexed, kFileAttributeNotIndexed | kFileAttributeHidden));
  ASSERT_TRUE(OsGetAttributeBits(Path("plain.txt").c_str(), &bits, nullptr));
  // Not-indexed is in value and mask, so it is set; hidden is only in the mask, so it is cleared;
  // temporary is outside the mask and stays from the first call.
  EXPECT_EQ(bits, kFileAttributeNotIndexed | kFileAttributeTemporary);
  EXPECT_FALSE(file->pathHandler->IsHidden(*file));

  ASSERT_TRUE(folder->SetAttributes(kFileAttributeTemporary | kFileAttributeHidden, kFileAttributesAll));
  ASSERT_TRUE(OsGetAttributeBits(Path("folder").c_str(), &bits, nullptr));
  EXPECT_EQ(bits, kFileAttributeHidden);
  FileList items;
  items.tag = kMemoryTagFileListItems;
  size_t count = 0;
  ScopedFileEntry root(root_.c_str());
  ASSERT_TRUE(root->pathHandler->ListFolder(*root, items, 0, &count, kListSkipHiddenFolders));
  // The root holds the file and the folder. The folder is hidden by now and filtered out, while
  // the file lost its hidden bit above.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::string(items[0].path), Path("plain.txt"));
  items.FreeStorage();

  ScopedFileEntry missing(Path("missing").c_str());
  EXPECT_FALSE(missing->SetAttributes(kFileAttributeHidden, kFileAttributeHidden));
  EXPECT_EQ(missing->errorCode, kFileErrorNotFound);
}

TEST_F(PlatformFileHandlerTest, ListFolderRecursesAndFilters) {
  MakeFolder("tree/sub/deep");
  MakeFolder("tree/.hidden");
  MakeFolder("outside");
  Write("tree/a.txt", "a");
  Write("tree/sub/b.tmp", "b");
  Write("tree/sub/deep/c.txt", "c");
  Write("tree/.hidden/d.txt", "d");
  Write("outside/never.txt", "n");
  // Following this link would bring never.txt into the results, and no expected list has it.
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("tree/link").c_str()), 0);
  struct Case {
    const char* name;
    uintptr_t recursive;
    uint32_t filter;
    std::vector<std::string> expected;
  };
  // The expected lists must be in byte order, because the names found are sorted before comparing:
  // a leading dot comes before letters, and sub before sub/b.tmp. Skipping a folder drops its
  // contents too, so .hidden/d.txt goes with .hidden. Skipping files does not stop the descent:
  // sub/deep is still found.
  const Case cases[] = {
      {"flat", 0, 0, {".hidden", "a.txt", "link", "sub"}},
      {"recursive, links not followed", 1, 0,
       {".hidden", ".hidden/d.txt", "a.txt", "link", "sub", "sub/b.tmp", "sub/deep", "sub/deep/c.txt"}},
      {"recursive without hidden folders", 1, kListSkipHiddenFolders,
       {"a.txt", "link", "sub", "sub/b.tmp", "sub/deep", "sub/deep/c.txt"}},
      {"recursive without temporary files", 1, kListSkipTemporaryFiles | kListSkipSystemNames,
       {"a.txt", "link", "sub", "sub/deep", "sub/deep/c.txt"}},
      {"folders only (a link is an item of its own)", 1, kListSkipVisibleFiles | kListSkipHiddenFiles,
       {".hidden", "sub", "sub/deep"}},
  };
  ScopedFileEntry tree(Path("tree").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileList items;
    items.tag = kMemoryTagFileListItems;
    size_t count = 0;
    ASSERT_TRUE(tree->pathHandler->ListFolder(*tree, items, c.recursive, &count, c.filter));
    std::vector<std::string> names;
    for (const FileListItem& item : items) names.push_back(std::string(item.path).substr(Path("tree/").size()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(count, names.size());
    items.FreeStorage();
  }
}

}  // namespace
