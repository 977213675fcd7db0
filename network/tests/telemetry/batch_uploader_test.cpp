// The batch uploader against a recording loopback server, with batch folders in a real temporary
// folder and a test clock for back-off, the request window and batch ages.
#include "network/telemetry/batch_uploader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/hashes/spooky_hash.h"
#include "foundation/tests/files/file_test_support.h"
#include "network/telemetry/channel_worker.h"
#include "network/tests/telemetry/upload_test_server.h"
#include "network/web/stream_download.h"
#include "platform/os/os_time.h"

namespace {

// Seconds, moved by hand in the tests, so a back-off or window pause ends only when a test
// advances it. It is atomic because the uploader shares its work with a worker thread that may
// read the clock too.
std::atomic<uint32_t> gNow{0};
uint32_t TestClock() { return gNow.load(); }

// 32 lower-case hex digits of the body's 128-bit hash (seeds 0), low byte of the first word first.
std::string ReferenceHash(const std::string& body) {
  // Both words go in as 0, which makes them the seeds, and come back as the two halves of the
  // hash.
  uint64_t hash[2] = {0, 0};
  SpookyHash128(body.data(), body.size(), &hash[0], &hash[1]);
  std::string text;
  const char* digits = "0123456789abcdef";
  for (int word = 0; word < 2; ++word)
    for (int byte = 0; byte < 8; ++byte) {
      // Shifting instead of reading memory keeps the byte order the same on any machine: a word
      // ending in 0x1234 starts the text with "3412".
      const unsigned value = static_cast<unsigned>((hash[word] >> (8 * byte)) & 0xff);
      text += digits[value >> 4];
      text += digits[value & 15];
    }
  return text;
}

// Each test changes config_ if needed, saves batches to disk, then calls Begin() and pumps
// Update() until the uploader settles. The server's recorded requests and the folders left under
// root_ are the two results to check.
class BatchUploaderTest : public FileLayerTest {
 protected:
  void SetUp() override {
    // Saved batches take their ids from the real time, so the test clock has to start there too;
    // otherwise their ages would be wrong from the start.
    gNow = static_cast<uint32_t>(std::time(nullptr));
    SetWebRequestService(&service_);
    ASSERT_GT(server_.Port(), 0);
    ASSERT_TRUE(worker_.Start());
    config_.documentAddress = server_.Url("/doc").c_str();
    // The first failure waits 1 second, the second and later ones 2, short enough to step through
    // by hand.
    config_.retryDelays = {1, 2};
  }
  // The uploader stops before the worker it was given. The global service pointer is cleared
  // because service_ dies with the fixture and would leave it dangling.
  void TearDown() override {
    uploader_.SetState(kUploaderStopped);
    worker_.Stop();
    SetWebRequestService(nullptr);
  }
  // Call it after config_ is final and the batches are saved. The clock is set before Configure,
  // so that no work begun there runs on another clock.
  void Begin() {
    ASSERT_TRUE(uploader_.Init(CoreString(root_.c_str()), buffer_, sizeof(buffer_), &worker_, &request_));
    uploader_.SetClock(&TestClock);
    ASSERT_TRUE(uploader_.Configure(&config_));
  }
  // Writes a batch of events {"n":0}, {"n":1} and so on straight to disk, without a queue, and
  // returns its folder name. The batch keeps its own hold on each event, so the Release here gives
  // up only the creating one.
  std::string SaveBatch(int events, const char* key = "") {
    EventBatch batch;
    batch.folder = root_.c_str();
    batch.context = "{\"run\":1}";
    batch.key = key;
    for (int i = 0; i < events; ++i) {
      const std::string text = "{\"n\":" + std::to_string(i) + "}";
      UploadEvent* event = UploadEvent::Create(text.data(), text.size(), 0);
      batch.AddEvent(event);
      event->Release();
    }
    EXPECT_TRUE(batch.Save());
    return batch.idText.CStr();
  }
  // Pumps the main-thread side until the condition holds (a generous limit).
  template <typename Condition>
  bool PumpUntil(Condition condition) {
    // The limit turns a stuck upload into a failed test instead of a hang. The condition is tested
    // before each Update(), so one that already holds pumps nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      uploader_.Update();
      OsSleepMilliseconds(1);
    }
    return true;
  }
  // Waits for at least this many requests and for both sides to be done. Idleness is checked again
  // after the worker has drained, since its last job may have handed over more work, and a retry
  // delay other than 0 means something still waits. Callers check the exact request count
  // themselves.
  bool Settled(size_t requests) {
    return PumpUntil([&] {
      if (server_.Count() < requests || !uploader_.IsIdle()) return false;
      worker_.WaitIdle();
      return uploader_.IsIdle() && uploader_.GetRetryDelay() == 0;
    });
  }
  // Only folders directly under root_ count, one per batch, so 0 means that every batch was
  // removed.
  size_t FolderCount() const {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) count += entry.is_directory() ? 1 : 0;
    return count;
  }

  UploadTestServer server_;
  StreamDownloadService service_;
  ChannelWorker worker_;
  HttpRequest request_;
  UploadConfig config_;
  BatchUploader uploader_;
  char buffer_[2048];
};

