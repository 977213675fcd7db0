// Reads a state-machine asset from arbitrary bytes through both binary readers and the named reader
// (in both byte orders) over the layout the asset describes. Damaged input must end in an empty
// asset or in one whose controller the validator accepts, never a crash, a leak or a read outside
// the data; a kept controller is walked through every index it holds.
#include <cstdint>
#include <cstdlib>

#include "animation/controller/controller_validation.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/tests/region_records_fuzzing.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void WalkTree(const BlendTreeDefinition& tree, uint32_t clipCount) {
  for (uint32_t n = 0; n < tree.nodeCount; ++n) {
    const BlendNodeDefinition* node = RecordArrayElement<BlendNodeDefinition>(tree.nodes, n);
    if (node->clipIndex >= 0 && static_cast<uint32_t>(node->clipIndex) >= clipCount) std::abort();
    for (uint32_t c = 0; c < node->childCount; ++c) {
      const uint32_t child = node->childIndices.Get<uint32_t>()[c];
      if (child <= n || child >= tree.nodeCount) std::abort();
    }
  }
}

void Walk(StateMachineAsset& asset) {
  const ControllerDefinition* root = asset.GetDefinition(false);
  if (root == nullptr) return;
  const uint32_t clipCount = static_cast<uint32_t>(asset.GetClips().size);
  if (FindControllerDefinitionFault(root, clipCount) != nullptr) std::abort();
  if (asset.GetReferenceIndexTable().FindFault(asset.GetStateListenerReferences().size) != nullptr) std::abort();
  for (uint32_t l = 0; l < root->layerCount; ++l) {
    const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(root->layers, l);
    const auto* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, layer->stateMachineIndex);
    for (uint32_t s = 0; s < machine->stateCount; ++s) {
      const StateDefinition* state = RecordArrayElement<StateDefinition>(machine->states, s);
      const int32_t tree = state->blendTreeIndices.Get<int32_t>()[layer->motionTrackIndex];
      if (tree >= 0) WalkTree(*RecordArrayElement<BlendTreeDefinition>(state->blendTrees, static_cast<uint32_t>(tree)), clipCount);
      for (uint32_t t = 0; t < state->transitionCount; ++t) {
        const uint32_t destination = RecordArrayElement<TransitionDefinition>(state->transitions, t)->destination;
        if (destination >= machine->stateCount && destination - kSelectorIndexBase >= machine->selectorCount) std::abort();
      }
    }
  }
}

constexpr char kClassName[] = "StateMachineAsset";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAssetReads<StateMachineAsset, kClassName, &Walk>(data, size);
}
