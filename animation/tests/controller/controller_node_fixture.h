// Test helpers for controllers run on a graph: stand-in sub-graph nodes that record what the
// state-machine runtime gives them, a stand-in blend-tree evaluation (leaf and one-dimensional trees,
// lengths from a table), a controller asset over a definition built in code, and builders of states,
// trees, transitions and parameters.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/clips/motion_asset_base.h"
#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/reference_index_table.h"
#include "animation/controller/state_definition_builders.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/controller_node.h"
#include "animation/nodes/controller_subgraph_nodes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"

// Keeps the last clip, settings, timing and mask it was given, so a test can read back what the
// runtime sent. It plays nothing itself.
class StandInClipNode : public AnimationNode {
 public:
  void SetMessageMask(uint32_t mask) override { messageMask = mask; }
  MotionAssetBase* clip = nullptr;
  StateClipSettings settings{};
  StateClipTiming timing{};
  uint32_t messageMask = kMessageMaskNone;
  // The timing field holds only the latest value, so this counter is what reveals a repeated write
  // of the same timing, or the absence of one.
  int timingWrites = 0;
};
class StandInMixerNode : public AnimationNode {};
class StandInLayerMixerNode : public AnimationNode {
 public:
  // Eight slots match the bound in SetLayerAdditive and SetLayerHumanoidMask; enlarging the arrays
  // means changing those checks too.
  uint8_t additive[8] = {};
  const HumanoidPoseMask* masks[8] = {};
};
class StandInSnapshotNode : public AnimationNode {
 public:
  void SetMessageMask(uint32_t mask) override { messageMask = mask; }
  // Counts requests only. No pose is taken, so a test can check when a snapshot was asked for but
  // not what it holds.
  int captures = 0;
  uint32_t messageMask = kMessageMaskNone;
};

// A motion for clip nodes to hold: only its length matters here.
class StandInMotion final : public MotionAssetBase {
 public:
  explicit StandInMotion(float length) : MotionAssetBase(kMemoryTagDefault, 0), length_(length) {}
  float GetLength() override { return length_; }
  float GetScalarMeasure() override { return 0.0f; }
  Float3 GetVectorMeasure(Float3& out) override { return out; }
  bool UsesExtendedControllerNames() override { return true; }
  bool IsLooping() override { return true; }
  bool IsLegacy() const override { return false; }

 private:
  float length_;
};

class StandInSubgraphNodes final : public ControllerSubgraphNodes {
 public:
  AnimationNode* NewLayerMixer(BlobAllocator& a) override { return Count(AnimationNode::NewIn<StandInLayerMixerNode>(a)); }
  AnimationNode* NewMixer(BlobAllocator& a) override { return Count(AnimationNode::NewIn<StandInMixerNode>(a)); }
  AnimationNode* NewPoseSnapshot(BlobAllocator& a) override { return Count(AnimationNode::NewIn<StandInSnapshotNode>(a)); }
  AnimationNode* NewClipNode(BlobAllocator& a) override { return Count(AnimationNode::NewIn<StandInClipNode>(a)); }
  void SetClip(AnimationNode* node, MotionAssetBase* clip) override { static_cast<StandInClipNode*>(node)->clip = clip; }
  MotionAssetBase* GetClip(const AnimationNode* node) const override {
    return static_cast<const StandInClipNode*>(node)->clip;
  }
  void SetClipSettings(AnimationNode* node, const StateClipSettings& settings) override {
    static_cast<StandInClipNode*>(node)->settings = settings;
  }
  void SetClipTiming(AnimationNode* node, const StateClipTiming& timing) override {
    auto* clip = static_cast<StandInClipNode*>(node);
    clip->timing = timing;
    ++clip->timingWrites;
  }
  // The cast expects a clip node. A snapshot node has a mask of its own but must not be passed
  // here.
  uint32_t GetMessageMask(const AnimationNode* node) const override {
    return static_cast<const StandInClipNode*>(node)->messageMask;
  }
  void RequestCapture(AnimationNode* snapshot) override { ++static_cast<StandInSnapshotNode*>(snapshot)->captures; }
  // Layers from 8 up are ignored without a report, so a test that checks these values has to stay
  // within eight layers.
  void SetLayerAdditive(AnimationNode* mixer, uint32_t layer, uint8_t additive) override {
    if (layer < 8) static_cast<StandInLayerMixerNode*>(mixer)->additive[layer] = additive;
  }
  void SetLayerHumanoidMask(AnimationNode* mixer, uint32_t layer, const HumanoidPoseMask* mask) override {
    if (layer < 8) static_cast<StandInLayerMixerNode*>(mixer)->masks[layer] = mask;
  }
  AnimationValueSet* GetLayerInputSet(AnimationNode*, uint32_t) override { return nullptr; }

