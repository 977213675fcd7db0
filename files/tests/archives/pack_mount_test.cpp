/*
 * Checks how pack archives are served as mounted files: path matching, listing, precedence between
 * archives, and the listing filter. Fixture tests build packs in a temporary folder, open them,
 * and hand them either to a local PackMountHandler or to the shared ArchiveMountPoint behind the
 * file system's front end. The fixture keeps each opened archive until TearDown, so the same
 * archive can be added, removed and added again within one test.
 */
#include "files/archives/pack_mount_handler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files/archives/archive_mount_point.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file.h"
#include "foundation/files/platform_file_handler.h"

namespace {

using pack_test::Bytes;
using pack_test::Member;

class PackMountTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateFileSystem(); }
  // Handlers local to a test body are already gone here. The file system goes last, after the
  // archives and the mount point, and the temporary folder outlives all three because members are
  // destroyed after TearDown.
  void TearDown() override {
    for (PackArchive* archive : archives) archive->ReleaseOwn();
    DestroyArchiveMountPoint();
    DestroyFileSystem();
  }

  // The count of archives so far makes the file name unique: a0.pack, then a1.pack. A failed open
  // is only recorded and the archive is still returned, since a fatal assertion cannot be used in
  // a function that returns a value.
  PackArchive* Open(const std::vector<Member>& members, const char* name = "") {
    std::string path = folder.Write("a" + std::to_string(archives.size()) + ".pack", pack_test::BuildPack(members));
    auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
    EXPECT_EQ(archive->Open(path.c_str(), 0), 0);
    archive->ReleaseFile();
    archive->SetName(name);
    archives.push_back(archive);
    return archive;
  }

  // Returns the listed paths as a set, so a test depends neither on the order of the listing nor
  // notices a path listed twice. The paths are copied into strings before the list's storage is
  // freed. Pass result to tell a missing folder from an empty one.
  static std::set<std::string> List(FileSystemHandler& handler, const char* path, bool recursive, bool* result = nullptr) {
    FileEntry entry;
    entry.Clear();
    std::snprintf(entry.path, sizeof entry.path, "%s", path);
    FileList items;
    items.tag = kMemoryTagFileListItems;
    bool listed = handler.ListFolder(entry, items, recursive ? 1 : 0, nullptr, 0);
    if (result != nullptr) *result = listed;
    std::set<std::string> out;
    for (const FileListItem& item : items) out.insert(item.path);
    items.FreeStorage();
    return out;
  }

  TempFolder folder;
  std::vector<PackArchive*> archives;
};

// The folder "a" is a textual prefix of its sibling "ab", so matching without regard to the
// separator would bring "ab" or "ab/y" into the listing of "a".
TEST_F(PackMountTest, EnumerateKeepsSiblingsWithALongerName) {
  PackMountHandler handler("mount/");
  handler.AddArchive(Open({{"a", {}, kPackEntryFolder},
                           {"a/x", {1}},
                           {"ab", {}, kPackEntryFolder},
                           {"ab/y", {2}},
                           {"a/deep", {}, kPackEntryFolder},
                           {"a/deep/z", {3}}}));
  using Set = std::set<std::string>;
  EXPECT_EQ(List(handler, "a", false), (Set{"a/x", "a/deep"}));
  EXPECT_EQ(List(handler, "mount/a/", false), (Set{"mount/a/x", "mount/a/deep"}));  // owned: the prefix stays
  EXPECT_EQ(List(handler, "a", true), (Set{"a/x", "a/deep", "a/deep/z"}));
  EXPECT_EQ(List(handler, "", false), (Set{"a", "ab"}));
  // All six members count, folders included: a, a/x, ab, ab/y, a/deep and a/deep/z.
  EXPECT_EQ(List(handler, "", true).size(), 6u);
  bool listed = true;
  EXPECT_TRUE(List(handler, "missing", false, &listed).empty());
  EXPECT_FALSE(listed);
}

TEST_F(PackMountTest, LaterArchiveAnswersAndRemovingEitherErasesTheKey) {
  PackMountHandler handler("mount");
  PackArchive* first = Open({{"shared", {1, 1}}, {"one", {1}}});
  PackArchive* second = Open({{"shared", {2, 2, 2}}});
  // Runs once for each removal order on the same handler. The key "shared" disappears with
  // whichever archive goes first, even while the other one that holds it is still added.
  for (PackArchive* removed : {first, second}) {
    handler.AddArchive(first);
    handler.AddArchive(second);
    ScopedFileEntry entry("mount/shared");
    EXPECT_EQ(handler.GetLength(*entry), 3u);  // the later archive, not opened
    handler.RemoveArchive(removed);
    EXPECT_FALSE(handler.Exists(*entry));
    EXPECT_EQ(handler.GetLength(*entry), 0u);
    // Takes out the remaining archive, so the second round starts from an empty handler.
    handler.RemoveArchive(removed == first ? second : first);
    EXPECT_FALSE(handler.HasArchives());
  }
}

