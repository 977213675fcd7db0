// The component's recording, playback and rewinding through its pose history, and its speed, which
// decides between recording forward and rewinding.
#include <cstring>

#include "animation/controller/controller_animation_component.h"
#include "animation/nodes/controller_node.h"
#include "foundation/reporting/report.h"

namespace {

ControllerMemory* OwnMemory(const ControllerAnimationComponent& component) {
  if (component.controllerAsset == 0 || component.ownNode == nullptr) return nullptr;
  return component.ownNode->GetMemory();
}

}  // namespace

bool CompactRootState(RigEvaluationSet& rig, BlobAllocator& allocator, BlobAllocator& recordAllocator) {
  if (rig.rootState == nullptr || rig.compactRootStateSize != 0) return true;
  uint32_t size = 0;
  RootStateRecord* copy = FlattenRootState(rig.rootState, allocator, &size);
  if (copy == nullptr) {
    // The live record stays, so the next update still has a root state to move.
    ENGINE_REPORT(kReportMemoryError, "The root state could not be made one block for the pose history");
    return false;
  }
  recordAllocator.Free(rig.rootState);
  rig.rootState = copy;
  rig.compactRootStateSize = size;
  return true;
}

void ControllerAnimationComponent::PrepareForHistoryCapture() {
  if (controllerAsset == 0 || ownNode == nullptr) return;
  CompactRootState(rig, nodeAllocator, rigAllocator);
  ownNode->CompactMemory(nodeAllocator);
}

void ControllerAnimationComponent::ReplaySeek(float time) {
  RootStateRecord* rootBlock = nullptr;
  ControllerMemory* memoryBlock = nullptr;
  const float found = history.Seek(time, &rootBlock, &memoryBlock);
  if (rootBlock == nullptr || rig.rootState == nullptr) {
    replayTime = 0.0f;
    pendingDeltaTime = 0.0f;
    return;
  }
  PrepareForHistoryCapture();
  replayTime = time;
  // The flat form of the record is the record itself: it always fits the live block.
  std::memcpy(rig.rootState, rootBlock, sizeof(RootStateRecord));
  pendingDeltaTime = time - found;
  if (ownNode != nullptr && memoryBlock != nullptr) ownNode->LoadMemoryImage(memoryBlock, nodeAllocator);
}

void ControllerAnimationComponent::StartHistoryCapture(int32_t frameCount) {
  if (!IsBound()) return;
  PrepareForHistoryCapture();
  if (historyMode == 1) return;
  history.Start(frameCount);
  historyMode = 2;
}

void ControllerAnimationComponent::StopHistoryCapture() {
  historyMode = 0;
  speed = speed > 0.0f ? speed : 0.0f;
  if (ControllerMemory* memory = OwnMemory(*this)) memory->componentByte = 0;
}

void ControllerAnimationComponent::StartHistoryReplay() {
  if (historyMode == 2) return;
  historyMode = 1;
  // The controller node no longer advances by itself: the history decides its memory.
  if (ControllerMemory* memory = OwnMemory(*this)) memory->componentByte = 1;
}

float ControllerAnimationComponent::GetReplayTime() const { return historyMode == 1 ? replayTime : -1.0f; }

void ControllerAnimationComponent::SetReplayTime(float time) {
  if (historyMode != 1) return;
  EnsureBound();
  ReplaySeek(time);
}

void ControllerAnimationComponent::SetSpeed(float value) {
  // Only a recording can run backwards (by rewinding through its snapshots).
  if (historyMode == 0 && !(value > 0.0f)) value = 0.0f;
  speed = value;
  if (ControllerMemory* memory = OwnMemory(*this)) {
    memory->componentByte = historyMode == 2 && value < 0.0f ? 1 : 0;
    if (ControllerRequests* requests = ownNode->GetRequests()) requests->speed = value;
  }
}
