// The content cache's stores on disk with a fake clock: expiry of entries at the start-up scan and of
// whole stores at initialisation, eviction order with locked entries and entries another process
// holds open, the info files and their malformed forms, entry names, and deletes that never follow
// a link out of the cache.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "files/cache/content_store_list.h"
#include "files/content_cache.h"
#include "files/tests/file_system_fixture.h"
#include "foundation/text/path_text.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 2000000000;  // a fixed "now" for every test
int64_t gNow = kNow;
int64_t FakeClock() { return gNow; }

class ContentStoreTest : public FileSystemFixture {
 protected:
  void SetUp() override {
    FileSystemFixture::SetUp();
    gNow = kNow;
    SetContentCacheClock(&FakeClock);
    root = folder.Path() + "/cache";
    std::filesystem::create_directories(root);
    SetContentCacheRoot(CoreString(root.c_str()));
  }
  void TearDown() override {
    FindContentCache()->Shutdown();
    SetContentCacheRoot(CoreString());
    SetContentCacheClock(nullptr);
    FileSystemFixture::TearDown();
  }

  // An entry folder with an info file naming its files and those files of the given size.
  std::string MakeEntry(const std::string& store, const std::string& name, int64_t lastUse, size_t bytes = 100) {
    const std::string entry = root + "/" + store + "/" + name;
    std::filesystem::create_directories(entry);
    std::vector<CoreString> names = {CoreString("a.bin"), CoreString("b.bin")};
    for (const CoreString& file : names) {
      std::ofstream(entry + "/" + file.CStr()) << std::string(bytes, 'x');
    }
    EXPECT_NE(WriteEntryInfo(CoreString(entry.c_str()), names, lastUse), 0u);
    return entry;
  }
  static void WaitUntilReady(ContentCache* cache) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!cache->IsReady() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(cache->IsReady());
  }
  ContentCache* StartCache(const std::string& store) {
    ContentCache* cache = FindContentCache();
    cache->Initialize();
    EXPECT_TRUE(cache->SetUpStore(CoreString(store.c_str()), INT64_MAX, false));
    WaitUntilReady(cache);
    return cache;
  }
  static std::string ListedNames(const std::string& folder) {
    std::string names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) names += item.path().filename().string() + " ";
    return names;
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

  std::string root;
};

TEST_F(ContentStoreTest, TheStartUpScanDeletesEntriesUnusedForLongerThanTheDelay) {
  const std::string old = MakeEntry("s", "old", kNow - 151 * kDay);
  const std::string recent = MakeEntry("s", "recent", kNow - 149 * kDay);
  const std::string never = MakeEntry("s", "never", 0);  // never used: never expires
  std::filesystem::create_directories(root + "/s/noinfo");
  ContentCache* cache = StartCache("s");
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(recent));
  EXPECT_TRUE(Exists(never));
  EXPECT_TRUE(Exists(root + "/s/noinfo"));  // an entry without info counts as never used
  EXPECT_EQ(cache->store->ListEntries().size(), 3u);
  // Two files of 100 bytes in each entry with info, plus the info files.
  EXPECT_GT(cache->GetBytesUsed(), 400);
  EXPECT_TRUE(cache->IsInitialized());
}

TEST_F(ContentStoreTest, AStoreWhoseExpiryHasPassedIsDeletedAtInitialisation) {
  MakeEntry("expired", "e", kNow - kDay);
  MakeEntry("current", "e", kNow - kDay);
  ContentStoreInfo info;
  info.expiryTime = kNow - 1;
  ASSERT_TRUE(WriteStoreInfo(CoreString((root + "/expired").c_str()), info));
  info.expiryTime = kNow + kDay;
  ASSERT_TRUE(WriteStoreInfo(CoreString((root + "/current").c_str()), info));
  // A store with an unreadable info file keeps now + delay.
  MakeEntry("broken", "e", kNow - kDay);
  std::ofstream(root + "/broken/" + kContentInfoFileName) << "garbage\n";
  StartCache("current");
  EXPECT_FALSE(Exists(root + "/expired"));
  EXPECT_TRUE(Exists(root + "/current/e"));
  EXPECT_TRUE(Exists(root + "/broken/e"));
}

