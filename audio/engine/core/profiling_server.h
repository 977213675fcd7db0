// The engine's profiling server: the socket it accepts tools on (the loopback interface only,
// unless a caller asks for every interface), its lock and start time, the modules that report into
// it, the connected tools and what each subscribed to, and its memory report.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

struct AudioEngine;
struct AudioLock;
struct MemoryReport;
struct ProfilingModule;

constexpr uint16_t kProfilingDefaultPort = 9264;
// Updates add their time until this many milliseconds make one service pass.
constexpr uint32_t kProfilingServiceMs = 50;
// Tools connected at once; a further connection is accepted and closed at once.
constexpr int32_t kProfilingDefaultMaxClients = 8;
// What one client may send us in one service pass, so a flood never holds the update.
constexpr uint32_t kProfilingReceiveBudget = 65536;

// What a module does, in slot order: set up what it keeps, free itself, build and send its packet.
struct ProfilingModuleOperations {
  int32_t (*initialise)(ProfilingModule* module);
  void (*release)(ProfilingModule* module);
  int32_t (*update)(ProfilingModule* module, AudioEngine* engine);
};

// A source of profiling data; modules link themselves into the server's list.
struct ProfilingModule {
  AudioListNode link;  // owner: the module
  const char* name = nullptr;
  const ProfilingModuleOperations* operations = nullptr;
  AudioEngine* engine = nullptr;
  // 0: every tick.
  uint32_t intervalMs = 0;
  uint32_t accumulatedMs = 0;
};

// Every packet a module sends passes here once the server has stamped it (the client queues' entry).
using ProfilingPacketTap = void (*)(void* context, const uint8_t* packet, uint32_t size);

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
  // Takes a module out of the list without releasing it.
  void RemoveModule(ProfilingModule* module);
  // Stamps the packet's time (ms since the server started, bytes 4 to 7) and hands it on to whoever
  // subscribed. Null or shorter than the 12-byte header: 37.
  int32_t Broadcast(uint8_t* packet, uint32_t size);
  // One tick: every module whose interval has passed (or whose interval is 0) updates.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  void UpdateModules(uint32_t elapsedMs);
  // The engine's update: every 50 ms of accumulated time one service pass accepts a waiting tool,
  // updates the modules that are due, reads what the clients sent and sends what they subscribed to.
  // A module's error or a client's send error (that client is closed) is returned.
  int32_t Update(AudioEngine* engine, uint32_t elapsedMs);
  int32_t ClientCount() const { return clientCount_; }
  void SetPacketTap(ProfilingPacketTap tap, void* context) {
    tap_ = tap;
    tapContext_ = context;
  }
  // Category 0x10000: the server object and its buffer.
  int32_t ReportMemory(MemoryReport* report) const;
  // Closes the socket and destroys the lock; every module is released.
  void Close();

  int32_t Socket() const { return socket_; }
  uint32_t StartTime() const { return startTime_; }
  int32_t ModuleCount() const { return moduleCount_; }
  // Set before Listen to accept tools from other machines too.
  bool anyInterface = false;
  int32_t maxClients = kProfilingDefaultMaxClients;
  // The millisecond clock packets are stamped with (null: the audio clock).
  uint32_t (*clock)() = nullptr;

 private:
  int32_t socket_ = -1;
  AudioLock* lock_ = nullptr;
  uint32_t startTime_ = 0;
  uint32_t Now() const;
  void RemoveClosedClients();
  AudioListNode modules_;
  AudioListNode clients_;
  int32_t clientCount_ = 0;
  uint32_t accumulatedMs_ = 0;
  int32_t moduleCount_ = 0;
  void* buffer_ = nullptr;
  uint32_t bufferSize_ = 0;
  ProfilingPacketTap tap_ = nullptr;
  void* tapContext_ = nullptr;
};
