// A 256 MiB body from a server on 127.0.0.1 into a StreamDownload (its own thread, one growable
// buffer, the length header's capped reservation), against plain libcurl writing into a growing
// buffer on the calling thread, the two in turn in every iteration. The ratio printed at the end is
// download time over libcurl time.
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

#include "bench/bench_support.h"
#include "network/web/stream_download.h"

namespace {

constexpr size_t kBodyBytes = size_t{256} << 20;
// Written once by StartBodyServer, before main runs the benchmarks that build their URL from it.
uint16_t gPort = 0;

// One thread per connection: the head, then the body in 1 MiB sends.
void ServeBody(int fd, const std::vector<char>* piece) {
  std::string request;
  char bytes[1024];
  // Reads up to the blank line that ends the request head. The content is not looked at, so any
  // path gets the same body. A closed or failed connection leaves the loop too.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
    if (n <= 0) break;
    request.append(bytes, static_cast<size_t>(n));
  }
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n";
  // MSG_NOSIGNAL turns a send to a closed connection into an error return. Without it the default
  // SIGPIPE would end the whole benchmark process.
  bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
  for (size_t sent = 0; ok && sent < kBodyBytes;) {
    // A send may take fewer bytes than offered, so sent grows by the returned count. The min caps
    // the last piece, which keeps the body at exactly the announced length.
    const ssize_t n = ::send(fd, piece->data(), std::min(piece->size(), kBodyBytes - sent), MSG_NOSIGNAL);
    ok = n > 0;
    if (ok) sent += static_cast<size_t>(n);
  }
  ::close(fd);
}

// The port in the zeroed address stays 0, so the system picks a free one at bind and getsockname
// reads it back. The socket already listens when this returns, so a client can connect at once.
void StartBodyServer() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    std::abort();
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  gPort = ntohs(address.sin_port);
  // Static because the detached threads go on reading it after this function has returned. It is
  // filled before the accept thread starts and not written again, so the readers need no lock.
  static std::vector<char> piece(size_t{1} << 20);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 131 + 7);
  std::thread([listener] {
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd >= 0) std::thread(ServeBody, fd, &piece).detach();
    }
  }).detach();
}

size_t AppendToVector(char* data, size_t size, size_t count, void* user) {
  std::vector<char>* out = static_cast<std::vector<char>*>(user);
  // No capacity is reserved, so the vector regrows as data arrives. Returning a count other than
  // size * count would make libcurl stop the transfer with a write error.
  out->insert(out->end(), data, data + size * count);
  return size * count;
}

void BM_StreamDownload(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(gPort) + "/body";
  bool failed = false;
  uint64_t sum = 0;
  RunPaired(
      state, "libcurl", static_cast<double>(kBodyBytes),
      [&] {
        auto* download = new StreamDownload(url.c_str(), nullptr, 0, {}, WebRequestArchiveOptions{});
        download->Wait();
        // Size and data are read before Release gives up the reference. The flag is shared with
        // the libcurl side and sticks, so one bad transfer in any iteration marks the whole run as
        // failed.
        failed = failed || !download->IsSucceeded() || download->GetSize() != kBodyBytes;
        if (download->GetSize() > 7) sum += download->GetData()[7];
        download->Release();
      },
      [&] {
        std::vector<char> fetched;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToVector);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);
        // Once failed is set, the || skips further libcurl transfers; the run ends as an error
        // anyway.
        failed = failed || curl_easy_perform(curl) != CURLE_OK || fetched.size() != kBodyBytes;
        curl_easy_cleanup(curl);
        if (fetched.size() > 7) sum += static_cast<unsigned char>(fetched[7]);
      });
  if (failed) state.SkipWithError("a download failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBodyBytes));
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_StreamDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // Global setup comes before the server threads start and before the first easy handle is made,
  // because libcurl wants it done while no other thread is running.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  StartBodyServer();
  const int result = RunWithRatios(argc, argv);
  curl_global_cleanup();
  return result;
}
