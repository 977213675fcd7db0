// Test helper: a web-request service that serves file:// urls and http:// urls on 127.0.0.1 only
// (anything else fails with a message). A body is streamed into a StreamedArchiveLoad piece by piece,
// as the networking layer does; status 503 with a Retry-After header asks for a retry, other
// failures carry the X-Error-Text header's text when the server sent one. A request with a body is
// posted with its header fields, and the answer is kept as the request's body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/content/streamed_archive_load.h"
#include "objects/interfaces/web_request_interface.h"

// One request, run from start to end on its own thread. Run produces the answer and ends through
// Finish; GetErrorText and the body getters check ended_ before they read what that thread wrote.
// A body for an archive goes piece by piece into load_, the answer to a post into answer_, so a
// request fills at most one of the two.
class StandInWebRequest final : public StreamBase {
 public:
  StandInWebRequest(const CoreString& url, const WebRequestArchiveOptions& options, std::string posted = {},
                    WebRequestHeaders headers = {})
      : url_(url.CStr()), options_(options), posted_(std::move(posted)), headers_(std::move(headers)) {
    // Started in the constructor's body, when every member is initialised, because Run reads url_,
    // posted_ and headers_ at once.
    thread_ = std::thread([this] { Run(); });
  }
  void AddReference() override { references_.fetch_add(1); }
  void Release() override {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference.
    if (references_.fetch_sub(1) != 1) return;
    // The thread uses the members and must have ended before they go; destroying a std::thread
    // that is still joinable would also terminate the process.
    Abort();
    if (load_ != nullptr) load_->Release();
    delete this;
  }
  void SetPriority(int32_t level) override { priority_ = level; }
  float GetProgress() override { return IsDone() ? 1.0f : 0.0f; }
  const char* GetErrorText() override {
    if (!ended_.load()) return nullptr;
    if (!errorText_.empty()) return errorText_.c_str();
    if (load_ != nullptr && load_->HasFailed()) {
      // Copied into a member so that the returned pointer outlives this call; the next call may
      // replace the text.
      loadError_ = load_->GetErrorText().CStr();
      return loadError_.c_str();
    }
    return nullptr;
  }
  // A body that arrived but was rejected by the load leaves failed_ false, so the load is asked
  // too. HasFailed reports only failures of the transfer itself.
  bool IsSucceeded() override { return IsDone() && !failed_.load() && (load_ == nullptr || !load_->HasFailed()); }
  bool HasFailed() override { return ended_.load() && failed_.load(); }
  bool IsRetryRequested() override { return retry_.load(); }
  // The end of the thread is not enough: a successful load counts as done only after the prune
  // step or WaitUntilComplete has claimed it.
  bool IsDone() override { return ended_.load() && (load_ == nullptr || load_->IsDone()); }
  void Wait() override {
    if (thread_.joinable()) thread_.join();
    // Only after the join, since the thread is what creates load_ and feeds it.
    if (load_ != nullptr) load_->WaitUntilComplete();
  }
  void Abort() override {
    // Feed reads the flag between two pieces, so no further piece is started once it is set.
    aborted_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int32_t GetResponseCode() override { return status_; }
  const uint8_t* GetBody() override { return ended_.load() ? reinterpret_cast<const uint8_t*>(answer_.data()) : nullptr; }
  size_t GetBodySize() override { return ended_.load() ? answer_.size() : 0; }
  GlobalObjectId GetLoadedArchiveId() override { return load_ != nullptr ? load_->GetLoadedObjectId() : 0; }
  const WebRequestArchiveOptions& Options() const { return options_; }

 private:
  ~StandInWebRequest() override = default;

  void Finish(bool failed, const std::string& text) {
    errorText_ = text;
    failed_.store(failed);
    // Stored last: whoever sees ended_ as true also sees the final error text and failure flag.
    ended_.store(true);
  }
  void StartLoad() {
    load_ = CreateStreamedArchiveLoad(url_.c_str(), options_.versionHash, options_.expectedCrc,
                                      options_.storeInCache != 0);
    if (load_ == nullptr) return;
    load_->SetPriority(priority_);
    load_->AddReference();  // the request's own; the list holds the first
  }
  void Feed(const std::vector<uint8_t>& body) {
    StartLoad();
    if (load_ == nullptr) return;
    const size_t piece = 700;  // pieces as they might arrive
    for (size_t at = 0; at < body.size() && !aborted_.load(); at += piece) {
      const size_t count = std::min(piece, body.size() - at);
      // The piece that reaches the end of the body is marked as the last. A body of 1500 bytes
      // goes in as 700, 700 and 100, and only the third has 1400 + 100 == 1500.
      load_->Feed(body.data() + at, static_cast<int32_t>(count), at + count == body.size());
    }
    // An empty body never enters the loop, so the end mark is sent by itself; without it the load
    // would never complete.
    if (body.empty()) load_->Feed(nullptr, 0, true);
  }
  void Run() {
    if (url_.rfind("file://", 0) == 0) {
      FILE* file = std::fopen(url_.c_str() + 7, "rb");
      if (file == nullptr) return Finish(true, "Cannot open " + url_);
      std::vector<uint8_t> body;
      uint8_t buffer[4096];
      size_t count;
      while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) body.insert(body.end(), buffer, buffer + count);
      std::fclose(file);
      Feed(body);
      return Finish(false, "");
    }
    const std::string prefix = "http://127.0.0.1:";
    if (url_.rfind(prefix, 0) != 0) return Finish(true, "Only loopback and file urls are served in tests");
    const size_t pathStart = url_.find('/', prefix.size());
    const int port = std::stoi(url_.substr(prefix.size(), pathStart - prefix.size()));
    const std::string path = pathStart == std::string::npos ? "/" : url_.substr(pathStart);
    int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(connection);
      return Finish(true, "Cannot connect");
    }
    // In HTTP/1.0 the server closes the connection after its answer, and the receive loop below
    // takes that as the end.
    std::string request = (posted_.empty() ? "GET " : "POST ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!posted_.empty()) request += "Content-Length: " + std::to_string(posted_.size()) + "\r\n";
    for (const WebRequestHeader& header : headers_) request += std::string(header.name.CStr()) + ": " + header.value.CStr() + "\r\n";
    request += "\r\n" + posted_;
    // MSG_NOSIGNAL keeps a connection closed by the server from raising SIGPIPE, which would end
    // the test program.
    send(connection, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char buffer[4096];
    ssize_t count;
    while ((count = recv(connection, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<size_t>(count));
    close(connection);
    const size_t headEnd = response.find("\r\n\r\n");
    if (headEnd == std::string::npos) return Finish(true, "");
    const std::string head = response.substr(0, headEnd);
    // In "HTTP/1.0 503 ..." the status code takes the characters 9 to 11.
    status_ = std::stoi(head.substr(9, 3));
    if (status_ != 200) {
      retry_.store(status_ == 503 && head.find("Retry-After:") != std::string::npos);
      const size_t text = head.find("X-Error-Text: ");
      // The header's name with colon and space is 14 characters long. When it is the last header,
      // head holds no line end after it, find gives npos, and substr stops at the end of head.
      return Finish(true, text == std::string::npos ? "" : head.substr(text + 14, head.find("\r\n", text) - text - 14));
    }
    const std::vector<uint8_t> body(response.begin() + static_cast<std::ptrdiff_t>(headEnd + 4), response.end());
    if (!posted_.empty()) {
      answer_.assign(body.begin(), body.end());
      return Finish(false, "");
    }
    Feed(body);
    Finish(false, "");
  }

  std::string url_;
  WebRequestArchiveOptions options_;
  std::string posted_;
  WebRequestHeaders headers_;
  std::string answer_;
  // The first reference belongs to whoever started the request.
  std::atomic<int32_t> references_{1};
  std::atomic<bool> ended_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> retry_{false};
  std::atomic<bool> aborted_{false};
  // Stays 0 for file urls, which have no status line.
  int32_t status_ = 0;
  int32_t priority_ = 2;
  std::string errorText_;
  std::string loadError_;
  StreamedArchiveLoad* load_ = nullptr;
  std::thread thread_;
};

class StandInWebRequestService final : public WebRequestService {
 public:
  StreamBase* StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                              const WebRequestHeaders& headers, const WebRequestArchiveOptions& options) override {
    std::lock_guard<std::mutex> guard(lock_);
    started.push_back(options);
    // Copied with its length, so the body may hold zero bytes. An empty body is sent as a GET,
    // just like none.
    std::string posted = body != nullptr ? std::string(static_cast<const char*>(body), bodyLength) : std::string();
    return new StandInWebRequest(url, options, std::move(posted), headers);
  }
  std::vector<WebRequestArchiveOptions> Started() {
    // Returns a copy made under the lock, so the caller can walk it while other requests start.
    std::lock_guard<std::mutex> guard(lock_);
    return started;
  }

 private:
  std::mutex lock_;
  std::vector<WebRequestArchiveOptions> started;
};
