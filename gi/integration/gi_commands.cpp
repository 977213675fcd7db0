/*
 * Builds command objects on the stack and hands them to the worker's scheduler, which runs them at
 * once or copies them into its ring. The thunks here are the other end: they turn an untyped
 * target and a plain argument record back into a typed method call.
 */
#include "gi/integration/gi_commands.h"

#include <cstring>

void ExecuteDeferredMemberCall(const GiDeferredMemberCall& record, void* target) {
  record.function(target, record.payload);
}

// A cast from void* moves no address, so the record's adjustment must already have brought the
// pointer to the GiSystem itself.
void GiApplySkyKeyIfChangedThunk(void* system, const GiCallWords& words) {
  static_cast<GiSystem*>(system)->ApplySkyKeyIfChanged(words.first, words.second);
}

void GiApplySkyKeyThunk(void* probeSet, const GiCallWords& words) {
  static_cast<GiVolume*>(probeSet)->ApplySkyKey(words.first, words.second);
}

// The record carries the two inputs as bare pointers, so both must stay alive until the worker has
// run the call.
void GiSetInputBuffersThunk(void* system, const GiInputBuffersArgs& args) {
  static_cast<GiSystem*>(system)->SetInputBuffers(args.firstInput, args.secondInput, args.replace != 0);
}

namespace {

template <typename Command>
bool Post(GiScheduler* worker, Command& command) {
  // True says only that the command was run or queued. A keyed call whose object is gone by then
  // does nothing, and the poster is not told.
  return worker != nullptr && worker->PostOrRun(command);
}

void RunInstanceQuery(void* worker, const GiWorkerCallBlock& block) {
  GiInstanceQueryBlock query;
  std::memcpy(&query, block.bytes, sizeof query);
  static_cast<GiScheduler*>(worker)->QueryInstance(query);
}

}  // namespace

bool PostGiWorkerCall(GiScheduler* worker, const GiDeferredMemberCall& call) {
  GiWorkerCall command(call);
  return Post(worker, command);
}

bool PostGiSystemCall(GiScheduler* worker, const GiKeyedCallRecord<GiCallWords>& call) {
  GiSystemCall command(call);
  return Post(worker, command);
}

bool PostGiSystemCall3(GiScheduler* worker, const GiHashKey& key, void (*function)(void*, const GiInputBuffersArgs&),
                       int32_t adjustment, const GiInputBuffersArgs& args) {
  GiSystemCall3 command({key, args, function, adjustment});
  return Post(worker, command);
}

bool PostGiProbeSetCall(GiScheduler* worker, const GiHashKey& key, void (*function)(void*, const GiCallWords&),
                        int32_t adjustment, const GiCallWords& args) {
  GiProbeSetCall command({key, args, function, adjustment});
  return Post(worker, command);
}

bool PostGiLightCommand(GiScheduler* worker, const GiLightCommandRecord& record) {
  GiLightCommand command(record);
  return Post(worker, command);
}

bool PostGiSpotLightCommand(GiScheduler* worker, const GiLightCommandRecord& record) {
  GiSpotLightCommand command(record);
  return Post(worker, command);
}

// Only the address of the result travels with the query, so the caller's variable must outlive its
// execution. It is set to null before posting, so a failed post leaves null there too.
bool PostGiInstanceQuery(GiScheduler* worker, const GiHashKey& key, void** result) {
  *result = nullptr;
  GiInstanceQueryBlock query;
  query.key = key;
  query.result = result;
  GiDeferredMemberCall call{&RunInstanceQuery, {}};
  // The payload is raw bytes, so the query is copied in and out with memcpy; a change of the
  // query's size stops the build here instead of cutting it short.
  static_assert(sizeof query == sizeof call.payload.bytes);
  std::memcpy(call.payload.bytes, &query, sizeof query);
  return PostGiWorkerCall(worker, call);
}
