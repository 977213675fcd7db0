// A web server on 127.0.0.1 for the network-stream tests: it answers each connection it accepts with
// the next scripted reply (sent whole, then the connection is closed, unless the reply is to be held
// open) and keeps every request it read. It ends with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Listens on a loopback port that the system picks and serves connections one at a time on its own
// thread. Each accepted connection is read up to the blank line that ends its headers, recorded,
// then answered with the next reply of the script. The requests are shared with the test under a
// lock and the stop flag is atomic; the held connections belong to the serving thread until it has
// been joined.
class ScriptedHttpServer {
 public:
  struct Reply {
    std::string bytes;
    bool holdOpen = false;  // keep the connection until the server ends
  };

  explicit ScriptedHttpServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and the port are ready for use.
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedHttpServer() {
    stop_.store(true);
    // The join comes before the closes, because the thread still uses the listener and may add to
    // held_ until it ends.
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
  }
  uint16_t Port() const { return port_; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  void Serve() {
    size_t next = 0;
    while (!stop_.load()) {
      pollfd entry{listener_, POLLIN, 0};
      // A short wait instead of a blocking accept, so the stop flag is seen within about 10 ms
      // when nobody connects.
      if (::poll(&entry, 1, 10) != 1) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      char byte;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < limit) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 10) != 1) continue;
        if (::recv(fd, &byte, 1, 0) != 1) break;
        request.push_back(byte);
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Recorded before the reply goes out, so a client that has its answer will find its
        // request in Requests().
        requests_.push_back(request);
      }
      // Connections beyond the script get a 404.
      const Reply reply = next < replies_.size() ? replies_[next] : Reply{"HTTP/1.0 404 Not Found\r\n\r\n"};
      ++next;
      size_t sent = 0;
      while (sent < reply.bytes.size()) {
        // MSG_NOSIGNAL makes a client that has hung up a failed send instead of a signal that ends
        // the test process.
        const ssize_t n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      if (reply.holdOpen) {
        held_.push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }

  std::vector<Reply> replies_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  std::thread thread_;
};
