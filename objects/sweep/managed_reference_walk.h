// What the unreferenced-object sweep asks of the managed-runtime bridge when it follows the references
// that scripts hold: a walk of the managed heap from the managed objects of the script components it
// marks, which marks the engine objects of the managed objects it reaches, and the managed teardown
// of script components that nothing references any more. The bridge installs itself when the runtime
// starts; until then the default answers that there is no walk and no teardown.
#pragma once

class Object;
class ObjectReferenceCollector;

class ManagedReferenceWalk {
 public:
  virtual ~ManagedReferenceWalk() = default;

  // Starts the walk of one sweep; the engine objects it finds are passed to the collector's
  // AddReference. False (no walk) without a runtime.
  virtual bool Begin(ObjectReferenceCollector& collector);
  // A marked script component's script and managed objects, handed to the walk.
  virtual void ReportScriptComponent(Object* component, ObjectReferenceCollector& collector);
  // Walks from what was handed over since the last run; false when nothing was.
  virtual bool Run();
  virtual void End();
  // The managed teardown of a script component the sweep is about to destroy.
  virtual void TeardownScriptComponent(Object* component);
};

// The installed bridge, or the default one; installing null restores the default.
void SetManagedReferenceWalk(ManagedReferenceWalk* walk);
ManagedReferenceWalk& GetManagedReferenceWalk();
