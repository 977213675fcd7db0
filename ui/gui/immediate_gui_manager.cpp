/*
 * Hands queued input events and display repaints to the registered participants in the order of
 * their depths. The frame hook sends the queued events other than pointer moves through
 * ProcessEvent and then erases the used ones; the per-display hook sends a repaint made from the
 * display's latest event. ProcessEvent moves the display's record into its GuiState, builds and
 * sorts a call list in a layout pre-pass, calls the participants and moves the record back. Passes
 * can nest: displayPasses counts them per display, passNesting over all displays. Without a
 * created manager the hooks do nothing and the display queries give defaults.
 */
#include "ui/gui/immediate_gui_manager.h"

#include <new>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/window/display_manager.h"
#include "foundation/containers/pool_allocator.h"
#include "foundation/reporting/report.h"
#include "objects/scripting/user_authorization.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "ui/gui/gui_windows.h"

namespace {

constexpr size_t kCallNodeChunkSize = 0x8000;
constexpr uint16_t kTabKey = 9;
constexpr uint16_t kBackTabKey = 25;

ImmediateGuiManager* g_manager = nullptr;
// Made on first use and kept when the manager is destroyed, so a manager created later draws its
// nodes from the same pool.
PoolAllocator* g_nodePool = nullptr;

bool IsDisplay(int32_t display) { return display >= 0 && display < kGuiDisplayCount; }

// Every pass ends with the windows' style objects let go: the next declaration hands them over again.
void ReleaseWindowStyles(GuiWindowList* windows) {
  if (windows != nullptr) windows->ReleaseStyleHandles();
}

// The participant user authorization names (the component of a pending request), when it takes part.
GuiParticipant* FindExclusiveParticipant(GuiParticipant& head) {
  UserAuthorizationState* authorization = GetUserAuthorizationState();
  if (authorization == nullptr) return nullptr;
  const AuthorizationPrompt prompt = authorization->Update();
  if (prompt.component == nullptr) return nullptr;
  for (GuiParticipant* p = head.next; p != &head; p = p->next) {
    if (p->owner == prompt.component) return p;
  }
  // A pending request whose component is no participant also ends here with null, and the pass
  // then runs for the participants as usual.
  return nullptr;
}

// The notice that the GUI had the pointer in this pass.
void NotifyGuiHadPointer() {
  const CommonManagedTypes* types = FindCommonManagedTypes();
  if (types == nullptr || types->guiFrameMethod.IsEmpty()) return;
  ManagedMethodCall call;
  call.Construct(types->guiFrameMethod.method, false);
  // An exception in the managed method is logged by the call and does not stop the pass.
  call.logExceptions = 1;
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
}

}  // namespace

void GuiDisplayRecord::LoadInto(GuiState& state) {
  state.keyboardControl = keyboardControl;
  state.namedControls = namedControls;
  state.windows = windows;
  state.focusScope = focusScope;
  // The window list changes hands: from here until StoreFrom the state holds it, and the record
  // has none.
  windows = nullptr;
}

// The counterpart of LoadInto, run when the display's last open pass ends. It overwrites the
// record's pointers without freeing what they held, so it must follow a load.
void GuiDisplayRecord::StoreFrom(GuiState& state) {
  keyboardControl = state.keyboardControl;
  namedControls = state.namedControls;
  windows = state.windows;
  focusScope = state.focusScope;
  state.namedControls = nullptr;
  state.windows = nullptr;
}

void GuiDisplayRecord::Destroy() {
  delete namedControls;
  namedControls = nullptr;
  // The list's Destroy frees the list itself too, so no delete follows. The cleared pointers make
  // a second call harmless.
  if (windows != nullptr) windows->Destroy();
  windows = nullptr;
}



PoolAllocator* GetGuiCallNodePool() {
  if (g_nodePool != nullptr) return g_nodePool;
  void* memory = ENGINE_ALLOCATE(sizeof(PoolAllocator), kMemoryTagPools);
  if (memory == nullptr) return nullptr;
  auto* pool = static_cast<PoolAllocator*>(memory);
  pool->Construct("GuiCallNodes", sizeof(GuiCallNode), kCallNodeChunkSize, kMemoryTagPools, alignof(GuiCallNode));
  if (!RegisterPoolAllocator(pool)) {
    // Not registered: the pool stays ours for the process.
    ENGINE_REPORT(kReportLog, "The GUI's call-list pool is not registered with the pool list");
  }
  // Set only once the pool is constructed; after a failed allocation it stays null and the next
  // call tries again.
  g_nodePool = pool;
  return g_nodePool;
}

