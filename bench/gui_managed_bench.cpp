// The GUI pass with managed participants: 20 C# GUI methods of 200 buttons each and 10 queued
// pointer drags that no button uses, through the frame driver (a layout pre-pass and an input pass per
// event, in depth order, each call with its clip, control list and managed begin and end), against
// invoking the same 20 managed methods as often with the runtime's own mono_runtime_invoke, the event
// set up by hand (goal: within 1.5 times). The drags stay queued, so every run sees the same events.
// A GUI frame of 500 buttons and 500 labels drawn by a C# loop through the bindings, against the same
// C# loop calling, per control, a plain binding that draws it through the GUI's native controls (goal:
// within 1.5 times); and, as a second row, against the frame drawn by a native loop, which pays no
// runtime at all. A script text layout of a
// 200-character paragraph with the fit switch, against one layout at the size the fitting chose
// (goal: at most 10 times, the bisection's log2 of the size range).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/input/input_event_queue.h"
#include "bench/bench_support.h"
#include "bench/gui_bench_events.h"
#include "bench/script_bench_setup.h"
#include "foundation/containers/pool_allocator.h"
#include "foundation/input/input_event.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/gui/gui_script_bindings.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/immediate_gui_manager.h"
#include "ui/text/font_asset.h"
#include "ui/text/text_script_bindings.h"

