// 100 MB from a web server on 127.0.0.1 read through the engine's network-stream source (requests
// of 4096 bytes, as a stream reader asks for them), against libcurl fetching the same body into
// memory, the two in turn in every iteration. The ratio printed at the end is source time over
// libcurl time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/codecs/net_audio_file.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_sockets.h"
#include "bench/bench_support.h"

namespace {

// A detached thread in this process serves one fixed body over loopback, and BM_NetStream has the
// engine's source and libcurl fetch it by turns, each checked by its byte count. StartServer
// writes the port into gPort before returning, and the benchmark builds its URL from that, so the
// server must be started before the benchmarks run. Every transfer opens its own connection, as
// the server closes each one after the body.
constexpr size_t kBodyBytes = size_t{100} << 20;
uint16_t gPort = 0;

// Answers every connection with the headers and the body, then closes it.
void StartServer() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0)
    std::abort();
  // The zeroed address asks for port 0, so the kernel picks a free one, and getsockname reads back
  // which.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  gPort = ntohs(address.sin_port);
  // The listener is captured by value because this function returns while the thread runs on. A
  // client connecting before the first accept waits in the listen backlog.
  std::thread([listener] {
    std::vector<char> body(1 << 20);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n";
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      // The request is read up to its blank line before answering: closing a socket with unread
      // input makes Linux reset the connection, which could cut off the body's tail.
      std::string request;
      char byte;
      while (request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1) request.push_back(byte);
      bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
      for (size_t sent = 0; ok && sent < kBodyBytes;) {
        const size_t piece = std::min(body.size(), kBodyBytes - sent);
        const ssize_t n = ::send(fd, body.data(), piece, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? static_cast<size_t>(n) : 0;
      }
      ::close(fd);
    }
  }).detach();
}

// libcurl takes a return value other than size * count as a write error and ends the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  std::vector<char>* out = static_cast<std::vector<char>*>(user);
  out->insert(out->end(), data, data + size * count);
  return size * count;
}

void BM_NetStream(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(gPort) + "/body";
  std::vector<char> buffer(4096);
  std::vector<char> fetched;
  // Reserved up front, and clear() keeps the capacity, so no regrowth is counted in libcurl's
  // time.
  fetched.reserve(kBodyBytes);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);
  bool failed = false;
  uint64_t sum = 0;
  RunPaired(
      state, "libcurl", static_cast<double>(kBodyBytes),
      [&] {
        NetAudioFile* file = MakeAudioFile<NetAudioFile>();
        file->Init(nullptr, 0, 0);
        failed = failed || file->Open(url.c_str(), 0, false, nullptr, 0) != kAudioOk;
        size_t total = 0;
        // The first result other than kAudioOk ends the loop, and bytes that came with it still
        // count. At 4096 bytes a full read, the body takes 25,600 reads.
        for (int32_t result = kAudioOk; result == kAudioOk && !failed;) {
          uint32_t got = 0;
          result = file->ReadBody(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
          total += got;
          sum += static_cast<unsigned char>(buffer[7]);
        }
        failed = failed || total != kBodyBytes;
        DestroyAudioFile(file);
      },
      [&] {
        fetched.clear();
        failed = failed || curl_easy_perform(curl) != CURLE_OK || fetched.size() != kBodyBytes;
        sum += static_cast<unsigned char>(fetched[7]);
      });
  curl_easy_cleanup(curl);
  if (failed) state.SkipWithError("a fetch failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBodyBytes));
  benchmark::DoNotOptimize(sum);
}
// Wall time, because a fetch spends part of its time waiting for the server thread, which this
// thread's CPU time would leave out.
BENCHMARK(BM_NetStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  StartSocketLayer();
  StartServer();
  const int result = RunWithRatios(argc, argv);
  StopSocketLayer();
  curl_global_cleanup();
  return result;
}
