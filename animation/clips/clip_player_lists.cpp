/*
 * Keeps clip players in two circular lists linked through nodes, and updates the players of the
 * running phase when a frame hook fires. An empty head points to itself, so linking and unlinking
 * need no special case at the ends. The record must be created before players can link to its
 * heads; until then, and after shutdown, a hook call does nothing.
 */
#include "animation/clips/clip_player_lists.h"

#include <new>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"

namespace {

ClipPlayerLists* gLists = nullptr;
constexpr size_t kListsAlignment = 16;

void MakeEmpty(ClipPlayerListNode& head) { head.previous = head.next = &head; }

}  // namespace

// A null next marks a node that is in no list, so a repeated call does nothing.
void ClipPlayerListNode::Unlink() {
  if (next == nullptr) return;
  previous->next = next;
  next->previous = previous;
  previous = next = nullptr;
}

void ClipPlayerListNode::LinkBefore(ClipPlayerListNode& head) {
  Unlink();
  previous = head.previous;
  next = &head;
  head.previous->next = this;
  head.previous = this;
}

void InitializeClipPlayerLists() {
  void* memory =
      AllocateAligned(sizeof(ClipPlayerLists), kMemoryTagClipPlayerLists, kListsAlignment, __FILE__, __LINE__);
  gLists = memory != nullptr ? new (memory) ClipPlayerLists() : nullptr;
  if (gLists != nullptr) {
    MakeEmpty(gLists->frameList);
    MakeEmpty(gLists->fixedStepList);
  }
  SetFrameHook(kClipPlayerFixedStepSlot, &UpdateClipPlayers);
  SetFrameHook(kClipPlayerFrameSlot, &UpdateClipPlayers);
}

void ShutdownClipPlayerLists() {
  // A slot is cleared only while it still holds this hook, so a function installed there later
  // stays.
  if (GetFrameHook(kClipPlayerFixedStepSlot) == &UpdateClipPlayers) SetFrameHook(kClipPlayerFixedStepSlot, nullptr);
  if (GetFrameHook(kClipPlayerFrameSlot) == &UpdateClipPlayers) SetFrameHook(kClipPlayerFrameSlot, nullptr);
  if (gLists == nullptr) return;
  // Detached nodes hold null links, so a later Unlink does not touch the freed heads.
  for (ClipPlayerListNode* head : {&gLists->frameList, &gLists->fixedStepList}) {
    while (head->next != head) head->next->Unlink();
  }
  gLists->~ClipPlayerLists();
  FreeTagged(gLists, kMemoryTagClipPlayerLists);
  gLists = nullptr;
}

ClipPlayerLists* GetClipPlayerLists() { return gLists; }

void UpdateClipPlayers() {
  if (!IsWorldRunningThisFrame()) return;
  UpdateClipPlayerList(GetClipPlayerLists());
}

void UpdateClipPlayerList(ClipPlayerLists* lists) {
  if (lists == nullptr) return;
  const FrameClock* clock = GetFrameClock();
  const double time = clock != nullptr ? clock->current.time : 0.0;
  ClipPlayerListNode& chosen = clock != nullptr && clock->inFixedStep ? lists->fixedStepList : lists->frameList;
  // With an empty list, the local head would take over the chosen head itself as if it were a
  // player's node.
  if (chosen.next == &chosen) return;
  // The nodes move to a local head; each goes back to the chosen list just before its update, so a
  // node unlinked meanwhile is not visited and one linked meanwhile waits for the next pass.
  ClipPlayerListNode local;
  local.next = chosen.next;
  local.previous = chosen.previous;
  local.next->previous = &local;
  local.previous->next = &local;
  MakeEmpty(chosen);
  while (local.next != &local) {
    ClipPlayerListNode* node = local.next;
    node->LinkBefore(chosen);
    node->owner->Update(time);
  }
}
