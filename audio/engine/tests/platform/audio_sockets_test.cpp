/*
 * Drives the socket layer over real loopback connections: line reading, partial receives, shutdown
 * from another thread, name lookup and refused calls. The fixture starts the layer and a listener
 * on a port chosen by the system, and Connect then fills in both ends of one connection. Cases
 * usually write at the server's end and read at the client's. The host resolver and the connect
 * time-out are settings outside the fixture, so TearDown puts them back before it stops the layer.
 */
#include "audio/engine/platform/audio_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

// Loopback only: a listener of the layer, a connection to it and the server's end of it.
class AudioSocketsTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    ASSERT_EQ(StartSocketLayer(), kAudioOk);
    // Port 0 lets the system pick a free port, which is then read back, so runs side by side do
    // not collide.
    ASSERT_EQ(AudioSocketListen(0, false, &listener_), kAudioOk);
    port_ = AudioSocketPort(listener_);
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    // Sockets a case never opened are still -1, which AudioSocketClose accepts.
    for (int32_t socket : {client_, server_, listener_}) AudioSocketClose(socket);
    SetAudioHostResolver(nullptr);
    SetAudioConnectTimeoutMs(kDefaultAudioConnectTimeoutMs);
    StopSocketLayer();
    AudioMemoryTest::TearDown();
  }
  // Connects to the listener by host and takes the server's end.
  void Connect(const char* host = "127.0.0.1") {
    ASSERT_EQ(AudioSocketConnect(host, port_, &client_), kAudioOk);
    // Accept does not block and may come before the connection is queued, so it is retried every
    // millisecond. The limit turns a connection that never arrives into a failed check instead of
    // a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int32_t result = kAudioWouldBlock;
    while (result == kAudioWouldBlock && std::chrono::steady_clock::now() < limit) {
      result = AudioSocketAccept(listener_, &server_);
      if (result == kAudioWouldBlock) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(result, kAudioOk);
  }
  void ServerSends(const std::string& text) {
    uint32_t sent = 0;
    ASSERT_EQ(AudioSocketSend(server_, text.data(), static_cast<uint32_t>(text.size()), &sent), kAudioOk);
    ASSERT_EQ(sent, text.size());
  }
  int32_t listener_ = -1;
  int32_t client_ = -1;
  int32_t server_ = -1;
  uint16_t port_ = 0;
};

TEST_F(AudioSocketsTest, LinesDropTheirReturnAndALongLineIsCutToTheBuffer) {
  Connect();
  ServerSends("ab\r\n" + std::string(300, 'x') + "\nnext\n");
  char line[256];
  ASSERT_EQ(AudioSocketReadLine(client_, line, sizeof line), kAudioOk);
  EXPECT_STREQ(line, "ab");
  ASSERT_EQ(AudioSocketReadLine(client_, line, sizeof line), kAudioOk);
  // The 256-byte buffer holds 255 characters and the terminator. The next line is expected to have
  // 44, so the cut read used up 256 of the 300 bytes: 300 - 256 = 44.
  EXPECT_EQ(std::string(line), std::string(255, 'x'));
  ASSERT_EQ(AudioSocketReadLine(client_, line, sizeof line), kAudioOk);
  EXPECT_EQ(std::string(line), std::string(44, 'x')) << "the rest of the cut line stays unread";
  ASSERT_EQ(AudioSocketReadLine(client_, line, sizeof line), kAudioOk);
  EXPECT_STREQ(line, "next");
  EXPECT_EQ(AudioSocketReadLine(client_, line, 0), kAudioInvalidArgument);
  // Even when the socket is invalid the buffer is emptied, so the caller does not find the
  // previous line in it.
  EXPECT_EQ(AudioSocketReadLine(-1, line, sizeof line), kAudioSocketError);
  EXPECT_STREQ(line, "");
  // The server's end is non-blocking, as accepted sockets are: nothing waiting answers at once.
  EXPECT_EQ(AudioSocketReadLine(server_, line, sizeof line), kAudioWouldBlock);
}

