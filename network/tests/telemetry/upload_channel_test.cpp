// The upload channel over a real temporary root and the recording loopback server: opening, the
// submit rules, leftover batches of an earlier channel, files and queued downloads.
#include "network/telemetry/upload_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tests/files/file_test_support.h"
#include "network/tests/telemetry/upload_test_server.h"
#include "network/web/stream_download.h"
#include "platform/os/os_time.h"

namespace {

// Exercises upload channels against real folders under a temporary root and a loopback server. A
// channel is given its kind, root and listener before Open; submitted events are written to the
// queue folder by its worker, and Update, called in a loop by PumpUntil, moves uploads and
// downloads forward. Results come back through the listener, the server's recorded requests and
// the files on disk. WaitIdle on the worker comes before checks that depend on its work.
class RecordingListener final : public UploadChannelListener {
 public:
  void OnDownloadFinished(const CoreString& name, const CoreString&, uint8_t, uint32_t status) override {
    downloads.push_back(std::string(name.CStr()) + ":" + std::to_string(status));
  }
  void OnFileRead(const CoreString& name, const CoreString& contents, uint8_t succeeded) override {
    // The contents read by ReadFileAsync may arrive on the channel's worker thread, so reads is
    // locked; downloads is looked at by the same thread that calls Update.
    std::lock_guard<std::mutex> hold(lock);
    // A good read is kept as settings.txt=abc; a failed one gets a trailing exclamation mark.
    reads.push_back(std::string(name.CStr()) + "=" + contents.CStr() + (succeeded ? "" : "!"));
  }
  std::vector<std::string> downloads;
  std::mutex lock;
  std::vector<std::string> reads;
};

class UploadChannelTest : public FileLayerTest {
 protected:
  void SetUp() override {
    SetWebRequestService(&service_);
    ASSERT_GT(server_.Port(), 0);
  }
  void TearDown() override { SetWebRequestService(nullptr); }
  void Prepare(UploadChannel& channel) {
    channel.SetKind(1);
    channel.SetRootFolder(CoreString(root_.c_str()));
    channel.SetListener(&listener_);
  }
  template <typename Condition>
  bool PumpUntil(UploadChannel& channel, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is checked before the first Update, so one that already holds returns true
    // without stepping the channel.
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      channel.Update();
      OsSleepMilliseconds(1);
    }
    return true;
  }
  static bool Submit(UploadChannel& channel, const std::string& text) {
    UploadEvent* event = UploadEvent::Create(text.data(), text.size(), 0);
    const bool submitted = channel.SubmitEvent(event);
    // Create hands the caller one reference. This drops only that one, whether or not the channel
    // accepted the event and took its own.
    event->Release();
    return submitted;
  }

  // Members are destroyed in reverse order, so the download service ends before the server it
  // talks to; the channels are locals of the tests and go before both.
  UploadTestServer server_;
  StreamDownloadService service_;
  RecordingListener listener_;
};

TEST_F(UploadChannelTest, OpenTwiceFailsAndSubmitBeforeStartLeavesTheEventAlone) {
  UploadChannel channel;
  Prepare(channel);
  ASSERT_TRUE(channel.Open(CoreString("game"), 0));
  EXPECT_EQ(std::string(channel.GetQueueFolder().CStr()), root_ + "/UploadChannels/game/Telemetry/Queue");
  EXPECT_TRUE(Exists("UploadChannels/game/Telemetry/Queue"));
  EXPECT_FALSE(channel.Open(CoreString("other"), kChannelResetFolder));
  // The refused call changed nothing: the folder is still that of game, and the reset flag had no
  // effect.
  EXPECT_EQ(std::string(channel.GetChannelFolder().CStr()), root_ + "/UploadChannels/game/Telemetry");

  UploadEvent* event = UploadEvent::Create("x", 1, 0);
  EXPECT_FALSE(channel.SubmitEvent(event));
  // Still the caller's single reference, so a refused event is not held by the channel.
  EXPECT_EQ(event->references.load(), 1);
  event->Release();

  // Files of the client.
  EXPECT_TRUE(channel.WriteFile(CoreString("settings.txt"), CoreString("abc")));
  CoreString text;
  EXPECT_TRUE(channel.ReadFile(CoreString("settings.txt"), text));
  EXPECT_STREQ(text.CStr(), "abc");
  EXPECT_TRUE(channel.WriteFile(CoreString("empty.txt"), CoreString()));
  // An empty file counts as a failed read, and the output keeps its earlier text.
  EXPECT_FALSE(channel.ReadFile(CoreString("empty.txt"), text));
  EXPECT_STREQ(text.CStr(), "abc");
  ASSERT_TRUE(channel.ReadFileAsync(CoreString("settings.txt")));
  channel.GetWorker().WaitIdle();
  {
    std::lock_guard<std::mutex> hold(listener_.lock);
    EXPECT_EQ(listener_.reads, std::vector<std::string>{"settings.txt=abc"});
  }
  EXPECT_TRUE(channel.Close());
  EXPECT_FALSE(channel.Close());
  EXPECT_FALSE(channel.ReadFile(CoreString("settings.txt"), text));
  EXPECT_TRUE(channel.Update());  // closed: no longer stepped
}

