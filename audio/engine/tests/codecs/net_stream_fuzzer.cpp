// Arbitrary server bytes as the reply to every request of a network-stream source on a loopback
// connection: the source connects, reads the headers, then reads and skips to the end. Every answer
// is a result code, nothing hangs and the audio memory comes back. Replies that redirect are left
// out: a redirect may name any address, and nothing here reaches beyond this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "audio/engine/codecs/net_audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_sockets.h"

namespace {

std::mutex gLock;
std::string gReply;

// Serves the current reply to every connection, after reading the request.
uint16_t StartServer() {
  static uint16_t port = [] {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
      std::abort();
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread([listener] {
      for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::string request;
        char byte;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 && ::recv(fd, &byte, 1, 0) == 1)
          request.push_back(byte);
        std::string reply;
        {
          std::lock_guard<std::mutex> hold(gLock);
          reply = gReply;
        }
        size_t sent = 0;
        while (sent < reply.size()) {
          const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        ::close(fd);
      }
    }).detach();
    return ntohs(address.sin_port);
  }();
  return port;
}

bool NoNames(const char*, uint32_t*) { return false; }

void Check(int32_t result) {
  if (result < 0 || result > 100) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 65536) return 0;
  std::string reply(reinterpret_cast<const char*>(bytes), size);
  if (reply.find("Location: ") != std::string::npos) return 0;
  const uint16_t port = StartServer();
  SetAudioHostResolver(NoNames);
  {
    std::lock_guard<std::mutex> hold(gLock);
    gReply = reply;
  }
  const uint32_t before = GetAudioMemory().CurrentBytes();
  NetAudioFile* file = MakeAudioFile<NetAudioFile>();
  if (file == nullptr) std::abort();
  file->Init(nullptr, 0, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + (size % 2 == 0 ? "/s.mp3" : "/s");
  int32_t result = file->Open(url.c_str(), 0, false, nullptr, 0);
  Check(result);
  if (result == kAudioOk) {
    static char buffer[8192];
    for (int i = 0; i < 64; ++i) {
      uint32_t got = 0;
      result = file->ReadBody(buffer, 1 + (static_cast<uint32_t>(i) * 977u) % sizeof buffer, &got);
      Check(result);
      if (got > sizeof buffer) std::abort();
      if (result != kAudioOk) break;
      if (i % 8 == 7) Check(file->SkipForward(file->Position() + 100));
    }
  }
  DestroyAudioFile(file);
  StopSocketLayer();
  if (GetAudioMemory().CurrentBytes() != before) std::abort();
  return 0;
}
