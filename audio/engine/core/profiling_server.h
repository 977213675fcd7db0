// The listening side of the engine's profiling server: the socket it accepts tools on (the loopback
// interface only, unless a caller asks for every interface), its lock and start time, the modules
// that report into it and its memory report.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

struct AudioLock;
struct MemoryReport;

constexpr uint16_t kProfilingDefaultPort = 9264;

// A source of profiling data; modules link themselves into the server's list.
struct ProfilingModule {
  AudioListNode link;  // owner: the module
  const char* name = nullptr;
};

class ProfilingServer {
 public:
  ProfilingServer() = default;
  ~ProfilingServer() { Close(); }
  ProfilingServer(const ProfilingServer&) = delete;
  ProfilingServer& operator=(const ProfilingServer&) = delete;

  // Port 0 is the default port. A failure stops the socket layer again and is returned (51, 43).
  int32_t Listen(uint16_t port);
  // Null: 37.
  int32_t AddModule(ProfilingModule* module);
  // Category 0x10000: the server object and its buffer.
  int32_t ReportMemory(MemoryReport* report) const;
  // Closes the socket and destroys the lock; the modules are forgotten.
  void Close();

  int32_t Socket() const { return socket_; }
  uint32_t StartTime() const { return startTime_; }
  int32_t ModuleCount() const { return moduleCount_; }
  // Set before Listen to accept tools from other machines too.
  bool anyInterface = false;

 private:
  int32_t socket_ = -1;
  AudioLock* lock_ = nullptr;
  uint32_t startTime_ = 0;
  AudioListNode modules_;
  int32_t moduleCount_ = 0;
  void* buffer_ = nullptr;
  uint32_t bufferSize_ = 0;
};
