// Arbitrary event sequences through the GUI's per-frame driver and repaints: each 12-byte record is
// an event of any type, position, key code, modifiers and display (the displays beyond the GUI's,
// 8 and -1, among them), queued; every few records the frame's events run through the GUI passes of
// three participants (two with layout at depths the input chooses, one without) whose GUI methods
// declare buttons, a toggle and a label, and each display repaints. The first participant declares
// up to two windows, which the input drops, moves and makes modal; their function draws a button and
// drags the window by its title. After every pass the slot stack must be empty again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/input/input_event_queue.h"
#include "foundation/containers/pool_allocator.h"
#include "objects/core/object_system_lifecycle.h"
#include "serialization/tests/fuzz_reading.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/gui_windows.h"
#include "ui/gui/immediate_gui_manager.h"

namespace {

constexpr size_t kRecordSize = 12;
constexpr size_t kRecordsPerFrame = 4;

struct FuzzParticipant {
  GuiParticipant node;  // first: the call finds the participant from it
  ControlIdList list;
  int32_t depth = 0;
  bool toggle = false;
};
FuzzParticipant g_participants[3];
GuiStyle g_style;
// Which windows the first participant declares (bits 0, 1), whether the second is modal (bit 2), and
// where the first one is asked to be.
uint8_t g_windowChoice = 0x3;
FloatRect g_windowRect{20, 20, 120, 80};

void FillWindow(GuiState& state, GuiWindow& window) {
  static char16_t text[] = u"Go";
  GuiContent content;
  content.text.units = text;
  content.text.length = 2;
  DoButton(state, FloatRect{5, 25, 60, 20}, content, g_style);
  state.DragWindowByArea(FloatRect{0, 0, window.rect.width, 20});
}

void DeclareWindows(GuiState& state) {
  GuiContent title;
  if ((g_windowChoice & 0x1) != 0) {
    state.BeginWindow(1, g_windowRect, nullptr, title, nullptr, &g_style, nullptr, true, false);
  }
  if ((g_windowChoice & 0x2) != 0) {
    state.BeginWindow(2, FloatRect{100, 60, 90, 90}, nullptr, title, nullptr, &g_style, nullptr, true,
                      (g_windowChoice & 0x4) != 0);
  }
}

bool CallParticipant(GuiParticipant* p, bool, int32_t, int32_t) {
  auto* self = reinterpret_cast<FuzzParticipant*>(p);
  GuiState* state = GetCurrentGuiState();
  if (state == nullptr) std::abort();
  state->clipStack.Reset(*state->currentEvent);
  state->BeginGui(&self->list);
  state->depth = self->depth;
  static char16_t text[] = u"Press";
  GuiContent content;
  content.text.units = text;
  content.text.length = 5;
  DoLabel(*state, FloatRect{10, 10, 100, 20}, content, g_style);
  DoButton(*state, FloatRect{10, 40, 100, 30}, content, g_style);
  DoButton(*state, FloatRect{60, 50, 100, 30}, content, g_style);
  self->toggle = DoToggle(*state, FloatRect{10, 90, 100, 20}, self->toggle, content, g_style,
                          state->GetControlId(17, kGuiFocusKeyboard));
  state->EndGui();
  if (self == &g_participants[0] && state->currentEvent->type == kInputEventLayoutPass) DeclareWindows(*state);
  const bool used = state->currentEvent->type == kInputEventUsed;
  state->clipStack.End(*state->currentEvent);
  return used;
}

ControlIdList* ListOf(GuiParticipant* p) { return &reinterpret_cast<FuzzParticipant*>(p)->list; }

bool StartEventFuzzing() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    CreatePoolAllocatorRegistry();
    if (!StartObjectSystem() || !CreateGuiStates() || !CreateImmediateGuiManager()) return false;
    SetGuiWindowFunctionCaller(&FillWindow);
    for (int i = 0; i < 3; ++i) {
      FuzzParticipant& p = g_participants[i];
      p.node.call = &CallParticipant;
      p.node.getList = &ListOf;
      p.node.displayMask = i == 2 ? 0x3u : 0xFFu;
      p.node.usesLayout = i == 1 ? 0 : 1;
      GetImmediateGuiManager()->AddParticipant(p.node);
    }
    return true;
  }();
  return started;
}

template <class T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void RunFrame() {
  ProcessQueuedGuiEvents();
  if (GetGuiSlotDepth() != 0) std::abort();
  for (int32_t display = -1; display <= kGuiDisplayCount; ++display) {
    RepaintGuiForDisplay(display);
    if (GetGuiSlotDepth() != 0) std::abort();
  }
  GetInputEventQueue().Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  if (!StartEventFuzzing()) std::abort();
  InputEventQueue& queue = GetInputEventQueue();
  size_t records = 0;
  for (size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    const uint8_t* r = data + at;
    InputEvent event(0);
    event.type = r[0] % 20;
    event.positionX = static_cast<float>(Read<int16_t>(r + 1));
    event.positionY = static_cast<float>(Read<int16_t>(r + 3));
    event.keyCode = Read<uint16_t>(r + 5);
    event.modifiers = r[7];
    event.displayIndex = static_cast<int32_t>(static_cast<int8_t>(r[8])) % 10;  // -9 to 9
    event.character = r[9];
    g_participants[r[10] % 3].depth = static_cast<int8_t>(r[11]) % 5;
    g_windowChoice = static_cast<uint8_t>(r[10] >> 2);
    g_windowRect.x = static_cast<float>(static_cast<int8_t>(r[11]));
    queue.Push(event);
    if (++records % kRecordsPerFrame == 0) RunFrame();
  }
  RunFrame();
  return 0;
}