bool ImmediateGuiManager::Construct() {
  PoolAllocator* pool = GetGuiCallNodePool();
  void* memory = pool != nullptr ? pool->AllocateBlock() : nullptr;
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The GUI manager could not make its call list");
    return false;
  }
  callHead = static_cast<GuiCallNode*>(memory);
  // The head is a sentinel in a ring: an empty list is a head that points to itself, so insertion
  // and removal need no null tests.
  callHead->next = callHead->previous = callHead;
  callHead->entry = GuiCallEntry{0, nullptr, nullptr, nullptr};
  callCount = 0;
  return true;
}

void ImmediateGuiManager::Destroy() {
  passParticipants.FreeStorage();
  tabLists.FreeStorage();
  usedIndices.FreeStorage();
  for (GuiDisplayRecord& record : records) record.Destroy();
  while (participants.IsLinked()) participants.next->Unlink();
  // The nodes go back to the pool before the head, because the walk through them starts and ends
  // at it.
  if (callHead != nullptr) {
    ClearCallList(callHead, callCount);
    g_nodePool->Deallocate(callHead);
    callHead = nullptr;
  }
}

void ImmediateGuiManager::ClearCallList(GuiCallNode* head, int32_t& count) {
  GuiCallNode* node = head->next;
  while (node != head) {
    // The next pointer is read first, since the node's memory belongs to the pool again after the
    // next line.
    GuiCallNode* next = node->next;
    g_nodePool->Deallocate(node);
    node = next;
  }
  head->next = head->previous = head;
  count = 0;
}

// Inserting just before the head of the ring puts the node at the tail. On failure the list and
// the count are unchanged.
bool ImmediateGuiManager::AppendCall(GuiCallNode* head, int32_t& count, const GuiCallEntry& entry) {
  void* memory = g_nodePool->AllocateBlock();
  if (memory == nullptr) return false;
  auto* node = static_cast<GuiCallNode*>(memory);
  node->entry = entry;
  node->next = head;
  node->previous = head->previous;
  head->previous->next = node;
  head->previous = node;
  ++count;
  return true;
}

// With depths 0, 2, 1 the last node steps back over 2 and stops at 0, which gives 0, 1, 2. Equal
// depths do not pass each other, so they keep the order in which they were appended. Lists of no
// or one node skip the loop.
void ImmediateGuiManager::SortCallList(GuiCallNode* head) {
  // Insertion sort by depth, stable: the list is short and mostly in order already.
  GuiCallNode* node = head->next->next;
  while (node != head) {
    GuiCallNode* next = node->next;
    GuiCallNode* before = node->previous;
    while (before != head && before->entry.depth > node->entry.depth) before = before->previous;
    if (before != node->previous) {
      node->previous->next = node->next;
      node->next->previous = node->previous;
      node->next = before->next;
      node->previous = before;
      // The old successor is reached through before->next, so its back link has to be set before
      // that pointer is replaced.
      before->next->previous = node;
      before->next = node;
    }
    node = next;
  }
}

