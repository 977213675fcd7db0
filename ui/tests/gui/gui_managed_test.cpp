// The GUI's managed side over the real runtime: the entry table found in the engine assembly, the
// exception filter and display masks, content read and copied from managed objects, and the
// bindings scripts call for ids, names, focus, clips, buttons, toggles and events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "app/input/input_event_queue.h"
#include "foundation/input/input_event.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_script_bindings.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/gui_windows.h"
#include "ui/gui/gui_module.h"
#include "ui/gui/immediate_gui_manager.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/core/core_classes.h"
#include "objects/destruction/object_destruction.h"
#include "scripting/components/script_component.h"

namespace {

// Tests work on display 0's state through two helpers: Event opens a GUI event and leaves it open,
// ProbeInt calls into the C# GuiProbe class while it is open, and the test closes it with
// state->EndGui(). The one control id list serves all events of a test, so ids can carry over from
// one event to the next.
class GuiManagedTest : public ScriptManagerTest {
 protected:
  void SetUp() override {
    RegisterGuiScriptEntryPoints();
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    // The flag is static, so the bindings are registered once per process, also for the derived
    // fixture, while the display states are made and destroyed for each test.
    static bool bound = false;
    if (!bound) RegisterGuiScriptBindings();
    bound = true;
    ASSERT_TRUE(CreateGuiStates());
    state = GetGuiState(0);
  }
  void TearDown() override {
    // Torn down in reverse of SetUp: the content scratch can point at the characters of managed
    // strings, so it is released while the runtime that holds them is still up.
    ReleaseGuiContentScratch();
    DestroyGuiStates();
    ScriptManagerTest::TearDown();
  }
  // Opens a GUI event and returns with it open. BeginEvent comes first because the clip stack is
  // reset against the state's current event, and BeginGui then attaches the fixture's id list.
  void Event(int32_t type, float x = 0, float y = 0) {
    InputEvent event(0);
    event.type = type;
    event.positionX = x;
    event.positionY = y;
    state->BeginEvent(event);
    state->clipStack.Reset(*state->currentEvent);
    state->BeginGui(&list);
  }
  // Calls a GuiProbe method, static or instance as the lookup finds it, and returns its result
  // word as an int. A managed exception fails the test with the method's name.
  int32_t ProbeInt(const char* method, int32_t argument = -1) {
    ManagedMethodRef ref = FindMethodByName(ScriptClass("GuiProbe"), method);
    ManagedMethodCall call;
    call.Construct(ref.method, ref.IsInstance());
    // A negative argument means the method takes none; 0 is passed on, which the button shapes
    // counted from 0 rely on.
    if (argument >= 0) call.AddInt(argument);
    ManagedObject* exception = nullptr;
    const auto result = static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  GuiState* state = nullptr;
  ControlIdList list;
};

TEST_F(GuiManagedTest, TheEntryTableComesFromTheEngineAssembly) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  ASSERT_NE(entries, nullptr);
  for (ManagedMethod* method : {entries->beginEvent, entries->callWindow, entries->displayMask,
                                entries->filterException, entries->beginGui, entries->endGui}) {
    EXPECT_NE(method, nullptr);
  }
  for (ManagedClass* klass :
       {entries->windowClasses[0], entries->windowClasses[1], entries->contentClasses[0], entries->contentClasses[1]}) {
    EXPECT_NE(klass, nullptr);
  }
  // The probe returns exception objects without throwing them, so the filter is asked directly:
  // true for the layout exit, false for an ordinary exception.
  EXPECT_TRUE(CallGuiExceptionFilter(InvokeStatic("GuiProbe", "LayoutExit")));
  EXPECT_FALSE(CallGuiExceptionFilter(InvokeStatic("GuiProbe", "OtherException")));
  // The mask has one bit per display: 6 is binary 110, displays 1 and 2 without display 0. The 1
  // expected of the next two classes is display 0 alone.
  EXPECT_EQ(CallGuiDisplayMask(GetTypeObjectOfClass(ScriptClass("GuiOnSecondDisplays"))), 6);
  EXPECT_EQ(CallGuiDisplayMask(GetTypeObjectOfClass(ScriptClass("GuiProbe"))), 1);
  EXPECT_EQ(CallGuiDisplayMask(GetTypeObjectOfClass(ScriptClass("GuiWithoutDisplayAnswer"))), 1);
  CallGuiBeginGui(2, 77, true);  // runs without an exception
  CallGuiEndGui(true);
}

TEST_F(GuiManagedTest, ContentBorrowsTheManagedStringsForTheCall) {
  GuiContent* content = GetGuiContentScratch(InvokeStatic("GuiProbe", "Content"));
  ASSERT_EQ(content->text.length, 5u);
  EXPECT_EQ(content->text.units[0], u'H');
  EXPECT_FALSE(content->text.owns);  // the string's own characters, for the call
  ASSERT_EQ(content->tooltip.length, 3u);
  EXPECT_EQ(content->image, 0);
  // The same record is handed out again and a null content empties it, so whatever was read
  // through the earlier pointer changes with this call. A caller has to finish with one content
  // before asking for the next.
  EXPECT_EQ(GetGuiContentScratch(nullptr), content);  // one record, now empty
  EXPECT_EQ(content->text.length, 0u);
}

TEST_F(GuiManagedTest, ScriptsGetIdsNamesFocusAndClips) {
  Event(kInputEventLayoutPass);
  const int32_t first = ProbeInt("TwoIds");
  // The first event is closed before the next opens; the list keeps its entries, and the second
  // event finds its ids there by hint.
  state->EndGui();
  Event(kInputEventLayoutPass);
  EXPECT_EQ(ProbeInt("TwoIds"), first);  // the same hints in another event: the same ids
  EXPECT_EQ(ProbeInt("NameAndFocus"), 0);
  EXPECT_EQ(ProbeInt("ClipWidth"), 40);
  // The one entry is what stands after Reset and the probes; a clip left open by ClipWidth would
  // make it two.
  EXPECT_EQ(state->clipStack.entries.size(), 1u);
  state->EndGui();
}

// What the script's ButtonsThenId does, through the engine's own button.
int32_t NativeButtonsThenId(GuiState& state, int32_t variant) {
  // This has to stay in step with the C# method. Shape 0 is two buttons and a control, shape 1
  // puts a control with hint 5 before them, and shape 2 names the second button and returns the
  // keyboard control after focusing that name.
  static const GuiStyle style;
  const GuiContent content;
  const FloatRect rect{0, 0, 100, 20};
  if (variant == 1) state.GetControlId(5, kGuiFocusPassive);
  DoButton(state, rect, content, style);
  if (variant == 2) state.SetNextControlName("second");
  DoButton(state, rect, content, style);
  const int32_t after = state.GetControlId(9, kGuiFocusPassive);
  // The control with hint 9 is taken in shape 2 as well, so the entries and cursor cover the same
  // calls; only the returned id differs.
  if (variant != 2) return after;
  state.FocusNamedControl("second");
  return state.keyboardControl;
}

// Ids come from a counter shared by all lists, so the script's run and the engine's run get
// different numbers for the same control. Its position in the list is what can be compared; -1
// means the id is not there, as for a keyboard control of 0.
int32_t EntryIndexOf(const ControlIdList& list, int32_t id) {
  for (size_t i = 0; i < list.entries.size; ++i) {
    if (list.entries.data[i].id == id) return static_cast<int32_t>(i);
  }
  return -1;
}

// The script's button takes its id without the engine in the events a button ignores; over every
// event kind, after a first event of another shape (a control before the buttons, a name pending),
// the ids, the list's cursor and entries and the named focus must come out as the engine's button
// leaves them.
TEST_F(GuiManagedTest, ScriptButtonsTakeTheIdsOfTheEngineButton) {
  // Eight event kinds, three first shapes and three second shapes give 72 combinations, each run
  // once through the script and once through the engine.
  const int32_t types[] = {kInputEventPointerMove, kInputEventKeyUp,       kInputEventScroll, kInputEventLayoutPass,
                           kInputEventPointerDown, kInputEventPointerDrag, kInputEventKeyDown, kInputEventUsed};
  for (int32_t type : types) {
    for (int32_t before = 0; before < 3; ++before) {
      for (int32_t variant = 0; variant < 3; ++variant) {
        ControlIdList lists[2];
        int32_t found[2] = {};
        for (int side = 0; side < 2; ++side) {
          // Each side has a fresh list for the combination, but both use the same GuiState, one
          // after the other.
          ControlIdList& ids = lists[side];
          auto run = [&](int32_t eventType, int32_t shape) {
            InputEvent event(0);
            event.type = eventType;
            // Far outside the buttons' 100 by 20 rectangle, so pointer events hit neither of them
            // and only the taking of ids is compared.
            event.positionX = -500.0f;
            event.positionY = -500.0f;
            // Shape 2 leaves a keyboard control behind; cleared here, it cannot pass for the
            // result of the next run.
            state->keyboardControl = 0;
            state->BeginEvent(event);
            state->clipStack.Reset(*state->currentEvent);
            state->BeginGui(&ids);
            const int32_t id = side == 0 ? ProbeInt("ButtonsThenId", shape) : NativeButtonsThenId(*state, shape);
            state->EndGui();
            return EntryIndexOf(ids, id);
          };
          // The index from this first event is dropped. The run is there to fill the list, so that
          // the second event has to match its controls against entries left by a possibly
          // different shape.
          run(kInputEventLayoutPass, before);
          found[side] = run(type, variant);
        }
        SCOPED_TRACE(testing::Message() << "event " << type << ", shapes " << before << " then " << variant);
        EXPECT_EQ(found[0], found[1]);
        EXPECT_EQ(lists[0].cursor, lists[1].cursor);
        ASSERT_EQ(lists[0].entries.size, lists[1].entries.size);
        for (size_t i = 0; i < lists[0].entries.size; ++i) {
          // Hints are compared and not ids, which differ between the two sides by the shared
          // counter.
          EXPECT_EQ(lists[0].entries.data[i].hint, lists[1].entries.data[i].hint) << i;
        }
      }
    }
  }
}

TEST_F(GuiManagedTest, ScriptButtonsAndTogglesTakeEvents) {
  // A press takes two events: the down at (10, 10) is used but returns 0, and the up at (12, 10),
  // still on the button, returns 1. The shared list gives the button the same id in both.
  Event(kInputEventPointerDown, 10, 10);
  EXPECT_EQ(ProbeInt("PressButton"), 0);
  EXPECT_EQ(state->currentEvent->type, kInputEventUsed);
  state->EndGui();
  Event(kInputEventPointerUp, 12, 10);
  EXPECT_EQ(ProbeInt("PressButton"), 1);
  state->EndGui();
  Event(kInputEventPointerDown, 10, 10);
  // The toggle follows the same pattern: passed 1, it returns 1 on the down and flips to 0 on the
  // up.
  EXPECT_EQ(ProbeInt("ToggleValue", 1), 1);
  state->EndGui();
  Event(kInputEventPointerUp, 10, 10);
  EXPECT_EQ(ProbeInt("ToggleValue", 1), 0);
  state->EndGui();
  EXPECT_EQ(ProbeInt("NewEventType"), kInputEventIgnore);
  EXPECT_EQ(ProbeInt("CopiedEventType"), kInputEventIgnore);
}

// A script component with a GUI method joins the GUI's participants and is called by its passes.
class GuiScriptParticipantTest : public GuiManagedTest {
 protected:
  void SetUp() override {
    // The base fixture has to come first: the module and the call to Reset need the loaded
    // assemblies and the runtime. Reset runs before each test because the tests expect absolute
    // counts such as 1 click and 4 calls.
    GuiManagedTest::SetUp();
    ASSERT_TRUE(StartImmediateGuiModule());
    InvokeStatic("GuiClicker", "Reset");
  }
  void TearDown() override {
    // The entity goes while the module still runs, since its script component can still be linked
    // into the GUI's participants. It is null when a test failed before creating it.
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    StopImmediateGuiModule();
    GuiManagedTest::TearDown();
  }
  int32_t StaticInt(const char* className, const char* method) {
    ManagedMethodRef ref = FindMethodByName(ScriptClass(className), method);
    ManagedMethodCall call;
    call.Construct(ref.method, ref.IsInstance());
    ManagedObject* exception = nullptr;
    const auto result = static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  // Sends one event through the manager's whole pass, which begins and ends the GUI itself, unlike
  // Event. The manager reports by changing the event's type, so lastType is kInputEventUsed when a
  // participant took it and the type passed in otherwise.
  void Pass(int32_t type, float x, float y) {
    InputEvent event(0);
    event.type = type;
    event.positionX = x;
    event.positionY = y;
    GetImmediateGuiManager()->ProcessEvent(event, true);
    lastType = event.type;
  }
  Entity* entity = nullptr;
  int32_t lastType = -1;
};

TEST_F(GuiScriptParticipantTest, AClickOnTheScriptsButtonReachesItThroughTheGuiPass) {
  entity = CreateEntityWithFlags(CoreString("gui"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* script = dynamic_cast<ScriptComponent*>(
      AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass("GuiClicker"), nullptr));
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(script->GetGuiParticipant().IsLinked());
  Pass(kInputEventPointerDown, 20, 15);
  EXPECT_EQ(lastType, kInputEventUsed);
  Pass(kInputEventPointerUp, 22, 15);
  EXPECT_EQ(StaticInt("GuiClicker", "Clicks"), 1);
  // A layout pre-pass and the input call for each of the two events.
  EXPECT_EQ(StaticInt("GuiClicker", "Calls"), 4);
  EXPECT_NE(script->GetGuiParticipant().controlIds, nullptr);
  EXPECT_EQ(GetGuiSlotDepth(), 0);

  // Disabled, the component leaves the list and is called no more.
  script->SetEnabled(false);
  EXPECT_FALSE(script->GetGuiParticipant().IsLinked());
  // The same press that was used above now keeps its type, and the count of calls stays at 4.
  Pass(kInputEventPointerDown, 20, 15);
  EXPECT_EQ(lastType, kInputEventPointerDown);
  EXPECT_EQ(StaticInt("GuiClicker", "Calls"), 4);
}

TEST_F(GuiScriptParticipantTest, AScriptWindowTakesClicksOnItsButtonAndIsDraggedByItsTitle) {
  entity = CreateEntityWithFlags(CoreString("gui"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  ASSERT_NE(AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass("GuiWindowHost"), nullptr),
            nullptr);
  Pass(kInputEventPointerDown, 20, 35);
  EXPECT_EQ(lastType, kInputEventUsed);
  Pass(kInputEventPointerUp, 22, 36);
  EXPECT_EQ(StaticInt("GuiWindowHost", "Clicks"), 1);
  EXPECT_GT(StaticInt("GuiWindowHost", "WindowCalls"), 0);
  // The windows belong to the record of display 0, the display Pass gives its events.
  GuiWindowList* windows = GetImmediateGuiManager()->records[0].windows;
  ASSERT_NE(windows, nullptr);
  ASSERT_NE(windows->Find(1), nullptr);
  EXPECT_EQ(windows->focusedWindow, 1);
  // This press takes hold of the title. The drag to (40, 30) moves the pointer by 30 and 20, and
  // the window, which began at (0, 0), ends at (30, 20).
  Pass(kInputEventPointerDown, 10, 10);
  EXPECT_EQ(lastType, kInputEventUsed);
  Pass(kInputEventPointerDrag, 40, 30);
  EXPECT_FLOAT_EQ(windows->Find(1)->rect.x, 30.0f);
  EXPECT_FLOAT_EQ(windows->Find(1)->rect.y, 20.0f);
  Pass(kInputEventPointerUp, 40, 30);
  EXPECT_EQ(GetGuiSlotDepth(), 0);
}

// Arbitrary event sequences through the frame driver and every display's repaint with three C#
// participants, two of whose windows the input drops, moves and makes modal: nothing crashes and
// the slot stack is empty after every pass. GUI_FUZZ_SECONDS runs it for longer (60 for a full run).
TEST_F(GuiScriptParticipantTest, RandomEventSequencesThroughCSharpParticipantsAndWindows) {
  entity = CreateEntityWithFlags(CoreString("gui"), true, 0, "TransformComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  for (const char* name : {"GuiClicker", "GuiWindowHost", "GuiFuzzWindows"}) {
    ASSERT_NE(AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass(name), nullptr), nullptr);
  }
  const char* seconds = std::getenv("GUI_FUZZ_SECONDS");
  // Unset, or text that is not a number, gives 0 and selects the fixed run of 400 frames; a
  // positive value runs by the clock instead.
  const double limit = seconds != nullptr ? std::atof(seconds) : 0.0;
  const auto start = std::chrono::steady_clock::now();
  // With a fixed seed the default run repeats the same sequence. The draws are made in separate
  // statements, so their order is fixed; adding or moving one changes all the values after it.
  std::mt19937 random(2026);
  InputEventQueue& queue = GetInputEventQueue();
  ManagedMethodRef set = FindMethodByName(ScriptClass("GuiFuzzWindows"), "Set");
  int64_t frames = 0;
  for (;; ++frames) {
    if (limit <= 0.0 ? frames >= 400
                     : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= limit) {
      break;
    }
    ManagedMethodCall call;
    call.Construct(set.method, false);
    call.AddInt(static_cast<int32_t>(random() % 4));
    // The remainder is made signed before the subtraction because the generator's values are
    // unsigned: a remainder of 1 gives -3 here, where unsigned arithmetic would wrap. The range is
    // -4 to 4; the positions below run from -50 to 349 in the same way.
    call.AddInt(static_cast<int32_t>(random() % 9) - 4);
    ManagedObject* exception = nullptr;
    call.Invoke(&exception);
    ASSERT_EQ(exception, nullptr);
    for (int e = 0; e < 4; ++e) {
      InputEvent event(static_cast<int32_t>(random() % 10) - 1);  // displays -1 to 8
      event.type = static_cast<int32_t>(random() % 20);
      event.positionX = static_cast<float>(static_cast<int32_t>(random() % 400) - 50);
      event.positionY = static_cast<float>(static_cast<int32_t>(random() % 400) - 50);
      // About one key in three is 9, the Tab that moves the keyboard focus; the others are spread
      // over 0 to 299.
      event.keyCode = static_cast<uint16_t>(random() % 3 == 0 ? 9 : random() % 300);
      event.modifiers = random() % 2;
      event.character = static_cast<uint16_t>(random() % 128);
      queue.Push(event);
    }
    ProcessQueuedGuiEvents();
    ASSERT_EQ(GetGuiSlotDepth(), 0) << "frame " << frames;
    // Valid displays are 0 to kGuiDisplayCount - 1, so the loop also asks for one below and one
    // above them.
    for (int32_t display = -1; display <= kGuiDisplayCount; ++display) {
      RepaintGuiForDisplay(display);
      ASSERT_EQ(GetGuiSlotDepth(), 0) << "frame " << frames << " display " << display;
    }
    // Events nobody used stay in the queue after a frame. Without this they would be handed out
    // again and pile up from frame to frame.
    queue.Clear();
  }
  // Fails a timed run whose limit passed before the first frame, which would otherwise have tested
  // nothing.
  EXPECT_GT(frames, 0);
  // The participants really ran: shown, the windows are there after one more pass.
  InvokeStatic("GuiFuzzWindows", "Reset");
  Pass(kInputEventKeyDown, 500, 500);
  GuiWindowList* windows = GetImmediateGuiManager()->records[0].windows;
  ASSERT_NE(windows, nullptr);
  EXPECT_NE(windows->Find(7), nullptr);
  EXPECT_NE(windows->Find(8), nullptr);
  EXPECT_NE(windows->Find(1), nullptr) << "the window host's window";
}

}  // namespace
