/*
 * Tests the registry that opens object files by path, gives each path an index and translates file
 * references between files. The fixture writes small files of markers into a temporary folder and
 * opens them through the registry, which owns the opened files. The tests cover reading back, path
 * lookup and remapping, closing, error texts and external references. The last one reads the same
 * file from disk and from a mounted pack archive and compares the objects.
 */
#include "files/objectfiles/object_file_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "files/archives/archive_mount_point.h"
#include "files/archives/pack_archive.h"
#include "files/archives/pack_writer.h"
#include "files/objectfiles/object_file_writer.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"
#include "serialization/tests/test_support.h"

namespace {

class ObjectFileRegistryTest : public ObjectFileTest {
 protected:
  // The registry is created on top of the base fixture's set-up and destroyed before the base is
  // torn down.
  void SetUp() override {
    ObjectFileTest::SetUp();
    registry = CreateObjectFileRegistry();
  }
  void TearDown() override {
    DestroyObjectFileRegistry();
    ObjectFileTest::TearDown();
  }

  // A file of count markers with local ids 1..count.
  std::string WriteMarkers(const std::string& name, int count, const ObjectFileWriteOptions& options = {}) {
    ObjectFileWriter writer;
    for (int i = 1; i <= count; ++i) {
      Marker* marker = NewMarker(i);
      // The same number serves as local id and as marker seed, so a test can rebuild the expected
      // object from its id alone: id 3 holds what NewMarker(3) makes.
      EXPECT_TRUE(writer.AddObject(i, *marker));
      // The marker can go as soon as it is added; the file is written only after all of them are
      // deleted.
      DeleteLoadedObject(marker);
    }
    std::string path = folder.Path() + "/" + name;
    EXPECT_TRUE(writer.WriteToPath(CoreString(path.c_str()), options));
    return path;
  }
  // FileForPath is called with the registry locked. It opens the file if needed and gives null
  // when that fails. The caller does not release the result, which stays usable until the registry
  // closes the file.
  ObjectFile* Open(const std::string& path) {
    registry->Lock();
    ObjectFile* file = registry->FileForPath(CoreString(path.c_str()));
    registry->Unlock();
    return file;
  }
  // Only asks; unlike Open it does not open the file, so it can be used to check that a file was
  // closed.
  bool IsOpen(const std::string& path) { return registry->IsFileOpen(CoreString(path.c_str())); }

  TempFolder folder;
  ObjectFileRegistry* registry = nullptr;
};

TEST_F(ObjectFileRegistryTest, TheWrittenFileReadsBackAsEqualObjects) {
  // Creating the registry also makes it the one behind the global interface.
  EXPECT_EQ(&GetObjectFileRegistryInterface(), registry);
  std::string path = WriteMarkers("scene.objects", 4);
  ObjectFile* file = Open(path);
  ASSERT_NE(file, nullptr);
  std::vector<int64_t> ids;
  file->ListObjectIds(ids);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4}));
  for (int64_t id : ids) {
    Marker* read = static_cast<Marker*>(file->CreateAndReadObject(id));
    Marker* expected = NewMarker(static_cast<int32_t>(id));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->count, expected->count);
    EXPECT_EQ(read->weight, expected->weight);
    EXPECT_EQ(read->flags, expected->flags);
    EXPECT_EQ(read->label, expected->label);
    EXPECT_EQ(read->big, expected->big);
    DeleteLoadedObject(read);
    DeleteLoadedObject(expected);
  }
  EXPECT_EQ(file->GetReadCounts().binary, 4u);
  // A second request for the same path returns the same object instead of reading the file again.
  EXPECT_EQ(Open(path), file) << "opened once";
}

TEST_F(ObjectFileRegistryTest, PathsIgnoreCaseAndKeepTheirFirstSpelling) {
  // With true an unknown path is added and gets an index; with false it is only looked up, and an
  // unknown one gives -1.
  int32_t index = registry->FileIndexForPath(CoreString("assets/scene.objects"), true);
  EXPECT_EQ(registry->FileIndexForPath(CoreString("ASSETS/Scene.OBJECTS"), false), index);
  EXPECT_EQ(registry->FileIndexForPath(CoreString("ASSETS/Scene.OBJECTS"), true), index);
  EXPECT_EQ(registry->PathOfFile(index), "assets/scene.objects");
  EXPECT_EQ(registry->FileIndexForPath(CoreString("assets/other.objects"), false), -1);
  // Indices are handed out in sequence, so the count shows that neither the other spellings nor
  // the failed lookup added an entry.
  EXPECT_EQ(registry->GetFileCount(), index + 1);
}