namespace {

constexpr int kParticipants = 20;
constexpr int kControlsPerParticipant = 200;
constexpr int kQueuedEvents = 10;

using MonoInvoke = void* (*)(void* method, void* object, void** arguments, void** exception);
MonoInvoke gMonoInvoke = nullptr;
ManagedMethodRef gOnInterface;

struct ManagedParticipant {
  GuiParticipant node;  // first: the call finds the participant from it
  ControlIdList list;
  uint32_t handle = kNoScriptObjectHandle;  // the C# object; the collector may move it
};

bool CallManagedParticipant(GuiParticipant* participant, bool layout, int32_t modeValue, int32_t display) {
  auto* self = reinterpret_cast<ManagedParticipant*>(participant);
  return RunGuiMethod(*GetGuiState(display), &self->list, layout, modeValue, gOnInterface,
                      GetScriptObjectFromHandle(self->handle), 0);
}
ControlIdList* ListOf(GuiParticipant* participant) { return &reinterpret_cast<ManagedParticipant*>(participant)->list; }

void BM_GuiPassManagedParticipants(benchmark::State& state) {
  if (!StartGuiManager(state)) return;
  ManagedClass* klass = FindManagedClass("BindingLoops", "BindingLoops", "GuiBenchParticipant");
  ManagedMethodRef make = FindMethodInClass(klass, "Make", 1, 0);
  gOnInterface = FindMethodInClass(klass, "OnInterface", 0, 0);
  if (make.IsEmpty() || gOnInterface.IsEmpty()) {
    state.SkipWithError("the benchmark's participant class is missing");
    return;
  }
  ImmediateGuiManager* manager = GetImmediateGuiManager();
  std::vector<ManagedParticipant> participants(kParticipants);
  for (int p = 0; p < kParticipants; ++p) {
    ManagedMethodCall call;
    call.Construct(make.method, false);
    call.AddInt(p % 5 - 2);
    ManagedObject* exception = nullptr;
    participants[p].handle = CreateScriptObjectHandle(call.Invoke(&exception, 0));
    participants[p].node.call = &CallManagedParticipant;
    participants[p].node.getList = &ListOf;
    manager->AddParticipant(participants[p].node);
  }
  InputEventQueue& queue = GetInputEventQueue();
  const std::vector<InputEvent> events = QueueDragsBesideEveryButton(kQueuedEvents);
  GuiState* gui = GetGuiState(0);
  auto invokeAll = [&] {
    for (ManagedParticipant& p : participants) {
      void* exception = nullptr;
      gMonoInvoke(gOnInterface.method, GetScriptObjectFromHandle(p.handle), nullptr, &exception);
    }
  };
  RunPaired(
      state, "mono_runtime_invoke", kQueuedEvents * kParticipants * kControlsPerParticipant,
      [&] { ProcessQueuedGuiEvents(); },
      [&] { PassEventsDirectly(*gui, events, invokeAll); });
  if (queue.GetCount() != static_cast<uint32_t>(kQueuedEvents)) state.SkipWithError("a drag was used");
  queue.Clear();
  DestroyImmediateGuiManager();
  for (ManagedParticipant& p : participants) ReleaseScriptObjectHandle(p.handle);
  participants.clear();
  DestroyGuiStates();
}
BENCHMARK(BM_GuiPassManagedParticipants)->Unit(benchmark::kMillisecond);

// The native side of the plain bindings: the frame's content and style, as the native loop has them.
const GuiContent* gPlainContent = nullptr;
const GuiContent* gPlainLabel = nullptr;
const GuiStyle* gPlainStyle = nullptr;

bool PlainButton(const ScriptRect* rect) {
  return DoButton(*GetCurrentGuiState(), FloatRect{rect->x, rect->y, rect->width, rect->height}, *gPlainContent,
                  *gPlainStyle);
}
void PlainLabel(const ScriptRect* rect) {
  DoLabel(*GetCurrentGuiState(), FloatRect{rect->x, rect->y, rect->width, rect->height}, *gPlainLabel, *gPlainStyle);
}

enum class FramePeer { kPlainBindings, kNativeLoop };

// The engine's frame: the C# loop through the GUI's bindings. Its peer: the same C# loop making one
// crossing a control into plain bindings that draw natively (what a GUI without a managed side pays),
// or the frame drawn by a native loop with no runtime at all.
void RunGuiFrame(benchmark::State& state, FramePeer peer) {
  CreatePoolAllocatorRegistry();
  if (!CreateGuiStates()) {
    state.SkipWithError("no GUI states");
    return;
  }
  ManagedClass* klass = FindManagedClass("BindingLoops", "BindingLoops", "GuiBenchFrame");
  ManagedMethodRef draw = FindMethodInClass(klass, "Draw", 0, 0);
  ManagedMethodRef drawPlain = FindMethodInClass(klass, "DrawThroughPlainBindings", 0, 0);
  if (draw.IsEmpty() || drawPlain.IsEmpty()) {
    state.SkipWithError("the benchmark's frame class is missing");
    return;
  }
  GuiState* gui = GetGuiState(0);
  ControlIdList list;
  // A pointer move far from every control: each control takes its id and looks at the event.
  InputEvent event(0);
  event.type = kInputEventPointerMove;
  event.positionX = -500.0f;
  event.positionY = -500.0f;
  GuiStyle style;
  GuiContent label;
  GuiContent button;
  const std::u16string labelText = u"Label", buttonText = u"Button";
  label.text.units = const_cast<char16_t*>(labelText.data());
  label.text.length = static_cast<uint32_t>(labelText.size());
  button.text.units = const_cast<char16_t*>(buttonText.data());
  button.text.length = static_cast<uint32_t>(buttonText.size());
  gPlainContent = &button;
  gPlainLabel = &label;
  gPlainStyle = &style;
  auto frame = [&](auto&& body) {
    gui->BeginEvent(event);
    gui->clipStack.Reset(*gui->currentEvent);
    gui->BeginGui(&list);
    PushGuiSlot(0);
    body();
    PopGuiSlot();
    gui->EndGui();
  };
  auto invoke = [](const ManagedMethodRef& method) {
    void* exception = nullptr;
    gMonoInvoke(method.method, nullptr, nullptr, &exception);
  };
  auto engine = [&] { frame([&] { invoke(draw); }); };
  if (peer == FramePeer::kPlainBindings) {
    RunPaired(state, "plain_bindings", 1000, engine, [&] { frame([&] { invoke(drawPlain); }); });
  } else {
    RunPaired(state, "native_controls", 1000, engine, [&] {
      frame([&] {
        for (int c = 0; c < 500; ++c) {
          FloatRect rect{(c % 25) * 40.0f, (c / 25) * 30.0f, 38.0f, 14.0f};
          DoButton(*gui, rect, button, style);
          rect.y += 14.0f;
          DoLabel(*gui, rect, label, style);
        }
      });
    });
  }
  gPlainContent = gPlainLabel = nullptr;
  gPlainStyle = nullptr;
  // The contents borrow the test's texts: they must not free them.
  label.text = WideBuffer{};
  button.text = WideBuffer{};
  DestroyGuiStates();
}

void BM_GuiFrameThroughTheBindings(benchmark::State& state) { RunGuiFrame(state, FramePeer::kPlainBindings); }
BENCHMARK(BM_GuiFrameThroughTheBindings)->Unit(benchmark::kMillisecond);

void BM_GuiFrameThroughTheBindingsAgainstANativeLoop(benchmark::State& state) {
  RunGuiFrame(state, FramePeer::kNativeLoop);
}
BENCHMARK(BM_GuiFrameThroughTheBindingsAgainstANativeLoop)->Unit(benchmark::kMillisecond);

void BM_TextLayoutFitAgainstOneLayout(benchmark::State& state) {
  auto* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (font == nullptr || font->fontData == nullptr) {
    state.SkipWithError("no font");
    return;
  }
  // A static font of fixed advances for every printable character, as a font file's glyphs would be.
  font->fontSize = 16;
  font->lineSpacing = 18;
  font->fontData->ascent = 13;
  font->fontData->descent = -3;
  for (uint32_t c = 32; c < 127; ++c) {
    font->fontData->AddGlyphRecord({0, 0, 0.1f, 0.1f}, {0, 13, 9, -13}, 9, c, false, 0, 0, 1.0f);
  }
  std::string paragraph;
  while (paragraph.size() < 200) paragraph += "The quick brown fox jumps over the lazy dog. ";
  paragraph.resize(200);
  const CoreString text(paragraph.c_str());
  TextLayoutRequest fitted{};
  fitted.colour = FloatColor{1, 1, 1, 1};
  fitted.fontSize = 16;
  fitted.scale = 1;
  fitted.lineSpacing = 1;
  fitted.fit = 1;
  fitted.minimumSize = 8;
  fitted.maximumSize = 72;
  fitted.extents = Float2{300.0f, 200.0f};
  fitted.pivot = Float2{0.5f, 0.5f};
  TextLayoutResult layout;
  int32_t error = 0;
  PopulateScriptTextLayout(layout, text, font, fitted, &error);
  TextLayoutRequest single = fitted;
  single.fit = 0;
  single.fontSize = layout.fontSizeUsed;
  RunPaired(
      state, "one_layout", 200, [&] { PopulateScriptTextLayout(layout, text, font, fitted, &error); },
      [&] { PopulateScriptTextLayout(layout, text, font, single, &error); });
  state.counters["size_used"] = layout.fontSizeUsed;
  layout.Destroy();
  DestroyObjectNow(font);
}
BENCHMARK(BM_TextLayoutFitAgainstOneLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  RegisterGuiScriptEntryPoints();
  ScriptManager* manager = StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, [] {
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    RegisterGuiScriptBindings();
  }, [] { RegisterFontClass(); });
  const char* plainNames[] = {"BindingLoops.PlainBindingGui::PlainButton", "BindingLoops.PlainBindingGui::PlainLabel",
                              nullptr};
  const void* plainFunctions[] = {reinterpret_cast<const void*>(&PlainButton),
                                  reinterpret_cast<const void*>(&PlainLabel), nullptr};
  RegisterBindingTable(plainNames, plainFunctions);
  void* mono = dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (mono != nullptr) gMonoInvoke = reinterpret_cast<MonoInvoke>(dlsym(mono, "mono_runtime_invoke"));
  if (manager == nullptr || gMonoInvoke == nullptr ||
      LoadAssemblyFromFile(nullptr, 0, BENCH_MANAGED_FOLDER "/BindingLoops.dll") == nullptr) {
    std::fprintf(stderr, "The script runtime could not be started\n");
    return 1;
  }
  const int result = RunWithRatios(argc, argv);
  StopBenchScripting(manager);
  return result;
}
