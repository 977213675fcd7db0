// The state callbacks, layer IK callbacks and layer queries of the controller component: the states
// each of its controller nodes' machines played are told to their script listeners after the jobs,
// on the main thread.
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_records.h"
#include "animation/controller/humanoid_rig_steps.h"
#include "animation/controller/state_info.h"
#include "animation/controller/state_machine_runtime_records.h"
#include "animation/controller/state_playback.h"
#include "animation/controller/temporary_pointer_list.h"
#include "animation/nodes/controller_node.h"
#include "animation/rig/skeleton_asset.h"
#include "objects/entities/entity.h"

namespace {

// The entity flag of a component that wants the layer IK message.
constexpr uint32_t kEntityWantsLayerIK = 1u << 7;
// Read from sourceMessageMask to pick the previous state; the bit also stays in the mask, so a
// caller that asks for this kind gets it for that same state.
constexpr uint32_t kMessageMaskLeaving = 2;

// Stands in when no steps are set, so gSteps is never null and GetHumanoidRigSteps can always
// dereference it.
HumanoidRigSteps gNoSteps;
const HumanoidRigSteps* gSteps = &gNoSteps;


// Tells the listeners of one state of machine m, played on layer l with mask.
bool NotifyPlayedState(ControllerNode& node, const StateMachineDefinition* machine, const StateMachineMemory* memory,
                       int32_t state, int32_t layer, uint32_t kinds) {
  // A negative state index means no state; testing it here keeps the cast below from turning it
  // into a huge index.
  if (kinds == 0 || state < 0) return false;
  StateInfo info{};
  if (!FillStateInfo(machine, memory, static_cast<uint32_t>(state), &info)) return false;
  return node.GetDispatcher().NotifyState(&info, layer, kinds);
}

}  // namespace

// Keeps the pointer and does not copy the steps, so they must outlive their use here; null goes
// back to the empty set.
void SetHumanoidRigSteps(const HumanoidRigSteps* steps) { gSteps = steps != nullptr ? steps : &gNoSteps; }
const HumanoidRigSteps& GetHumanoidRigSteps() { return *gSteps; }

// Answers true when at least one NotifyState call did. Calls go node by node, then machine by
// machine, then layer by layer: with layers 0 and 2 on machine 0 and layer 1 on machine 1, the
// order is 0, 2, 1.
bool ControllerAnimationComponent::DispatchStateCallbacks(uint32_t kinds) {
  if (!source.IsValid() || hasStateListeners == 0) return false;
  // The controller node list may change under a callback: the walk goes over a copy.
  TemporaryPointerList<AnimationNode> copy;
  // Reserving the full size first means the PushBack calls below need no room beyond it.
  if (!copy.items.ReserveElements(controllerNodes.size)) return false;  // reported by the allocator
  for (AnimationNode* node : controllerNodes) copy.items.PushBack(node);
  bool completed = false;
  for (AnimationNode* each : copy.items) {
    if (each == nullptr || each->GetNodeKind() != kAnimationNodeKindController) continue;
    auto& node = *static_cast<ControllerNode*>(each);
    const ControllerDefinition* definition = node.GetDefinition();
    const ControllerMemory* memory = node.GetMemory();
    const ControllerWorkspace* workspace = node.GetWorkspace();
    if (definition == nullptr || !node.IsLive() || memory == nullptr || memory->stateMachineCount == 0 ||
        workspace == nullptr) {
      continue;
    }
    // A callback may unbind the component, so IsBound is asked again before each machine and
    // layer, and between the two notifications of one layer.
    for (uint32_t m = 0; m < definition->stateMachineCount && IsBound(); ++m) {
      const auto* machine = RecordArrayElement<StateMachineDefinition>(definition->stateMachines, m);
      const auto* machineMemory = RecordArrayElement<StateMachineMemory>(memory->stateMachines, m);
      // The outputs are indexed by machine, not by layer; layers that share a machine read the
      // same output and masks.
      const StateMachineOutput* output = workspace->outputs != nullptr ? workspace->outputs[m] : nullptr;
      if (machine == nullptr || machineMemory == nullptr || output == nullptr) continue;
      for (uint32_t l = 0; l < definition->layerCount && IsBound(); ++l) {
        const auto* layer = RecordArrayElement<LayerDefinition>(definition->layers, l);
        if (layer == nullptr || layer->stateMachineIndex != m) continue;
        // The source side played the current state, or, when it left it as a transition completed,
        // the state before; the destination side played the next state.
        const uint32_t sourceMask = output->sourceMessageMask;
        // For example, a source mask of 18 (2 + 16) with kMessageMaskNone clear picks
        // previousState, and a caller passing kinds 16 has 16 delivered for it. A mask of 16 alone
        // picks currentState.
        const int32_t sourceState = (sourceMask & kMessageMaskNone) == 0 && (sourceMask & kMessageMaskLeaving) != 0
                                        ? machineMemory->previousState
                                        : machineMemory->currentState;
        // The none bit wins over all other bits of the mask: the kinds become 0 and
        // NotifyPlayedState returns at once.
        const uint32_t sourceKinds = (sourceMask & kMessageMaskNone) != 0 ? 0 : kinds & sourceMask;
        completed |= NotifyPlayedState(node, machine, machineMemory, sourceState, static_cast<int32_t>(l), sourceKinds);
        if (!IsBound()) break;
        const uint32_t destinationMask = output->destinationMessageMask;
        const uint32_t destinationKinds = (destinationMask & kMessageMaskNone) != 0 ? 0 : kinds & destinationMask;
        // Uses |= rather than a short-circuiting ||, so the listeners are told even when an
        // earlier call already answered true.
        completed |= NotifyPlayedState(node, machine, machineMemory, machineMemory->nextState, static_cast<int32_t>(l),
                                       destinationKinds);
      }
    }
  }
  return completed;
}

