// The bound values of a clip set over a real transform hierarchy: path hashes, trimming of constants
// the scene already shows, node slot numbering, writing, and destroyed objects leaving the set.
#include "animation/bindings/bound_value_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/tests/bindings/animated_hierarchy_fixture.h"
#include "animation/tests/bindings/clip_set_fixture.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/tests/blob_test_allocator.h"
#include "foundation/hashes/crc32.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object.h"
#include "objects/transforms/transform.h"

namespace {

uint32_t Crc(const char* text) { return Crc32(text, std::strlen(text)); }

// Adds a compiled clip and the binding set built from it to the transform hierarchy. Tests call
// one of the build helpers, then bind the set to the root.
class BoundValueSetTest : public AnimatedHierarchyTest {
 protected:
  void TearDown() override {
    // Also runs when set is null. A test that releases the set itself must null the pointer, or it
    // would be released a second time here.
    ReleaseClipBindingSet(set, allocator);
    AnimatedHierarchyTest::TearDown();
  }
  // One clip: c's position varies (outputs 0..2); then the constants given.
  void BuildSet(const std::vector<AnimationBindingKey>& constants, const std::vector<float>& values,
                const std::vector<AnimationBindingKey>& floats = {}) {
    std::vector<AnimationBindingKey> keys = {TransformKey(Crc("c"), kTransformChannelPosition)};
    keys.insert(keys.end(), floats.begin(), floats.end());
    // The count is in float outputs: 3 for the position and 1 per float curve, so three floats
    // give 6. Varying keys must come before the constants, since the count runs from the front of
    // the key list.
    const uint32_t varying = 3 + static_cast<uint32_t>(floats.size());
    keys.insert(keys.end(), constants.begin(), constants.end());
    BuildSetFromKeys(keys, varying, values);
  }
  void BuildSetFromKeys(const std::vector<AnimationBindingKey>& keys, uint32_t varying,
                        const std::vector<float>& values) {
    ASSERT_TRUE(MakeCompiledClip(clip, keys, varying, values));
    DynamicArray<ClipAsset*> clips;
    clips.ReserveElements(1);
    clips.PushBack(&clip);
    set = BuildClipBindingSetFromClips(clips, allocator);
    // Frees the list of pointers, not the clip. The set goes on referring to clip data, so the
    // clip is a fixture member that outlives it.
    clips.FreeStorage();
    ASSERT_NE(set, nullptr);
  }

