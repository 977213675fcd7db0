// The telemetry tests' HTTP server: a thread in the test on a loopback port that records every
// request (path, headers, body) and answers each with the next status of its script (200 after it),
// with the body and entity tag given for its path (none by default).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A background thread takes one connection at a time, reads a complete request from it and
// replies, while the test sets up replies and reads the records from its own thread. The
// constructor binds and starts that thread, so the port is fixed from then on; it stays 0 when the
// listener could not be set up. Both polling loops look at the stop flag about every 20 ms, and
// the destructor joins the thread before it closes the listener.
struct RecordedRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class UploadTestServer {
 public:
  UploadTestServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port in address is 0, so the system picks a free one and getsockname writes it back into
    // address. On a failure the constructor returns with no thread running, which the destructor
    // allows for.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    // Started last: every member, even those declared after thread_, is built before the
    // constructor's body runs.
    thread_ = std::thread([this] { Serve(); });
  }
  ~UploadTestServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void Script(std::vector<int> statuses) {
    std::lock_guard<std::mutex> hold(lock_);
    script_.assign(statuses.begin(), statuses.end());
  }
  void Answer(const std::string& path, const std::string& body, const std::string& entityTag) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[path] = {body, entityTag};
  }
  std::vector<RecordedRequest> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_.size();
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd descriptor{listener_, POLLIN, 0};
      if (poll(&descriptor, 1, 20) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Handle(client);
      close(client);
    }
  }
  // Appends what one read gives and returns true; false when the peer closed, the read failed, the
  // server is stopping or 60 seconds passed without data. The limit starts anew with each call, so
  // a slow but steady sender is not cut off.
  bool ReadMore(int client, std::string& data) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !stop_) {
      pollfd descriptor{client, POLLIN, 0};
      if (poll(&descriptor, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(client, buffer, sizeof(buffer));
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return false;
  }
  // A connection that ends before its request is complete is neither recorded nor answered, and
  // takes no status from the script.
  void Handle(int client) {
    std::string data;
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
      if (!ReadMore(client, data)) return;
    RecordedRequest request;
    const std::string head = data.substr(0, end);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t space = first.find(' ');
    // For "POST /a HTTP/1.1" the spaces are at 4 and 7, so 7 - 4 - 1 = 2 characters from position
    // 5 give "/a".
    request.path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
    while (lineEnd != std::string::npos) {
      const size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      lineEnd = next;
    }
    const size_t length = request.headers.count("content-length") ? std::strtoul(request.headers["content-length"].c_str(), nullptr, 10) : 0;
    // A client that sends Expect may hold its body back until this interim reply, so it must go
    // out before the wait for the body.
    if (request.headers.count("expect")) {
      const char* proceed = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)!write(client, proceed, std::strlen(proceed));
    }
    std::string body = data.substr(end + 4);
    while (body.size() < length)
      if (!ReadMore(client, body)) return;
    request.body = body.substr(0, length);
    int status = 200;
    std::pair<std::string, std::string> answer;
    {
      // The request is recorded before the reply is written, so a client that has its reply can
      // count on finding its request in Requests().
      std::lock_guard<std::mutex> hold(lock_);
      if (!script_.empty()) {
        status = script_.front();
        script_.pop_front();
      }
      const auto found = answers_.find(request.path);
      if (found != answers_.end()) answer = found->second;
      requests_.push_back(request);
    }
    const std::string tag = answer.second.empty() ? "" : "ETag: " + answer.second + "\r\n";
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + tag +
                              "Content-Length: " + std::to_string(answer.first.size()) +
                              "\r\nConnection: close\r\n\r\n" + answer.first;
    (void)!write(client, reply.data(), reply.size());
  }

  int listener_ = -1;
  int port_ = 0;
  // Written by the destructor and read by the thread without lock_, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards script_, requests_ and answers_.
  std::mutex lock_;
  std::deque<int> script_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::pair<std::string, std::string>> answers_;
};
