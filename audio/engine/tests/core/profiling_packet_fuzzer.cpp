// Arbitrary client bytes into the profiling server over loopback: a client connects, sends the
// input, the server serves a few passes while packets of every subscribable kind are broadcast, and
// the client leaves. The server never crashes, leaks or waits on a client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/profiling_server.h"
#include "audio/engine/platform/audio_sockets.h"

namespace {

ProfilingServer* gServer = nullptr;
uint16_t gPort = 0;

void CloseServer() {
  if (gServer == nullptr) return;
  gServer->Close();
  delete gServer;
  gServer = nullptr;
}

ProfilingServer* Server() {
  if (gServer != nullptr) return gServer;
  int32_t probe = -1;
  if (AudioSocketListen(0, false, &probe) != kAudioOk) std::abort();
  gPort = AudioSocketPort(probe);
  AudioSocketClose(probe);
  gServer = new ProfilingServer();
  if (gServer->Listen(gPort) != kAudioOk) std::abort();
  std::atexit(CloseServer);
  return gServer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  ProfilingServer* server = Server();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(gPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  size_t at = 0;
  std::vector<uint8_t> packet(16, 0);
  packet[0] = 16;
  for (int pass = 0; pass < 6; ++pass) {
    // What the socket takes now; the rest follows on later passes.
    while (at < size) {
      const ssize_t sent = ::send(fd, bytes + at, size - at, MSG_NOSIGNAL);
      if (sent <= 0) break;
      at += static_cast<size_t>(sent);
    }
    for (int kind = 0; kind < 8; ++kind) {
      packet[8] = static_cast<uint8_t>(kind);
      packet[9] = static_cast<uint8_t>(pass & 1);
      const int32_t result = server->Broadcast(packet.data(), static_cast<uint32_t>(packet.size()));
      if (result != kAudioOk && result != kAudioOutOfMemory) std::abort();
    }
    server->Update(nullptr, kProfilingServiceMs);
    // Drain what the server sent so it never fills.
    uint8_t sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  ::close(fd);
  // The client leaves: the server notices within a few passes and frees it.
  for (int pass = 0; pass < 16 && server->ClientCount() > 0; ++pass) server->Update(nullptr, kProfilingServiceMs);
  if (server->ClientCount() != 0) std::abort();
  return 0;
}
