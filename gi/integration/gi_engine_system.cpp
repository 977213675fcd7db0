#include <new>

#include "gi/integration/gi_engine_context.h"
#include "gi/runtime/memory/gi_memory.h"

GiEngineSystem::~GiEngineSystem() { AssignOutputSet(nullptr); }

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