// The participants work on the state's current event; at the end the resulting type is written
// back to source, where the caller sees whether the event was used.
void ImmediateGuiManager::ProcessEvent(InputEvent& source, bool isInput) {
  const int32_t b = source.displayIndex;
  GuiState* state = IsDisplay(b) ? GetGuiState(b) : nullptr;
  if (state == nullptr) {
    ENGINE_REPORT(kReportWarning, "A GUI event for display %d, which the GUI does not serve, is ignored", b);
    return;
  }
  // A pass run from inside a pass of the same display gives the outer pass its event back.
  struct OuterEventKeeper {
    GuiState* state = nullptr;
    InputEvent event;
    ~OuterEventKeeper() {
      if (state != nullptr) state->currentEvent->Assign(event);
    }
  } keeper;
  // Saved ahead of BeginEvent, which starts the new event in the same state. The keeper's
  // destructor restores the outer event on every return below.
  if (displayPasses[b] != 0) {
    keeper.event = *state->currentEvent;
    keeper.state = state;
  }
  // 1, 2
  state->BeginEvent(source);
  if (!PushGuiSlot(b)) return;
  InputEvent& event = *state->currentEvent;
  GuiDisplayRecord& record = records[b];
  // Only the first pass on a display loads the record. A nested load would put the record's null
  // window list over the one the outer pass is using.
  if (displayPasses[b]++ == 0) record.LoadInto(*state);
  state->scale = 1.0f;
  // 3, 4
  GuiParticipant* exclusive = FindExclusiveParticipant(participants);
  if (!participants.IsLinked() && exclusive == nullptr) {
    if (--displayPasses[b] == 0) record.StoreFrom(*state);
    // The window list is in the record if this was the last open pass, otherwise still in the
    // state.
    ReleaseWindowStyles(displayPasses[b] == 0 ? record.windows : state->windows);
    mouseOverGui = 0;
    PopGuiSlot();
    return;
  }
  // 5
  if (DisplayManager* display = GetDisplayManager(); display != nullptr && display->GetCursorLockMode() == 1) {
    event.positionX = event.positionY = kGuiLockedPointerPosition;
  }
  // 6
  const int32_t savedType = event.type;
  int32_t tabDirection = 0;
  if (event.type == kInputEventKeyDown && (event.keyCode == kTabKey || event.keyCode == kBackTabKey)) {
    // Shift alone decides the direction: key 9 with shift gives -1, and key 25 without it gives 1.
    tabDirection = (event.modifiers & kInputModifierShift) == 0 ? 1 : -1;
  }
  // 7: the participants without layout are called at once; those with layout wait for the pre-pass.
  bool used = false;
  DynamicArray<GuiParticipant*> nestedParticipants{nullptr, kMemoryTagGui, 0, 0};
  DynamicArray<ControlIdList*> nestedLists{nullptr, kMemoryTagGui, 0, 0};
  // Nesting counts across displays. A pass for display 1 run from inside one for display 0 loads
  // its own record but is not outermost, so it needs its own lists; clearing the shared ones would
  // disturb the outer pass's loops.
  const bool outermost = passNesting++ == 0;
  DynamicArray<GuiParticipant*>& layoutParticipants = outermost ? passParticipants : nestedParticipants;
  DynamicArray<ControlIdList*>& lists = outermost ? tabLists : nestedLists;
  layoutParticipants.size = 0;
  lists.size = 0;
  GuiCallNode nestedHead{};
  nestedHead.next = nestedHead.previous = &nestedHead;
  int32_t nestedCount = 0;
  GuiCallNode* head = outermost ? callHead : &nestedHead;
  int32_t& count = outermost ? callCount : nestedCount;
  // A layout participant is noted even when the event is already used, while the direct calls stop
  // at the first one that uses it.
  auto consider = [&](GuiParticipant* p) {
    if (p->usesLayout != 0) {
      if (layoutParticipants.PushBack(p) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "The GUI pass could not note a participant; it misses this event");
      }
    } else if (!used && p->call != nullptr) {
      used = p->call(p, false, 0, b);
    }
  };
  if (exclusive != nullptr) {
    consider(exclusive);
  } else {
    for (GuiParticipant* p = participants.next; p != &participants; p = p->next) {
      // Display 2 tests bit 1 << 2 = 4 of the mask. An exclusive participant is taken above
      // without this test.
      if ((p->displayMask & (1u << b)) != 0) consider(p);
    }
  }
  // 8
  const bool modal = state->HasModalWindow();
  // 9, 10: the layout pre-pass orders the call list by the depths the participants set and lays out
  // the windows they declared.
  ClearCallList(head, count);
  if (layoutParticipants.size != 0) {
    event.type = kInputEventLayoutPass;
    state->WindowEventStep(true, !modal);
    for (GuiParticipant* p : layoutParticipants) {
      if (p->call != nullptr) p->call(p, true, 0, b);
      // The depth is read after the call because the participant sets it while it runs.
      if (!AppendCall(head, count, GuiCallEntry{state->depth, p, p->call, p->getList})) {
        ENGINE_REPORT(kReportMemoryError, "The GUI's call list could not grow; a participant misses this event");
      }
    }
    state->clipStack.Reset(event);
    state->WindowFinishStep(!modal);
    state->clipStack.End(event);
    SortCallList(head);
    event.type = savedType;
  }
  if (isInput) {
    // 11, 12: the windows take their turn in front of the first participant deeper than 0, at the
    // latest before the last one, and first of all while a modal window exists.
    state->mouseOverGui = mouseOverGui;
    bool windowsTookTurn = false;
    int32_t index = 0;
    for (GuiCallNode* node = head->next; node != head && !used; node = node->next) {
      ++index;
      // With depths -1, 0, 3 the windows come before the third node, the first deeper than 0. With
      // -1, 0 none is deeper, so index == count picks the second.
      const bool windowTurn = !windowsTookTurn && (modal || index == count || node->entry.depth > 0);
      if (windowTurn) {
        windowsTookTurn = true;
        state->WindowEventStep(true, !modal);
      }
      if (node->entry.call != nullptr) used = node->entry.call(node->entry.participant, true, 0, b);
      // Runs even when the participant has just used the event, so a begun window turn is also
      // finished.
      if (windowTurn) state->WindowFinishStep(!modal);
    }
    // A press that nothing used takes the keyboard focus away from the control that had it.
    if (savedType == kInputEventPointerDown && !used) state->keyboardControl = 0;
    if (savedType == kInputEventPointerDown || savedType == kInputEventPointerUp) {
      // A press or release can raise the flag but not lower it; the repaint branch below sets it
      // back to 0.
      state->mouseOverGui = (state->mouseOverGui != 0 || used) ? 1 : 0;
    }
  } else {
    // 13: drawn from the highest depth down, so that the lowest lands on top.
    state->mouseOverGui = 0;
    mouseOverGui = 0;
    state->WindowEventStep(true, !modal);
    bool windowsDrawn = false;
    for (GuiCallNode* node = head->previous; node != head; node = node->previous) {
      if (node->entry.call != nullptr) node->entry.call(node->entry.participant, true, 0, b);
      // With depths -1, 0, 3 the walk starts at 3 and looks ahead to 0, so the windows are drawn
      // after 3 and beneath the other two.
      if (!windowsDrawn && (node->previous == head || node->previous->entry.depth <= 0)) {
        windowsDrawn = true;
        state->clipStack.Reset(event);
        state->WindowFinishStep(!modal);
        state->clipStack.End(event);
      }
    }
    // Asked afresh instead of using the earlier answer, and drawn last so that the modal window
    // covers everything else.
    if (state->HasModalWindow()) {
      state->clipStack.Reset(event);
      state->DrawModalWindow();
      state->clipStack.End(event);
    }
  }
  // 14
  if (tabDirection != 0 && !used && count != 0) {
    // A focused window keeps Tab among its own controls. Otherwise the lists are gathered in call
    // order, so focus moves through the participants by rising depth.
    if (GuiWindow* focused = state->GetFocusedWindow()) {
      lists.PushBack(&focused->controls);
    } else {
      for (GuiCallNode* node = head->next; node != head; node = node->next) {
        ControlIdList* list = node->entry.getList != nullptr ? node->entry.getList(node->entry.participant) : nullptr;
        if (list != nullptr) lists.PushBack(list);
      }
    }
    state->CycleKeyboardFocus(lists.data, static_cast<int32_t>(lists.size), tabDirection > 0);
  }
  // 15 to 17
  if (--displayPasses[b] == 0) record.StoreFrom(*state);
  ReleaseWindowStyles(displayPasses[b] == 0 ? record.windows : state->windows);
  mouseOverGui = state->mouseOverGui != 0 ? 1 : 0;
  if (mouseOverGui != 0) NotifyGuiHadPointer();
  source.type = used ? kInputEventUsed : event.type;
  // The nested head lives on this stack frame but its nodes come from the pool, so they must go
  // back now. The outermost list stays until the next pass clears it.
  if (!outermost) ClearCallList(head, count);
  nestedParticipants.FreeStorage();
  nestedLists.FreeStorage();
  --passNesting;
  PopGuiSlot();
}

