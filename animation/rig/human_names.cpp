/*
 * Composes the names of bones and channels from the fixed tables and keeps two heap lists of them
 * to copy from. BuildHumanNameLists fills both lists through MakeList, which calls a name function
 * once per index; the two getters then hand out copies until FreeHumanNameLists releases the
 * lists. The global pointers have no lock and null means not built, so building, copying and
 * freeing must not overlap.
 */
#include "animation/rig/human_names.h"

#include <new>

#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/humanoid_pose.h"
#include "animation/rig/humanoid_tables.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"

namespace {

constexpr const char* kHandSidePrefixes[2] = {"Left ", "Right "};
constexpr char kHandNameSeparator = ' ';

using NameList = DynamicArray<CoreString>;
NameList* gChannelNames = nullptr;
NameList* gBoneNames = nullptr;

const char* SidePrefix(bool isLeft) { return kHandSidePrefixes[isLeft ? 0 : 1]; }

// Takes the pointer by reference so that the caller's variable ends up null, which makes a second
// call do nothing. The names are destroyed before the storage that holds them is freed.
void DestroyList(NameList*& list) {
  if (list == nullptr) return;
  for (CoreString& name : *list) name.~CoreString();
  list->FreeStorage();
  delete list;
  list = nullptr;
}

// A list of count names made by make; null (reported) when memory runs out.
NameList* MakeList(int32_t count, CoreString (*make)(int32_t)) {
  auto* list = new (std::nothrow) NameList;
  if (list == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The human name lists could not be made");
    return nullptr;
  }
  list->tag = kMemoryTagString;
  if (!list->ReserveElements(static_cast<size_t>(count))) {
    DestroyList(list);
    return nullptr;  // reported by the array
  }
  for (int32_t i = 0; i < count; ++i) list->PushBack(make(i));
  return list;
}

bool CopyList(const NameList* list, DynamicArray<CoreString>& out) {
  for (CoreString& name : out) name.~CoreString();
  // The old names are already destroyed, so the size must drop to 0 before either early return;
  // otherwise out would still count dead strings.
  out.size = 0;
  if (list == nullptr) return false;
  if (!out.ReserveElements(list->size)) return false;
  for (const CoreString& name : *list) out.PushBack(name);
  return true;
}

}  // namespace

CoreString MakeBodyBoneName(int32_t bone) {
  if (bone < 0 || bone >= kBodyBoneCount) return CoreString();
  return CoreString(GetBodyBoneName(bone));
}

CoreString MakeHandBoneName(int32_t index, bool isLeft) {
  if (index < 0 || index >= kHandBoneCount) return CoreString(SidePrefix(isLeft));
  // The quotient picks the finger and the remainder the bone within it: with three bones a finger,
  // index 7 is finger 2, bone 1.
  return FormatString("%s%s%c%s", SidePrefix(isLeft), GetFingerName(index / kBonesPerFinger), kHandNameSeparator,
                      GetFingerBoneName(index % kBonesPerFinger));
}

CoreString MakeHandChannelName(int32_t index, bool isLeft) {
  if (index < 0 || index >= kHandChannelCount) return CoreString(SidePrefix(isLeft));
  return FormatString("%s%s%c%s", SidePrefix(isLeft), GetFingerName(index / kChannelsPerFinger), kHandNameSeparator,
                      GetFingerChannelName(index % kChannelsPerFinger));
}

CoreString MakeHumanBoneName(int32_t humanBone) {
  if (humanBone < 0 || humanBone >= kHumanBoneCount) return CoreString();
  if (humanBone < kFirstLeftHandBone) return MakeBodyBoneName(humanBone);
  // Hand functions count from 0, so the hand's first bone is taken off: human bone 40 is 40 - 39 =
  // 1 of the right hand.
  if (humanBone < kFirstRightHandBone) return MakeHandBoneName(humanBone - kFirstLeftHandBone, true);
  return MakeHandBoneName(humanBone - kFirstRightHandBone, false);
}

CoreString MakeChannelName(int32_t channel) {
  if (channel < 0 || channel >= kHumanChannelCount) return CoreString();
  if (channel < kFirstLeftHandChannel) return CoreString(GetBodyChannelName(channel));
  if (channel < kFirstRightHandChannel) return MakeHandChannelName(channel - kFirstLeftHandChannel, true);
  return MakeHandChannelName(channel - kFirstRightHandChannel, false);
}

bool BuildHumanNameLists() {
  if (gChannelNames != nullptr && gBoneNames != nullptr) return true;
  NameList* channels = gChannelNames != nullptr ? gChannelNames : MakeList(kHumanChannelCount, &MakeChannelName);
  // The bone list is tried only once a channel list exists, so a null here stands for either
  // failure.
  NameList* bones = channels != nullptr ? MakeList(kHumanBoneCount, &MakeHumanBoneName) : nullptr;
  if (bones == nullptr) {
    DestroyList(channels);
    // DestroyList nulls only the local pointer, and channels may be the very list the global
    // points to, so the global is cleared as well.
    gChannelNames = nullptr;
    return false;
  }
  gChannelNames = channels;
  gBoneNames = bones;
  return true;
}

void FreeHumanNameLists() {
  DestroyList(gChannelNames);
  DestroyList(gBoneNames);
}

bool GetChannelNames(DynamicArray<CoreString>& out) { return CopyList(gChannelNames, out); }
bool GetHumanBoneNames(DynamicArray<CoreString>& out) { return CopyList(gBoneNames, out); }