TEST_F(ContentStoreTest, MakeRoomEvictsOldestFirstAndSkipsLockedAndOpenEntries) {
  const std::string e1 = MakeEntry("s", "e1", kNow - 40 * kDay, 1000);
  const std::string e2 = MakeEntry("s", "e2", kNow - 30 * kDay, 1000);
  const std::string e3 = MakeEntry("s", "e3", kNow - 20 * kDay, 1000);
  const std::string e4 = MakeEntry("s", "e4", kNow - 10 * kDay, 1000);
  const std::string e5 = MakeEntry("s", "e5", kNow - 5 * kDay, 1000);
  ContentCache* cache = StartCache("s");
  ContentStore* store = cache->store;
  ASSERT_EQ(store->ListEntries().size(), 5u);
  EXPECT_TRUE(store->LockEntry(CoreString(e1.c_str())));  // the oldest, locked by the program

  // The second oldest is held open (under flock) by another process.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const std::string held = e2 + "/a.bin";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(release[1]);  // else the child's own copy keeps the pipe open
    int file = open(held.c_str(), O_RDONLY);
    char byte = (file >= 0 && flock(file, LOCK_SH) == 0) ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);

  const uint64_t total = static_cast<uint64_t>(cache->GetBytesUsed());
  const uint64_t perEntry = total / 5;
  ASSERT_TRUE(cache->SetMaximumSize(total));
  // Room for one more entry and a half: two unlocked entries must go, the oldest of them first.
  EXPECT_TRUE(store->MakeRoom(perEntry + perEntry / 2));
  EXPECT_TRUE(Exists(e1));
  EXPECT_TRUE(Exists(e2));
  EXPECT_FALSE(Exists(e3));
  EXPECT_FALSE(Exists(e4));
  EXPECT_TRUE(Exists(e5));
  // More than the remaining unlocked entries can free.
  EXPECT_FALSE(store->MakeRoomWithinMaximum(total));
  EXPECT_FALSE(Exists(e5));
  EXPECT_TRUE(Exists(e1));
  EXPECT_TRUE(Exists(e2));

  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // Once the other process let go and the lock is released, both may go.
  store->UnlockEntry(CoreString(e1.c_str()));
  EXPECT_FALSE(Exists(e1 + "/" + kContentLockFileName));
  EXPECT_TRUE(store->MakeRoomWithinMaximum(total));
  EXPECT_FALSE(Exists(e1));
  EXPECT_FALSE(Exists(e2));
  EXPECT_EQ(cache->GetBytesUsed(), 0);
  close(ready[0]);
  close(ready[1]);
  close(release[0]);
}

TEST_F(ContentStoreTest, LockedEntriesAreInUseForOtherProcessesToo) {
  const std::string entry = MakeEntry("s", "e", kNow);
  ContentCache* cache = StartCache("s");
  ASSERT_TRUE(cache->store->LockEntry(CoreString(entry.c_str())));
  const std::string lock = entry + "/" + kContentLockFileName;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int file = open(lock.c_str(), O_RDONLY);
    _exit(file >= 0 && flock(file, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);  // 0: the lock is held
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(cache->store->ClearCache());  // a locked entry keeps the store
  cache->store->UnlockEntry(CoreString(entry.c_str()));
  EXPECT_TRUE(cache->store->ClearCache());
  EXPECT_FALSE(Exists(root + "/s"));
}

TEST_F(ContentStoreTest, TheExpirationDelayIsClampedTo150DaysAndWrittenAsExpiry) {
  ContentCache* cache = StartCache("s");
  std::filesystem::create_directories(root + "/s");
  int reportsBefore = reports;
  cache->store->SetExpirationDelay(12960001);
  EXPECT_EQ(cache->GetExpirationDelay(), 12960000u);
  EXPECT_EQ(reports, reportsBefore + 1);
  cache->store->SetExpirationDelay(3600);
  EXPECT_EQ(cache->GetExpirationDelay(), 3600u);
  EXPECT_EQ(reports, reportsBefore + 1);
  ContentStoreInfo info;
  ASSERT_TRUE(ReadStoreInfo(CoreString((root + "/s").c_str()), info));
  EXPECT_EQ(info.expiryTime, kNow + 3600);
  std::ifstream in(root + "/s/" + kContentInfoFileName);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, std::to_string(kNow + 3600) + "\n1\n0\n");
  // The maximum cannot exceed the limit the store was set up with.
  ASSERT_TRUE(cache->SetUpStore(CoreString("s"), 5000, false));
  EXPECT_FALSE(cache->SetMaximumSize(5001));
  EXPECT_EQ(cache->GetMaximumSize(), 5000u);
  EXPECT_TRUE(cache->SetMaximumSize(10));
  EXPECT_EQ(cache->GetMaximumSize(), 10u);
  WaitUntilReady(cache);
}

