// The batch queue in a real temporary folder with a recording receiver: when batches close, their
// keys, the flush timer on a test clock, full slots, and the submit of a stop with events in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/tests/files/file_test_support.h"
#include "network/telemetry/channel_worker.h"
#include "network/telemetry/event_batch_queue.h"

namespace {

std::atomic<uint32_t> gNow{1000};
uint32_t TestClock() { return gNow.load(); }

struct Received {
  std::string key;
  std::vector<std::string> texts;
};

class RecordingReceiver final : public BatchReceiver {
 public:
  void OnBatchStarted(EventBatch&) override { ++started; }
  void OnBatchReady(EventBatch& batch) override {
    Received received{batch.key.CStr(), {}};
    for (const UploadEvent* event : batch.events) received.texts.emplace_back(event->text.CStr());
    ready.push_back(received);
    if (keepAll) batch.keep = 1;
  }
  std::vector<Received> ready;
  int started = 0;
  bool keepAll = false;
};

class EventBatchQueueTest : public FileLayerTest {
 public:
  EventBatchQueueTest() {
    queue_.SetClock(&TestClock);
    queue_.SetReceiver(&receiver_);
  }
  void Open(ChannelWorker* worker, uint32_t perBatch, int32_t flushInterval = 30) {
    ASSERT_TRUE(queue_.Init(CoreString(root_.c_str()), worker));
    ASSERT_TRUE(queue_.Start(CoreString("{}"), perBatch, flushInterval));
  }
  bool Add(const char* text, uint32_t kind = 0, const char* target = "", uint32_t flags = 0) {
    UploadEvent* event = UploadEvent::Create(text, std::strlen(text), flags);
    event->kind = kind;
    event->target = target;
    const bool added = queue_.AddEvent(event);
    event->Release();
    return added;
  }

 protected:
  EventBatchQueue queue_;
  RecordingReceiver receiver_;
};

TEST_F(EventBatchQueueTest, OneEventPerBatchSubmitsEveryEventOnArrival) {
  Open(nullptr, 1);
  for (const char* text : {"a", "b", "c"}) ASSERT_TRUE(Add(text));
  ASSERT_EQ(receiver_.ready.size(), 3u);
  EXPECT_EQ(receiver_.ready[2].texts, std::vector<std::string>{"c"});
  EXPECT_EQ(queue_.GetCurrentSlot(), kQueueNoSlot);
  // Not kept by the receiver: each was stored, then its slot freed.
  for (uint32_t i = 0; i < kQueueSlotCount; ++i) EXPECT_EQ(queue_.GetSlot(i).inUse, 0);
}

TEST_F(EventBatchQueueTest, KeysSplitBatches) {
  Open(nullptr, 10);
  ASSERT_TRUE(Add("plain 1"));
  ASSERT_TRUE(Add("plain 2"));
  ASSERT_TRUE(Add("kind 2", 2));
  ASSERT_TRUE(Add("to host 1", 3, "http://127.0.0.1:1/a"));
  ASSERT_TRUE(Add("to host 2", 3, "http://127.0.0.1:1/a"));
  ASSERT_TRUE(Add("plain 3"));
  ASSERT_EQ(receiver_.ready.size(), 4u);
  EXPECT_EQ(receiver_.ready[0].key, "");
  EXPECT_EQ(receiver_.ready[0].texts, (std::vector<std::string>{"plain 1", "plain 2"}));
  EXPECT_EQ(receiver_.ready[1].key, "2");
  EXPECT_EQ(receiver_.ready[1].texts, std::vector<std::string>{"kind 2"});
  // Kind-3 events never share a batch, even with one target.
  EXPECT_EQ(receiver_.ready[2].key, "3@http://127.0.0.1:1/a");
  EXPECT_EQ(receiver_.ready[2].texts, std::vector<std::string>{"to host 1"});
  EXPECT_EQ(receiver_.ready[3].texts, std::vector<std::string>{"to host 2"});
  // The closing flag submits at once; the store-now flag stores and tells the receiver it began.
  ASSERT_TRUE(Add("closing", 0, "", kUploadEventCloseBatch));
  ASSERT_EQ(receiver_.ready.size(), 5u);
  EXPECT_EQ(receiver_.ready[4].texts, (std::vector<std::string>{"plain 3", "closing"}));
  ASSERT_TRUE(Add("stored", 0, "", kUploadEventStoreNow));
  EXPECT_EQ(receiver_.started, 1);
  EXPECT_EQ(queue_.GetSlot(queue_.GetCurrentSlot()).dirty, 0);
}

TEST_F(EventBatchQueueTest, AllSlotsHeldByTheReceiverRefuseEvents) {
  Open(nullptr, 1);
  receiver_.keepAll = true;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Add("kept"));
  EXPECT_FALSE(Add("no room"));
  EXPECT_EQ(receiver_.ready.size(), 4u);
  // The receiver finishing with one batch frees its slot.
  queue_.GetSlot(2).Clear();
  EXPECT_TRUE(Add("room again"));
  for (uint32_t i = 0; i < kQueueSlotCount; ++i) queue_.GetSlot(i).Clear();
}

