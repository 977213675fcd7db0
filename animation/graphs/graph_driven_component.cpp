/*
 * Manages the single evaluation graph a component owns and runs the frame processing of such
 * graphs. CreateGraph replaces the old graph, configures the new one and registers it last;
 * OnDestroyGraph takes the component out of the scheduler before the graph goes.
 * ProcessOutputsCallback, requested through GetPostStageCallbacks, walks each output's nodes and
 * calls ProcessFrame on them.
 */
#include "animation/graphs/graph_driven_component.h"

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"

TypeInfo GraphDrivenComponent::typeInfo{};

namespace {

// The walk's integers are 32 bits: the output object travels in the context beside the frame data.
struct ProcessContext {
  GraphFrameData* frame;
  GraphOutputObject* output;
};

void ProcessNode(void* context, GraphNode* node, GraphNode*, int32_t, int32_t port, int32_t c) {
  auto* process = static_cast<ProcessContext*>(context);
  node->ProcessFrame(port, process->frame, process->output, c);
}

}  // namespace

void GraphDrivenComponent::GetPostStageCallbacks(DynamicArray<GraphPostStageRequest>& requests) {
  requests.PushBack({&ProcessOutputsCallback, kGraphDefaultStage});
}

bool GraphDrivenComponent::CreateGraph(const GraphNodeHandle& root, ManagedObject* userObject) {
  // A stale handle would name a node that is gone or reused.
  if (!root.IsValid()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "A graph cannot be made from a node that no longer exists");
    return false;
  }
  // Runs only after the handle check, so a stale handle leaves the current graph in place; a
  // failed allocation below leaves the component without one.
  ReleaseGraph();
  graph = EvaluationGraph::Create();
  if (graph == nullptr) return false;  // reported by the allocation
  // Mode, stage and output are all set before Register, since the stage may only be changed on an
  // unregistered graph.
  graph->SetUpdateMode(GetEffectiveUpdateMode());
  ConfigureGraph();
  graph->SetOutput(root.record->owner, this, -1, userObject);
  graph->Register();
  return true;
}

void GraphDrivenComponent::OnDestroyGraph() {
  // GetIfExists avoids creating a scheduler merely to remove something from it.
  if (GraphStageScheduler* scheduler = GraphStageScheduler::GetIfExists()) scheduler->RemoveOutputObject(this);
  DestroyGraph();
}

void GraphDrivenComponent::DestroyGraph() {
  if (graph == nullptr) return;
  graph->Destroy();
  // Makes a second call harmless and lets the other methods see that there is no graph.
  graph = nullptr;
}

void GraphDrivenComponent::ResetStage() {
  if (graph != nullptr) graph->SetStage(kGraphDefaultStage);
}

void GraphDrivenComponent::SetScriptUpdateMode(int32_t mode) {
  if (mode < kGraphUpdateScaled || mode > kGraphUpdateManual) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "Graph update mode %d does not exist",
                    static_cast<int>(mode));
    return;
  }
  // Kept even without a graph; CreateGraph picks it up through GetEffectiveUpdateMode.
  scriptUpdateMode = mode;
  if (graph != nullptr) graph->SetUpdateMode(mode);
}

void GraphDrivenComponent::SetTime(double seconds) {
  if (graph != nullptr) graph->SetTime(seconds);
}

void ProcessOutputsCallback(DynamicArray<GraphOutputEntry>* outputs) {
  for (GraphOutputEntry& entry : *outputs) {
    ProcessContext context{&entry.graph->frameData, entry.output};
    // A new traversal for every output, so no walk state carries over to the next graph.
    GraphTraversal traversal;
    traversal.callback = &ProcessNode;
    traversal.visitPlaying = 0;
    traversal.Visit(&context, entry.root, nullptr, 0, entry.port, 0, kDefaultInputWeight);
  }
}

bool DefineGraphDrivenComponentClass() {
  return DefineCoreClass(kClassIdGraphDrivenComponent, {&GraphDrivenComponent::typeInfo, nullptr,
                                                        static_cast<int32_t>(sizeof(GraphDrivenComponent)), nullptr,
                                                        nullptr, nullptr});
}
