// The two update lists of clip players (per frame and per fixed step) and the frame hook that walks
// the one of its phase, installed in slot 37 (inside the fixed-step loop) and slot 55 (after it).
// The players link and unlink themselves; a list never owns a player. Main thread only.
#pragma once

#include "animation/clips/clip_player.h"

constexpr int32_t kClipPlayerFixedStepSlot = 37;
constexpr int32_t kClipPlayerFrameSlot = 55;

struct ClipPlayerLists {
  ClipPlayerListNode frameList;
  ClipPlayerListNode fixedStepList;
};

// Allocates the record (null on failure, reported) and installs the hook in both slots.
void InitializeClipPlayerLists();
// Empties the lists, frees the record and clears both slots.
void ShutdownClipPlayerLists();
ClipPlayerLists* GetClipPlayerLists();
// The frame hook: nothing unless the world runs this frame.
void UpdateClipPlayers();
// Updates the players of the list of the running phase with the frame clock's current time.
void UpdateClipPlayerList(ClipPlayerLists* lists);