  ClipAsset clip{kMemoryTagDefault, 0};
  TestBlobAllocator allocator;
  ClipBindingSet* set = nullptr;
};

// The root itself has the empty path, whose CRC-32 is 0, and its name r appears in no hash.
TEST_F(BoundValueSetTest, PathsHashFromBelowTheRootJoinedBySlashes) {
  DynamicArray<CollectedTransform> collected;
  // A transform's nodeIndex is the position of its hash in this list: c/g is at 0 and the root's 0
  // at 1. The hash of c is absent, so that transform is still collected, with index -1.
  const uint32_t ids[2] = {Crc("c/g"), 0};
  const NodeIdList nodes{ids, 2};
  ASSERT_TRUE(CollectTransformsUnder(*T(root), &nodes, collected));
  // The checks below rely on parents coming before children: r, c, g.
  ASSERT_EQ(collected.size, 3u);
  EXPECT_EQ(collected[0].pathHash, 0u);
  EXPECT_EQ(collected[0].nodeIndex, 1);
  EXPECT_EQ(collected[1].pathHash, Crc("c"));
  EXPECT_EQ(collected[1].nodeIndex, -1);
  EXPECT_EQ(collected[2].pathHash, Crc("c/g"));
  EXPECT_EQ(collected[2].transform, T(grandchild));
  EXPECT_EQ(collected[2].nodeIndex, 0);
  collected.FreeStorage();
}

// Trimming walks back from the last constant and stops at the first one that differs from the
// scene. With no difference the three constants go and 1 of 4 bindings is left. With the rotation
// changed, only the scale behind it is cut, so 3 stay, among them g's position although it
// matches.
TEST_F(BoundValueSetTest, ConstantsTheSceneShowsAreCutFromTheEnd) {
  // Constants in set order: g's position (0,0,0), c's rotation, c's scale (1,1,1).
  struct Case {
    const char* name;
    float rotationZ;
    uint32_t kept;
  };
  const Case cases[] = {{"all match", 0.0f, 1}, {"the middle one differs", 0.6f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's set before a new one is built; on the first pass the pointer is
    // null.
    ReleaseClipBindingSet(set, allocator);
    set = nullptr;
    // Keeps the quaternion at unit length: z = 0.6 gives w = 0.8.
    const float w = std::sqrt(1.0f - c.rotationZ * c.rotationZ);
    BuildSet({TransformKey(Crc("c/g"), kTransformChannelPosition), TransformKey(Crc("c"), kTransformChannelRotation),
              TransformKey(Crc("c"), kTransformChannelScale)},
             {0, 0, 0, 0, 0, c.rotationZ, w, 1, 1, 1});
    ASSERT_EQ(set->varyingTransformCount, 1u);
    ASSERT_EQ(set->transformBindingCount, 4u);
    // The fourth argument turns trimming on; the untrimmed call further down passes false for the
    // same set.
    BoundValueSet* bound = BindControllerValuesToTransforms(*set, *T(root), nullptr, true, allocator);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->transformCount, c.kept);
    // Set when no constant is left after trimming, so it is 1 in the first case alone.
    EXPECT_EQ(bound->writesOnlyVarying, c.kept == 1 ? 1 : 0);
    EXPECT_EQ(bound->transformTargets[0].target, T(child));
    // The mask is the same in both cases, so keeping the constant rotation adds nothing to it.
    EXPECT_EQ(bound->transformChangeMask, 0x6u);
    // No key has the root's path hash 0, so there is no root position slot.
    EXPECT_EQ(bound->rootPositionSlot, -1);
    // The defaults drop the cut bindings: one position slot is left when only the varying one stays.
    EXPECT_EQ(bound->defaults->values->positions.count, c.kept == 1 ? 1u : 2u);
    ReleaseBoundValueSet(bound, allocator);
    BoundValueSet* untrimmed = BindControllerValuesToTransforms(*set, *T(root), nullptr, false, allocator);
    ASSERT_NE(untrimmed, nullptr);
    // With trimming off the four bindings stay even where the scene already shows their values,
    // and the flag stays 0.
    EXPECT_EQ(untrimmed->transformCount, 4u);
    EXPECT_EQ(untrimmed->writesOnlyVarying, 0);
    ReleaseBoundValueSet(untrimmed, allocator);
  }
  ReleaseClipBindingSet(set, allocator);
  // Nulled so that TearDown does not release the set again. It is released early because the live
  // count below must include its memory.
  set = nullptr;
  EXPECT_EQ(allocator.live, 0);
}

TEST_F(BoundValueSetTest, WritingSkipsADestroyedTransformAndKeepsTheOtherSlots) {
  // Varying: c's position, g's position (slot 1), the root's scale.
  std::vector<AnimationBindingKey> keys = {TransformKey(Crc("c"), kTransformChannelPosition),
                                           TransformKey(Crc("c/g"), kTransformChannelPosition),
                                           TransformKey(0, kTransformChannelScale)};
  // Three vector curves of 3 floats each make 9 varying outputs, so there are no constant values
  // to pass.
  BuildSetFromKeys(keys, 9, {});
  BoundValueSet* bound = BindControllerValuesToTransforms(*set, *T(root), nullptr, true, allocator);
  ASSERT_NE(bound, nullptr);
  ASSERT_EQ(bound->transformCount, 3u);
  // Slots are numbered per kind of value: the root's scale is the first scale, hence 0, even
  // though two positions are bound as well.
  EXPECT_EQ(bound->rootScaleSlot, 0);
  EXPECT_TRUE(HasRootBindings(*bound, true));
  EXPECT_EQ(bound->transformChangeMask, 0x106u);
  AnimatedValueArray* values = BuildValueArray(static_cast<const ValueBindingSet*>(set->core->ownerBlock), allocator);
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->positions.count, 2u);
  // Slot order follows the path hashes; find which slot is whose.
  const int cSlot = set->transformBindings[0].pathHash == Crc("c") ? 0 : 1;
  values->Positions()[cSlot] = Vector4f{1, 2, 3, 0};
  // With two position slots, 1 - cSlot is the other one, g's. The two vectors differ so that a
  // mixed-up slot would show in c's position.
  values->Positions()[1 - cSlot] = Vector4f{4, 5, 6, 0};
  values->Scales()[0] = Vector4f{2, 2, 2, 0};

