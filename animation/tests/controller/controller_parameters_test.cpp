// The parameter, layer and state operations of a controller node: result codes by kind, id,
// liveness and curve driving; layer reads out of range; name hashing of layers; state requests.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "animation/bindings/clip_binding_set.h"
#include "animation/controller/controller_parameters.h"
#include "animation/controller/state_machine_evaluation.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/controller/controller_node_test_fixture.h"
#include "animation/values/clip_binding_table.h"
#include "foundation/tests/report_capture.h"
#include "objects/geometry/geometry_types.h"

namespace {

// The ids are what callers pass and have nothing to do with the slots: a slot counts within the
// array of one value type. Triggers live in the bool array, so kJump takes bool slot 1 behind
// kGrounded, and the five parameters need two floats, one int and two bools.
constexpr uint32_t kSpeed = 11;    // float slot 0
constexpr uint32_t kCount = 12;    // int slot 0
constexpr uint32_t kGrounded = 13; // bool slot 0
constexpr uint32_t kJump = 14;     // trigger, bool slot 1
constexpr uint32_t kDriven = 15;   // float slot 1, driven by a clip curve

// Each test calls MakeTwoLayers or builds its own sketch, gets a node over it and then drives the
// free functions on that node. The controller holds plain pointers to the members below, so these
// must stay in place while a node is used.
class ControllerParameters : public ControllerNodeFixture {
 protected:
  void SetUp() override {
    ControllerNodeFixture::SetUp();
    nodes.clipLengths = {1, 1, 1};
  }
  // Two layers on one machine of three states, with the five parameters above.
  ControllerNode* MakeTwoLayers() {
    // Both layers name machine 0, so layer 1 has no machine of its own. StateQueriesAndRequests
    // relies on this when a request through layer 1 is refused.
    sketch.Build(pages, {0, 0}, {0, 1}, 1, 3, 2);
    sketch.Parameters(pages,
                      {{kSpeed, kValueKindFloat, 0},
                       {kCount, kValueKindInt, 0},
                       {kGrounded, kValueKindBool, 0},
                       {kJump, kValueKindTrigger, 1},
                       {kDriven, kValueKindFloat, 1}},
                      2, 1, 2);
    // Float slot 0 belongs to kSpeed, so 2.5 is the default that the parameter list reports for
    // it.
    sketch.root->defaultValues.Get<AnimatedValueArray>()->Floats()[0] = 2.5f;
    // The map is indexed by position in the parameter list, not by id or slot: kDriven is the
    // fifth entry, so index 4. Its float slot 1 would wrongly point at kCount, which has to stay
    // writable.
    curveMap[4] = 3;
    table.indexCount = 5;
    table.indices = curveMap;
    clipSet.core = &table;
    controller.clipBindings = &clipSet;
    return MakeNode(sketch.root);
  }

