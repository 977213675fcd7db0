// The script operations of a controller animation component: parameter name hashes, the codes of
// parameter operations with and without a source or controller nodes, and layer reads without a
// node.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/controller/state_graph_access.h"
#include "animation/tests/controller/controller_node_test_fixture.h"
#include "animation/tests/controller/sampled_clip_fixture.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/script_runtime_interface.h"

namespace {

// A string laid out as the runtime lays it out: header, 32-bit length, UTF-16 units.
struct LaidOutString {
  // One buffer holds the whole string: the header up to the character offset, two bytes per UTF-16
  // unit and two more for a terminator. The vector fills itself with zeros, so the header and the
  // terminator need no write of their own.
  std::vector<char> bytes;
  explicit LaidOutString(const std::u16string& text) : bytes(kManagedStringCharsOffset + 2 * text.size() + 2) {
    // The length counts UTF-16 units, not bytes, and leaves the terminator out: "Speed" stores 5
    // and copies 10 bytes.
    const int32_t length = static_cast<int32_t>(text.size());
    std::memcpy(bytes.data() + kManagedStringLengthOffset, &length, sizeof length);
    std::memcpy(bytes.data() + kManagedStringCharsOffset, text.data(), 2 * text.size());
  }
  // The pointer leads into this object's own buffer, so it is good only while the LaidOutString
  // lives. The tests keep the strings as named locals for that reason.
  ManagedObject* Get() { return reinterpret_cast<ManagedObject*>(bytes.data()); }
};

// The runtime's UTF-8 conversion for units below 0x800, which is all these tests hand it.
class ConvertingRuntime : public ScriptRuntimeInterface {
 public:
  // Goes by the stored length, not by a terminator. A unit of 0x800 or more would need three
  // bytes, and a surrogate pair four, so text given to this runtime has to stay below that.
  char* CopyManagedStringToUtf8(ManagedObject* string) override {
    const ManagedStringRef ref{string};
    std::string utf8;
    for (int32_t i = 0; i < ref.GetLength(); ++i) {
      const char16_t c = ref.GetChars()[i];
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else {
        // Two-byte form: the upper five bits go after 0xC0, the lower six after 0x80. U+00E4 gives
        // 0xC0 | 3 = 0xC3 and 0x80 | 0x24 = 0xA4, the two bytes that the German name below
        // expects.
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    // The copy comes from malloc because FreeRuntimeText hands it to free; the two must stay a
    // pair. The extra byte takes the terminator that c_str() supplies.
    char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
    std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
  }
  void FreeRuntimeText(char* text) override { std::free(text); }
};

TEST(ParameterNameHashes, AsciiAndOtherTextHashTheirUtf8Bytes) {
  ConvertingRuntime runtime;
  // The interface is installed for the whole process while the runtime is a local of this test, so
  // the last line has to take it out again before the local goes out of scope.
  SetScriptRuntimeInterface(&runtime);
  // No string at all hashes to 0 by rule. An empty string takes the ordinary way and gets the
  // checksum of no bytes.
  EXPECT_EQ(HashParameterName(nullptr), 0u);
  LaidOutString speed(u"Speed");
  EXPECT_EQ(HashParameterName(speed.Get()), ComputeCrc32String("Speed"));
  LaidOutString empty(u"");
  EXPECT_EQ(HashParameterName(empty.Get()), ComputeCrc32String(""));
  LaidOutString german(u"Geschwindigkeits\u00e4nderung");
  const char utf8[] = "Geschwindigkeits\xc3\xa4nderung";
  // The array's size includes the terminator, hence the minus 1. The text is 24 UTF-16 units but
  // 25 bytes of UTF-8, so a hash over units or with the wrong length would differ.
  EXPECT_EQ(HashParameterName(german.Get()), Crc32(utf8, sizeof utf8 - 1));
  // Longer than the in-place path: converted, same value.
  const std::string longAscii(300, 'k');
  LaidOutString longName(std::u16string(300, u'k'));
  EXPECT_EQ(HashParameterName(longName.Get()), ComputeCrc32String(longAscii.c_str()));
  SetScriptRuntimeInterface(nullptr);
}

// Handed to StartObjectSystem as its registration callback. It names the asset classes these tests
// create as well as the component's own class.
void RegisterScriptOperationTestClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
}

constexpr uint32_t kSpeed = 21;

class ComponentScriptOperations : public ControllerNodeFixture {
 protected:
  void SetUp() override {
    // The component's base class is defined before the object system starts and runs the
    // registration callback. Both steps are asserted, since nothing after them can work without
    // them.
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ASSERT_TRUE(StartObjectSystem(&RegisterScriptOperationTestClasses));
    ControllerNodeFixture::SetUp();
    nodes.clipLengths = {1, 1};
    component = NewLooseControllerComponent();
  }
  void TearDown() override {
    // Takes things down in the reverse order of SetUp: the component, then the fixture's nodes,
    // then the object system they were made in.
    DestroyLooseControllerComponent(component);
    ControllerNodeFixture::TearDown();
    StopObjectSystem();
  }
  // Builds a controller with one float parameter, kSpeed, and makes a node from it. The definition
  // stays in the sketch, so a test can make a second node of the same controller from sketch.root.
  ControllerNode* MakeLive() {
    sketch.Build(pages, {0, 0}, {0, 0}, 2, 2, 1);
    sketch.Parameters(pages, {{kSpeed, kValueKindFloat, 0}}, 1, 0, 0);
    return MakeNode(sketch.root);
  }