TEST_F(AudioSocketsTest, APeerClosingPartWayGivesWhatArrivedAndTheEnd) {
  Connect();
  ServerSends("0123456789");
  AudioSocketClose(server_);
  // Forgets the closed number; TearDown would otherwise close it again, when the system may have
  // given it to another socket.
  server_ = -1;
  char buffer[20];
  uint32_t received = 0;
  // The call tries to fill all 20 bytes and stops at the peer's close, so the count of 10 comes
  // along with the end-of-data answer.
  EXPECT_EQ(AudioSocketReceive(client_, buffer, sizeof buffer, &received), kAudioEndOfData);
  EXPECT_EQ(received, 10u);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_EQ(AudioSocketReceive(client_, nullptr, 4, &received), kAudioInvalidArgument);
  EXPECT_EQ(AudioSocketReceive(client_, buffer, 0, &received), kAudioInvalidArgument);
  EXPECT_EQ(AudioSocketReceive(-1, buffer, 4, &received), kAudioSocketError);
  // Writing to the closed peer fails with an answer, never a signal that would end the process.
  int32_t result = kAudioOk;
  std::string block(4096, 'z');
  // The first sends can still succeed, because the system accepts the bytes before it learns that
  // the peer is gone. The loop goes on until the failure shows, with a bound on the attempts.
  for (int i = 0; i < 1000 && result == kAudioOk; ++i) {
    uint32_t sent = 0;
    result = AudioSocketSend(client_, block.data(), static_cast<uint32_t>(block.size()), &sent);
  }
  EXPECT_EQ(result, kAudioSocketError);
}

TEST_F(AudioSocketsTest, AReceiveBlockedOnAnotherThreadEndsWhenTheSocketIsShutDown) {
  Connect();
  std::atomic<int32_t> answer{-1};
  std::thread reader([&] {
    char buffer[16];
    uint32_t received = 0;
    answer.store(AudioSocketReceive(client_, buffer, sizeof buffer, &received));
  });
  // The reader is blocked (or about to be); the shutdown wakes it either way.
  ASSERT_EQ(AudioSocketShutdown(client_), kAudioOk);
  // Polling with a limit lets a reader that was never woken be reported by the check below before
  // join waits for it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answer.load() == -1 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(answer.load(), kAudioEndOfData);
  reader.join();
}

// Stands in for the system's lookup: it knows a single name, answers false for others, and gives
// the address in network byte order.
bool LoopbackForTestNames(const char* host, uint32_t* address) {
  if (std::strcmp(host, "audio.test") != 0) return false;
  *address = htonl(INADDR_LOOPBACK);
  return true;
}