  // An entry of -1 means that no curve drives the parameter.
  int32_t curveMap[5] = {-1, -1, -1, -1, -1};
  ClipBindingTable table{};
  ClipBindingSet clipSet{};
};

TEST_F(ControllerParameters, SettersAndGettersAnswerTheirCodes) {
  ControllerNode* node = MakeTwoLayers();
  // A node that was never given a controller, which is enough to make it not live.
  ControllerNode notLive;
  ReportCapture reports;

  EXPECT_EQ(SetFloat(node, kSpeed, 4.0f), kParameterDone);
  // Starts at a value that is not expected back, so a getter that reports success without writing
  // is noticed.
  float f = -1.0f;
  EXPECT_EQ(GetFloat(node, kSpeed, &f), kParameterDone);
  EXPECT_EQ(f, 4.0f);
  // Another kind: code 2 and the value stays.
  EXPECT_EQ(SetInt(node, kSpeed, 9), kParameterOtherKind);
  EXPECT_EQ(GetFloat(node, kSpeed, &f), kParameterDone);
  EXPECT_EQ(f, 4.0f);
  // Starts at 7 to show that a getter of the wrong kind does not leave its output alone but writes
  // 0.
  int32_t i = 7;
  EXPECT_EQ(GetInt(node, kSpeed, &i), kParameterOtherKind);
  EXPECT_EQ(i, 0);
  // A trigger is a bool for the setters.
  EXPECT_EQ(SetTrigger(node, kJump), kParameterDone);
  uint8_t b = 0;
  EXPECT_EQ(GetBool(node, kJump, &b), kParameterDone);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(ResetTrigger(node, kJump), kParameterDone);
  EXPECT_EQ(GetBool(node, kJump, &b), kParameterDone);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(SetBool(node, kGrounded, 1), kParameterDone);
  EXPECT_EQ(SetInt(node, kCount, -3), kParameterDone);
  EXPECT_EQ(GetInt(node, kCount, &i), kParameterDone);
  EXPECT_EQ(i, -3);

  EXPECT_EQ(SetFloat(node, 999, 1.0f), kParameterUnknown);
  EXPECT_EQ(GetFloat(node, 999, &f), kParameterUnknown);
  // The last good read left 4 here, so the failed lookup itself has cleared the output.
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(SetFloat(&notLive, kSpeed, 1.0f), kParameterNotLive);
  EXPECT_EQ(GetBool(&notLive, kJump, &b), kParameterNotLive);
  // Curve driven: setters refuse, the getter reads.
  EXPECT_EQ(SetFloat(node, kDriven, 1.0f), kParameterCurveDriven);
  EXPECT_EQ(CheckParameterWritable(node, kDriven), kParameterCurveDriven);
  EXPECT_EQ(CheckParameterWritable(node, kSpeed), kParameterDone);
  EXPECT_EQ(CheckParameterWritable(node, 999), kParameterUnknown);
  EXPECT_EQ(CheckParameterWritable(&notLive, kSpeed), kParameterNotLive);
  EXPECT_EQ(GetFloat(node, kDriven, &f), kParameterDone);
  EXPECT_EQ(SetInt(node, kSpeed, 1), kParameterOtherKind);
  // Setters and getters only return codes, even on failure. Warnings come from the separate
  // ReportParameterError calls.
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(ControllerParameters, ParameterErrorsWarnPerBitWithTheNameAsAnArgument) {
  ControllerNode* node = MakeTwoLayers();
  ReportCapture reports;
  // The codes are single bits that can be combined, and each set bit gives its own warning. The
  // name is full of format specifiers and must appear in the text unchanged, which fails if it is
  // ever used as the format itself.
  ReportParameterError(node, kParameterOtherKind | kParameterUnknown | kParameterNotLive | kParameterCurveDriven,
                       "%s%n%s");
  ASSERT_EQ(reports.Count(), 4u);
  // These values tell the four warnings apart, so the loop checks their order and not just their
  // number.
  const int32_t lines[] = {748, 752, 756, 760};
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(reports.reports[r].line, lines[r]);
    EXPECT_EQ(reports.reports[r].flags, kReportWarning);
    EXPECT_EQ(reports.reports[r].contextObjectId, controller.GetObjectId());
  }
  EXPECT_NE(reports.reports[0].text.find("%s%n%s"), std::string::npos);
  reports.Clear();
  // Without a name at hand the id is printed in its place.
  ReportParameterErrorById(node, kParameterUnknown, 4242);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("4242"), std::string::npos);
}

TEST_F(ControllerParameters, TheParameterListHoldsKindsAndDefaults) {
  ControllerNode* node = MakeTwoLayers();
  DynamicArray<ParameterInfo> list;
  ASSERT_TRUE(GetParameters(node, list));
  ASSERT_EQ(list.size, 5u);
  // Entry 0 is kSpeed and entry 3 is kJump, so 1 and 9 are the numbers the list gives for a float
  // and a trigger.
  EXPECT_EQ(list[0].kind, 1);
  EXPECT_EQ(list[0].defaultFloat, 2.5f);
  EXPECT_EQ(list[3].kind, 9);
  ControllerNode notLive;
  // The list still holds five entries here. A node that is not live counts as success and must
  // empty it.
  ASSERT_TRUE(GetParameters(&notLive, list));
  EXPECT_EQ(list.size, 0u);
  ResizeArrayElements(list, 0, kMemoryTagDefault);
  list.FreeStorage();
}

TEST_F(ControllerParameters, LayerReadsOutOfRangeAreNeutralAndWarnOnlyWhileLive) {
  ControllerNode* node = MakeTwoLayers();
  ControllerNode notLive;
  ReportCapture reports;
  // Layer 0 reads as full weight and higher layers as none, without a warning, because the node is
  // not live.
  EXPECT_EQ(GetLayerWeight(&notLive, 0), 1.0f);
  EXPECT_EQ(GetLayerWeight(&notLive, 1), 0.0f);
  EXPECT_EQ(GetLayerStateMemory(&notLive, 0), nullptr);
  EXPECT_EQ(reports.Count(), 0u);

  SetLayerWeight(node, 1, 0.25f);
  EXPECT_EQ(GetLayerWeight(node, 1), 0.25f);
  // The same kind of read on a live node also gives 0, but now warns once against the controller.
  EXPECT_EQ(GetLayerWeight(node, 5), 0.0f);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].line, 732);
  EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  EXPECT_EQ(reports.reports[0].contextObjectId, controller.GetObjectId());
  // The indices lie just outside the two layers on either side: -1 below and 2 one past the end.
  EXPECT_FALSE(IsInTransition(node, -1));
  EXPECT_EQ(GetLayerStateMemory(node, 2), nullptr);
  EXPECT_NE(GetLayerStateMemory(node, 1), nullptr);
}