  // Leaf trees give weight 1 to their clip; one-dimensional trees (root, then leaves) interpolate
  // between the two thresholds around the parameter. Lengths come from clipLengths.
  void EvaluateBlendTree(const BlendTreeDefinition* tree, const BlendInputRecord* input, BlendLeafList* result,
                         BlendTreeWorkspace*, const ControllerClipList*) override {
    // Counted before the early return below, so leaf trees are included.
    ++treeEvaluations;
    // The whole list is reset to weight 0 and clip -1 first. Otherwise a result reused from an
    // evaluation with more active leaves would keep its old entries at the end.
    for (uint32_t e = 0; e < result->capacity; ++e) result->entries[e] = BlendLeafEntry{0, -1, 1, 0, 0, 0};
    result->blendedDuration = 0.0f;
    const BlendNodeDefinition* root = RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0);
    // A clip index other than -1 marks the root as a leaf. BuildSketchTree does not write this
    // field on the root of a larger tree, so it relies on the record's default being -1.
    if (root->clipIndex != -1) {
      result->entries[0] = BlendLeafEntry{1.0f, root->clipIndex, 1.0f, root->mirror, root->phaseOffset, 0};
      result->blendedDuration = Length(root->clipIndex);
      return;
    }
    const float* thresholds = root->data1d.Get<BlendNode1dData>()->thresholds.Get<float>();
    float x = 0.0f;
    // The parameter id is resolved to a binding, and the binding's index selects the float: a
    // binding {7, kValueKindFloat, 2} reads Floats()[2] for id 7. An id without a binding leaves x
    // at 0. The kind is not checked, so the id has to name a float parameter.
    const int32_t at = BlobRecordArray::IndexOfId(input->bindings, root->parameterId);
    if (at >= 0) x = input->values->Floats()[input->bindings->Bindings()[at].index];
    // One node is the root, so a tree of four nodes has three leaves. The cap keeps the fixed
    // weights array from being overrun; leaves past the sixteenth are ignored.
    const uint32_t n = tree->nodeCount - 1 < kMaxChildren ? tree->nodeCount - 1 : kMaxChildren;
    float weights[kMaxChildren] = {};
    // Outside the thresholds the nearest end leaf takes the full weight, so nothing is
    // extrapolated. These tests and the search below need the thresholds in ascending order.
    if (x <= thresholds[0]) {
      weights[0] = 1.0f;
    } else if (x >= thresholds[n - 1]) {
      weights[n - 1] = 1.0f;
    } else {
      for (uint32_t i = 0; i + 1 < n; ++i) {
        if (x >= thresholds[i] && x <= thresholds[i + 1]) {
          // With thresholds 0, 1 and 3 and x = 2, the span from 1 to 3 matches, t is 0.5 and the
          // weights become 0, 0.5 and 0.5. In an ascending list, equal neighbours cause no
          // division by zero: an x equal to both was already taken by an earlier span or by the
          // end cases.
          const float t = (x - thresholds[i]) / (thresholds[i + 1] - thresholds[i]);
          weights[i] = 1.0f - t;
          weights[i + 1] = t;
          break;
        }
      }
    }
    uint32_t entry = 0;
    // Entries are packed without gaps: leaves of zero weight are skipped and do not use up
    // capacity. When the list is full, the remaining leaves are dropped.
    for (uint32_t i = 0; i < n && entry < result->capacity; ++i) {
      if (weights[i] <= 0.0f) continue;
      const BlendNodeDefinition* leaf = RecordArrayElement<BlendNodeDefinition>(tree->nodes, i + 1);
      // The last field keeps the leaf's place among the children, which differs from the entry
      // number once a leaf was skipped. With weights 0, 0.5 and 0.5, entry 0 holds child 1 and
      // entry 1 holds child 2.
      result->entries[entry++] = BlendLeafEntry{weights[i], leaf->clipIndex, 1.0f, leaf->mirror, leaf->phaseOffset, i};
      // The duration is the weighted mean of the lengths, since the weights add up to 1: half of a
      // clip of length 2 and half of one of length 4 give 3.
      result->blendedDuration += weights[i] * Length(leaf->clipIndex);
    }
  }

  // An index of -1 or one past the table has length 0, so tests that do not depend on duration can
  // leave clipLengths empty.
  float Length(int32_t clip) const {
    return clip >= 0 && static_cast<size_t>(clip) < clipLengths.size() ? clipLengths[clip] : 0.0f;
  }
  // Passes the node through unchanged, so the New functions can count and return in one
  // expression.
  AnimationNode* Count(AnimationNode* node) {
    ++created;
    return node;
  }

  static constexpr uint32_t kMaxChildren = 16;
  std::vector<float> clipLengths;
  int created = 0;
  int treeEvaluations = 0;
};

