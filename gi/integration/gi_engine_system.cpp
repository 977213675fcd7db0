/*
 * Ties a transfer blob, two posted gather buffers, an output target and optional direct light into
 * one solve input that the runtime works on. BindTransfer allocates the solve state and calls
 * BindSolve, which registers the member solveInput and points sharedData at the member solveData,
 * where the solver looks for its data. SetInputBuffers and BindLighting fill the rest of solveData
 * and can be called again while the system lives. CollectOutput then takes a finished result and
 * flags the texture set. Many pointers lead into members, so teardown clears them in a fixed
 * order.
 */
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"

#include "gi/integration/gi_engine_builders.h"
#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_published_inputs.h"
#include "gi/runtime/memory/gi_memory.h"

// The system is published from here until the destructor withdraws it. The two kinds requested are
// the buffers BindLighting hands to the light build. outputSet points at the member pointOutputs
// and is not outputSet_, the counted texture set.
GiEngineSystem::GiEngineSystem() : GiRuntimeSystem(0) {
  publishedId = GiPublishSystemInputs(this);
  pointOutputs.requests[kGiOutputSetElementLight] = 1;
  pointOutputs.requests[kGiOutputSetGroupLight] = 1;
  outputSet = &pointOutputs;
}

// Withdrawal comes first, so that a look-up of published inputs no longer finds a system that is
// being taken apart.
GiEngineSystem::~GiEngineSystem() {
  GiWithdrawSystemInputs(this);
  // The solve input is a member: the runtime's list lets it go before it is destroyed.
  ReleaseInputs();
  AssignOutputSet(nullptr);
  for (int32_t i = 0; i < outputCount; ++i) {
    if (outputs[i] != nullptr) outputs[i]->Release();
  }
  outputCount = 0;
  // Freed only after ReleaseInputs, because the solve target's blockChange points at this memory.
  GiFree(blockChange_, __FILE__, __LINE__, "~GiEngineSystem");
  lighting = nullptr;
  engineLighting.Release();
  outputSet = nullptr;
}

// Clears every pointer into the old lighting before releasing it. After a failure directLight and
// litPair stay null, so the system still solves, from the posted pair alone.
bool GiEngineSystem::BindLighting(const GiIwObject* iwObject, int64_t pairBytes) {
  lighting = nullptr;
  solveData.directLight = nullptr;
  solveData.litPair = nullptr;
  solveData.lighting = nullptr;
  engineLighting.Release();
  // The buffers are the object's: another object gets its own.
  pointOutputs.ReleaseBuffers();
  if (iwObject != nullptr && pointOutputs.CreateBuffers(iwObject)) pointOutputs.SetEnabled(true);
  if (iwObject == nullptr ||
      !engineLighting.Build(iwObject, pairBytes, static_cast<uint8_t*>(pointOutputs.buffers[kGiOutputSetElementLight]),
                            static_cast<uint8_t*>(pointOutputs.buffers[kGiOutputSetGroupLight]))) {
    ReportMessage("GI: a system gets no direct light: its points or the blocks to light them are missing", 0,
                  __FILE__, __LINE__, kReportWarning, 0, 0, 0);
    return false;
  }
  lighting = &engineLighting.lighting;
  solveData.directLight = engineLighting.direct;
  solveData.litPair = engineLighting.litPair;
  solveData.lighting = &engineLighting;
  // A solve now reads the lit pair in place of the posted one, so earlier results no longer hold.
  changeFlags |= kGiSystemFullRequested;
  return true;
}

// No reference is added, yet the destructor releases each attached output: success takes over the
// caller's reference, and false leaves it with the caller.
bool GiEngineSystem::AttachOutput(GiRuntimeObject* output) {
  if (output == nullptr || outputCount >= kMaxOutputs) return false;
  outputs[outputCount] = output;
  currentOutput = outputCount++;
  return true;
}

// Closes the gap and does not release the output, so the reference goes back to the caller. With
// three outputs and currentOutput 2, removing the middle one gives a count of 2 and currentOutput
// 1, still the same object; removing the only output gives -1.
bool GiEngineSystem::DetachOutput(const GiRuntimeObject* output) {
  for (int32_t i = 0; i < outputCount; ++i) {
    if (outputs[i] != output) continue;
    for (int32_t j = i + 1; j < outputCount; ++j) outputs[j - 1] = outputs[j];
    outputs[--outputCount] = nullptr;
    if (currentOutput >= outputCount) currentOutput = outputCount - 1;
    return true;
  }
  return false;
}