// The listing of every store opens the current store's folder a second time; cleaning the current
// store right after must still take the whole folder, its info file too. Many rounds, as the
// listing's own reading of the folder could end before, during or after the clean.
TEST_F(ContentStoreTest, CleaningTheStoreRightAfterTheListingRemovesItsWholeFolder) {
  ContentCache* cache = StartCache("s");
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 2; ++i) MakeEntry("s", "entry" + std::to_string(i), kNow - kDay, 10);
    ASSERT_TRUE(cache->store->WriteInfo());
    DestroyContentStoreList();
    EXPECT_EQ(GetContentStoreList(CoreString(root.c_str())).size(), 1u);
    ASSERT_TRUE(cache->store->ClearCache()) << "round " << round << ", left: " << ListedNames(root + "/s");
    ASSERT_FALSE(Exists(root + "/s")) << "round " << round;
    std::filesystem::remove_all(root + "/s");
  }
  DestroyContentStoreList();
}

TEST_F(ContentStoreTest, MarkAsUsedMovesAnEntryToTheNewestEnd) {
  ContentCache* cache = StartCache("s");
  const CoreString url("http://127.0.0.1/assets/one.pack?token=1");
  Hash128 hash;
  hash.bytes[0] = 9;
  const CoreString entry = cache->GetEntryFolder(url, hash);
  MakeEntry("s", GetLastPathComponent(entry).CStr(), kNow - 10 * kDay);
  MakeEntry("s", "other", kNow - 5 * kDay);
  cache->store->AddEntryFolder(entry, 10);
  cache->store->AddEntryFolder(CoreString((root + "/s/other").c_str()), 10);
  EXPECT_STREQ(cache->store->ListEntries().front().path.CStr(), entry.CStr());
  EXPECT_TRUE(cache->IsCached(url, hash));
  // The query does not take part in the name.
  EXPECT_TRUE(cache->IsCached(CoreString("http://127.0.0.1/assets/one.pack?token=2"), hash));
  EXPECT_FALSE(cache->IsCached(url, Hash128{}));
  gNow += 100;
  ASSERT_TRUE(cache->MarkAsUsed(url, hash));
  EXPECT_STREQ(cache->store->ListEntries().back().path.CStr(), entry.CStr());
  int64_t lastUse = 0;
  ASSERT_TRUE(ReadEntryInfo(entry, &lastUse, nullptr));
  EXPECT_EQ(lastUse, gNow);
}

TEST(ContentCacheFilesTest, EntryNamesAreFortyLowerCaseDigitsOfTheNameHashAndVersion) {
  Hash128 hash;
  hash.bytes[15] = 0xAB;
  const CoreString a = MakeContentEntryName(CoreString("https://host/x/Data.pack?x=1"), hash, nullptr);
  ASSERT_EQ(a.Size(), 40u);
  for (size_t i = 0; i < a.Size(); ++i) EXPECT_TRUE(std::isdigit(a[i]) || (a[i] >= 'a' && a[i] <= 'f')) << a.CStr();
  EXPECT_EQ(a, MakeContentEntryName(CoreString("file:///other/Data.pack"), hash, nullptr));
  EXPECT_NE(a, MakeContentEntryName(CoreString("https://host/x/Data.pack"), Hash128{}, nullptr));
  EXPECT_NE(a, MakeContentEntryName(CoreString("https://host/x/data.pack"), hash, nullptr));
  EXPECT_NE(a, MakeContentEntryName(CoreString("https://host/x/Data.pack"), hash, "com.example.game"));
}

TEST_F(ContentStoreTest, MalformedInfoFilesAreUnreadable) {
  const std::string entry = root + "/e";
  std::filesystem::create_directories(entry);
  const std::string good = "-1\n123\n2\na\nb\n";
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  } cases[] = {{"good", good, true},
               {"no trailing line end", good.substr(0, good.size() - 1), false},
               {"truncated", good.substr(0, 6), false},
               {"first line not negative", "0\n123\n0\n", false},
               {"more names than lines", "-1\n123\n3\na\nb\n", false},
               {"count beyond any size", "-1\n123\n999999999999\n", false},
               {"negative count", "-1\n123\n-2\n", false},
               {"not a number", "-1\n12x\n0\n", false},
               {"out of range", "-1\n99999999999999999999\n0\n", false},
               {"carriage returns", "-1\r\n123\r\n0\r\n", false},
               {"empty", "", false},
               {"oversized", "-1\n1\n0\n" + std::string(2 << 20, 'z') + "\n", false}};
  for (const Case& c : cases) {
    std::ofstream(entry + "/" + kContentInfoFileName, std::ios::trunc) << c.text;
    int64_t lastUse = 0;
    std::vector<CoreString> names;
    EXPECT_EQ(ReadEntryInfo(CoreString(entry.c_str()), &lastUse, &names), c.readable) << c.name;
  }
  std::vector<CoreString> names;
  int64_t lastUse = 0;
  std::ofstream(entry + "/" + kContentInfoFileName, std::ios::trunc) << good;
  ASSERT_TRUE(ReadEntryInfo(CoreString(entry.c_str()), &lastUse, &names));
  EXPECT_EQ(lastUse, 123);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names[1].CStr(), "b");
  // Store info: a format below 1 is unreadable.
  std::ofstream(entry + "/" + kContentInfoFileName, std::ios::trunc) << "100\n0\n0\n";
  ContentStoreInfo info;
  EXPECT_FALSE(ReadStoreInfo(CoreString(entry.c_str()), info));
}