// A controller asset over a definition made in code.
class SketchController final : public ControllerAssetBase {
 public:
  SketchController() : ControllerAssetBase(kMemoryTagDefault, 0) {}
  // The argument is ignored and the pointer is returned as it stands, so a test can exchange the
  // definition between two calls.
  ControllerDefinition* GetDefinition(bool) override { return definition; }
  ClipBindingSet* GetClipBindings() override { return clipBindings; }
  const DynamicArray<GlobalObjectId>& GetClips() override { return clips; }
  CoreString FindName(uint32_t) const override { return CoreString(); }
  const DynamicArray<GlobalObjectId>& GetStateListenerReferences() override { return listeners; }
  const ReferenceIndexTable& GetReferenceIndexTable() override { return index; }
  uint8_t GetStoredFlag() const override { return storedFlag; }
  const ClipOverrideTable* GetClipOverrides() const override { return nullptr; }
  // Nothing is built here, so GetClipBindings returns null until a test sets clipBindings itself.
  void BuildClipBindings() override {}
  bool CopyDependencies(DynamicArray<GlobalObjectId>& out) override {
    // Clearing the list and returning true reports success with no dependencies, whatever the
    // caller's list held before.
    out.Clear();
    return true;
  }
  void ResetAndNotify() override {}

  // The definition and the clip bindings are plain pointers that this class does not free, so
  // their allocator has to outlive the use of the asset.
  ControllerDefinition* definition = nullptr;
  ClipBindingSet* clipBindings = nullptr;
  DynamicArray<GlobalObjectId> clips;
  DynamicArray<GlobalObjectId> listeners;
  ReferenceIndexTable index;
  uint8_t storedFlag = 0;
};

// One motion track's tree: no clips = none, one clip = a leaf, more = a one-dimensional tree over
// the float parameter of that id.
struct SketchTree {
  std::vector<int32_t> clips;
  // One threshold per clip, in ascending order. It is read only when there is more than one clip.
  std::vector<float> thresholds;
  uint32_t parameterId = 0;
};

inline SketchTree LeafTree(int32_t clip) {
  SketchTree tree;
  tree.clips = {clip};
  return tree;
}