TEST_F(BatchUploaderTest, FiveEventsTwoPerRequestGoAsTwoTwoAndOneThenTheFolderIsRemoved) {
  // Five events split as 0-1, 2-3 and 4: the last request goes out short rather than waiting for a
  // second event.
  config_.eventsPerRequest = 2;
  SaveBatch(5);
  Begin();
  ASSERT_TRUE(Settled(3));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const char* expected[] = {"{\"common\":{\"run\":1},\"events\":[{\"n\":0},{\"n\":1}]}",
                            "{\"common\":{\"run\":1},\"events\":[{\"n\":2},{\"n\":3}]}",
                            "{\"common\":{\"run\":1},\"events\":[{\"n\":4}]}"};
  const char* counts[] = {"2", "2", "1"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].path, "/doc");
    EXPECT_EQ(requests[i].body, expected[i]);
    EXPECT_EQ(requests[i].headers.at("x-event-num"), counts[i]);
    // The digest is compared with a hash of the body as received, so it must cover the exact bytes
    // sent.
    EXPECT_EQ(requests[i].headers.at("x-body-digest"), ReferenceHash(requests[i].body));
    EXPECT_EQ(requests[i].headers.at("x-attempt-number"), "1");
    EXPECT_EQ(requests[i].headers.at("content-type"), "application/json");
  }
  EXPECT_EQ(FolderCount(), 0u);
}

TEST_F(BatchUploaderTest, ClientErrorsDropEventsAndFailuresResendAfterTheBackoff) {
  // These replies go to the first two requests in order; the later requests succeed, as the
  // removed folder shows at the end.
  server_.Script({500, 404});
  // In this mode a body is lines: the context as a header line, then the event.
  config_.mode = 2;
  config_.linesAddress = server_.Url("/lines").c_str();
  SaveBatch(3);
  Begin();
  ASSERT_TRUE(PumpUntil([&] { return uploader_.GetRetryDelay() == 1; }));  // the 500: first entry
  EXPECT_EQ(server_.Count(), 1u);
  // Exactly the delay of 1 second passes, which makes the resend due. Four requests follow from
  // three events: the first event twice, the others once each.
  gNow += 1;
  ASSERT_TRUE(Settled(4));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].body, "{\"header\":{\"run\":1}}\n{\"n\":0}\n");
  EXPECT_EQ(requests[1].body, requests[0].body);
  // The attempt number belongs to the events being sent: it rises to 2 for the resend and is back
  // at 1 for the next event.
  EXPECT_EQ(requests[1].headers.at("x-attempt-number"), "2");
  // The 404 dropped the first event; the upload went on with the next.
  EXPECT_EQ(requests[2].body, "{\"header\":{\"run\":1}}\n{\"n\":1}\n");
  EXPECT_EQ(requests[2].headers.at("x-attempt-number"), "1");
  EXPECT_EQ(requests[3].body, "{\"header\":{\"run\":1}}\n{\"n\":2}\n");
  EXPECT_EQ(FolderCount(), 0u);
}

TEST_F(BatchUploaderTest, ARefusedConnectionBacksOffThroughTheTable) {
  config_.documentAddress = "http://127.0.0.1:1/refused";
  SaveBatch(1);
  Begin();
  ASSERT_TRUE(PumpUntil([&] { return uploader_.GetRetryDelay() == 1; }));
  gNow += 1;
  ASSERT_TRUE(PumpUntil([&] { return uploader_.GetRetryDelay() == 2; }));
  gNow += 2;
  // The waits before and after this retry are both 2 seconds. Unless 0 is seen in between, the
  // next check would pass on the old delay.
  ASSERT_TRUE(PumpUntil([&] { return uploader_.GetRetryDelay() == 0; }));  // the retry is on its way
  ASSERT_TRUE(PumpUntil([&] { return uploader_.GetRetryDelay() == 2; }));  // the table's last entry holds
  // A reset goes back to the first entry at once, even in the middle of a 2-second wait.
  uploader_.ResetBackoff();
  EXPECT_EQ(uploader_.GetRetryDelay(), 1u);
  EXPECT_EQ(FolderCount(), 1u);  // nothing was lost
}

