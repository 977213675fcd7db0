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

void ProfilingServer::Close() {
  while (!AudioList::IsEmpty(&modules_)) AudioList::Unlink(modules_.next);
  moduleCount_ = 0;
  if (socket_ >= 0) {
    AudioSocketClose(socket_);
    socket_ = -1;
    AudioSocketsCleanup();
  }
  if (lock_ != nullptr) AudioLock::Destroy(lock_, false);
  lock_ = nullptr;
}