// An archive's name becomes part of its keys: "c" in the archive named "lib/" answers as
// "mount/lib/c" and not as "mount/c". The prefix may be followed by a slash, run straight into the
// key as in "mounta/b", or be absent. Case matters.
TEST_F(PackMountTest, KeysOfNamedArchivesAndPathForms) {
  PackMountHandler handler("mount");
  handler.AddArchive(Open({{"a/b", {7}}}));
  handler.AddArchive(Open({{"c", {8}}}, "lib/"));
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {{"mount/a/b", true}, {"mounta/b", true}, {"a/b", true},      {"mount/lib/c", true},
               {"mount/c", false},  {"x/mount/a/b", false}, {"mount/A/b", false}};
  for (const Case& c : cases) {
    FileEntry entry;
    entry.Clear();
    std::snprintf(entry.path, sizeof entry.path, "%s", c.path);
    EXPECT_EQ(handler.Exists(entry), c.exists) << c.path;
  }
  // Serves accepts this path although the prefix stands further in, while OwnsPath refuses it and
  // Exists, in the table above, finds nothing.
  EXPECT_TRUE(handler.Serves("x/mount/a/b"));
  EXPECT_FALSE(handler.OwnsPath("x/mount/a/b"));
}

// Through the front end: members open as files by path; the mount point is listed while it holds
// an archive.
TEST_F(PackMountTest, MembersOpenThroughTheFrontEnd) {
  // With the default block size of 65536 these bytes fill two blocks, 65536 and 34464, so the read
  // from offset 5 below has to cross a block boundary.
  Bytes content = PatternBytes(100000, 3);
  PackArchive* archive = Open({{"data", {}, kPackEntryFolder}, {"data/level.bin", content}});
  ArchiveMountPoint* mount = GetArchiveMountPoint();
  // Other handlers may be mounted already, so the checks compare against this count and not
  // against a fixed number.
  size_t mounted = GetFileSystem()->GetMountedHandlerCount();
  ASSERT_TRUE(mount->MountArchive(archive));
  EXPECT_EQ(GetFileSystem()->GetMountedHandlerCount(), mounted + 1);

  std::string path = std::string(kArchiveMountPrefix) + "/data/level.bin";
  File file;
  ASSERT_TRUE(file.OpenPath(path.c_str(), kFileOpenRead, 0));
  Bytes read(content.size());
  uint64_t count = 0;
  ASSERT_TRUE(file.ReadAt(5, content.size() - 5, read.data(), &count));
  EXPECT_EQ(count, content.size() - 5);
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + count, content.begin() + 5));
  EXPECT_EQ(file.GetLength(), content.size());
  file.Close();
  file.Destroy();

  File writer;
  EXPECT_FALSE(writer.OpenPath(path.c_str(), kFileOpenWrite, 0));
  ScopedFileEntry folderEntry((std::string(kArchiveMountPrefix) + "/data").c_str());
  EXPECT_TRUE(folderEntry->IsExistingFolder());
  FileList items;
  items.tag = kMemoryTagFileListItems;
  EXPECT_TRUE(GetFileSystem()->EnumerateFolder(folderEntry->path, items, 0, 0));
  ASSERT_EQ(items.size, 1u);
  EXPECT_EQ(std::string(items[0].path), path);
  items.FreeStorage();

  // Removing the only archive takes the handler out of the file system; mounting again must bring
  // it back. The last unmount leaves nothing mounted when TearDown releases the archive.
  EXPECT_TRUE(mount->UnmountArchive(archive));
  EXPECT_EQ(GetFileSystem()->GetMountedHandlerCount(), mounted);
  ASSERT_TRUE(mount->MountArchive(archive));
  EXPECT_EQ(GetFileSystem()->GetMountedHandlerCount(), mounted + 1);
  mount->UnmountArchive(archive);
}

// Each row pairs one filter bit with an item it removes or must leave. For example, 0x02 removes a
// hidden file but keeps a hidden folder, which takes 0x04, and 0x40 matches ".TMP" in either case
// but spares a folder of that name.
TEST_F(PackMountTest, ListingFilter) {
  auto item = [](bool folder, bool hidden) {
    FileListItem record{};
    record.handlerFields[1] = (folder ? kFileListItemFolder : 0) | (hidden ? kFileListItemHidden : 0);
    return record;
  };
  struct Case {
    bool folder, hidden;
    const char* name;
    uint32_t filter;
    bool removed;
  } cases[] = {{false, true, "f", 0x02, true},      {true, true, "f", 0x02, false},   {true, true, "f", 0x04, true},
               {false, false, "f", 0x08, true},     {true, false, "f", 0x10, true},   {false, false, ".git", 0x20, true},
               {false, false, "Desktop", 0x20, true}, {false, false, "a~", 0x20, true}, {false, false, "a.TMP", 0x40, true},
               {true, false, "a.tmp", 0x40, false}, {false, false, "a.tmp", 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ExcludeFromFileList(item(c.folder, c.hidden), c.name, c.filter), c.removed) << c.name << c.filter;
  }
}

}  // namespace