  // Destroyed while still bound: the set must clear its pointer to the transform by itself.
  DestroyTree(grandchild);
  grandchild = nullptr;
  bool gTargetCleared = false;
  // Searches for the cleared entry, as its place depends on the order of the hashes.
  // transformCount still covers it, so the entries after it keep their places.
  for (uint32_t i = 0; i < bound->transformCount; ++i) {
    if (bound->transformTargets[i].target == nullptr) gTargetCleared = true;
  }
  EXPECT_TRUE(gTargetCleared);
  // The last argument names a transform to leave alone, here the root. Its scale therefore stays 1
  // until WriteRootValues writes the 2.
  WriteTransformValues(*bound, *values, T(root));
  // x = 1 and z = 3 come from c's own slot, so the cleared entry did not shift the values.
  EXPECT_EQ(T(child)->GetLocalPosition().x, 1.0f);
  EXPECT_EQ(T(child)->GetLocalPosition().z, 3.0f);
  EXPECT_EQ(T(root)->GetLocalScale().x, 1.0f);  // the skipped transform
  WriteRootValues(*bound, *values, *T(root), true);
  EXPECT_EQ(T(root)->GetLocalScale().y, 2.0f);
  FreeValueArray(values, allocator);
  ReleaseBoundValueSet(bound, allocator);
}

TEST_F(BoundValueSetTest, AComponentBoundTwiceGetsTheCallbackOnceAndFloatsWriteThroughIt) {
  // Two keys on c's active flag (differing only in their script) bind the same entity.
  const uint32_t active = Crc(kEntityActiveAttribute);
  AnimationBindingKey first{Crc("c"), active, 0, kClassIdEntity, 0, 0};
  // Differs from the first key in the third member alone, 5 against 0, so the set keeps two float
  // bindings for one entity.
  AnimationBindingKey second{Crc("c"), active, 5, kClassIdEntity, 0, 0};
  AnimationBindingKey rootActive{0, active, 0, kClassIdEntity, 0, 0};  // the animated object itself: refused
  BuildSet({}, {}, {first, second, rootActive});
  ASSERT_EQ(set->floatBindingCount, 3u);
  // The count covers callback nodes in use elsewhere too, so the checks compare against this
  // starting value.
  const int32_t nodesBefore = GetEventCallbackNodesInUse();
  BoundValueSet* bound = BindControllerValuesToTransforms(*set, *T(root), nullptr, true, allocator);
  ASSERT_NE(bound, nullptr);
  // The child's transform and the child entity: two objects, one callback each.
  EXPECT_EQ(GetEventCallbackNodesInUse(), nodesBefore + 2);
  int bound7 = 0;
  // The order of the three bindings in the set is not assumed: each is judged by its kind, and the
  // refused root binding shows as kind 0.
  for (uint32_t i = 0; i < bound->floatCount; ++i) {
    if (bound->floatProperties[i].kind == kBoundEntityActive) {
      ++bound7;
      EXPECT_EQ(bound->floatProperties[i].target, child);
    } else {
      EXPECT_EQ(bound->floatProperties[i].kind, 0);
    }
  }
  EXPECT_EQ(bound7, 2);
  AnimatedValueArray* values = BuildValueArray(static_cast<const ValueBindingSet*>(set->core->ownerBlock), allocator);
  ASSERT_NE(values, nullptr);
  // Zero in each float turns the entity off whichever slot its bindings use.
  for (uint32_t i = 0; i < values->floats.count; ++i) values->Floats()[i] = 0.0f;
  EXPECT_EQ(WriteFloatValues(*bound, *values), nullptr);  // the entity flag reports no change
  EXPECT_FALSE(child->GetActiveSelf());
  FreeValueArray(values, allocator);
  ReleaseBoundValueSet(bound, allocator);
  // Releasing the bound values must also remove both callbacks, or the count would stay 2 higher.
  EXPECT_EQ(GetEventCallbackNodesInUse(), nodesBefore);
}

