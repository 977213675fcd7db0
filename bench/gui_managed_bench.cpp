// The GUI pass with managed participants: 20 C# GUI methods of 200 buttons each and 10 queued
// pointer drags that no button uses, through the frame driver (a layout pre-pass and an input pass per
// event, in depth order, each call with its clip, control list and managed begin and end), against
// invoking the same 20 managed methods as often with the runtime's own mono_runtime_invoke, the event
// set up by hand (goal: within 1.5 times). The drags stay queued, so every run sees the same events.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "app/input/input_event_queue.h"
#include "bench/bench_support.h"
#include "bench/gui_bench_events.h"
#include "bench/script_bench_setup.h"
#include "foundation/containers/pool_allocator.h"
#include "foundation/input/input_event.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/gui/gui_script_bindings.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/immediate_gui_manager.h"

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
  CreatePoolAllocatorRegistry();
  if (!CreateGuiStates() || !CreateImmediateGuiManager()) {
    state.SkipWithError("no GUI manager");
    return;
  }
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
      [&] {
        for (const InputEvent& event : events) {
          gui->BeginEvent(event);
          PushGuiSlot(0);
          gui->currentEvent->type = kInputEventLayoutPass;
          invokeAll();
          gui->currentEvent->type = event.type;
          invokeAll();
          PopGuiSlot();
        }
      });
  if (queue.GetCount() != static_cast<uint32_t>(kQueuedEvents)) state.SkipWithError("a drag was used");
  queue.Clear();
  DestroyImmediateGuiManager();
  for (ManagedParticipant& p : participants) ReleaseScriptObjectHandle(p.handle);
  participants.clear();
  DestroyGuiStates();
}
BENCHMARK(BM_GuiPassManagedParticipants)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  RegisterGuiScriptEntryPoints();
  ScriptManager* manager = StartBenchScripting(ENGINE_MANAGED_FOLDER, BENCH_MANAGED_FOLDER, [] {
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    RegisterGuiScriptBindings();
  });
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