// Deletes never follow a link and never leave the cache root.
TEST_F(ContentStoreTest, DeletesUnlinkLinksAndStayInsideTheRoot) {
  const std::string outside = folder.Path() + "/outside";
  std::filesystem::create_directories(outside + "/deep");
  std::ofstream(outside + "/deep/keep.txt") << "keep";
  const std::string entry = MakeEntry("s", "e", kNow - 200 * kDay);
  std::filesystem::create_directory_symlink(outside, entry + "/link");
  std::filesystem::create_directory_symlink(outside, root + "/s/linked-entry");
  std::ofstream(root + "/s/a-file") << "kept";
  std::filesystem::create_symlink(root + "/s/a-file", root + "/s/linked-file");
  ContentCache* cache = StartCache("s");  // the scan deletes the expired entry with its link
  EXPECT_FALSE(Exists(entry));
  EXPECT_TRUE(Exists(outside + "/deep/keep.txt"));
  EXPECT_FALSE(Exists(root + "/s/linked-entry")) << "a link to a folder is removed, its target kept";
  EXPECT_TRUE(Exists(root + "/s/linked-file")) << "no folder: not the scan's";
  std::filesystem::create_directory_symlink(outside, root + "/s/linked-again");
  EXPECT_TRUE(DeleteCacheFolder(CoreString((root + "/s/linked-again").c_str()), CoreString(root.c_str())));
  EXPECT_FALSE(Exists(root + "/s/linked-again"));
  EXPECT_TRUE(Exists(outside + "/deep/keep.txt"));
  const int before = reports;
  EXPECT_FALSE(DeleteCacheFolder(CoreString(outside.c_str()), CoreString(root.c_str())));
  EXPECT_FALSE(DeleteCacheFolder(CoreString((root + "/s/../../outside").c_str()), CoreString(root.c_str())));
  EXPECT_EQ(reports, before + 2);
  EXPECT_TRUE(Exists(outside + "/deep/keep.txt"));
  (void)cache;
}

TEST_F(ContentStoreTest, DownloadFoldersAreUniqueAndOnlyAbandonedOnesAreCleaned) {
  StartCache("s");
  const CoreString first = MakeTemporaryDownloadPath(CoreString(root.c_str()));
  const CoreString second = MakeTemporaryDownloadPath(CoreString(root.c_str()));
  ASSERT_FALSE(first.Empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(std::string(first.CStr()).rfind(root + "/" + kContentDownloadFolderName + "/", 0), 0u);
  std::filesystem::create_directories(first.CStr());
  std::filesystem::create_directories(second.CStr());
  // The first is still written: its lock file is held open.
  const std::string lock = std::string(first.CStr()) + "/" + kContentLockFileName;
  int file = open(lock.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(flock(file, LOCK_EX), 0);
  std::ofstream(std::string(second.CStr()) + "/" + kContentLockFileName) << "";
  CleanDownloadFolder(CoreString(root.c_str()));
  EXPECT_TRUE(Exists(first.CStr()));
  EXPECT_FALSE(Exists(second.CStr()));
  close(file);
  // A finished download moves into a store, never onto an existing entry.
  std::filesystem::create_directories(root + "/s");
  const std::string target = root + "/s/moved";
  EXPECT_TRUE(MoveIntoCache(first, CoreString(target.c_str())));
  EXPECT_TRUE(Exists(target + "/" + kContentLockFileName));
  std::filesystem::create_directories(second.CStr());
  const int before = reports;
  EXPECT_FALSE(MoveIntoCache(second, CoreString(target.c_str())));
  EXPECT_EQ(reports, before + 1);
  EXPECT_TRUE(Exists(second.CStr()));  // the source stays
  EXPECT_TRUE(MakeTemporaryDownloadPath(CoreString("/proc/no-such-root")).Empty());
}

}  // namespace