using ComponentResolutionTest = AnimatedHierarchyTest;

// ResolveBinding works on the transform it is given: the key below carries c's path and still
// resolves on the grandchild. One table per class serves both, as it holds offsets and not
// addresses.
TEST_F(ComponentResolutionTest, ComponentsOfOneClassShareATableAndTheEntityFlagRefusesTheAnimatedObject) {
  BindingHandlerRegistry& registry = *GetBindingHandlerRegistry();
  // A nested float binds through its dotted path; both transforms use one cached table.
  const AnimationBindingKey positionX{Crc("c"), Crc("localPosition.x"), 0, kClassIdTransformComponent, 0, 0};
  BoundAnimationProperty first{};
  BoundAnimationProperty second{};
  EXPECT_EQ(ResolveBinding(registry, positionX, *T(child), first), kValueTypeFloat);
  EXPECT_EQ(ResolveBinding(registry, positionX, *T(grandchild), second), kValueTypeFloat);
  EXPECT_EQ(first.kind, kBoundFloatField);
  EXPECT_EQ(first.target, T(child));
  EXPECT_EQ(second.target, T(grandchild));
  // The offset is shared but the components are not, so the two field addresses differ.
  EXPECT_NE(first.entryIndex, second.entryIndex);
  EXPECT_EQ(registry.GetComponentTableCount(), 1u);
  // The vector itself is no float: refused, the bound property cleared.
  const AnimationBindingKey vector{Crc("c"), Crc("localPosition"), 0, kClassIdTransformComponent, 0, 0};
  // Reuses the property bound above, so the checks show that a refusal wipes the old kind and
  // target.
  EXPECT_EQ(ResolveBinding(registry, vector, *T(child), first), -1);
  EXPECT_EQ(first.kind, 0);
  EXPECT_EQ(first.target, nullptr);

  const uint32_t active = Crc(kEntityActiveAttribute);
  BoundAnimationProperty flag{};
  // The same attribute is refused on the animated object, with path 0, and accepted on its child.
  EXPECT_EQ(ResolveBinding(registry, AnimationBindingKey{0, active, 0, kClassIdEntity, 0, 0}, *T(root), flag), -1);
  EXPECT_EQ(ResolveBinding(registry, AnimationBindingKey{Crc("c"), active, 0, kClassIdEntity, 0, 0}, *T(child), flag),
            kValueTypeBool);
  EXPECT_EQ(flag.kind, kBoundEntityActive);
  // The entity is switched off although the return value is false, so callers can't use the result
  // to tell whether the flag changed.
  EXPECT_FALSE(SetBoundFloat(flag, 0.0f));  // the entity flag never reports a change
  EXPECT_FALSE(child->GetActiveSelf());
  EXPECT_EQ(GetBoundFloat(flag), 0.0f);
  EXPECT_FALSE(SetBoundFloat(flag, 1.0f));
  EXPECT_TRUE(child->GetActiveSelf());
  // A controller parameter binds as a float without a property.
  BoundAnimationProperty parameter{};
  // The return value alone shows success here: the type is float while the property keeps kind 0,
  // which elsewhere means nothing is bound.
  EXPECT_EQ(ResolveBinding(registry, AnimationBindingKey{0, 5, 0, kClassIdControllerAnimationComponent, 0, 0},
                           *T(child), parameter),
            kValueTypeFloat);
  EXPECT_EQ(parameter.kind, 0);
}