void ControllerAnimationComponent::RunLayerIKCallback(int32_t layer) {
  // Stays set through both the entity message and the state callbacks, and is cleared, not
  // restored, at the end.
  busyFlags |= kBusyLayerIK;
  Entity* owner = GetOwner();
  if (owner != nullptr && (owner->GetCombinedComponentFlags() & kEntityWantsLayerIK) != 0) {
    SendMessageToEntity(kMessageLayerIK, MessagePayload{nullptr, layer, 0});
  }
  {
    // The earlier restriction is kept and put back, so a call made under an outer restriction
    // leaves that one in force.
    const uint32_t previous = SetObjectDestroyRestriction(1);
    DispatchStateCallbacks(16);
    SetObjectDestroyRestriction(previous);
  }
  busyFlags &= ~kBusyLayerIK;
}

// A component without controller nodes, or whose nodes have no layers, also answers true.
bool ControllerAnimationComponent::AllLayersSingle() const {
  for (const AnimationNode* node : controllerNodes) {
    if (node != nullptr && node->GetNodeKind() == kAnimationNodeKindController &&
        static_cast<const ControllerNode*>(node)->GetLayerCount() > 1) {
      return false;
    }
  }
  return true;
}

bool ControllerAnimationComponent::HasHumanoidSkeleton() const {
  Object* asset = ResolveComponentReference(skeletonAsset);
  // The type is tested before the cast, since the reference may resolve to nothing or to an object
  // of another class.
  return asset != nullptr && IsA(asset, &SkeletonAsset::typeInfo) && static_cast<SkeletonAsset*>(asset)->IsHuman();
}

// One live node whose layer has the flag is enough; nodes with fewer layers are passed over, and
// without a match the answer is false.
bool ControllerAnimationComponent::LayerWantsIK(uint32_t layer) const {
  for (const AnimationNode* each : controllerNodes) {
    if (!IsBound()) return false;
    if (each == nullptr || each->GetNodeKind() != kAnimationNodeKindController) continue;
    const auto& node = *static_cast<const ControllerNode*>(each);
    const ControllerDefinition* definition = node.GetDefinition();
    if (!node.IsLive() || definition == nullptr || layer >= definition->layerCount) continue;
    const auto* record = RecordArrayElement<LayerDefinition>(definition->layers, layer);
    if (record != nullptr && record->ikMessageEnabled != 0) return true;
  }
  return false;
}
