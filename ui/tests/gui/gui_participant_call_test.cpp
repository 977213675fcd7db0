// A participant's GUI call: the managed entries around it, the clip stack closed after it, an
// exception given to the filter or logged, and the module's start and stop.
#include <string>
#include <vector>

#include "objects/interfaces/managed_method_call.h"
#include "ui/gui/gui_module.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/tests/gui/gui_test_fixture.h"

namespace {

ManagedObject* const kInstance = reinterpret_cast<ManagedObject*>(0x1000);
ManagedObject* const kException = reinterpret_cast<ManagedObject*>(0x2000);
ManagedMethod* const kMethod = reinterpret_cast<ManagedMethod*>(0x3000);

// Stand-ins for the managed entries: the runtime tells them apart by their method.
ManagedMethod* const kBeginGui = reinterpret_cast<ManagedMethod*>(0x4000);
ManagedMethod* const kEndGui = reinterpret_cast<ManagedMethod*>(0x5000);
ManagedMethod* const kFilter = reinterpret_cast<ManagedMethod*>(0x6000);
ManagedMethod* const kBeginEvent = reinterpret_cast<ManagedMethod*>(0x7000);

// The participant's GUI method pushes a clip (and pops it unless told not to), uses the event, or
// throws; the entries are logged with their arguments; the filter answers as told.
class FakeRuntime : public ScriptRuntimeInterface {
 public:
  bool InvokeManagedMethod(const ManagedMethodCall& call, ManagedObject** exception) override {
    *exception = nullptr;
    if (call.method.method == kBeginGui) {
      log.push_back("begin " + Arguments(call));
      return true;
    }
    if (call.method.method == kEndGui) {
      log.push_back("end " + Arguments(call));
      return true;
    }
    if (call.method.method == kBeginEvent) {
      log.push_back("event " + Arguments(call));
      return true;
    }
    EXPECT_EQ(call.GetTarget(), kInstance);
    GuiState* state = GetGuiState(0);
    log.push_back("method");
    state->clipStack.Push(*state->currentEvent, FloatRect{0, 0, 10, 10}, 0, 0, Float2{0, 0}, false);
    if (!unbalanced) state->clipStack.Pop(*state->currentEvent);
    if (useEvent) state->currentEvent->type = kInputEventUsed;
    *exception = throws ? kException : nullptr;
    return true;
  }
  ManagedObject* InvokeManagedCall(const ManagedMethodCall& call, ManagedObject** exception) override {
    *exception = nullptr;
    EXPECT_EQ(call.method.method, kFilter);
    log.push_back("filter");
    boxed[kManagedBoxedValueOffset] = filters ? 1 : 0;
    return reinterpret_cast<ManagedObject*>(boxed);
  }
  void LogScriptException(ManagedObject*) override {}
  static std::string Arguments(const ManagedMethodCall& call) {
    std::string text;
    for (int32_t i = 0; i < call.GetArgumentCount(); ++i) {
      if (i != 0) text += " ";
      text += std::to_string(static_cast<int64_t>(call.values[i]));
    }
    return text;
  }
  std::vector<std::string> log;
  alignas(8) uint8_t boxed[32] = {};
  bool filters = false;
  bool throws = false;
  bool useEvent = false;
  bool unbalanced = false;
};

class GuiCallTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The begin-event entry hears the display of every event the state takes.
    GuiScriptEntryPoints table{};
    table.beginGui = kBeginGui;
    table.endGui = kEndGui;
    table.filterException = kFilter;
    table.beginEvent = kBeginEvent;
    ASSERT_TRUE(SetGuiScriptEntryPoints(&table));
    SetScriptRuntimeInterface(&runtime);
    StartEvent(kInputEventPointerDown, 5.0f, 5.0f);
  }
  void TearDown() override {
    SetScriptRuntimeInterface(nullptr);
    SetGuiScriptEntryPoints(nullptr);
    GuiTest::TearDown();
  }
  bool Run(bool layout = false) {
    return RunGuiMethod(*state, &list, layout, 3, ManagedMethodRef{kMethod, 1}, kInstance, 77);
  }
  FakeRuntime runtime;
  ControlIdList list;
};

TEST_F(GuiCallTest, TheEntriesBracketTheMethodAndTheResultIsWhetherTheEventWasUsed) {
  runtime.log.clear();
  EXPECT_FALSE(Run(true));
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"begin 3 77 1", "method", "end 1"}));
  EXPECT_EQ(state->nesting, 0);
  EXPECT_TRUE(state->clipStack.entries.empty());
  EXPECT_EQ(state->currentEvent->positionX, 5.0f);  // back in absolute coordinates
  runtime.useEvent = true;
  EXPECT_TRUE(Run());
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(GuiCallTest, AnUnbalancedClipIsReportedAfterTheCall) {
  runtime.unbalanced = true;
  EXPECT_FALSE(Run());
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(state->clipStack.entries.size() <= 1u);
}

TEST_F(GuiCallTest, ExceptionsGoToTheFilterAndUnfilteredOnesCountAsUnused) {
  runtime.throws = true;
  runtime.unbalanced = true;
  runtime.useEvent = true;
  runtime.log.clear();
  EXPECT_FALSE(Run());
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"begin 3 77 0", "method", "filter"}));
  EXPECT_TRUE(state->clipStack.entries.empty());  // dropped without a report
  EXPECT_EQ(state->nesting, 0);
  runtime.filters = true;
  EXPECT_TRUE(Run());  // a filtered exit keeps the event's use
}

TEST_F(GuiTest, TheModulePublishesItsInterfaceAndStopsCleanly) {
  DestroyGuiStates();
  ASSERT_TRUE(StartImmediateGuiModule());
  ASSERT_NE(GetGuiModuleInterface(), nullptr);
  for (int32_t display = 0; display < kGuiDisplayCount; ++display) EXPECT_NE(GetGuiState(display), nullptr);
  EXPECT_EQ(GetGuiModuleInterface()->GetDisplayMask(nullptr), 1);
  EXPECT_EQ(GetGuiModuleInterface()->GetEntryClass(0), nullptr);
  EXPECT_FALSE(GetGuiModuleInterface()->CallGuiMethod(0, nullptr, false, 0, ManagedMethodRef{}, 0));
  StopImmediateGuiModule();
  EXPECT_EQ(GetGuiModuleInterface(), nullptr);
  EXPECT_EQ(GetGuiState(0), nullptr);
  ASSERT_TRUE(CreateGuiStates());  // for the fixture's tear-down
}

}  // namespace