// Fills a tree record that already exists in the state's array and returns it, or null when the
// nodes cannot be had. A larger tree is a root at node 0 with its leaves behind it, the layout
// EvaluateBlendTree expects.
inline BlendTreeDefinition* BuildSketchTree(BlendTreeDefinition* tree, const SketchTree& shape, BlobAllocator& pages) {
  // One clip needs a single leaf and no root; three clips need four nodes. The clip list must not
  // be empty, as the leaf case reads clips[0]; SetSketchTrees skips such tracks before calling.
  const uint32_t nodes = shape.clips.size() == 1 ? 1u : static_cast<uint32_t>(shape.clips.size() + 1);
  if (!NewRecordArray<BlendNodeDefinition>(tree->nodeCount, tree->nodes, nodes, pages)) return nullptr;
  if (nodes == 1) {
    auto* leaf = RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0);
    leaf->clipIndex = shape.clips[0];
    leaf->durationFactor = 1.0f;
    return tree;
  }
  auto* root = RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0);
  root->parameterId = shape.parameterId;
  auto* data = NewControllerRecord<BlendNode1dData>(pages);
  float* thresholds = NewWordArray<float>(data->thresholdCount, data->thresholds, nodes - 1, pages);
  // Clip i sits at node i + 1, because node 0 is the root. The threshold array has no such shift
  // and starts at 0.
  for (uint32_t i = 0; i + 1 < nodes; ++i) {
    thresholds[i] = shape.thresholds[i];
    RecordArrayElement<BlendNodeDefinition>(tree->nodes, i + 1)->clipIndex = shape.clips[i];
  }
  root->data1d.Set(data);
  // The root names its leaves as children, or no leaf would ever get a weight.
  uint32_t* children = NewWordArray<uint32_t>(root->childCount, root->childIndices, nodes - 1, pages);
  for (uint32_t i = 0; i + 1 < nodes; ++i) {
    // Child indices count nodes rather than clips: three leaves give 1, 2 and 3.
    children[i] = i + 1;
    RecordArrayElement<BlendNodeDefinition>(tree->nodes, i + 1)->durationFactor = 1.0f;
  }
  return tree;
}

// The state's trees, one per motion track.
inline void SetSketchTrees(StateDefinition* state, const std::vector<SketchTree>& tracks, BlobAllocator& pages) {
  // The index array has one element per track, while the tree array holds only trees that exist.
  // Tracks with a clip, nothing and a clip give the indices 0, -1 and 1 over two trees.
  int32_t* indices = NewWordArray<int32_t>(state->motionTrackCount, state->blendTreeIndices,
                                           static_cast<uint32_t>(tracks.size()), pages);
  uint32_t trees = 0;
  // The trees are counted first because their array is allocated in one piece.
  for (const SketchTree& t : tracks) trees += t.clips.empty() ? 0 : 1;
  NewRecordArray<BlendTreeDefinition>(state->blendTreeCount, state->blendTrees, trees, pages);
  uint32_t next = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].clips.empty()) {
      indices[i] = -1;
      continue;
    }
    BuildSketchTree(RecordArrayElement<BlendTreeDefinition>(state->blendTrees, next), tracks[i], pages);
    // The counter moves on only for a track that got a tree, so the indices stay within
    // blendTreeCount.
    indices[i] = static_cast<int32_t>(next++);
  }
}

// Replaces the transition's condition list and returns the first record, leaving the parameter,
// comparison and the like to the caller. Pointers from an earlier call no longer belong to the
// transition.
inline ConditionDefinition* SetSketchConditions(TransitionDefinition* transition, uint32_t count, BlobAllocator& pages) {
  auto* conditions = static_cast<ConditionDefinition*>(pages.Allocate(sizeof(ConditionDefinition) * count, 4));
  // The block comes as plain bytes, so the defaults are written to each record before anyone reads
  // it.
  for (uint32_t i = 0; i < count; ++i) conditions[i] = DefaultControllerRecord<ConditionDefinition>();
  transition->conditionCount = count;
  transition->conditions.Set(conditions);
  return conditions;
}