TEST_F(BatchUploaderTest, TheTwentyFirstRequestWaitsForTheWindowPause) {
  SaveBatch(22);
  Begin();
  // The clock stands still, so all 20 requests fall into one window. The pause then shows up as a
  // retry delay of 60.
  ASSERT_TRUE(PumpUntil([&] { return server_.Count() == 20 && uploader_.GetRetryDelay() == 60; }));
  worker_.WaitIdle();
  EXPECT_EQ(server_.Count(), 20u);
  EXPECT_EQ(server_.Requests()[19].headers.at("x-requests-in-span"), "20");
  // One second short of the pause: further updates must not let request 21 out.
  gNow += 59;
  for (int i = 0; i < 20; ++i) uploader_.Update();
  worker_.WaitIdle();
  EXPECT_EQ(server_.Count(), 20u);
  // The sixtieth second opens a new window, so the last two requests are numbered 1 and 2 instead
  // of 21 and 22.
  gNow += 1;
  ASSERT_TRUE(Settled(22));
  const std::vector<RecordedRequest> requests = server_.Requests();
  EXPECT_EQ(requests[20].headers.at("x-requests-in-span"), "1");
  EXPECT_EQ(requests[21].headers.at("x-requests-in-span"), "2");
  EXPECT_EQ(FolderCount(), 0u);
}

// Entry names come from the disk: one that climbs out of the folder through a backslash, which the
// file layer reads as a separator, is neither read nor removed, and what it names outside is kept.
TEST_F(BatchUploaderTest, AnEntryNamedOutOfTheFolderIsNeitherReadNorRemoved) {
  const std::filesystem::path folder(root_);
  const std::string outside = folder.filename().string() + "_outside";
  // A real folder beside the root, so that a wrong read or removal would have something to hit.
  const std::filesystem::path victim = folder.parent_path() / outside;
  std::filesystem::create_directories(victim);
  std::ofstream(victim / kBatchEventsFileName) << "{\"kept\":1}\n";
  // With the backslash taken as a separator, the root joined with this name leads up one level and
  // into the victim folder.
  const std::string climbing = "..\\" + outside;
  MakeFolder(climbing);
  Write(climbing + "/" + kBatchEventsFileName, "{\"n\":1}\n");
  Begin();
  EXPECT_EQ(uploader_.ScanFolder(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(victim / kBatchEventsFileName));
  EXPECT_FALSE(EventBatch::IsBatchEntryName(climbing.c_str()));
  // Empty names, the two dot names and names with either separator are refused, as each could lead
  // to something other than a direct child.
  for (const char* name : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(EventBatch::IsBatchEntryName(name)) << name;
  EXPECT_TRUE(EventBatch::IsBatchEntryName("1735689600000-0a1b2c3d"));
  // The victim lies outside root_, so the test removes it itself.
  std::filesystem::remove_all(victim);
}

TEST_F(BatchUploaderTest, OldFoldersAreDroppedAndCountedAndMarkedFoldersSkipped) {
  // An old batch (two days past the thirty), a marked one, and a fresh one.
  const uint64_t oldId = (static_cast<uint64_t>(gNow.load()) - 32 * 86400) * kBatchIdTimeScale;
  // An id is the time in seconds times the scale plus a counter, here 0. The time lies 32 days
  // back, past the limit of 30.
  MakeFolder(std::to_string(oldId) + "-00000000");
  Write(std::to_string(oldId) + "-00000000/" + kBatchEventsFileName, "{\"old\":1}\n");
  const std::string marked = SaveBatch(1);
  // The marker counts by being there; the file is empty.
  Write(marked + "/" + kBatchMarkerFileName, "");
  SaveBatch(1, "");
  Begin();
  ASSERT_TRUE(Settled(1));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Only the expired batch is counted as dropped, not the marked one.
  EXPECT_EQ(requests[0].headers.at("x-dropped-batches-count"), "1");
  EXPECT_FALSE(Exists(std::to_string(oldId) + "-00000000"));
  // The marked folder is not sent; its removal is retried and, here, succeeds.
  EXPECT_EQ(FolderCount(), 0u);
  EXPECT_TRUE(uploader_.GetAttempts().empty());
}

TEST_F(BatchUploaderTest, AKindThreeKeySendsItsOneEventToItsAddress) {
  // With no document address set, the request can reach the server only through the address in the
  // key.
  config_.documentAddress = "";
  const std::string key = std::string("3") + kEventKeySeparator + server_.Url("/own");
  SaveBatch(1, key.c_str());
  Begin();
  ASSERT_TRUE(Settled(1));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/own");
  // The event goes out bare, without the "common" and "events" wrapper of the other batches.
  EXPECT_EQ(requests[0].body, "{\"n\":0}");
  EXPECT_EQ(FolderCount(), 0u);
}

TEST_F(BatchUploaderTest, WithoutAnAddressBatchesStayOnDisk) {
  config_.documentAddress = "";
  SaveBatch(2);
  Begin();
  worker_.WaitIdle();
  // Updates and a second drain give the uploader every chance to send, so a count of 0 is not just
  // a matter of timing.
  for (int i = 0; i < 10; ++i) uploader_.Update();
  worker_.WaitIdle();
  EXPECT_EQ(server_.Count(), 0u);
  EXPECT_EQ(FolderCount(), 1u);
}

}  // namespace
