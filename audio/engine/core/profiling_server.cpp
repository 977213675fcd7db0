#include "audio/engine/core/profiling_server.h"

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/platform/audio_sockets.h"

int32_t ProfilingServer::Listen(uint16_t port) {
  Close();
  int32_t result = AudioSocketsStartup();
  if (result != kAudioOk) return result;
  result = AudioSocketListen(port != 0 ? port : kProfilingDefaultPort, anyInterface, &socket_);
  if (result == kAudioOk && AudioLock::Create(&lock_, false) != kAudioOk) {
    lock_ = nullptr;
    result = kAudioOutOfMemory;
  }
  if (result != kAudioOk) {
    if (socket_ >= 0) AudioSocketClose(socket_);
    socket_ = -1;
    AudioSocketsCleanup();
    return result;
  }
  GetAudioClockMs(&startTime_);
  return kAudioOk;
}

int32_t ProfilingServer::AddModule(ProfilingModule* module) {
  if (module == nullptr) return kAudioInvalidArgument;
  module->link.owner = module;
  AudioList::InsertBefore(&module->link, &modules_);
  module->link.owner = module;
  ++moduleCount_;
  return kAudioOk;
}

int32_t ProfilingServer::ReportMemory(MemoryReport* report) const {
  if (report == nullptr) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryProfiling, static_cast<uint32_t>(sizeof(ProfilingServer)));
  if (buffer_ != nullptr) MemoryReport::Add(report, false, kMemoryCategoryProfiling, bufferSize_);
  return kAudioOk;
}

void ProfilingServer::RemoveModule(ProfilingModule* module) {
  if (module == nullptr || module->link.owner != module) return;
  AudioList::Unlink(&module->link);
  --moduleCount_;
}

int32_t ProfilingServer::Broadcast(uint8_t* packet, uint32_t size) {
  if (packet == nullptr || size < 12) return kAudioInvalidArgument;
  uint32_t now = 0;
  GetAudioClockMs(&now);
  const uint32_t elapsed = now - startTime_;
  for (int32_t i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(elapsed >> (8 * i));
  if (tap_ != nullptr) tap_(tapContext_, packet, size);
  return kAudioOk;
}

void ProfilingServer::UpdateModules(uint32_t elapsedMs) {
  for (AudioListNode* node = modules_.next; node != &modules_;) {
    AudioListNode* next = node->next;
    ProfilingModule* module = static_cast<ProfilingModule*>(node->owner);
    module->accumulatedMs += elapsedMs;
    if (module->operations != nullptr && module->operations->update != nullptr &&
        (module->intervalMs == 0 || module->accumulatedMs >= module->intervalMs)) {
      module->accumulatedMs = 0;
      module->operations->update(module, module->engine);
    }
    node = next;
  }
}

void ProfilingServer::Close() {
  while (!AudioList::IsEmpty(&modules_)) {
    ProfilingModule* module = static_cast<ProfilingModule*>(modules_.next->owner);
    AudioList::Unlink(modules_.next);
    if (module != nullptr && module->operations != nullptr && module->operations->release != nullptr)
      module->operations->release(module);
  }
  moduleCount_ = 0;
  if (socket_ >= 0) {
    AudioSocketClose(socket_);
    socket_ = -1;
    AudioSocketsCleanup();
  }
  if (lock_ != nullptr) AudioLock::Destroy(lock_, false);
  lock_ = nullptr;
}