// A controller of layerCount layers over machineCount machines of stateCount states on
// trackCount motion tracks; layer i plays machine layerMachine[i] on track layerTrack[i]. Every state
// plays clip (state index) on each track unless changed; no transitions; parameters as given.
struct ControllerSketch {
  // Null until Build has run. The other methods dereference it without a check, so Build has to
  // come first, and the page allocator passed to it has to outlive the sketch.
  ControllerDefinition* root = nullptr;

  // layerTrack needs an entry for each entry of layerMachine, as both are read with the same
  // index. The machine and track numbers are stored unchecked, so they have to lie below
  // machineCount and trackCount.
  void Build(PageAllocator& pages, std::vector<uint32_t> layerMachine, std::vector<uint32_t> layerTrack,
             uint32_t machineCount, uint32_t stateCount, uint32_t trackCount) {
    root = NewControllerRecord<ControllerDefinition>(pages);
    // The binding set and the value array are attached even while empty, because Parameters looks
    // them up through the root and fills them in place.
    auto* bindings = NewControllerRecord<ValueBindingSet>(pages);
    auto* values = NewControllerRecord<AnimatedValueArray>(pages);
    root->valueBindings.Set(bindings);
    root->defaultValues.Set(values);
    NewRecordArray<LayerDefinition>(root->layerCount, root->layers, static_cast<uint32_t>(layerMachine.size()), pages);
    for (size_t i = 0; i < layerMachine.size(); ++i) {
      LayerDefinition* layer = Layer(static_cast<uint32_t>(i));
      layer->stateMachineIndex = layerMachine[i];
      layer->motionTrackIndex = layerTrack[i];
      layer->defaultWeight = 1.0f;
    }
    NewRecordArray<StateMachineDefinition>(root->stateMachineCount, root->stateMachines, machineCount, pages);
    for (uint32_t m = 0; m < machineCount; ++m) {
      StateMachineDefinition* machine = Machine(m);
      machine->motionTrackCount = trackCount;
      NewRecordArray<StateDefinition>(machine->stateCount, machine->states, stateCount, pages);
      for (uint32_t s = 0; s < stateCount; ++s) {
        StateDefinition* state = State(m, s);
        // The id is kept apart from the index, so mixing up the two shows in a test: state 2 has
        // id 1002. The same ids recur in each machine.
        state->matchIdA = 1000 + s;
        std::vector<SketchTree> tracks(trackCount);
        // Tracks of one state share a clip number: on two tracks, state 2 plays clip 2 twice. A
        // test that needs other trees calls SetSketchTrees again, which replaces these.
        for (auto& t : tracks) t.clips = {static_cast<int32_t>(s)};
        SetSketchTrees(state, tracks, pages);
      }
    }
  }
  // Transitions from a state (or the any-state list for state -1), each with its defaults.
  TransitionDefinition* Transitions(PageAllocator& pages, uint32_t m, int32_t s, uint32_t count) {
    StateMachineDefinition* machine = Machine(m);
    // Count and offset are taken by reference, so NewRecordArray writes them straight into the
    // machine or the state. The state index is converted only after the test for a negative value,
    // which selects the any-state list.
    uint32_t& n = s < 0 ? machine->anyStateTransitionCount : State(m, static_cast<uint32_t>(s))->transitionCount;
    RelativeOffset& slots = s < 0 ? machine->anyStateTransitions : State(m, static_cast<uint32_t>(s))->transitions;
    NewRecordArray<TransitionDefinition>(n, slots, count, pages);
    // Written over whatever the record default is, so a test that wants an exit point has to set
    // it itself.
    for (uint32_t t = 0; t < count; ++t) RecordArrayElement<TransitionDefinition>(slots, t)->hasExitPoint = 0;
    // The caller gets the first record and reaches the others through Transition. A second call
    // for the same list replaces it, so earlier pointers then refer to records no longer in use.
    return RecordArrayElement<TransitionDefinition>(slots, 0);
  }
  TransitionDefinition* Transition(uint32_t m, int32_t s, uint32_t t) {
    StateMachineDefinition* machine = Machine(m);
    RelativeOffset& slots = s < 0 ? machine->anyStateTransitions : State(m, static_cast<uint32_t>(s))->transitions;
    // The index is not compared with the count, so the list must have been made by Transitions
    // with more than t records.
    return RecordArrayElement<TransitionDefinition>(slots, t);
  }
  // Parameters: one binding per entry {id, kind, index}, with their arrays of the given sizes.
  void Parameters(PageAllocator& pages, const std::vector<ValueBinding>& list, uint32_t floats, uint32_t ints,
                  uint32_t bools) {
    auto* bindings = root->valueBindings.Get<ValueBindingSet>();
    auto* records = static_cast<ValueBinding*>(pages.Allocate(sizeof(ValueBinding) * list.size(), 4));
    // An entry's index has to fit the array of its kind: {7, kValueKindFloat, 1} needs floats to
    // be at least 2. Nothing here checks it.
    for (size_t i = 0; i < list.size(); ++i) records[i] = list[i];
    bindings->count = static_cast<uint32_t>(list.size());
    bindings->bindings.Set(records);
    auto* values = root->defaultValues.Get<AnimatedValueArray>();
    NewWordArray<float>(values->floats.count, values->floats.data, floats, pages);
    NewWordArray<int32_t>(values->ints.count, values->ints.data, ints, pages);
    if (bools != 0) {
      auto* bytes = static_cast<uint8_t*>(pages.Allocate(bools, 4));
      // Bools and triggers start as false; a test that needs another default changes the array
      // before the node is created.
      for (uint32_t b = 0; b < bools; ++b) bytes[b] = 0;
      values->bools.count = bools;
      values->bools.data.Set(bytes);
    }
  }

