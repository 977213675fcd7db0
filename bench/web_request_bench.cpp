// 100 parallel 1 MiB downloads from a local HTTP server (a Python child process on a loopback
// port): web requests with buffer handlers on the module's 16 workers, against the same downloads
// through plain libcurl easy handles on 16 threads of this program.
#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "network/web/web_request.h"
#include "network/web/web_request_handlers.h"
#include "platform/os/os_time.h"

extern char** environ;

namespace {

// Each iteration of either side fetches this many bodies, 104857600 bytes in all.
constexpr int kDownloads = 100;
constexpr int kBodySize = 1 << 20;
constexpr int kPeerThreads = 16;

// Stays -1 until a server is spawned. TearDown tests for that, since kill with -1 would signal
// every process this user may signal.
pid_t gServerPid = -1;
std::string gUrl;

// Starts the server with its standard output on a pipe and takes the port from the first line it
// prints. Answers false if it cannot be started or prints no positive number.
bool StartServer() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  const char* argv[] = {"python3", WEB_TEST_SERVER_SCRIPT, nullptr};
  int spawned = posix_spawnp(&gServerPid, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end closed, a server that dies makes read answer 0 and
  // ends the loop below, instead of leaving it to wait out every round.
  close(ends[1]);
  if (spawned != 0) return false;
  std::string line;
  // A read may bring part of the line, so pieces are joined until the newline. Each of the 120
  // rounds waits at most a second, about two minutes altogether.
  for (int waited = 0; line.find('\n') == std::string::npos && waited < 120; ++waited) {
    pollfd descriptor{ends[0], POLLIN, 0};
    if (poll(&descriptor, 1, 1000) <= 0) continue;
    char buffer[64];
    ssize_t n = read(ends[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  // An empty or non-numeric line gives 0, which the return value reports as failure.
  int port = std::atoi(line.c_str());
  gUrl = "http://127.0.0.1:" + std::to_string(port) + "/body?n=" + std::to_string(kBodySize);
  return port > 0;
}

// The libcurl write callback, called once per piece of a body. It has to answer the full byte
// count, or libcurl ends the transfer with an error.
size_t AppendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::vector<char>*>(out)->insert(static_cast<std::vector<char>*>(out)->end(), data, data + size * count);
  return size * count;
}

void SetUp() {
  if (!StartServer()) std::abort();
  // The server makes its body once: fetched here, so that neither side pays for it.
  CURL* warm = curl_easy_init();
  // This first handle also triggers libcurl's implicit global set-up on one thread, before the
  // peer threads create theirs in parallel.
  curl_easy_setopt(warm, CURLOPT_URL, gUrl.c_str());
  std::vector<char> body;
  curl_easy_setopt(warm, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(warm, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(warm);
  curl_easy_cleanup(warm);
  CreateGlobalJobScheduler("bench", "bench.worker", 4);
  WebRequestSystem::Initialize();
  WebRequestSystem::CreateJobScheduler();
}

// Undoes SetUp in reverse: web requests stop before the global scheduler goes, and the server is
// killed last, then reaped by waitpid so that no zombie stays.
void TearDown() {
  WebRequestSystem::Stop();
  DestroyGlobalJobScheduler();
  if (gServerPid > 0) {
    kill(gServerPid, SIGKILL);
    waitpid(gServerPid, nullptr, 0);
  }
}

// Sends all requests before waiting for the first, so they overlap. Creating and releasing the
// objects is timed too.
void BM_WebRequestDownloads(benchmark::State& state) {
  for (auto _ : state) {
    WebRequest* requests[kDownloads];
    BufferDownloadHandler* buffers[kDownloads];
    for (int i = 0; i < kDownloads; ++i) {
      requests[i] = WebRequest::Create();
      buffers[i] = BufferDownloadHandler::Create();
      requests[i]->SetUrl(gUrl.c_str());
      requests[i]->SetDownloadHandler(buffers[i]);
      requests[i]->Send();
    }
    bool ok = true;
    // Waiting in order costs nothing extra, as the other requests go on meanwhile. The handlers
    // are read before their release, and a failure still lets the loop release the rest.
    for (int i = 0; i < kDownloads; ++i) {
      while (!requests[i]->IsFinished()) OsSleepMilliseconds(1);
      ok = ok && requests[i]->GetResult() == 0 && buffers[i]->GetDataLength() == kBodySize;
      buffers[i]->Release();
      requests[i]->Release();
    }
    if (!ok) state.SkipWithError("a download failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kDownloads} * kBodySize);
}

void BM_CurlEasyDownloads(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kPeerThreads; ++t) {
      threads.emplace_back([&] {
        // One handle per thread, because a handle must not be used by two threads at once; reusing
        // it lets libcurl keep its connection open between downloads.
        CURL* easy = curl_easy_init();
        // The shared counter hands each index to exactly one thread, so faster threads take more
        // downloads.
        for (int i = next.fetch_add(1); i < kDownloads; i = next.fetch_add(1)) {
          std::vector<char> body;
          curl_easy_setopt(easy, CURLOPT_URL, gUrl.c_str());
          // Keeps libcurl from using signals for timeouts, which is needed with several threads.
          curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
          curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendBody);
          curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
          if (curl_easy_perform(easy) != CURLE_OK || body.size() != kBodySize) failed.fetch_add(1);
        }
        curl_easy_cleanup(easy);
      });
    }
    for (std::thread& thread : threads) thread.join();
    if (failed.load() != 0) state.SkipWithError("a peer download failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kDownloads} * kBodySize);
}

// Real time, because the transfers run on other threads whose work the main thread's CPU time
// would miss.
BENCHMARK(BM_WebRequestDownloads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_CurlEasyDownloads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  SetUp();
  int result = RunWithRatios(argc, argv, {{"BM_WebRequestDownloads", "BM_CurlEasyDownloads"}});
  TearDown();
  return result;
}
