/*
 * Drives the in-memory file store through the ordinary file-system front end, so that paths under
 * the "mem:" root behave like files on disk. The fixture installs the store, and its helpers
 * write, read and list by paths relative to that root. The tests then follow one folder tree
 * through writing, moving and deleting, and check copying and the exclusion between open files.
 */
#include "files/memory/memory_file_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/files/file.h"
#include "foundation/files/file_system.h"

namespace {

constexpr char kRoot[] = "mem:";

class MemoryFileStoreTest : public ::testing::Test {
 protected:
  // The factory and the root are in place before the file system exists and the handler is
  // acquired; TearDown releases the handler before it destroys the file system.
  void SetUp() override {
    SetMemoryFileHandlerFactory(CreateMemoryFileStore);
    SetMemoryFileRoot(kRoot);
    CreateFileSystem();
    GetFileSystem()->AcquireMemoryFileHandler();
  }
  void TearDown() override {
    GetFileSystem()->ReleaseMemoryFileHandler();
    DestroyFileSystem();
    SetMemoryFileHandlerFactory(nullptr);
    SetMemoryFileRoot("");
  }

  static std::string P(const char* path) { return std::string(kRoot) + "/" + path; }

  // Succeeds only if the open, a write of the full length and the close all do; the mode decides
  // what happens to existing content.
  static bool Write(const char* path, const std::string& text, int32_t mode = kFileOpenWrite) {
    File file;
    uint64_t count = 0;
    return file.OpenPath(P(path).c_str(), mode, 0) && file.Write(text.size(), text.data(), &count) &&
           count == text.size() && file.Close();
  }
  static std::string Read(const char* path) {
    File file;
    // A failed open gives a marker text, so that a missing file can be told from an empty one,
    // which gives "".
    if (!file.OpenPath(P(path).c_str(), kFileOpenRead, 0)) return "<none>";
    std::string text(file.GetLength(), '\0');
    uint64_t count = 0;
    if (!text.empty()) file.Read(text.size(), text.data(), &count);
    file.Close();
    return text;
  }
  // Returns a set, so the order of enumeration does not matter; listed receives whether the
  // enumeration itself succeeded.
  static std::set<std::string> List(const char* path, bool recursive, bool* listed = nullptr) {
    FileList items;
    items.tag = kMemoryTagFileListItems;
    bool ok = GetFileSystem()->EnumerateFolder(P(path).c_str(), items, recursive ? 1 : 0, 0);
    if (listed != nullptr) *listed = ok;
    std::set<std::string> out;
    // Cuts the root and its slash, 4 + 1 characters: "mem:/Level/Data.bin" becomes
    // "Level/Data.bin".
    for (const FileListItem& item : items) out.insert(item.path + std::strlen(kRoot) + 1);
    items.FreeStorage();
    return out;
  }
};

TEST_F(MemoryFileStoreTest, WrittenListedMovedAndDeletedLikeDiskFiles) {
  ScopedFileEntry folder(P("Level").c_str());
  ASSERT_TRUE(folder->CreateFolder());
  ASSERT_TRUE(Write("Level/Data.bin", "abc"));
  EXPECT_EQ(Read("level/data.BIN"), "abc");  // keys ignore case
  EXPECT_EQ(List("level", false), (std::set<std::string>{"Level/Data.bin"}));  // shown as given

  // Without its folder a file cannot be listed through that folder.
  ASSERT_TRUE(Write("other/x", "x"));
  // An empty set could also mean an empty folder, so the enumeration's own result is checked as
  // well.
  bool listed = true;
  EXPECT_TRUE(List("other", false, &listed).empty());
  EXPECT_FALSE(listed);

  // Modes: 1 empties, 3 appends, 2 writes over from the start.
  ASSERT_TRUE(Write("Level/Data.bin", "hello", 3));
  EXPECT_EQ(Read("Level/Data.bin"), "abchello");
  // Two bytes replace the first two of "abchello" and the other six stay.
  ASSERT_TRUE(Write("Level/Data.bin", "XY", 2));
  EXPECT_EQ(Read("Level/Data.bin"), "XYchello");
  ASSERT_TRUE(Write("Level/Data.bin", "new"));
  EXPECT_EQ(Read("Level/Data.bin"), "new");

  ScopedFileEntry sub(P("Level/sub").c_str());
  ASSERT_TRUE(sub->CreateFolder());
  ASSERT_TRUE(Write("Level/sub/deep.txt", "deep"));
  ScopedFileEntry hidden(P("Level/sub/deep.txt").c_str());
  // Set before the move, so that the attribute can be looked for under the new path.
  ASSERT_TRUE(hidden->SetAttributes(kMemoryFileHiddenAttribute, kMemoryFileHiddenAttribute));

  // A folder moved into its own subfolder is refused and nothing changes.
  ScopedFileEntry inside(P("Level/sub/Level2").c_str());
  EXPECT_FALSE(folder->Rename(*inside));
  EXPECT_EQ(Read("Level/sub/deep.txt"), "deep");

  ScopedFileEntry moved(P("Moved").c_str());
  ASSERT_TRUE(folder->Rename(*moved));
  EXPECT_EQ(Read("Moved/Data.bin"), "new");
  EXPECT_EQ(Read("Moved/sub/deep.txt"), "deep");
  ScopedFileEntry movedHidden(P("moved/sub/deep.txt").c_str());
  EXPECT_TRUE(movedHidden->pathHandler->IsHidden(*movedHidden));  // attributes travel along
  // The entry still names the old path, where nothing is left after the move.
  EXPECT_FALSE(folder->Exists());
  EXPECT_EQ(List("Moved", true), (std::set<std::string>{"Moved/Data.bin", "Moved/sub", "Moved/sub/deep.txt"}));

  EXPECT_FALSE(moved->Delete(false));  // not empty
  EXPECT_TRUE(moved->Delete(true));
  EXPECT_FALSE(moved->Exists());
  EXPECT_EQ(Read("Moved/sub/deep.txt"), "<none>");
  // A file outside the moved tree survives the recursive delete.
  EXPECT_EQ(Read("other/x"), "x");
}

TEST_F(MemoryFileStoreTest, CopySharesUntilWrittenAndWritersExclude) {
  ASSERT_TRUE(Write("a", "shared"));
  ScopedFileEntry a(P("a").c_str());
  ScopedFileEntry b(P("b").c_str());
  ASSERT_TRUE(a->pathHandler->CopyNative(*a, *b));
  EXPECT_EQ(Read("b"), "shared");
  // Rewriting the copy must leave the source's bytes alone.
  ASSERT_TRUE(Write("b", "changed"));
  EXPECT_EQ(Read("a"), "shared");
  EXPECT_EQ(Read("b"), "changed");

  File writer;
  ASSERT_TRUE(writer.OpenPath(P("a").c_str(), kFileOpenWrite, 0));
  File second;
  EXPECT_FALSE(second.OpenPath(P("a").c_str(), kFileOpenWrite, 0));
  File reader;
  // An open writer keeps out readers too, not just a second writer.
  EXPECT_FALSE(reader.OpenPath(P("a").c_str(), kFileOpenRead, 0));
  EXPECT_TRUE(a->IsInUse());
  writer.Close();
  EXPECT_FALSE(a->IsInUse());
  // A folder opens for reading as an empty file.
  ScopedFileEntry folder(P("f").c_str());
  ASSERT_TRUE(folder->CreateFolder());
  EXPECT_EQ(Read("f"), "");
}

}  // namespace
