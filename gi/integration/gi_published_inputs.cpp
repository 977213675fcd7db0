#include "gi/integration/gi_published_inputs.h"

#include <atomic>

#include "foundation/threads/mutex.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/integration/gi_engine_context.h"

namespace {

// Systems join on the main thread and may leave on a runtime thread while the worker pool resolves
// other runtimes' volumes: the list is walked under its lock. It links the systems themselves, so
// joining allocates nothing.
Mutex& ListLock() {
  static Mutex lock;
  return lock;
}
GiEngineSystem* gFirst = nullptr;
const uint8_t* gEnvironment = nullptr;
std::atomic<uint32_t> gLastId{0};

bool IsActive(uint32_t id, const uint32_t* activeIds, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (activeIds[i] == id) return true;
  }
  return false;
}

}  // namespace

uint32_t GiPublishSystemInputs(GiEngineSystem* system) {
  uint32_t id = gLastId.fetch_add(1) + 1;
  if (id == 0) id = gLastId.fetch_add(1) + 1;  // the one wrap in 2^32 systems
  MutexLock lock(ListLock());
  system->publishedNext = gFirst;
  gFirst = system;
  return id;
}

void GiWithdrawSystemInputs(GiEngineSystem* system) {
  MutexLock lock(ListLock());
  for (GiEngineSystem** link = &gFirst; *link != nullptr; link = &(*link)->publishedNext) {
    if (*link == system) {
      *link = system->publishedNext;
      system->publishedNext = nullptr;
      return;
    }
  }
}

const uint8_t* GiFindPublishedInput(const GiHashKey& key, const uint32_t* activeIds, int32_t count) {
  MutexLock lock(ListLock());
  const uint8_t* withoutTexels = nullptr;
  for (const GiEngineSystem* system = gFirst; system != nullptr; system = system->publishedNext) {
    if (!IsActive(system->publishedId, activeIds, count)) continue;
    for (const void* input : system->inputBuffers) {
      const auto* buffer = static_cast<const uint8_t*>(input);
      if (buffer == nullptr || GiTexelBuffer::Key(buffer) != key) continue;
      if (BytesPerTexel(GiTexelBuffer::Format(buffer)) != 0) return buffer;
      if (withoutTexels == nullptr) withoutTexels = buffer;
    }
  }
  return withoutTexels;
}

void GiPublishEnvironmentInput(const uint8_t* buffer) {
  MutexLock lock(ListLock());
  gEnvironment = buffer;
}

const uint8_t* GiFindEnvironmentInput() {
  MutexLock lock(ListLock());
  return gEnvironment;
}
