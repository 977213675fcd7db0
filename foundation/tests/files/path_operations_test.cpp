/*
 * Runs the path helpers on real files in the fixture's temporary folder and compares their results
 * with what is on disk. Absolute paths are used as they are; relative ones start from the current
 * folder if one is set and otherwise from the process's working directory. Both are process-wide
 * state: the fixture resets the first, and the test that changes the second restores it itself.
 */
#include "foundation/files/path_operations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/files/file_system.h"
#include "foundation/tests/files/file_test_support.h"

namespace {

using PathOperationsTest = FileLayerTest;

TEST_F(PathOperationsTest, CreateDirectoryRecursiveCreatesTheMissingLevelsOutermostFirst) {
  // With no trailing slash, the prefix matches the folder itself as well as all below it.
  RecordingHandler recorder(Path("a"));
  GetFileSystem()->MountHandler(&recorder);
  // Made directly on disk, past the recorder, so only the two levels that CreateDirectoryRecursive
  // adds appear in the recorded list.
  MakeFolder("a");
  EXPECT_TRUE(CreateDirectoryRecursive(Path("a/b/c").c_str()));
  EXPECT_EQ(recorder.created, (std::vector<std::string>{Path("a/b"), Path("a/b/c")}));
  EXPECT_TRUE(IsDirectoryPath(Path("a/b/c").c_str()));
  EXPECT_TRUE(CreateDirectoryRecursive(Path("a/b/c").c_str()));  // already there

  Write("a/file", "x");
  // Existing is not enough: the last level must be a folder, and here it is a file.
  EXPECT_FALSE(CreateDirectoryRecursive(Path("a/file").c_str()));
  GetFileSystem()->UnmountHandler(&recorder);
}

TEST_F(PathOperationsTest, RelativePathsResolveAgainstTheCurrentFolder) {
  SetCurrentFolderPath(root_.c_str());
  EXPECT_TRUE(WriteFileFromBuffer("hello", 5, "greeting.txt"));
  EXPECT_EQ(Read("greeting.txt"), "hello");
  EXPECT_TRUE(PathExists("greeting.txt"));
  EXPECT_FALSE(PathExists(""));
  EXPECT_TRUE(IsFilePath("greeting.txt"));
  EXPECT_EQ(GetFileSizeAtPath("greeting.txt"), 5u);
  EXPECT_TRUE(EnsureFolderAtPath("sub"));
  // The two ensure calls accept an existing path only if it is of their own kind; a folder does
  // not pass as a file, nor the file below as a folder.
  EXPECT_FALSE(EnsureFileAtPath("sub"));
  EXPECT_TRUE(EnsureFileAtPath("sub/new.txt"));
  EXPECT_FALSE(EnsureFolderAtPath("greeting.txt"));

  CoreStringSet names;
  EXPECT_TRUE(ListDirectoryEntriesDefault(root_.c_str(), names));
  EXPECT_EQ(names, (CoreStringSet{"greeting.txt", "sub"}));

  EXPECT_FALSE(DeletePathIfPresent("missing", true));
  EXPECT_TRUE(DeletePath(CoreString("sub")));
  EXPECT_FALSE(Exists("sub"));
}

TEST_F(PathOperationsTest, ReadsReportShortAndFailedReads) {
  Write("empty.txt", "");
  Write("ten.txt", "0123456789");
  CoreString text("previous");
  EXPECT_FALSE(ReadFileToString(text, Path("missing.txt").c_str()));
  // A file that cannot be opened leaves the string alone, while an empty file counts as a
  // successful read and clears it.
  EXPECT_EQ(text, "previous");
  EXPECT_TRUE(ReadFileToString(text, Path("empty.txt").c_str()));
  EXPECT_TRUE(text.Empty());
  EXPECT_TRUE(ReadFileToString(text, Path("ten.txt").c_str()));
  EXPECT_EQ(text, "0123456789");

  char buffer[8] = {};
  // Offset 2 and length 8 cover bytes 2 to 9, exactly up to the end. The buffer gets no
  // terminator, hence the explicit length in the comparison.
  EXPECT_TRUE(ReadFileRange(Path("ten.txt").c_str(), buffer, 2, 8));
  EXPECT_EQ(std::string(buffer, 8), "23456789");
  EXPECT_FALSE(ReadFileRange(Path("ten.txt").c_str(), buffer, 6, 8));  // only four bytes remain
  EXPECT_FALSE(ReadFileRange(Path("missing.txt").c_str(), buffer, 0, 1));

  CoreStringSet names;
  EXPECT_FALSE(ListDirectoryEntriesDefault(Path("missing").c_str(), names));
  EXPECT_TRUE(names.empty());
}

TEST_F(PathOperationsTest, UniqueFoldersCarryAGuid) {
  // With 0 as the second argument the result is empty and nothing is created on disk.
  EXPECT_TRUE(MakeUniquePathWithGuid(Path("tmp-").c_str(), 0).Empty());
  EXPECT_TRUE(std::filesystem::is_empty(root_));
  CoreString made = MakeUniquePathWithGuid(Path("tmp-").c_str(), 3);
  // A GUID has 128 bits, which makes 32 hex digits when written without dashes.
  ASSERT_EQ(made.Size(), Path("tmp-").size() + 32);
  EXPECT_TRUE(std::filesystem::is_directory(made.CStr()));
  EXPECT_NE(MakeUniquePathWithGuid(Path("tmp-").c_str(), 1), made);
}

// Without a current folder a relative path is created level by level below the process's own
// folder, and a level that is a file stops it.
TEST_F(PathOperationsTest, CreateDirectoryRecursiveOfARelativePathWithoutCurrentFolder) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  ResetCurrentFolderPath();
  EXPECT_TRUE(CreateDirectoryRecursive("rel/a/b"));
  EXPECT_TRUE(CreateDirectoryRecursive("single"));
  Write("file", "x");
  EXPECT_FALSE(CreateDirectoryRecursive("file/below"));
  // Restored before the fixture removes the temporary folder; the checks below use absolute paths
  // and do not depend on it.
  EXPECT_EQ(chdir(previous), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Path("rel/a/b")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("single")));
  EXPECT_FALSE(Exists("file/below"));
}

}  // namespace
