// The engine's commands to the GI runtime's worker. Each names its target (the worker itself, or a
// system or probe set by key), the operation and its arguments; it is posted by value into the
// worker's command ring and executed there, or run at once when the worker has no thread of its own.
// The operations are plain functions over the target (static thunks), so the argument records are
// trivially copyable and own nothing. A post that found no room in the ring answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gi/runtime/lights/gi_light_descriptions.h"
#include "gi/runtime/manager/guid_object_table.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

// --- GiWorkerCall: an operation of the worker with a 24-byte block --------------------------------

struct GiWorkerCallBlock {
  uint8_t bytes[24];
};
using GiWorkerFunction = void (*)(void* worker, const GiWorkerCallBlock& block);

// A deferred member call: the function, then its payload.
struct GiDeferredMemberCall {
  GiWorkerFunction function;
  GiWorkerCallBlock payload;
};
static_assert(std::is_trivially_copyable_v<GiDeferredMemberCall>);

// Calls the record's function on the target with the record's payload.
void ExecuteDeferredMemberCall(const GiDeferredMemberCall& record, void* target);

class GiWorkerCall : public GiTask {
 public:
  explicit GiWorkerCall(const GiDeferredMemberCall& record) : call(record) {}
  void Execute(GiScheduler* worker) override { ExecuteDeferredMemberCall(call, worker); }
  GiDeferredMemberCall call;
};

// --- Calls on a system or probe set found by key ---------------------------------------------------

// The two 64-bit arguments of a system or probe-set call.
struct GiCallWords {
  uint64_t first;
  uint64_t second;
};
// The input hand-over's arguments (the system's SetInputBuffers).
struct GiInputBuffersArgs {
  const void* firstInput;
  const void* secondInput;
  uint8_t replace;
};

// The call's record: key on a 16-byte boundary, arguments, the thunk and the byte adjustment added
// to the target's address before the call.
template <typename Args>
struct alignas(16) GiKeyedCallRecord {
  GiHashKey key;
  Args args;
  void (*function)(void* target, const Args& args);
  int32_t adjustment;
};

// Runs the record on the object of the key in the worker's table; nothing when the table no longer
// holds the key (the object was removed in the meantime).
template <typename Args, int Table>
class GiKeyedCall : public GiTask {
 public:
  explicit GiKeyedCall(const GiKeyedCallRecord<Args>& value) : record(value) {}
  void Execute(GiScheduler* worker) override {
    void* object = FindGiObjectInTable(worker->keyedTables[Table], record.key);
    if (object == nullptr) return;
    record.function(static_cast<char*>(object) + record.adjustment, record.args);
  }
  GiKeyedCallRecord<Args> record;
};

using GiSystemCall = GiKeyedCall<GiCallWords, kGiTableSystems>;
using GiSystemCall3 = GiKeyedCall<GiInputBuffersArgs, kGiTableSystems>;
using GiProbeSetCall = GiKeyedCall<GiCallWords, kGiTableVolumes>;
static_assert(std::is_trivially_copyable_v<GiKeyedCallRecord<GiCallWords>>);
static_assert(std::is_trivially_copyable_v<GiKeyedCallRecord<GiInputBuffersArgs>>);
static_assert(offsetof(GiKeyedCallRecord<GiCallWords>, key) % 16 == 0);

// The thunks the manager's calls use.
void GiApplySkyKeyIfChangedThunk(void* system, const GiCallWords& words);
void GiApplySkyKeyThunk(void* probeSet, const GiCallWords& words);
void GiSetInputBuffersThunk(void* system, const GiInputBuffersArgs& args);

// --- Light commands ----------------------------------------------------------------------------------

// The light's description and key, each on a 16-byte boundary, two flag bytes and two words.
struct alignas(16) GiLightCommandRecord {
  GiLightDescription light;
  GiHashKey key;
  uint8_t firstFlag;
  uint8_t secondFlag;
  int32_t firstWord;
  int32_t secondWord;
};
static_assert(std::is_trivially_copyable_v<GiLightCommandRecord>);
static_assert(offsetof(GiLightCommandRecord, light) % 16 == 0 && offsetof(GiLightCommandRecord, key) % 16 == 0);

// Hands the light to the worker's AddOrUpdateLight (spot: the description is of a spot light).
template <bool Spot>
class GiLightCommandTask : public GiTask {
 public:
  explicit GiLightCommandTask(const GiLightCommandRecord& value) : record(value) {}
  void Execute(GiScheduler* worker) override {
    GiLightUpdateBlock block;
    block.key = record.key;
    block.light = &record.light;
    block.firstWord = record.firstWord;
    block.secondWord = record.secondWord;
    block.firstFlag = record.firstFlag;
    block.secondFlag = record.secondFlag;
    block.spot = Spot ? 1 : 0;
    worker->AddOrUpdateLight(block);
  }
  GiLightCommandRecord record;
};
using GiLightCommand = GiLightCommandTask<false>;
using GiSpotLightCommand = GiLightCommandTask<true>;

// --- Posting -------------------------------------------------------------------------------------------

// Each runs the command at once when the worker has no thread, else copies it into the ring and
// wakes the worker. False when the ring gave no room (nothing posted) or there is no worker.
bool PostGiWorkerCall(GiScheduler* worker, const GiDeferredMemberCall& call);
bool PostGiSystemCall(GiScheduler* worker, const GiKeyedCallRecord<GiCallWords>& call);
bool PostGiSystemCall3(GiScheduler* worker, const GiHashKey& key, void (*function)(void*, const GiInputBuffersArgs&),
                       int32_t adjustment, const GiInputBuffersArgs& args);
bool PostGiProbeSetCall(GiScheduler* worker, const GiHashKey& key, void (*function)(void*, const GiCallWords&),
                        int32_t adjustment, const GiCallWords& args);
bool PostGiLightCommand(GiScheduler* worker, const GiLightCommandRecord& command);
bool PostGiSpotLightCommand(GiScheduler* worker, const GiLightCommandRecord& command);

// The instance query: *result is set to null, then the query is posted; after the post the caller
// synchronises with the worker before it reads *result. False when the query could not be posted.
bool PostGiInstanceQuery(GiScheduler* worker, const GiHashKey& key, void** result);