TEST_F(AudioSocketsTest, NamesAreLookedUpAndAFailedLookupAnswersAtOnce) {
  SetAudioHostResolver(LoopbackForTestNames);
  Connect("audio.test");
  // A lookup that fails does not wait out the time-out.
  SetAudioConnectTimeoutMs(600000);
  int32_t socket = -1;
  const auto start = std::chrono::steady_clock::now();
  // A failed lookup gives the same code as one that ran out of time, so only the elapsed time
  // tells them apart. The bound of 300 seconds is half the configured 600000 ms, which leaves slow
  // machines ample room.
  EXPECT_EQ(AudioSocketConnect("nowhere.test", port_, &socket), kAudioHostLookupTimeOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
  EXPECT_GE(socket, 0) << "the socket stays the caller's after a failed lookup";
  AudioSocketClose(socket);
}

// A resolver that answers only when the test lets it, long after the connect gave up.
struct HeldResolver {
  // One static object serves all calls, because a plain function pointer carries no context and a
  // late lookup may still use it after the test's own variables are gone.
  static HeldResolver& Get() {
    static HeldResolver held;
    return held;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  bool answered = false;
  static bool Resolve(const char*, uint32_t* address) {
    HeldResolver& held = Get();
    std::unique_lock<std::mutex> hold(held.mutex);
    // The condition is checked under the mutex, so a release given before the wait begins is not
    // missed and a spurious wake-up does not end it.
    held.changed.wait(hold, [&] { return held.release; });
    *address = htonl(INADDR_LOOPBACK);
    held.answered = true;
    held.changed.notify_all();
    return true;
  }
};

TEST_F(AudioSocketsTest, ALookupThatOutlivesItsTimeOutAnswersIntoNothingOfTheCallers) {
  HeldResolver& held = HeldResolver::Get();
  {
    // The resolver outlives the case: a run of it before left it released.
    std::lock_guard<std::mutex> hold(held.mutex);
    held.release = false;
    held.answered = false;
  }
  SetAudioHostResolver(HeldResolver::Resolve);
  SetAudioConnectTimeoutMs(30);
  int32_t socket = -1;
  // Connect has to come back after 30 ms although the resolver is still held. The lookup is let go
  // only after the socket is closed, so its answer arrives when the caller has finished with the
  // call.
  EXPECT_EQ(AudioSocketConnect("slow.test", port_, &socket), kAudioHostLookupTimeOut);
  AudioSocketClose(socket);
  std::unique_lock<std::mutex> hold(held.mutex);
  held.release = true;
  held.changed.notify_all();
  // wait_for gives up the mutex while it waits, which the resolver needs in order to wake and set
  // answered.
  EXPECT_TRUE(held.changed.wait_for(hold, std::chrono::seconds(60), [&] { return held.answered; }));
}

TEST_F(AudioSocketsTest, BadPortsRefusedPeersAndTheLayersCount) {
  int32_t socket = 5;
  // 65616 cut to 16 bits would be 65616 - 65536 = 80, a different and valid port, so the range has
  // to be checked before narrowing.
  EXPECT_EQ(AudioSocketConnect("127.0.0.1", 65616, &socket), kAudioInvalidArgument) << "no port wraps to another";
  EXPECT_EQ(socket, -1);
  // A port nothing listens on any more.
  int32_t probe = -1;
  // Listening and closing again yields a port number that was free a moment ago, so the connection
  // to it is refused.
  ASSERT_EQ(AudioSocketListen(0, false, &probe), kAudioOk);
  const uint16_t closed = AudioSocketPort(probe);
  AudioSocketClose(probe);
  EXPECT_EQ(AudioSocketConnect("127.0.0.1", closed, &socket), kAudioConnectionFailed);
  // A refused connection leaves -1 and nothing to close, unlike a failed lookup, which leaves the
  // caller an open socket.
  EXPECT_EQ(socket, -1);
  EXPECT_EQ(AudioSocketAccept(-1, &socket), kAudioSocketError);
  uint32_t sent = 0;
  EXPECT_EQ(AudioSocketSend(-1, "a", 1, &sent), kAudioSocketError);
  EXPECT_EQ(AudioSocketClose(-1), kAudioOk);

  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK) << "listeners stay on this machine unless asked";

  EXPECT_EQ(StartSocketLayer(), kAudioOk);
  // One stop ends the layer despite the two starts. The listener stays open meanwhile, so the
  // connection by address further down still finds it.
  EXPECT_EQ(StopSocketLayer(), kAudioOk);
  EXPECT_FALSE(IsSocketLayerStarted()) << "a second start does not count";
  // A name cannot be looked up while the layer is stopped; an address needs no lookup.
  SetAudioHostResolver(LoopbackForTestNames);
  EXPECT_EQ(AudioSocketConnect("audio.test", port_, &socket), kAudioInvalidArgument);
  EXPECT_EQ(socket, -1);
  ASSERT_EQ(AudioSocketConnect("127.0.0.1", port_, &client_), kAudioOk);
  // Starts the layer again so that TearDown stops a running one, as in the other cases.
  ASSERT_EQ(StartSocketLayer(), kAudioOk);
}

}  // namespace
