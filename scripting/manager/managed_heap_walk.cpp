#include "scripting/manager/managed_heap_walk.h"

#include "objects/sweep/managed_reference_walk.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/components/script_component.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Wrappers reported per call of the collector's callback.
constexpr int32_t kReportBatchSize = 256;

class ManagedHeapWalk final : public ManagedReferenceWalk {
 public:
  bool Begin(ObjectReferenceCollector& collector) override {
    if (gScriptRuntimeApi.RuntimeReferenceCollectorNew == nullptr) return false;
    ManagedClass* engineObject = FindEngineManagedClass(kEngineObjectClassName);
    if (engineObject == nullptr) return false;
    collector_ = &collector;
    pending_ = 0;
    handle_ = gScriptRuntimeApi.RuntimeReferenceCollectorNew(engineObject, kReportBatchSize, &Report, this, nullptr,
                                                             nullptr);
    return handle_ != nullptr;
  }

  void ReportScriptComponent(Object* object, ObjectReferenceCollector& collector) override {
    ScriptComponent* script = IsScriptComponentObject(object);
    if (script == nullptr) return;
    collector.AddReference(script->GetScriptReference());
    if (ManagedObject* instance = script->GetInstance()) {
      gScriptRuntimeApi.RuntimeReferenceCollectorAddObject(instance, handle_);
      ++pending_;
    }
  }

  bool Run() override {
    if (pending_ == 0) return false;
    pending_ = 0;
    gScriptRuntimeApi.RuntimeReferenceCollectorRun(handle_);
    return true;
  }

  void End() override {
    gScriptRuntimeApi.RuntimeReferenceCollectorFree(handle_);
    handle_ = nullptr;
    collector_ = nullptr;
  }

  void TeardownScriptComponent(Object* object) override {
    if (ScriptComponent* script = IsScriptComponentObject(object)) script->OnOwnerWillBeDestroyed();
  }

 private:
  static void Report(ManagedObject** objects, int32_t count, void* userData) {
    auto* walk = static_cast<ManagedHeapWalk*>(userData);
    if (walk->collector_ != nullptr) MarkManagedReferences(objects, count, *walk->collector_);
  }

  ObjectReferenceCollector* collector_ = nullptr;
  ManagedReferenceCollector* handle_ = nullptr;
  int32_t pending_ = 0;
};

ManagedHeapWalk gWalk;

}  // namespace

void MarkManagedReferences(ManagedObject** objects, int32_t count, ObjectReferenceCollector& collector) {
  for (int32_t i = 0; i < count; ++i) {
    if (Object* object = GetNativeObjectOfWrapper(objects[i])) collector.AddReference(object->GetObjectId());
  }
}

void InstallManagedHeapWalk() { SetManagedReferenceWalk(&gWalk); }

void UninstallManagedHeapWalk() {
  if (&GetManagedReferenceWalk() == &gWalk) SetManagedReferenceWalk(nullptr);
}
