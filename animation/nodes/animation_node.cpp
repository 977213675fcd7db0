#include "animation/nodes/animation_node.h"

#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/animation_script_classes.h"

ManagedClass* AnimationNode::GetManagedClass() { return GetAnimationRuntimeScriptClassCache().animationNode; }

ManagedClass* AnimationNode::ScriptTypeOr(ManagedClass* own) const {
  ManagedClass* scriptType = GraphNode::GetType();
  return scriptType != nullptr ? scriptType : own;
}

ManagedClass* AnimationNode::GetType() const { return ScriptTypeOr(GetManagedClass()); }

bool AnimationNode::AcceptsScriptClass(ManagedClass* scriptClass) const {
  if (scriptClass == nullptr) return false;
  return scriptClass == GetAnimationRuntimeScriptClassCache().animationNode || GraphNode::AcceptsScriptClass(scriptClass);
}

bool AnimationNode::AcceptsOwnClass(ManagedClass* own, ManagedClass* scriptClass) const {
  return scriptClass != nullptr && (scriptClass == own || AnimationNode::AcceptsScriptClass(scriptClass));
}

AnimationNode* AnimationNode::GetInputNode(size_t index) const {
  GraphNode* node = GetInput(index).source;
  // A pass-through node is looked through to its first input.
  while (IsGraphNodePointer(node) && node->GetConstructionTag() != 0) {
    node = node->GetInputCount() != 0 ? node->GetInput(0).source : nullptr;
  }
  return IsGraphNodePointer(node) ? node->AsAnimationNode() : nullptr;
}

void AnimationNode::Bind(const GraphEvalConstants*) { bound = 1; }

void AnimationNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  ForEachInput([&](AnimationNode* node, size_t) { node->Evaluate(constants, input, output); });
}

void AnimationNode::GatherClips(AnimationClipList* list) {
  ForEachInput([&](AnimationNode* node, size_t) { node->GatherClips(list); });
}

void AnimationNode::PreEvaluate(const GraphEvalConstants* constants, AnimationValueSet* values) {
  SetInputChanged(0);
  ForEachInput([&](AnimationNode* node, size_t) { node->PreEvaluate(constants, values); });
}

void AnimationNode::GatherClipWeights(float weight, WeightedClipList* list) {
  ForEachInput([&](AnimationNode* node, size_t i) { node->GatherClipWeights(weight * GetInputWeight(uint32_t(i)), list); });
}

void AnimationNode::GatherControllers(AnimationNodeList* list) {
  ForEachInput([&](AnimationNode* node, size_t) { node->GatherControllers(list); });
}

void AnimationNode::NotifyInputs() {
  ForEachInput([&](AnimationNode* node, size_t) { node->NotifyInputs(); });
}

void AnimationNode::Refresh() {
  ForEachInput([&](AnimationNode* node, size_t) { node->Refresh(); });
}

void AnimationNode::AddAssetUser(MessageLink* user) {
  ForEachInput([&](AnimationNode* node, size_t) { node->AddAssetUser(user); });
}

bool AnimationNode::HasChangedInputs() const {
  bool changed = GetInputChanged() != 0;
  ForEachInput([&](AnimationNode* node, size_t) { changed = node->HasChangedInputs() || changed; });
  return changed;
}

uint8_t AnimationNode::SuppliesMotion() const {
  uint8_t supplies = 0;
  ForEachInput([&](AnimationNode* node, size_t) { supplies |= node->SuppliesMotion(); });
  return supplies;
}

uint8_t AnimationNode::SetUpListeners(void* owner) {
  uint8_t any = 0;
  ForEachInput([&](AnimationNode* node, size_t) { any |= node->SetUpListeners(owner); });
  return any;
}

void AnimationNode::ReleaseTree(BlobAllocator& parentAllocator) {
  ForEachInput([&](AnimationNode* node, size_t) { node->ReleaseTree(parentAllocator); });
  DestroyWith(parentAllocator);
}

void AnimationNode::DestroyWith(BlobAllocator& parentAllocator) {
  EndHandles();
  this->~AnimationNode();
  parentAllocator.Free(this);
}

void AnimationNode::Cleanup() {
  bound = 0;
  OnDestroy();
}

bool AnimationNode::ConnectNodes(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort) {
  const bool connected = GraphNode::Connect(source, target, sourcePort, targetPort);
  if (IsGraphNodePointer(source)) source->SetInputChanged(0);
  if (IsGraphNodePointer(target)) target->SetInputChanged(0);
  return connected;
}

void AnimationNode::DisconnectNodeInput(GraphNode* node, uint32_t index) {
  GraphNode::DisconnectInput(node, index);
  if (node != nullptr) node->SetInputChanged(0);
}

bool AnimationNode::AddInput(GraphNode* node, GraphNode* source, int32_t index) {
  const bool added = GraphNode::SetInput(node, source, index);
  if (node != nullptr) node->SetInputChanged(1);
  return added;
}

void AnimationNode::BindTree(AnimationNode* node, const GraphEvalConstants* constants) {
  if (node == nullptr) return;
  node->Bind(constants);
  node->ForEachInput([&](AnimationNode* input, size_t) { BindTree(input, constants); });
}

void AnimationNode::CleanupTree(AnimationNode* node) {
  if (node == nullptr) return;
  node->ForEachInput([&](AnimationNode* input, size_t) { CleanupTree(input); });
  node->Cleanup();
}