void ImmediateGuiManager::RepaintDisplay(int32_t display) {
  if (!IsDisplay(display)) return;
  if (InputConfig* input = GetInputConfig()) input->SetGuiFlag(0);
  if (DisplayManager* manager = GetDisplayManager()) {
    const float dpi = manager->GetDpi();
    // A dpi of twice the reference gives a scale of 2; a dpi of zero or less leaves the last scale
    // in place.
    if (dpi > 0.0f) displayScales[display] = dpi / kGuiReferenceDpi;
  }
  InputEvent event(latestEvents[display]);
  // The copied event supplies the latest pointer position. Type and display are set here because
  // the display may not have had an event yet.
  event.type = kInputEventRepaintPass;
  event.displayIndex = display;
  ProcessEvent(event, false);
}

bool CreateImmediateGuiManager() {
  if (g_manager != nullptr) return true;
  auto* manager = new (std::nothrow) ImmediateGuiManager();
  if (manager == nullptr || !manager->Construct()) {
    delete manager;
    ENGINE_REPORT(kReportMemoryError, "The GUI manager could not be made");
    return false;
  }
  // The hooks are set only after the manager is complete, so neither can reach a half-made one.
  g_manager = manager;
  SetFrameHook(kGuiFrameHookSlot, &GuiFrameHook);
  GetFrameExtensionHooks().perDisplay[kGuiRepaintExtensionHook] = &RepaintGuiForDisplay;
  return true;
}

