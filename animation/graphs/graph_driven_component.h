// GraphDrivenComponent (class 320, abstract): a component that owns one evaluation graph and is the
// output object of its single output. The scheduler tells it when the active shape of its graph
// changed and, after stage 2 of every frame, runs the processing pass over the nodes of all such
// components' graphs in one call. Subclasses build the node tree, choose the update mode and react
// to the notifications. It stores nothing beyond the switchable component's fields (named as one
// sub-record where the stored form carries names). Main thread.
#pragma once

#include <cstdint>

#include "animation/graphs/graph_stage_scheduler.h"
#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdGraphDrivenComponent = 320;
// The name of the base class's sub-record in the stored forms that carry names.
constexpr const char* kGraphDrivenBaseFieldName = "Base";

class GraphDrivenComponent : public EnableableComponent, public GraphOutputObject {
 public:
  GraphDrivenComponent(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  // The switchable component's fields (the content of the base sub-record).
  template <class Archive>
  void TransferBase(Archive& archive);

  // The processing pass of stage 2.
  void GetPostStageCallbacks(DynamicArray<GraphPostStageRequest>& requests) override;
  // The update mode of a new graph, as the subclass chooses it.
  virtual int32_t GetUpdateMode() const = 0;
  // The mode a script chose (graph update modes 0 to 3) takes the place of the subclass's choice for
  // the current graph and every later one; it is handed to the graph at once, so mode 3 takes a
  // scheduled graph out of the schedule and any other mode schedules it when it next starts. Other
  // values are reported and change nothing.
  void SetScriptUpdateMode(int32_t mode);
  // The mode the graph runs in (or a new graph would).
  int32_t GetEffectiveUpdateMode() const { return scriptUpdateMode >= 0 ? scriptUpdateMode : GetUpdateMode(); }
  virtual void ReleaseGraph() { DestroyGraph(); }
  // Called on a new graph before it is registered.
  virtual void ConfigureGraph() { ResetStage(); }
  // Whether the graph is evaluated at this stage: while the component is active and enabled.
  virtual bool ShouldEvaluate() const { return IsActiveAndEnabled(); }
  // The entity's transform changed (reached through the transform-changed message, flags as sent).
  // The graph itself does not follow the entity's placement; a subclass that does overrides this.
  virtual void OnTransformChanged(uint32_t flags) { (void)flags; }

  // A new graph (the previous one destroyed) whose one output is the node of root, fed to this
  // component. False (reported, no graph made) for a handle whose node is gone or when memory runs
  // out.
  bool CreateGraph(const GraphNodeHandle& root, ManagedObject* userObject);
  // For subclasses going away: unregistered at once, then handed over for freeing.
  void OnDestroyGraph();
  void DestroyGraph();
  // Back to stage 2; only before the graph is registered.
  void ResetStage();
  void SetTime(double seconds);
  double GetTime() const { return graph != nullptr ? graph->GetTime() : 0.0; }
  EvaluationGraph* GetGraph() const { return graph; }

  static TypeInfo typeInfo;

 protected:
  EvaluationGraph* graph = nullptr;

 private:
  // -1 while no script chose a mode; not stored.
  int32_t scriptUpdateMode = -1;
};

// The stage-2 pass: each output's nodes above the prepare threshold get ProcessFrame (port, frame
// data, output object, 0).
void ProcessOutputsCallback(DynamicArray<GraphOutputEntry>* outputs);
// Supplies class 320 (abstract, under the switchable component class) to the object model; call
// before the core classes register.
bool DefineGraphDrivenComponentClass();