// Each kind of value has its own running slot count. The position for 0x99 uses up slot 0 though
// no node has that id, so 0x20 gets position slot 1. The rotation for 0x10 starts its own count at
// 0.
TEST(NodeSlotIndices, SlotsCountInBindingOrderEvenWhereTheNodeIsMissing) {
  TestBlobAllocator allocator;
  ValueBindingSet* bindings = MakeValueBindingSet(kValueKindFloat, 4, allocator);
  ASSERT_NE(bindings, nullptr);
  bindings->Bindings()[0] = {0x99, kValueKindPosition, 0};  // no such node
  bindings->Bindings()[1] = {0x20, kValueKindPosition, 1};
  bindings->Bindings()[2] = {0x10, kValueKindRotation, 0};
  bindings->Bindings()[3] = {0x55, kValueKindFloat, 0};
  // Results are stored by node index, not binding order: 0x10 fills slots[0] and 0x20 fills
  // slots[1].
  const uint32_t ids[2] = {0x10, 0x20};
  // Starts at -1, which stays in place for a node that has no binding of that kind.
  NodeSlots slots[2] = {{-1, -1, -1}, {-1, -1, -1}};
  FillNodeSlotIndices(bindings, 4, NodeIdList{ids, 2}, nullptr, nullptr, slots);
  EXPECT_EQ(slots[1].positionSlot, 1);
  EXPECT_EQ(slots[0].positionSlot, -1);
  EXPECT_EQ(slots[0].rotationSlot, 0);
  EXPECT_EQ(slots[0].scaleSlot, -1);
  FreeValueBindingSet(bindings, allocator);
}

}  // namespace

