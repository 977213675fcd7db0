// The first instance's side of the channel: a pass never waits for a client, serves each client at
// most once, and refuses peers of another user.
#include "platform/instance/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// The process id keeps test runs going on at the same time from claiming each other's names.
std::string UniqueName(const char* what) { return std::string("instance-channel-test-") + what + std::to_string(getpid()); }

int Connect(const std::string& name) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Unlike the channel, this does not cut the name, so it must fit in sun_path after the leading
  // zero.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel queues the connection on the listener, so this succeeds before the first instance
  // accepts; one thread can play both sides.
  if (client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(client);
    return -1;
  }
  return client;
}

// The added 1000 tells an answer apart from an echoed request.
uint32_t Echo(uint32_t request, void*) { return request + 1000; }

void Pause10ms() {
  timespec pause = {0, 10 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

TEST(InstanceChannelTest, APassAnswersEachClientOnceAndNeverWaitsForAChattyOne) {
  const std::string name = UniqueName("budget");
  InstanceChannel first;
  ASSERT_EQ(first.Open(name.c_str()), InstanceChannel::kFirstInstance);
  ASSERT_GE(first.GetListeningDescriptor(), 0);
  const int chatty = Connect(name);
  const int quiet = Connect(name);
  const int silent = Connect(name);  // connects and never speaks
  ASSERT_GE(chatty, 0);
  ASSERT_GE(quiet, 0);
  ASSERT_GE(silent, 0);
  uint32_t requests[10];
  for (uint32_t i = 0; i < 10; ++i) requests[i] = i;
  // All ten requests arrive as one run of 40 bytes, so the server has to cut them apart itself.
  ASSERT_EQ(send(chatty, requests, sizeof requests, 0), static_cast<ssize_t>(sizeof requests));
  const uint32_t one = 77;
  ASSERT_EQ(send(quiet, &one, sizeof one, 0), static_cast<ssize_t>(sizeof one));

  // One request of each speaking client per pass, whatever else is waiting.
  EXPECT_EQ(first.ServeRequests(&Echo, nullptr), 2);
  // Three connections fit in the four accepts of one pass, and the silent one holds a slot without
  // being answered.
  EXPECT_EQ(first.GetClientCount(), 3u);
  int passes = 1, answered = 2;
  // Eleven requests in all: the first pass answers two, and the chatty client's other nine take
  // one pass each, which makes ten passes. The limit of 100 keeps a failure from looping forever.
  while (answered < 11 && passes < 100) {
    answered += first.ServeRequests(&Echo, nullptr);
    ++passes;
  }
  EXPECT_EQ(answered, 11);
  EXPECT_EQ(passes, 10);
  uint32_t answers[10];
  ASSERT_EQ(recv(chatty, answers, sizeof answers, MSG_WAITALL), static_cast<ssize_t>(sizeof answers));
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(answers[i], i + 1000);
  uint32_t answer = 0;
  ASSERT_EQ(recv(quiet, &answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
  EXPECT_EQ(answer, 1077u);

  // Clients that hang up leave the table; a half-sent request waits for its rest.
  close(chatty);
  close(silent);
  // Together with the two single zero bytes sent below, this makes the bytes 5, 0, 0, 0, which is
  // request 5 in little-endian order and is answered with 1005.
  const uint8_t half[2] = {5, 0};
  ASSERT_EQ(send(quiet, half, sizeof half, 0), 2);
  // Both hangups are handled in this one pass although each drop moves another client into the
  // freed slot; the half request is stored but not answered.
  EXPECT_EQ(first.ServeRequests(&Echo, nullptr), 0);
  EXPECT_EQ(first.GetClientCount(), 1u);
  ASSERT_EQ(send(quiet, half + 1, 1, 0), 1);
  ASSERT_EQ(send(quiet, half + 1, 1, 0), 1);
  EXPECT_EQ(first.ServeRequests(&Echo, nullptr), 1);
  ASSERT_EQ(recv(quiet, &answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
  EXPECT_EQ(answer, 1005u);
  close(quiet);
  EXPECT_EQ(first.GetRefusedPeerCount(), 0u);
}

TEST(InstanceChannelTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to start a client as another user; the same-user path runs in the test above";
  }
  const std::string name = UniqueName("peer");
  InstanceChannel first;
  ASSERT_EQ(first.Open(name.c_str()), InstanceChannel::kFirstInstance);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the remaining tests nor the exit handlers
  // it inherited. The group changes before the user, because giving up root first would take away
  // the right to change it.
  if (child == 0) {
    // The user "nobody": its credentials are what the socket records at connect time.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int socket = Connect(name);
    if (socket < 0) _exit(4);
    const uint32_t request = 1;
    // The server may close the connection before this send, and that counts as refused too.
    if (send(socket, &request, sizeof request, MSG_NOSIGNAL) != sizeof request) _exit(0);  // already closed
    uint32_t answer = 0;
    // Refused: the connection ends without an answer.
    _exit(recv(socket, &answer, sizeof answer, MSG_WAITALL) == sizeof answer ? 1 : 0);
  }
  int status = 0;
  bool exited = false;
  int answered = 0;
  // The server must keep running passes while the child lives, since the child's recv ends only
  // once its connection is accepted and closed.
  for (int round = 0; round < 3000 && !exited; ++round) {  // bounded: about 30 s
    answered += first.ServeRequests(&Echo, nullptr);
    exited = waitpid(child, &status, WNOHANG) == child;
    if (!exited) Pause10ms();
  }
  if (!exited) {
    // A child that hangs is killed and reaped before the assertion fails, so it does not outlive
    // the test.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(exited);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user got an answer; 3: could not change user; 4: no connect";
  EXPECT_EQ(answered, 0);
  // The child connects exactly once, so exactly one refusal is counted and no slot is taken.
  EXPECT_EQ(first.GetRefusedPeerCount(), 1u);
  EXPECT_EQ(first.GetClientCount(), 0u);
}

}  // namespace