TEST_F(ObjectFileRegistryTest, RemappedNamesOpenTheirTargetWithTheFirstTwoSideFiles) {
  std::string real = WriteMarkers("real.objects", 1);
  std::string unused = WriteMarkers("unused.objects", 2);
  // Puts a three-byte side file beside the target for each known suffix, so a missing stream below
  // is not due to a missing file.
  for (const char* suffix : kSideFileSuffixes) folder.Write(std::string("real.objects.") + suffix, {1, 2, 3});
  registry->SetPathRemap(CoreString("builtin/name"), CoreString(real.c_str()));
  registry->SetPathRemap(CoreString("BUILTIN/NAME"), CoreString(unused.c_str()));  // the first stays
  ObjectFile* file = Open("builtin/Name");
  ASSERT_NE(file, nullptr);
  // The two targets hold one and two objects, so a count of 1 proves that the first remap is the
  // one in force.
  EXPECT_EQ(file->GetObjects().size(), 1u);
  ASSERT_NE(file->GetSideStream(0), nullptr);
  ASSERT_NE(file->GetSideStream(1), nullptr);
  EXPECT_EQ(file->GetSideStream(0)->size, 3u);
  EXPECT_EQ(file->GetSideStream(2), nullptr);

  // A default-constructed target takes the remap away, and the name resolves like an ordinary path
  // again.
  registry->SetPathRemap(CoreString("builtin/name"), CoreString());
  EXPECT_EQ(registry->ResolveRemappedPath(CoreString("builtin/name")), ResolveFilePath(CoreString("builtin/name")));
}

TEST_F(ObjectFileRegistryTest, UnusedFilesCloseUnlessOpenedAtTheirPathOrHoldingExcludedObjects) {
  std::string explicitPath = WriteMarkers("explicit.objects", 1);
  std::string excluded = WriteMarkers("excluded.objects", 1);
  std::string plain = WriteMarkers("plain.objects", 1);
  CoreString name("named/explicit");
  // The file is registered under a name that differs from the path it is read from; later calls
  // refer to it by that name.
  ASSERT_TRUE(registry->OpenFileAt(name, CoreString(explicitPath.c_str()), 0, 0, -1));
  {
    ReportRecorder reports;
    // Opening under a name already in use fails with exactly one report. The recorder lives only
    // in this block, so the count covers this call alone.
    EXPECT_FALSE(registry->OpenFileAt(name, CoreString(explicitPath.c_str()), 0, 0, -1));
    EXPECT_EQ(reports.Count(), 1u);
  }
  ASSERT_NE(Open(excluded), nullptr);
  // This exclusion is the only difference from the plain file, and it is what keeps the file open
  // below.
  registry->ExcludeLocalId(registry->FileIndexForPath(CoreString(excluded.c_str()), false), 1);
  ASSERT_NE(Open(plain), nullptr);

  registry->CloseUnusedFiles();
  EXPECT_TRUE(registry->IsFileOpen(name));
  EXPECT_TRUE(IsOpen(excluded));
  EXPECT_FALSE(IsOpen(plain));
  EXPECT_TRUE(registry->IsOpenedOnceAtPath(name));

  // An explicit close also ends the protection that CloseUnusedFiles respects, and the name no
  // longer counts as opened at a path.
  registry->CloseFile(name, true);
  EXPECT_FALSE(registry->IsFileOpen(name));
  EXPECT_FALSE(registry->IsOpenedOnceAtPath(name));
  EXPECT_NE(Open(plain), nullptr) << "a closed file opens again under its index";
}

TEST_F(ObjectFileRegistryTest, OpenErrorsNameTheFile) {
  std::vector<uint8_t> garbage = PatternBytes(300, 3);
  // Bytes 8 to 11 hold the version in big-endian order. Making them 0, 0, 0, 17 gets the file past
  // the version check, so the error comes from the content after it.
  garbage[8] = garbage[9] = garbage[10] = 0;
  garbage[11] = 17;  // a version this program reads, the rest garbage
  std::string damaged = folder.Write("damaged.objects", garbage);
  std::vector<uint8_t> newer(40, 0);
  newer[11] = 18;  // format version 18, big-endian
  std::string tooNew = folder.Write("new.objects", newer);
  // An absent file gives no text, and neither does a good one at the end; only a file that is
  // there but cannot be opened has something to say.
  EXPECT_EQ(registry->OpenErrorText(CoreString((folder.Path() + "/absent.objects").c_str())), "");
  EXPECT_EQ(Open(damaged), nullptr);
  CoreString damagedText = registry->OpenErrorText(CoreString(damaged.c_str()));
  EXPECT_NE(std::string(damagedText.CStr()).find(damaged), std::string::npos) << damagedText.CStr();
  EXPECT_NE(std::string(damagedText.CStr()).find("could not be read"), std::string::npos);
  // The text is asked for without an earlier attempt to open this file, so it does not depend on a
  // remembered failure.
  EXPECT_NE(std::string(registry->OpenErrorText(CoreString(tooNew.c_str())).CStr()).find("newer"), std::string::npos);
  EXPECT_EQ(registry->OpenErrorText(CoreString(WriteMarkers("fine.objects", 1).c_str())), "");
}

