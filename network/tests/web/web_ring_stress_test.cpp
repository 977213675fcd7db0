// The script download handler's ring between a producing thread (a transfer's worker) and the main
// thread that pumps it: 16 MiB arrive whole and in order through 64 KiB, and a producer waiting on a
// full ring leaves when its transfer is aborted or its handler stopped. Run again under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "network/web/web_request_handlers.h"
#include "platform/os/os_time.h"

namespace {

class CheckingReceiver final : public ScriptDownloadReceiver {
 public:
  void* NewByteArray(uint32_t length, uint8_t** bytes) override {
    chunk.resize(length);
    *bytes = chunk.data();
    return &chunk;
  }
  ScriptCallOutcome ReceiveData(void*, int32_t count, bool* keepGoing) override {
    for (int32_t i = 0; i < count; ++i) {
      if (chunk[static_cast<size_t>(i)] != static_cast<uint8_t>((next + static_cast<uint64_t>(i)) % 251)) ordered = false;
    }
    next += static_cast<uint64_t>(count);
    *keepGoing = true;
    return ScriptCallOutcome::kReturned;
  }
  ScriptCallOutcome ReceiveContentLength(uint64_t) override { return ScriptCallOutcome::kAbsent; }
  ScriptCallOutcome CompleteContent() override { return ScriptCallOutcome::kAbsent; }
  ScriptCallOutcome GetProgress(float*) override { return ScriptCallOutcome::kAbsent; }

  std::vector<uint8_t> chunk;
  uint64_t next = 0;
  bool ordered = true;
};

TEST(WebScriptRingStress, SixteenMebibytesArriveInOrder) {
  constexpr uint64_t kTotal = uint64_t{16} << 20;
  CheckingReceiver receiver;
  ScriptDownloadHandler* handler = ScriptDownloadHandler::Create();
  ASSERT_NE(handler, nullptr);
  handler->Bind(&receiver);
  std::atomic<bool> producerDone{false};
  std::thread producer([&] {
    std::vector<uint8_t> piece(16384 + 7);
    for (uint64_t sent = 0; sent < kTotal;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), kTotal - sent));
      for (size_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>((sent + i) % 251);
      EXPECT_EQ(handler->ReceiveData(piece.data(), n), n);
      sent += n;
    }
    producerDone.store(true);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((receiver.next < kTotal || !producerDone.load()) && std::chrono::steady_clock::now() < deadline) {
    PumpScriptDownloadHandlers();
  }
  producer.join();
  EXPECT_EQ(receiver.next, kTotal);
  EXPECT_TRUE(receiver.ordered);
  EXPECT_EQ(handler->GetReceivedBytes(), kTotal);
  handler->Unbind();
  handler->Release();
}

TEST(WebScriptRingStress, AFullRingLetsItsProducerGoOnAbortAndOnStop) {
  for (int way = 0; way < 2; ++way) {
    CheckingReceiver receiver;
    ScriptDownloadHandler* handler = ScriptDownloadHandler::Create();
    handler->Bind(&receiver);
    std::atomic<uint8_t> abortFlag{0};
    handler->AttachAbortFlag(&abortFlag);
    std::atomic<size_t> accepted{1};
    std::thread producer([&] {
      std::vector<uint8_t> body(kScriptDataRingSize * 2);
      accepted.store(handler->ReceiveData(body.data(), body.size()));
    });
    // Nobody pumps: wait until the ring is full, then let the producer go.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!handler->HasUnconsumedData() && std::chrono::steady_clock::now() < deadline) OsSleepMilliseconds(1);
    ASSERT_TRUE(handler->HasUnconsumedData());
    if (way == 0) {
      abortFlag.store(1);
    } else {
      handler->Stop();
    }
    producer.join();
    EXPECT_EQ(accepted.load(), 0u) << way;
    if (way == 1) {
      EXPECT_FALSE(handler->HasUnconsumedData());
    }
    handler->AttachAbortFlag(nullptr);
    handler->Unbind();
    handler->Release();
  }
}

}  // namespace