void GiEngineSystem::Release() { GiDestroyAndFree(this); }

// The new set is counted before the old one is let go. A count that drops to 0 triggers nothing
// here, so freeing the set is its owner's task.
void GiEngineSystem::AssignOutputSet(GiOutputTextureSet* set) {
  if (set == outputSet_) return;
  if (set != nullptr) set->referenceCount.fetch_add(1);
  if (outputSet_ != nullptr) outputSet_->referenceCount.fetch_sub(1);
  outputSet_ = set;
}

bool GiEngineSystem::CollectOutput() {
  if (!HasNewOutput()) return false;
  UpdateOutput();
  // Relaxed is enough for a plain tally; the flags below are stored after UpdateOutput, so a
  // reader that sees one finds the output already updated.
  collectedOutputs.fetch_add(1, std::memory_order_relaxed);
  if (outputSet_ != nullptr) {
    outputSet_->changed[0].store(1);
    outputSet_->changed[1].store(1);
  }
  return true;
}

bool GiEngineSystem::BindSolve(const uint8_t* transferBlob, int32_t blobBytes, const GiSolveTarget& target) {
  GiEngineSolveData data;
  data.SetTransferBlob(transferBlob, blobBytes);
  solveInput.SetTarget(data.system, target);
  GiSystemInput* const list[1] = {&solveInput};
  // Binding again with the same input skips registration and only swaps the target and payload.
  if (inputCount == 0 || CurrentInput() != &solveInput) {
    if (!SetInputs(list, 1, 0)) return false;
  }
  // Only the payload is copied, so posted buffers and direct light set earlier survive a new
  // binding.
  solveData.system = data.system;
  sharedData = &solveData;
  // A realtime system is worked on every cycle: its gather buffers change while it lives.
  updateCountdown = -1;
  changeFlags |= kGiSystemFullRequested;
  return true;
}

// transferBlob must not be null and needs at least 20 readable bytes: the block count lies at
// offset 8, and SetTransferBlob reads the size at offset 16. A count of 64 gives 65 floats, or 260
// bytes; a negative count gives one float.
bool GiEngineSystem::BindTransfer(const uint8_t* transferBlob, int32_t blobBytes, void* mainOutput, int32_t pitch,
                                  int32_t format) {
  int32_t blocks = 0;
  std::memcpy(&blocks, transferBlob + 8, sizeof blocks);
  // The accumulators, then the stored input-set word; all start at "computed".
  const size_t count = static_cast<size_t>(blocks > 0 ? blocks : 0) + 1;
  auto* change = static_cast<float*>(GiAllocate(count * sizeof(float), 16, __FILE__, __LINE__, "BindTransfer"));
  if (change == nullptr) {
    ReportMessage("GI: no memory for the solve state of a system", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return false;
  }
  for (size_t i = 0; i < count; ++i) change[i] = kGiSolveResetValue;
  GiSolveTarget target;
  target.format = format;
  target.pitch = pitch;
  target.mainOutput = mainOutput;
  target.blockChange = change;
  if (!BindSolve(transferBlob, blobBytes, target)) {
    GiFree(change, __FILE__, __LINE__, "BindTransfer");
    return false;
  }
  // The old state is freed only once the new target is bound, because until then the solve input
  // still points at it.
  GiFree(blockChange_, __FILE__, __LINE__, "BindTransfer");
  blockChange_ = change;
  return true;
}

// Keeps the raw pointers without copying the data. If either is null, the solver refuses the
// solve.
void GiEngineSystem::SetInputBuffers(const void* firstInput, const void* secondInput, bool replace) {
  GiRuntimeSystem::SetInputBuffers(firstInput, secondInput, replace);
  solveData.inputs[0] = static_cast<const uint8_t*>(firstInput);
  solveData.inputs[1] = static_cast<const uint8_t*>(secondInput);
  solveInput.changed = 1;
}

// Returns null when memory runs out. The object is constructed in a GiAllocate block, so it must
// end through Release and not through delete.
GiEngineSystem* NewGiEngineSystem() {
  void* block = GiAllocate(sizeof(GiEngineSystem), alignof(GiEngineSystem) < 8 ? 8 : alignof(GiEngineSystem), __FILE__, __LINE__, "NewGiEngineSystem");
  return block != nullptr ? new (block) GiEngineSystem() : nullptr;
}