TEST_F(ObjectFileRegistryTest, ExternalReferencesMapToGlobalFileIndices) {
  ObjectFileWriteOptions options;
  options.externals.resize(3);
  options.externals[0].path = "lib/Other.objects";
  options.externals[1].path = "lib/shared.objects";
  options.externals[2].path = "LIB/other.objects";  // the same file again
  std::string path = WriteMarkers("main.objects", 1, options);
  ObjectFile* file = Open(path);
  ASSERT_NE(file, nullptr);
  int32_t self = registry->FileIndexForPath(CoreString(path.c_str()), false);
  // The lookups do not add paths, so an index of 0 or more shows that opening the main file
  // registered its externals, though no such files were written.
  int32_t other = registry->FileIndexForPath(CoreString("lib/other.objects"), false);
  int32_t shared = registry->FileIndexForPath(CoreString("lib/shared.objects"), false);
  ASSERT_GE(other, 0);
  ASSERT_GE(shared, 0);
  // Local index 0 means the file itself, and external n of the list has local index n + 1, so
  // externals[0] is 1 and externals[2] is 3.
  EXPECT_EQ(registry->LocalToGlobal(self, 0), self);
  EXPECT_EQ(registry->LocalToGlobal(self, 1), other);
  EXPECT_EQ(registry->LocalToGlobal(self, 2), shared);
  EXPECT_EQ(registry->LocalToGlobal(self, 3), other);
  // Local indices 1 and 3 both lead to this file, since paths ignore case, so the way back has to
  // settle on one of them.
  EXPECT_EQ(registry->GlobalToLocal(self, other), 3) << "the later reference wins";
  EXPECT_EQ(registry->GlobalToLocal(self, self), 0);
  registry->CloseFile(CoreString(path.c_str()), false);
  // The translation table goes with the closed file, while the index in self was taken earlier and
  // is still accepted as an argument.
  EXPECT_EQ(registry->LocalToGlobal(self, 1), -1);
}

// The same object file as a member of a mounted pack archive (LZ4 blocks smaller than the file)
// opens by its path through the front end and reads the same objects.
TEST_F(ObjectFileRegistryTest, AnObjectFileInsideAPackArchiveReadsTheSame) {
  std::string loose = WriteMarkers("scene.objects", 300);
  std::ifstream in(loose, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string packPath = folder.Path() + "/content.pack";
  {
    PackWriter writer;
    ASSERT_TRUE(writer.Open(packPath.c_str(), false));
    ASSERT_TRUE(writer.ConfigureBlocks(kCompressionLz4, 5, 4096));
    ASSERT_TRUE(writer.WriteData(bytes.data(), bytes.size()));
    ASSERT_TRUE(writer.AddEntry("levels/scene.objects", 0, 0, bytes.size()));
    ASSERT_TRUE(writer.Finalize(nullptr));
  }
  auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  ASSERT_EQ(archive->Open(packPath.c_str(), 0), 0);
  archive->ReleaseFile();
  ASSERT_TRUE(GetArchiveMountPoint()->MountArchive(archive));
  // A member's path is the mount prefix followed by the entry name given to the writer.
  const std::string member = std::string(kArchiveMountPrefix) + "/levels/scene.objects";

  ObjectFile* packed = Open(member);
  ObjectFile* onDisk = Open(loose);
  ASSERT_NE(packed, nullptr);
  ASSERT_NE(onDisk, nullptr);
  ASSERT_EQ(packed->GetObjects().size(), 300u);
  // Takes the ids from the loose file and looks them up in the packed one, whose equal count was
  // checked above, so both must hold the same ids.
  for (const ObjectFileObjectEntry& entry : onDisk->GetObjects()) {
    Marker* a = static_cast<Marker*>(packed->CreateAndReadObject(entry.localId));
    Marker* b = static_cast<Marker*>(onDisk->CreateAndReadObject(entry.localId));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, b->count);
    EXPECT_EQ(a->weight, b->weight);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->label, b->label);
    EXPECT_EQ(a->big, b->big);
    DeleteLoadedObject(a);
    DeleteLoadedObject(b);
  }
  // The order matters: the object file reads through the archive, so it is closed before the
  // archive is unmounted, and the archive is released before the mount point is destroyed.
  registry->CloseFile(CoreString(member.c_str()), true);
  EXPECT_TRUE(GetArchiveMountPoint()->UnmountArchive(archive));
  archive->ReleaseOwn();
  DestroyArchiveMountPoint();
}

}  // namespace