TEST_F(UploadChannelTest, LeftoverBatchesOfAnEarlierChannelAreSentByTheNextOne) {
  {
    UploadChannel first;
    Prepare(first);
    ASSERT_TRUE(first.Open(CoreString("game"), 0));
    // With at most 2 events per batch, the three events below end up as one batch of two and one
    // of one.
    ASSERT_TRUE(first.StartQueue(CoreString("{\"c\":1}"), 2, 30));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Submit(first, "{\"e\":" + std::to_string(i) + "}"));
    first.GetWorker().WaitIdle();
    ASSERT_TRUE(first.StopQueue());
    ASSERT_TRUE(first.Close());  // no address was configured: nothing was sent
  }
  EXPECT_EQ(server_.Count(), 0u);
  UploadChannel second;
  Prepare(second);
  ASSERT_TRUE(second.Open(CoreString("game"), 0));
  UploadConfig config;
  config.eventsPerRequest = 0;
  config.documentAddress = server_.Url("/doc").c_str();
  second.ConfigureUpload(config, nullptr);
  // The server counts a request before the channel has handled the answer, so the uploader must be
  // idle as well.
  ASSERT_TRUE(PumpUntil(second, [&] { return server_.Count() == 2 && second.GetUploader().IsIdle(); }));
  second.GetWorker().WaitIdle();
  std::vector<std::string> bodies;
  for (const RecordedRequest& request : server_.Requests()) bodies.push_back(request.body);
  // Sorted because the order in which the two batches are sent does not matter here. The second
  // channel was never given the common part, so it must come from the files the first one left.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"{\"common\":{\"c\":1},\"events\":[{\"e\":0},{\"e\":1}]}",
                                              "{\"common\":{\"c\":1},\"events\":[{\"e\":2}]}"}));
  ASSERT_TRUE(PumpUntil(second, [&] {
    return std::filesystem::is_empty(root_ + "/UploadChannels/game/Telemetry/Queue");
  }));
  // Opening with both reset flags empties the folders.
  ASSERT_TRUE(second.WriteFile(CoreString("kept.txt"), CoreString("1")));
  ASSERT_TRUE(second.Close());
  ASSERT_TRUE(second.Open(CoreString("game"), kChannelResetFolder | kChannelResetQueue));
  EXPECT_FALSE(Exists("UploadChannels/game/Telemetry/kept.txt"));
  EXPECT_TRUE(Exists("UploadChannels/game/Telemetry/Queue"));
}

TEST_F(UploadChannelTest, TwoDownloadsRunOneAfterTheOther) {
  UploadChannel channel;
  Prepare(channel);
  ASSERT_TRUE(channel.Open(CoreString("game"), 0));
  // The answers are used in order, 200 and then 404. A download that ends in 404 is still reported
  // to the listener, with its status.
  server_.Script({200, 404});
  ASSERT_TRUE(channel.Download(CoreString("one.json"), CoreString(server_.Url("/one").c_str()), nullptr));
  ASSERT_TRUE(channel.Download(CoreString("two.json"), CoreString(server_.Url("/two").c_str()), nullptr));
  ASSERT_TRUE(PumpUntil(channel, [&] { return listener_.downloads.size() == 2; }));
  EXPECT_EQ(listener_.downloads, (std::vector<std::string>{"one.json:200", "two.json:404"}));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/one");
  EXPECT_EQ(requests[1].path, "/two");
  ASSERT_TRUE(channel.Close());
  EXPECT_FALSE(channel.Download(CoreString("three.json"), CoreString(server_.Url("/three").c_str()), nullptr));
}

}  // namespace
