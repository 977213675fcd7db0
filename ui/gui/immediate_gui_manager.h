// The GUI manager: the participants, the depth-sorted call list each layout pre-pass rebuilds, and
// per display the last input time, the latest queued event and the record that carries keyboard
// focus and named controls from pass to pass. ProcessEvent is one GUI pass of one event on one
// display; the drivers feed it the frame's queued events and each display's repaint. Main thread.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/input/input_event.h"
#include "objects/interfaces/gui_participant.h"
#include "ui/gui/gui_state.h"

struct PoolAllocator;

// A pass that reaches the frame's participants while the cursor is locked sees the pointer here,
// far outside every control.
constexpr float kGuiLockedPointerPosition = -10000.0f;
// The frame-hook slot of the per-frame driver and the per-display extension hook of the repaint.
constexpr int32_t kGuiFrameHookSlot = 46;
// The frame driver's list of used event indices.
constexpr MemoryTag kMemoryTagGuiUsedEvents = 68;
constexpr int32_t kGuiRepaintExtensionHook = 5;
// The pixel density at which a display's GUI scale is 1.
constexpr float kGuiReferenceDpi = 96.0f;

// What survives between passes of one display; the state owns it during a pass.
struct GuiDisplayRecord {
  int32_t keyboardControl = 0;
  int32_t focusScope = 1;
  GuiWindowList* windows = nullptr;
  GuiNamedControlMap* namedControls = nullptr;

  void LoadInto(GuiState& state);
  void StoreFrom(GuiState& state);
  void Destroy();
};

struct GuiCallEntry {
  int32_t depth;
  GuiParticipant* participant;
  GuiParticipant::CallFunction call;
  GuiParticipant::ListGetter getList;
};

// A node of the call list, from the manager's node pool.
struct GuiCallNode {
  GuiCallNode* next;
  GuiCallNode* previous;
  GuiCallEntry entry;
};

class ImmediateGuiManager {
 public:
  // False (reported, nothing held) when the call list's head node cannot be had.
  bool Construct();
  void Destroy();

  void AddParticipant(GuiParticipant& participant) { participant.InsertBefore(participants); }
  // One GUI pass; the event's type comes back as the pass ended it (12 when a control used it).
  void ProcessEvent(InputEvent& event, bool isInput);
  void RepaintDisplay(int32_t display);

  GuiParticipant participants;  // the list head
  uint8_t mouseOverGui = 0;
  uint8_t displayFlags[kGuiDisplayCount] = {};
  // Each display's pixel density over the reference density, refreshed at its repaint.
  float displayScales[kGuiDisplayCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  GuiCallNode* callHead = nullptr;  // circular, the head holds no entry
  int32_t callCount = 0;
  float lastInputTime[kGuiDisplayCount] = {};
  InputEvent latestEvents[kGuiDisplayCount];
  GuiDisplayRecord records[kGuiDisplayCount];
  // What the outermost pass and the frame driver reuse from event to event (a pass run from inside
  // a pass keeps its own), so that a warm GUI allocates nothing per event.
  DynamicArray<GuiParticipant*> passParticipants{nullptr, kMemoryTagGui, 0, 0};
  DynamicArray<ControlIdList*> tabLists{nullptr, kMemoryTagGui, 0, 0};
  DynamicArray<int32_t> usedIndices{nullptr, kMemoryTagGuiUsedEvents, 0, 0};
  int32_t passNesting = 0;
  // Passes of each display under way: only the outermost loads and stores the record, so a pass run
  // from inside another on the same display shares what the state holds.
  int32_t displayPasses[kGuiDisplayCount] = {};

 private:
  // On the manager's list (callHead, callCount) or, for a pass run from inside a pass, on one of its own.
  static void ClearCallList(GuiCallNode* head, int32_t& count);
  static bool AppendCall(GuiCallNode* head, int32_t& count, const GuiCallEntry& entry);
  static void SortCallList(GuiCallNode* head);
};

// The node pool (memory tag 72, chunk 0x8000, one node per block), made and registered on first use.
PoolAllocator* GetGuiCallNodePool();

// Module start and stop: the manager and the eight states, and the two drivers installed.
bool CreateImmediateGuiManager();
void DestroyImmediateGuiManager();
ImmediateGuiManager* GetImmediateGuiManager();

// The drivers: the frame's queued events through the GUI, and one display's repaint.
void ProcessQueuedGuiEvents();
void GuiFrameHook();
void RepaintGuiForDisplay(int32_t display);

void SetGuiDisplayFlag(uint8_t value, int32_t display);
// The display's scale table entry; 1 for a display out of range or without a manager.
float GetGuiDisplayScale(int32_t display);
float GetLastGuiInputTime(int32_t display);
int32_t GetQueuedInputEventCount();