TEST_F(ControllerParameters, AControllerOfNoLayersReadsNothing) {
  sketch.Build(pages, {}, {}, 1, 1, 1);
  ControllerNode* node = MakeNode(sketch.root);
  // Having no layers does not stop a node from being live, so the reads below get past the
  // liveness check and must cope with an empty layer array.
  ASSERT_TRUE(node->IsLive());
  ReportCapture reports;
  EXPECT_EQ(GetLayerStateMemory(node, 0), nullptr);
  EXPECT_EQ(GetLayerWeight(node, 0), 1.0f);
  StateInfo info;
  EXPECT_FALSE(GetLayerStateInfo(node, 0, 0, &info));
  // Layer -1 leaves the choice of layer open, and with no layers there is nothing to choose.
  int32_t layer = -1;
  uint32_t state = 0;
  EXPECT_FALSE(ResolveStateRequest(node, &layer, &state));
}

TEST_F(ControllerParameters, LayerNamesMatchThroughTheirFirst127Characters) {
  ControllerNode* node = MakeTwoLayers();
  const std::string longName(200, 'q');
  // Stores the hash of 127 characters. Lookup cuts the given name to that length before hashing,
  // so the 200 and the 130 character names both match, while 126 characters hash differently.
  sketch.Layer(1)->nameHash = ComputeCrc32String(longName.substr(0, 127).c_str());
  EXPECT_EQ(FindLayerByName(node, longName.c_str()), 1);
  EXPECT_EQ(FindLayerByName(node, (longName.substr(0, 127) + "zzz").c_str()), 1);
  EXPECT_EQ(FindLayerByName(node, longName.substr(0, 126).c_str()), -1);
  // With the hash of all 200 characters stored, even the exact name is not found, so stored hashes
  // must be made from the cut name too.
  sketch.Layer(1)->nameHash = ComputeCrc32String(longName.c_str());
  EXPECT_EQ(FindLayerByName(node, longName.c_str()), -1);
}

TEST_F(ControllerParameters, StateQueriesAndRequests) {
  ControllerNode* node = MakeTwoLayers();
  ReportCapture reports;
  StateInfo info;
  ASSERT_TRUE(GetLayerStateInfo(node, 0, 0, &info));
  // The sketch numbers its states from 1000, so the three states are 1000, 1001 and 1002.
  EXPECT_EQ(info.matchIdA, 1000u);
  EXPECT_FALSE(GetLayerStateInfo(node, 0, 1, &info));  // no transition
  TransitionInfo transition;
  EXPECT_FALSE(GetTransitionInfo(node, 0, &transition));
  EXPECT_TRUE(HasState(node, 0, 1002));
  EXPECT_FALSE(HasState(node, 0, 5));

  // Offset "not given" for the current state outside a transition: nothing requested.
  RequestStateNormalized(node, -1, 1000, -std::numeric_limits<float>::infinity(), 0.2f, 0.0f);
  // A target id of 0 stands for no request.
  EXPECT_EQ(node->GetRequests()->layers[0].targetStateId, 0u);
  EXPECT_EQ(reports.Count(), 0u);
  // The largest negative float is a start time like any other.
  RequestStateNormalized(node, -1, 1000, -3.40282347e38f, 0.2f, 0.0f);
  // State 1000 is still the current state, so the given start time alone makes this a request,
  // unlike the call before.
  EXPECT_EQ(node->GetRequests()->layers[0].targetStateId, 1000u);
  RequestStateInSeconds(node, -1, 1002, 0.5f, 0.3f, 0.1f);
  const LayerStateRequest& request = node->GetRequests()->layers[0];
  EXPECT_EQ(request.targetStateId, 1002u);
  EXPECT_EQ(request.fixedDuration, 1);
  EXPECT_EQ(request.offsetSeconds, 0.5f);
  // The request replaces the earlier one for this layer: the offset goes to the seconds field and
  // the normalized one reads 0.
  EXPECT_EQ(request.normalizedOffset, 0.0f);
  EXPECT_EQ(request.transitionDuration, 0.3f);
  EXPECT_EQ(request.initialProgress, 0.1f);

  struct Case {
    int32_t layer;
    uint32_t state;
    int32_t line;  // 0 no warning
  };
  // State 77 exists nowhere, state 1001 exists but layer 1 only shares the machine of layer 0, and
  // layer 4 is out of range, which gives the same warning as GetLayerWeight.
  for (const Case& c : {Case{-1, 77, 1170}, Case{1, 1001, 1191}, Case{4, 1001, 732}}) {
    reports.Clear();
    RequestStateNormalized(node, c.layer, c.state, 0.0f, 0.0f, 0.0f);
    ASSERT_GE(reports.Count(), 1u) << c.line;
    EXPECT_EQ(reports.reports[0].line, c.line);
    EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  }
  EXPECT_EQ(node->GetRequests()->layers[1].targetStateId, 0u);
}

}  // namespace