void DestroyImmediateGuiManager() {
  if (g_manager == nullptr) return;
  // Each hook is cleared only if it still holds this module's function; one set by other code
  // since then is left alone.
  if (GetFrameHook(kGuiFrameHookSlot) == &GuiFrameHook) SetFrameHook(kGuiFrameHookSlot, nullptr);
  FrameExtensionHooks& hooks = GetFrameExtensionHooks();
  if (hooks.perDisplay[kGuiRepaintExtensionHook] == &RepaintGuiForDisplay) {
    hooks.perDisplay[kGuiRepaintExtensionHook] = nullptr;
  }
  g_manager->Destroy();
  delete g_manager;
  g_manager = nullptr;
}

ImmediateGuiManager* GetImmediateGuiManager() { return g_manager; }

void ProcessQueuedGuiEvents() {
  ImmediateGuiManager* manager = g_manager;
  if (manager == nullptr) return;
  InputEventQueue& queue = GetInputEventQueue();
  for (int32_t d = 0; d < kGuiDisplayCount; ++d) {
    // Noted before the loop and with pointer moves included, so a move skipped below still reaches
    // the next repaint as its position.
    if (const InputEvent* latest = queue.FindLastForDisplay(d)) manager->latestEvents[d] = *latest;
  }
  // The frame driver runs once per frame; a driver run from inside a pass keeps its own list.
  DynamicArray<int32_t> nestedUsed{nullptr, kMemoryTagGuiUsedEvents, 0, 0};
  DynamicArray<int32_t>& usedIndices = manager->passNesting == 0 ? manager->usedIndices : nestedUsed;
  usedIndices.size = 0;
  for (uint32_t i = 0; i < queue.GetCount(); ++i) {
    // Participants get a copy and the queue keeps its entries until the loop is over, so the noted
    // indices stay true.
    InputEvent copy(queue.At(i));
    if (copy.type == kInputEventPointerMove) continue;
    if (IsDisplay(copy.displayIndex) &&
        (copy.type == kInputEventPointerDown || copy.type == kInputEventPointerUp || copy.type == kInputEventKeyDown)) {
      const FrameClock* clock = GetFrameClock();
      // The time is taken whether or not the GUI uses the event; without a clock it becomes 0.
      manager->lastInputTime[copy.displayIndex] = clock != nullptr ? static_cast<float>(clock->GetRealTimeSinceStart()) : 0.0f;
    }
    manager->ProcessEvent(copy, true);
    if (copy.type == kInputEventUsed && !usedIndices.PushBack(static_cast<int32_t>(i))) {
      ENGINE_REPORT(kReportMemoryError, "A used GUI event could not be noted; it stays queued");
    }
  }
  // Last index first, so that the earlier indices stay valid.
  for (size_t k = usedIndices.size; k-- > 0;) queue.EraseAt(static_cast<uint32_t>(usedIndices[k]));
  usedIndices.size = 0;
  nestedUsed.FreeStorage();
}

void GuiFrameHook() { ProcessQueuedGuiEvents(); }

void RepaintGuiForDisplay(int32_t display) {
  if (g_manager != nullptr) g_manager->RepaintDisplay(display);
}

void SetGuiDisplayFlag(uint8_t value, int32_t display) {
  if (g_manager != nullptr && IsDisplay(display)) g_manager->displayFlags[display] = value;
}

float GetGuiDisplayScale(int32_t display) {
  // A scale of 1 leaves sizes unchanged when there is no manager or the display is out of range.
  return g_manager != nullptr && IsDisplay(display) ? g_manager->displayScales[display] : 1.0f;
}

float GetLastGuiInputTime(int32_t display) {
  return g_manager != nullptr && IsDisplay(display) ? g_manager->lastInputTime[display] : 0.0f;
}

int32_t GetQueuedInputEventCount() { return static_cast<int32_t>(GetInputEventQueue().GetCount()); }
