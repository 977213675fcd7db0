// The names of the fixed humanoid model's parts as scripts see them: the 54 human bones (body bones,
// then each hand's 15 finger bones, left first) and the 92 pose channels (body channels, then each
// hand's 20). Hand names are a side prefix, the finger's name, a separator and the part within the
// finger. The two module-wide lists are built when the controller component class starts and freed
// when it is cleaned up; in between they are read-only (main thread).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

// Body bone 0..23; empty outside.
CoreString MakeBodyBoneName(int32_t bone);
// Hand bone 0..14 and hand channel 0..19 of a side; a larger (or negative) index gives the prefix alone.
CoreString MakeHandBoneName(int32_t index, bool isLeft);
CoreString MakeHandChannelName(int32_t index, bool isLeft);
inline CoreString MakeLeftHandBoneName(int32_t index) { return MakeHandBoneName(index, true); }
inline CoreString MakeRightHandBoneName(int32_t index) { return MakeHandBoneName(index, false); }
// Human bone 0..53 and channel 0..91; empty outside.
CoreString MakeHumanBoneName(int32_t humanBone);
CoreString MakeChannelName(int32_t channel);

// The channel list, then the bone list; false (reported, nothing kept) when memory runs out. Built
// lists stay as they are.
bool BuildHumanNameLists();
void FreeHumanNameLists();
// Copies of the lists into out (emptied first); false while the lists are not built or when memory
// runs out (reported; out left empty).
bool GetChannelNames(DynamicArray<CoreString>& out);
bool GetHumanBoneNames(DynamicArray<CoreString>& out);