  // The accessors resolve the offsets anew on each call and check no bounds, so the index has to
  // be below the matching count.
  LayerDefinition* Layer(uint32_t i) const { return RecordArrayElement<LayerDefinition>(root->layers, i); }
  StateMachineDefinition* Machine(uint32_t m) const {
    return RecordArrayElement<StateMachineDefinition>(root->stateMachines, m);
  }
  StateDefinition* State(uint32_t m, uint32_t s) const { return RecordArrayElement<StateDefinition>(Machine(m)->states, s); }
};

// The node's parameter values and machine records.
inline AnimatedValueArray* NodeParameters(const ControllerNode& node) {
  // Reads the node's memory and not the definition, so a test sees and changes the values the
  // running instance works with. The node must already have its memory.
  return node.GetMemory()->parameterValues.Get<AnimatedValueArray>();
}
inline StateMachineMemory* NodeMachine(const ControllerNode& node, uint32_t m) {
  return RecordArrayElement<StateMachineMemory>(node.GetMemory()->stateMachines, m);
}
// Bool parameter i of the node (trigger or bool), when it has one. Not inlined: with a constant
// index the compiler takes the relative offset's target for the offset field itself.
__attribute__((noinline)) inline void SetNodeBool(const ControllerNode& node, uint32_t i, uint8_t value) {
  AnimatedValueArray* values = NodeParameters(node);
  // An index past the array is ignored, so setting a parameter the controller lacks does nothing
  // and gives no error.
  if (i < values->bools.count) values->Bools()[i] = value;
}

// A controller component outside any entity, over which a test runs nodes of its own.
inline ControllerAnimationComponent* NewLooseControllerComponent() {
  // Each component made here is to be ended with DestroyLooseControllerComponent, which detaches
  // the test's nodes first.
  return static_cast<ControllerAnimationComponent*>(CreateObjectOfType(&ControllerAnimationComponent::typeInfo, 0,
                                                                       kMemoryTagDefault, kCreateRegisterLocked));
}
// Destroys a loose component without releasing the nodes, which are the test's.
inline void DestroyLooseControllerComponent(ControllerAnimationComponent* component) {
  // The graph handle and the node list are emptied before the destruction, so the component's
  // teardown finds no nodes to release. In the opposite order it would still refer to nodes the
  // test owns.
  component->source = GraphNodeHandle{};
  FreeAndEmpty(component->controllerNodes);
  DestroyObjectNow(component);
}