TEST_F(EventBatchQueueTest, StopWithEventsInFlightLeavesTheSubmitToTheLastOne) {
  Open(nullptr, 10);
  ASSERT_TRUE(Add("first"));
  queue_.BeginInFlight();
  queue_.BeginInFlight();
  ASSERT_TRUE(queue_.Stop());
  EXPECT_EQ(queue_.GetCurrentSlot(), 0u);  // not submitted by the stop
  ASSERT_TRUE(Add("second"));
  queue_.EndInFlight();
  EXPECT_EQ(queue_.GetCurrentSlot(), 0u);
  ASSERT_TRUE(Add("last"));
  queue_.EndInFlight();
  EXPECT_EQ(queue_.GetCurrentSlot(), kQueueNoSlot);
  // Stopped: stored for the uploader's scan rather than handed over.
  EXPECT_TRUE(receiver_.ready.empty());
  size_t folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1u);
  EXPECT_FALSE(queue_.Stop());
}

TEST_F(EventBatchQueueTest, PendingBatchFlushesAfterTheIntervalOnlyWhileStarted) {
  ChannelWorker worker;
  ASSERT_TRUE(worker.Start());
  Open(&worker, 10, 30);
  struct AddJob {
    EventBatchQueueTest* test;
    static void Run(void* data) { static_cast<AddJob*>(data)->test->Add("waiting"); }
  } job{this};
  ASSERT_TRUE(worker.Schedule(&AddJob::Run, &job));
  worker.WaitIdle();
  gNow = 1000;
  queue_.Update();  // first sight of the pending batch
  gNow = 1029;
  queue_.Update();
  worker.WaitIdle();
  EXPECT_TRUE(receiver_.ready.empty());

  ASSERT_TRUE(queue_.Pause(false));
  gNow = 1100;
  queue_.Update();
  worker.WaitIdle();
  EXPECT_TRUE(receiver_.ready.empty());

  // Resumed: the wait counts from the resume.
  ASSERT_TRUE(queue_.Start(CoreString("{}"), 10, 30));
  queue_.Update();
  worker.WaitIdle();
  EXPECT_TRUE(receiver_.ready.empty());
  gNow = 1130;
  queue_.Update();
  worker.WaitIdle();
  ASSERT_EQ(receiver_.ready.size(), 1u);
  EXPECT_EQ(receiver_.ready[0].texts, std::vector<std::string>{"waiting"});

  // A pause with flush now submits the current batch on the worker.
  ASSERT_TRUE(worker.Schedule(&AddJob::Run, &job));
  ASSERT_TRUE(queue_.Pause(true));
  worker.WaitIdle();
  EXPECT_EQ(receiver_.ready.size(), 2u);
  worker.Stop();
}

}  // namespace