  ControllerAnimationComponent* component = nullptr;
};

TEST_F(ComponentScriptOperations, CodesWithoutSourceWithoutNodesAndWithTwoNodes) {
  // No source: every parameter operation answers 64 and changes nothing; layer reads fall back.
  float f = 3.0f;
  EXPECT_EQ(SetFloat(*component, kSpeed, 1.0f), kParameterNoSource);
  EXPECT_EQ(SetInt(*component, kSpeed, 1), kParameterNoSource);
  EXPECT_EQ(SetTrigger(*component, kSpeed), kParameterNoSource);
  EXPECT_EQ(GetFloat(*component, kSpeed, &f, false), kParameterNoSource);
  // The variable held 3 before the call, so 0 shows that the getter writes its output even when it
  // answers with a failure code.
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(CheckParameterWritable(*component, kSpeed), kParameterNoSource);
  EXPECT_EQ(GetLayerWeight(*component, 0), -1.0f);
  EXPECT_EQ(GetLayerCount(*component), 0);
  EXPECT_EQ(FindLayerByName(*component, "Base"), -1);

  // A source without controller nodes: setters answer 0, getters 64.
  StandInMixerNode* plain = AnimationNode::NewIn<StandInMixerNode>(blobs);
  component->source = plain->GetHandle();
  // Setters OR the codes of the nodes they reach. With no controller node below the source nothing
  // is ORed and the result stays 0, which tells this case apart from having no source.
  EXPECT_EQ(SetFloat(*component, kSpeed, 1.0f), 0u);
  EXPECT_EQ(SetBool(*component, kSpeed, 1), 0u);
  EXPECT_EQ(GetFloat(*component, kSpeed, &f, false), kParameterNoSource);
  EXPECT_EQ(GetLayerWeight(*component, 0), -1.0f);
  // The handle is cleared before the tree is released, so the component does not go on naming a
  // node that is gone.
  component->source = GraphNodeHandle{};
  plain->ReleaseTree(blobs);

  // Two controller nodes under one mixer: setters reach both, ORed; getters read the first.
  ControllerNode* first = MakeLive();
  ControllerNode* second = MakeNode(sketch.root);
  StandInMixerNode* mixer = AnimationNode::NewIn<StandInMixerNode>(blobs);
  made.clear();  // the mixer's tree releases them
  ASSERT_TRUE(AnimationNode::ConnectNodes(first, mixer, -1, -1));
  ASSERT_TRUE(AnimationNode::ConnectNodes(second, mixer, -1, -1));
  component->source = mixer->GetHandle();
  // Both nodes answer with the same code, and ORing equal codes leaves that code unchanged.
  EXPECT_EQ(SetFloat(*component, kSpeed, 2.0f), kParameterDone);
  EXPECT_EQ(GetFloat(*component, kSpeed, &f, false), kParameterDone);
  EXPECT_EQ(f, 2.0f);
  float other = 0.0f;
  // Asks the second node directly. The component's getter stops at the first node and could not
  // show that the write reached this one.
  EXPECT_EQ(GetFloat(second, kSpeed, &other), kParameterDone);
  EXPECT_EQ(other, 2.0f);
  // The parameter was declared as a float, so an integer write finds it but refuses the kind.
  // Identifier 999 was never declared, which gives a different code.
  EXPECT_EQ(SetInt(*component, kSpeed, 4), kParameterOtherKind);
  EXPECT_EQ(SetInt(*component, 999, 4), kParameterUnknown);
  // Damped with a time constant of 0 is a plain write.
  EXPECT_EQ(SetFloatDamped(*component, kSpeed, 5.0f, 0.0f, 0.1f), kParameterDone);
  EXPECT_EQ(GetFloat(*component, kSpeed, &f, false), kParameterDone);
  EXPECT_EQ(f, 5.0f);
  // Damped: part of the way.
  EXPECT_EQ(SetFloatDamped(*component, kSpeed, 6.0f, 1.0f, 1.0f), kParameterDone);
  EXPECT_EQ(GetFloat(*component, kSpeed, &f, false), kParameterDone);
  EXPECT_GT(f, 5.0f);
  EXPECT_LT(f, 6.0f);
  SetLayerWeight(*component, 1, 0.5f);
  // Read from the second node, not through the component, to show that a layer weight is also
  // written to both.
  EXPECT_EQ(GetLayerWeight(second, 1), 0.5f);
  EXPECT_EQ(GetLayerCount(*component), 2);
  component->source = GraphNodeHandle{};
  // The component's node list is emptied along with the source before the mixer's tree is
  // released; TearDown then destroys a component that holds no pointers to released nodes.
  FreeAndEmpty(component->controllerNodes);
  mixer->ReleaseTree(blobs);
}

TEST_F(ComponentScriptOperations, ActiveClipsOfALayerSide) {
  ReportCapture reports;
  DynamicArray<ActiveClipInfo> list;
  // Without a node: the fallbacks.
  EXPECT_EQ(CountActiveClips(*component, 0, true), 0);
  EXPECT_FALSE(GetActiveClipInfo(*component, 0, true, list));

  ControllerNode* node = MakeLive();
  component->source = node->GetHandle();
  // Input 0 of a layer's mixer is the side being left or playing now, input 1 the side it moves
  // to. The clips hang one level below, on the inputs of those two.
  AnimationNode* mixer = node->GetLayerNodes(0)->mixers[0];
  AnimationNode* source = InputNodeOf(mixer, 0);
  AnimationNode* destination = InputNodeOf(mixer, 1);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  const uint32_t fallback = source->GetInputCount() - 1;  // the last input is the fallback pose
  // At least one input must come before the fallback, so that input 0 is a clip slot.
  ASSERT_GE(fallback, 1u);
  auto* walk = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  auto* run = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  nodes.SetClip(InputNodeOf(source, 0), walk);
  nodes.SetClip(InputNodeOf(destination, 0), run);
  source->SetInputWeight(0, 0.5f);
  source->SetInputWeight(fallback, 1.0f);  // weighted, but not a clip slot
  destination->SetInputWeight(0, 1.0f);
  mixer->SetInputWeight(0, 0.75f);

  // Counts 1 although two inputs of the source carry weight: the fallback input is left out.
  EXPECT_EQ(CountActiveClips(*component, 0, true), 1);
  EXPECT_EQ(CountActiveClips(*component, 0, false), 1);
  source->SetInputWeight(0, 0.0f);
  // A clip whose weight is 0 is not active, even though it is still connected.
  EXPECT_EQ(CountActiveClips(*component, 0, true), 0);
  source->SetInputWeight(0, 0.5f);

  struct Case {
    bool current;
    bool sourceLeft;
    GlobalObjectId clip;
    float weight;
  };
  StateMachineOutput* output = node->GetWorkspace()->outputs[0];
  // A clip's weight is its side's weight times its own. The source side gives 0.75 * 0.5 = 0.375,
  // and the destination gets the 0.25 that remains, times 1. Once the source has been left, the
  // third case, asking for the current side gives the destination's clip.
  for (const Case& c : {Case{true, false, walk->GetObjectId(), 0.75f * 0.5f}, Case{false, false, run->GetObjectId(), 0.25f},
                        Case{true, true, run->GetObjectId(), 0.25f}}) {
    output->sourceMessageMask = c.sourceLeft ? 2u : kMessageMaskNone;
    // Emptied before the call so that the size of 1 counts this round's entries alone; the storage
    // is kept for reuse.
    list.size = 0;
    ASSERT_TRUE(GetActiveClipInfo(*component, 0, c.current, list));
    ASSERT_EQ(list.size, 1u);
    EXPECT_EQ(list[0].clipId, c.clip);
    // Exact comparison works here because 0.75, 0.5, 0.375 and 0.25 have exact binary forms.
    EXPECT_EQ(list[0].weight, c.weight);
  }
  output->sourceMessageMask = kMessageMaskNone;

  // A frozen source has no current clips to tell; the next side still answers.
  GetLayerStateMemory(node, 0)->sourceFrozen = 1;
  EXPECT_FALSE(GetActiveClipInfo(*component, 0, true, list));
  EXPECT_TRUE(GetActiveClipInfo(*component, 0, false, list));
  GetLayerStateMemory(node, 0)->sourceFrozen = 0;

  // A layer out of range: neutral answers and the layer warning.
  reports.Clear();
  EXPECT_EQ(CountActiveClips(*component, 5, true), 0);
  EXPECT_FALSE(GetActiveClipInfo(*component, 5, true, list));
  // Both calls warn, one report apiece, which is why the capture was cleared just before.
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_EQ(reports.reports[0].line, 732);
  list.FreeStorage();
  DestroyObjectNow(walk);
  DestroyObjectNow(run);
}

TEST_F(ComponentScriptOperations, StatisticsSumTheClipsAndShowCurveKindsAsPercentages) {
  // Nothing to bind: the fixed text.
  EXPECT_STREQ(GetStatistics(*component).CStr(), "No bound values");

  // A clip of one position sampled over two frames, twice, and a hole.
  ClipAsset* clip = NewSampledClip({PositionKey(0)}, 3, {0, 0, 0, 2, 0, 0}, 1.0f);
  ASSERT_NE(clip, nullptr);
  ClipBindingStatistics one{};
  clip->GetBindingStatistics(one);
  // The clip must have curve outputs, or the doubled sums would prove nothing and the percentage
  // below would divide by zero.
  ASSERT_GT(one.curveOutputs, 0u);
  DynamicArray<ClipAsset*> clips;
  clips.PushBack(clip);
  clips.PushBack(nullptr);
  clips.PushBack(clip);
  const std::string text = FormatClipStatistics(clips).CStr();
  // The clip count is the length of the list, hole included, while the sums skip the hole: 3
  // clips, but twice the figures of one.
  EXPECT_NE(text.find("Clips: 3"), std::string::npos) << text;
  EXPECT_NE(text.find("Curve outputs: " + std::to_string(2 * one.curveOutputs)), std::string::npos) << text;
  EXPECT_NE(text.find("Bindings: " + std::to_string(2 * one.positionBindings) + " position"), std::string::npos) << text;
  char sampled[64];
  // The same clip twice doubles both the sampled curves and the total, so the ratio is that of a
  // single clip and the factor 2 appears only in the count.
  std::snprintf(sampled, sizeof sampled, "Sampled curves: %u (%.1f%%)", 2 * one.sampledCurves,
                100.0 * one.sampledCurves / one.curveOutputs);
  EXPECT_NE(text.find(sampled), std::string::npos) << text;
  // No curve outputs at all: every ratio is 0.
  DynamicArray<ClipAsset*> none;
  EXPECT_NE(std::string(FormatClipStatistics(none).CStr()).find("Streamed curves: 0 (0.0%)"), std::string::npos);
  clips.FreeStorage();
  DestroyObjectNow(clip);
}

TEST_F(ComponentScriptOperations, SettingTheSameBindToTransformsKeepsTheBinding) {
  component->bindToTransforms = 1;
  SetBindToTransforms(*component, 1);
  EXPECT_EQ(component->bindToTransforms, 1);
  SetBindToTransforms(*component, 0);
  EXPECT_EQ(component->bindToTransforms, 0);
  // The answer follows the layer IK bit of busyFlags: false while it is clear, true once it is set
  // below.
  EXPECT_FALSE(IsInLayerIKCallback(*component));
  component->busyFlags |= kBusyLayerIK;
  EXPECT_TRUE(IsInLayerIKCallback(*component));
}

}  // namespace
