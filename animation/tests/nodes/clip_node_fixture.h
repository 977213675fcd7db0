// Test helper: clip nodes over dense clips of float curves. A graph of valueCount float values
// (ids 1 and up, defaults −1), clips whose curve i drives value i (one extra value nobody drives
// when asked), the evaluation constants, input and output of one root.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/nodes/clip_node.h"
#include "animation/nodes/mixer_node.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/clip_runtime_fixture.h"

// A clip asset over a dense clip block; curve 0 may drive the explicit motion's x as well.
struct DenseClip {
  DenseClip(uint32_t curveCount, const std::vector<float>& frames, float sampleRate, bool explicitMotionX)
      : block(curveCount, frames, sampleRate), asset(kMemoryTagDefault, 0) {
    if (explicitMotionX) block.clip->indexTable[kClipChannelExplicitMotion] = 0;
    asset.clipBlob = block.clip;
  }
  ~DenseClip() { asset.clipBlob = nullptr; }
  DenseClipBlock block;
  ClipAsset asset;
};

class ClipGraphFixture {
 public:
  ClipGraphFixture(uint32_t drivenCount, uint32_t extraValues) : valueCount(drivenCount + extraValues) {
    bindings = MakeValueBindingSet(kValueKindFloat, valueCount, blobs);
    for (uint32_t i = 0; i < valueCount; ++i) bindings->Bindings()[i].id = i + 1;
    defaults = BuildValueArray(bindings, blobs);
    for (uint32_t i = 0; i < valueCount; ++i) defaults->Floats()[i] = -1.0f;
    set = AnimationValueSet::Create(bindings, true, false, true, blobs);
    table.reserve(8);  // bound nodes keep the address of their entry
    floatMap.assign(valueCount, -1);
    for (uint32_t i = 0; i < drivenCount; ++i) floatMap[i] = static_cast<int16_t>(i);
    constants.bindings = bindings;
    constants.defaults = defaults;
    constants.bakedWeightSlot = -1;
    constants.intStride = 8;
    constants.wantMotion = 1;
    settings.targetPart = -1;
    input.settings = &settings;
    output.values = set;
    fixtureBlocks = blobs.live;
  }
  ~ClipGraphFixture() {
    AnimationValueSet::Destroy(set, blobs);
    FreeValueArray(defaults, blobs);
    FreeValueBindingSet(bindings, blobs);
  }
  ClipGraphFixture(const ClipGraphFixture&) = delete;
  ClipGraphFixture& operator=(const ClipGraphFixture&) = delete;

  // Enters the clip in the clip table (its value map is the fixture's).
  void AddClip(DenseClip& clip) {
    ClipValueMap map{};
    map.floats = floatMap.data();
    table.push_back(GraphClipTableEntry{clip.block.clip, valueCount, map});
    constants.clipTable = table.data();
    constants.clipCount = static_cast<uint32_t>(table.size());
  }
  ClipNode* NewClipNode(DenseClip& clip) {
    ClipNode* node = AnimationNode::NewIn<ClipNode>(blobs);
    node->SetClip(&clip.asset);
    return node;
  }
  // A clip node of a clip entered in the table, bound.
  ClipNode* BoundClipNode(DenseClip& clip) {
    AddClip(clip);
    ClipNode* node = NewClipNode(clip);
    AnimationNode::BindTree(node, &constants);
    return node;
  }
  // A mixer over the inputs with their weights.
  AnimationNode* NewMixer(const std::vector<std::pair<AnimationNode*, float>>& inputs) {
    AnimationNode* mixer = AnimationNode::NewIn<MixerNode>(blobs);
    for (const auto& [input, weight] : inputs) {
      AnimationNode::ConnectNodes(input, mixer, -1, -1);
      mixer->SetInputWeight(static_cast<uint32_t>(mixer->GetInputCount() - 1), weight);
    }
    return mixer;
  }
  // Reset, evaluate the root, complete: one evaluation as the owner runs it.
  void Run(AnimationNode* root, float timeStep) {
    settings.timeStep = timeStep;
    ResetEvaluationOutput(&constants, &input, &output);
    root->Evaluate(&constants, &input, &output);
    FinishEvaluationOutput(&constants, &input, &output);
  }

  uint32_t valueCount;
  TestBlobAllocator blobs;
  int64_t fixtureBlocks = 0;  // the fixture's own records
  ValueBindingSet* bindings = nullptr;
  AnimatedValueArray* defaults = nullptr;
  AnimationValueSet* set = nullptr;
  std::vector<int16_t> floatMap;
  std::vector<GraphClipTableEntry> table;
  GraphEvalConstants constants{};
  HumanMotionSettings settings{};
  GraphEvalInput input{};
  GraphEvalOutput output{};
};
