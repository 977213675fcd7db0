// Test helper: a small HTTP/1.0 server on 127.0.0.1 (an ephemeral port) that answers every request
// from a table of paths, counts the requests it received and keeps the body each one posted. One
// connection at a time; nothing leaves the machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The serving thread and the test share the answer table and the three request records under
// lock_, while the counter and the stop flag are atomic. Requests are handled strictly one after
// another, so the records keep the order of arrival.
class LoopbackHttpServer {
 public:
  struct Response {
    int status = 200;
    std::vector<uint8_t> body;
    std::vector<std::string> headers;  // whole header lines without the line end
  };

  LoopbackHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was,
    // for use in Url.
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and the port is known. A client may connect as
    // soon as the constructor returns, since the system queues it until accept.
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread uses the listening socket until it ends, so it is joined before the socket is
  // closed.
  ~LoopbackHttpServer() {
    stop_.store(true);
    thread_.join();
    close(listener_);
  }

  // Replaces an earlier answer for the same path and may be called while the server runs. The path
  // must match the request target exactly, including a query.
  void Set(const std::string& path, Response response) {
    std::lock_guard<std::mutex> guard(lock_);
    responses_[path] = std::move(response);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int RequestCount() const { return count_.load(); }
  std::vector<std::string> RequestLines() {
    // The records are returned as copies made under the lock, so the caller can walk through them
    // while requests still arrive.
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // The posted bodies (empty for requests without one) and whole header blocks, in arrival order.
  std::vector<std::string> RequestBodies() {
    std::lock_guard<std::mutex> guard(lock_);
    return bodies_;
  }
  std::vector<std::string> RequestHeads() {
    std::lock_guard<std::mutex> guard(lock_);
    return heads_;
  }
  // Waits until count requests have been answered; false when the generous limit passed first.
  bool WaitForRequests(int count, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (count_.load() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd entry{listener_, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;  // the short time-out lets the destructor stop it
      int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[1024];
      // A header block may arrive in several pieces, and the last piece may already hold the start
      // of the body. A client that closes early ends the loop with what came so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<size_t>(count));
      }
      const size_t headEnd = request.find("\r\n\r\n");
      const std::string requestHead = headEnd == std::string::npos ? request : request.substr(0, headEnd);
      std::string body = headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
      const size_t lengthField = requestHead.find("Content-Length: ");
      if (lengthField != std::string::npos) {
        // The 16 skips the field name, colon and space; stoul then stops at the line end.
        const size_t wanted = std::stoul(requestHead.substr(lengthField + 16));
        // Only what is missing is read: with 10 bytes announced and 4 received along with the
        // headers, the loop waits for 6 more.
        while (body.size() < wanted) {
          ssize_t count = recv(connection, buffer, sizeof buffer, 0);
          if (count <= 0) break;
          body.append(buffer, static_cast<size_t>(count));
        }
      }
      const std::string line = request.substr(0, request.find("\r\n"));
      // For "GET /a.pack HTTP/1.0" the start is 4 and the next space is at 11, which gives the 7
      // characters "/a.pack".
      const size_t start = line.find(' ') + 1;
      const std::string path = line.substr(start, line.find(' ', start) - start);
      Response response;
      // Stays in force for a path without an entry in the table.
      response.status = 404;
      {
        // The answer is copied under the lock and sent after it is released, so a slow client does
        // not hold up Set or the record getters.
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
        heads_.push_back(requestHead);
        bodies_.push_back(body);
        auto found = responses_.find(path);
        if (found != responses_.end()) response = found->second;
      }
      // Counted after recording and before sending, so a client that has its answer finds the
      // request in both the count and the records.
      ++count_;
      std::string head = "HTTP/1.0 " + std::to_string(response.status) + " X\r\nContent-Length: " +
                         std::to_string(response.body.size()) + "\r\n";
      for (const std::string& header : response.headers) head += header + "\r\n";
      head += "\r\n";
      SendAll(connection, head.data(), head.size());
      SendAll(connection, response.body.data(), response.body.size());
      // Closing after one answer marks the end of the exchange, as usual in HTTP/1.0.
      close(connection);
    }
  }
  // send may accept only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a
  // vanished client into an error return instead of a signal that would end the test process.
  static void SendAll(int connection, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t sent = send(connection, at, size, MSG_NOSIGNAL);
      if (sent <= 0) return;
      at += sent;
      size -= static_cast<size_t>(sent);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  // Guards the table and the three vectors below.
  std::mutex lock_;
  std::map<std::string, Response> responses_;
  std::vector<std::string> lines_;
  std::vector<std::string> heads_;
  std::vector<std::string> bodies_;
  std::thread thread_;
};
