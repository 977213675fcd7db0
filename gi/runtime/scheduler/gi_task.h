// The requests the GI runtime's caller side makes of its scheduler: small polymorphic tasks built on
// the caller's stack, copied by value into the scheduler's command ring and run there on the worker
// thread (or at once on the caller's thread when nothing is queued), then destroyed in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_vectors.h"
#include "gi/runtime/platform/gi_platform.h"

class GiScheduler;
class GiSystem;
class GiVolume;
class GiTable3Object;
class GiCellGrid;

// Bit 0 of Destroy's flags: also free the object's memory with the engine's general delete.
constexpr uint32_t kGiTaskDestroyFree = 1;

class GiTask {
 public:
  // Ends the task's life; tasks in the ring or on a stack are destroyed with flags 0.
  virtual void Destroy(uint32_t flags);
  virtual void Execute(GiScheduler* target) = 0;

 protected:
  GiTask() = default;
  GiTask(const GiTask&) = default;
  GiTask& operator=(const GiTask&) = default;
  virtual ~GiTask() = default;
};

// What a waiting task depends on: an object of the caller's side that says when it is ready.
class GiTaskSource {
 public:
  virtual ~GiTaskSource() = default;
  virtual bool IsReadyForTask() = 0;
};
// True when the source says it is ready and the task's own flag word is set. The tasks that wait
// keep their words in different places and pass theirs; a task without a source is never ready.
inline bool GiTaskIsSourceReady(GiTaskSource* source, uint32_t flagWord) {
  return source != nullptr && source->IsReadyForTask() && flagWord != 0;
}

// Runs scheduler operation `slot` with the record (null for the operations without one), so the
// override of the actual scheduler class runs. Defined with the scheduler.
void GiRunSchedulerOperation(GiScheduler* target, uint32_t slot, void* record);

// The argument records, one per operation shape.
struct GiNoRecord {};
// Record A.
struct GiSystemParametersRecord {
  GiHashKey key;
  uint32_t word0 = 0;
  float value1 = 0.0f;
  uint32_t word2 = 0;
  uint32_t word3 = 0;
  uint32_t word4 = 0;
};
// Records B to E: the object handed to an insertion operation (by reference to the stored pointer).
template <typename Object>
struct GiObjectRecord {
  Object* object = nullptr;
};
// Record F.
struct GiKeyModeRecord {
  GiHashKey key;
  int32_t mode = 0;
};
// Record G.
struct GiKeyRecord {
  GiHashKey key;
};
// Record H: the key, then the texel data, then the face size.
struct GiProbeBlockRecord {
  GiHashKey key;
  const void* texels = nullptr;
  int32_t faceSize = 0;
};
// Records I and J.
struct GiLightObjectRecord {
  GiHashKey systemKey;
  GiHashKey lightKey;
  void* object = nullptr;
};
// Records K and L.
struct GiValueRecord {
  uint32_t value = 0;
};
// Record M.
struct GiValuePairRecord {
  uint32_t value0 = 0;
  uint32_t value1 = 0;
};
// Record N: the matrix block starts on a 16-byte boundary.
struct alignas(16) GiTransformTaskRecord {
  GiHashKey key;
  float matrix[16] = {};
};
static_assert(offsetof(GiTransformTaskRecord, matrix) % 16 == 0, "the matrix sits on a 16-byte boundary");

// Frees a task's memory through the engine's general delete.
void GiTaskOperatorDelete(void* memory);

// A call of one scheduler operation with a by-value record.
template <typename Record>
class MemberCallTask : public GiTask {
 public:
  MemberCallTask(uint32_t slot, const Record& value) : operation(slot), record(value) {}
  MemberCallTask(const MemberCallTask&) = default;
  void Destroy(uint32_t flags) override {
    this->~MemberCallTask();
    if ((flags & kGiTaskDestroyFree) != 0) GiTaskOperatorDelete(this);
  }
  void Execute(GiScheduler* target) override {
    GiRunSchedulerOperation(target, operation, std::is_empty_v<Record> ? nullptr : &record);
  }

  uint32_t operation;
  Record record;
};

// Signals its event (reset-after-wait 1) and ignores the target.
class FenceTask : public GiTask {
 public:
  explicit FenceTask(GiWakeEvent* wake) : event(wake) {}
  void Execute(GiScheduler* target) override;
  GiWakeEvent* event;
};

// Asks the worker of its scheduler to stop after the current drain.
class QuitTask : public GiTask {
 public:
  explicit QuitTask(GiScheduler* stopping) : scheduler(stopping) {}
  void Execute(GiScheduler* target) override;
  GiScheduler* scheduler;
};

// A member call whose record is a word array it owns. A copy holds a copy of the array (an empty one,
// after a report, when the storage cannot be had).
class WordArrayCallTask : public GiTask {
 public:
  // Takes over the array; the caller forgets it.
  WordArrayCallTask(uint32_t slot, const GiWordArray& words) : operation(slot), record(words) {}
  WordArrayCallTask(const WordArrayCallTask& other);
  WordArrayCallTask& operator=(const WordArrayCallTask&) = delete;
  void Destroy(uint32_t flags) override;
  void Execute(GiScheduler* target) override;

  uint32_t operation;
  GiWordArray record;
};
