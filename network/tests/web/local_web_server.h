// The web tests' local HTTP server: a child Python process on a free loopback port.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

// The build names the server's script; a lone compile of this header gets the source-tree path.
#ifndef WEB_TEST_SERVER_SCRIPT
#define WEB_TEST_SERVER_SCRIPT "network/tests/web/web_test_server.py"
#endif

class LocalWebServer {
 public:
  // Waits (generously) until the server prints its port, which it does once it listens.
  bool Start() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const char* argv[] = {"python3", WEB_TEST_SERVER_SCRIPT, nullptr};
    int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
      close(pipeEnds[0]);
      pid_ = -1;
      return false;
    }
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd descriptor{pipeEnds[0], POLLIN, 0};
      if (poll(&descriptor, 1, 1000) <= 0) continue;
      char buffer[64];
      ssize_t n = read(pipeEnds[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    port_ = std::atoi(line.c_str());
    return port_ > 0;
  }
  ~LocalWebServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};
