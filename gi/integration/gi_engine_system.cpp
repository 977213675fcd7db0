#include <new>

#include "gi/integration/gi_engine_context.h"
#include "gi/runtime/memory/gi_memory.h"

GiEngineSystem::~GiEngineSystem() {
  AssignOutputSet(nullptr);
  for (int32_t i = 0; i < outputCount; ++i) {
    if (outputs[i] != nullptr) outputs[i]->Release();
  }
  outputCount = 0;
}

bool GiEngineSystem::AttachOutput(GiRuntimeObject* output) {
  if (output == nullptr || outputCount >= kMaxOutputs) return false;
  outputs[outputCount] = output;
  currentOutput = outputCount++;
  return true;
}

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

void GiEngineSystem::AssignOutputSet(GiOutputTextureSet* set) {
  if (set == outputSet_) return;
  if (set != nullptr) set->referenceCount.fetch_add(1);
  if (outputSet_ != nullptr) outputSet_->referenceCount.fetch_sub(1);
  outputSet_ = set;
}

bool GiEngineSystem::CollectOutput() {
  if (!HasNewOutput()) return false;
  UpdateOutput();
  if (outputSet_ != nullptr) {
    outputSet_->changed[0].store(1);
    outputSet_->changed[1].store(1);
  }
  return true;
}

GiEngineSystem* NewGiEngineSystem() {
  void* block = GiAllocate(sizeof(GiEngineSystem), alignof(GiEngineSystem) < 8 ? 8 : alignof(GiEngineSystem), __FILE__, __LINE__, "NewGiEngineSystem");
  return block != nullptr ? new (block) GiEngineSystem() : nullptr;
}