// Which layers move the root: layer 0 always; another through a skeleton mask holding the root node
// above the threshold, or through a clip its state machine reaches that has root-motion curves.
TEST_F(BoundValueSetTest, LayersMoveTheRootThroughTheirMaskOrTheRootCurvesOfTheirClips) {
  ClipAsset second{kMemoryTagDefault, 0};
  // Both clips hold the same curve on c and nothing on the root, so the results below change only
  // through the masks and index entries the test sets.
  ASSERT_TRUE(MakeCompiledClip(clip, {TransformKey(Crc("c"), kTransformChannelPosition)}, 3, {}));
  ASSERT_TRUE(MakeCompiledClip(second, {TransformKey(Crc("c"), kTransformChannelPosition)}, 3, {}));
  DynamicArray<ClipAsset*> clips;
  clips.ReserveElements(2);
  // The order matters: the clips are numbered as they are pushed, and the state trees below refer
  // to them as 0 and 1.
  clips.PushBack(&clip);
  clips.PushBack(&second);
  set = BuildClipBindingSetFromClips(clips, allocator);
  clips.FreeStorage();
  ASSERT_NE(set, nullptr);
  // Machine 0 plays clip 0 in its only state, machine 1 clip 0 then clip 1 in its two states.
  PageAllocator pages;
  ControllerSketch sketch;
  // Layers 0 and 1 run machine 0 and layer 2 runs machine 1. Layers 0 and 1 therefore reach the
  // same clip, and layer 0 differs only in being the first.
  sketch.Build(pages, {0, 0, 1}, {0, 0, 0}, 2, 1, 1);
  {
    StateMachineDefinition* machine = sketch.Machine(1);
    // Replaces machine 1's states with two, where state s plays clip s.
    NewRecordArray<StateDefinition>(machine->stateCount, machine->states, 2, pages);
    for (uint32_t s = 0; s < 2; ++s) {
      SetSketchTrees(sketch.State(1, s), {LeafTree(static_cast<int32_t>(s))}, pages);
    }
  }
  const uint32_t rootId = Crc("root node");
  const uint32_t ids[2] = {rootId, Crc("c")};
  const NodeIdList nodes{ids, 2};
  // Gives a layer a mask with a single entry, the root node at the given weight. A second call
  // replaces the mask; the records come from the page allocator and are not freed one by one.
  auto maskLayer = [&](uint32_t layer, float weight) {
    auto* mask = NewControllerRecord<SkeletonMask>(pages);
    auto* entry = static_cast<SkeletonMaskEntry*>(pages.Allocate(sizeof(SkeletonMaskEntry), 4));
    *entry = SkeletonMaskEntry{rootId, weight};
    mask->entryCount = 1;
    mask->entries.Set(entry);
    sketch.Layer(layer)->skeletonMask.Set(mask);
  };
  const ControllerDefinition& controller = *sketch.root;
  EXPECT_TRUE(LayerAffectsRoot(controller, 0, &nodes, *set));
  // Without a mask, layer 1 is refused although it runs the same machine as layer 0.
  EXPECT_FALSE(LayerAffectsRoot(controller, 1, &nodes, *set));
  EXPECT_FALSE(LayerAffectsRoot(controller, 2, &nodes, *set));
  EXPECT_FALSE(LayerAffectsRoot(controller, 3, &nodes, *set)) << "a layer the controller does not have";
  // The comparison is strict: a weight equal to the threshold fails, 1.0 passes.
  maskLayer(1, kMaskWeightThreshold);
  EXPECT_FALSE(LayerAffectsRoot(controller, 1, &nodes, *set)) << "the threshold itself does not reach the root";
  maskLayer(1, 1.0f);
  EXPECT_TRUE(LayerAffectsRoot(controller, 1, &nodes, *set));
  EXPECT_FALSE(LayerAffectsRoot(controller, 1, nullptr, *set)) << "without nodes there is no root to find";
  // The second clip, reached only by machine 1's second state, gets a root-motion curve.
  ASSERT_EQ(set->core->bindings[1].clip, second.clipBlob);
  // An index entry of -1 means no curve. Setting the last of the root entries tests the upper edge
  // of the range; the next one, just past it, must not count.
  second.clipBlob->indexTable[kRootCurveIndexEntries - 1] = 0;
  EXPECT_TRUE(LayerAffectsRoot(controller, 2, &nodes, *set));
  // Put back to -1 first, otherwise this entry would still make the layer count and hide the
  // result for the next one.
  second.clipBlob->indexTable[kRootCurveIndexEntries - 1] = -1;
  second.clipBlob->indexTable[kRootCurveIndexEntries] = 0;
  EXPECT_FALSE(LayerAffectsRoot(controller, 2, &nodes, *set)) << "past the root entries";
  second.clipBlob->indexTable[kRootCurveIndexEntries] = -1;
  // Leaves a root curve in the second clip so that layer 2 also counts in the bound values below.
  second.clipBlob->indexTable[0] = 0;

  // The bound values keep one byte per layer; without a controller they keep none.
  BoundValueSet* bound = BindControllerValuesToTransforms(*set, *T(root), &nodes, false, allocator, nullptr, &controller);
  ASSERT_NE(bound, nullptr);
  ASSERT_NE(bound->defaults->layerAffectsRoot, nullptr);
  // The three layers qualify for different reasons: layer 0 by being first, layer 1 by its mask of
  // weight 1.0, layer 2 by the second clip's curve.
  EXPECT_EQ(bound->defaults->layerAffectsRoot[0], 1);
  EXPECT_EQ(bound->defaults->layerAffectsRoot[1], 1);
  EXPECT_EQ(bound->defaults->layerAffectsRoot[2], 1);
  EXPECT_EQ(bound->defaults->layerCount, 3u);
  ReleaseBoundValueSet(bound, allocator);
  bound = BindControllerValuesToTransforms(*set, *T(root), &nodes, false, allocator);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->defaults->layerAffectsRoot, nullptr);
  ReleaseBoundValueSet(bound, allocator);
  // The second clip is a local and is gone by the time TearDown runs, so the set that refers to it
  // can't be left for the fixture to release.
  ReleaseClipBindingSet(set, allocator);  // before the second clip goes
  set = nullptr;
}
