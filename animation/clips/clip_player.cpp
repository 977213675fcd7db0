/*
 * Plays clips on an entity by keeping one playback record per clip, plus copies for queued plays.
 * Records are built late: lookups by name or index call BuildStates, which turns the clip list
 * into records. Play, cross-fade and queue calls change weights, flags and the queue; Update then
 * advances time, destroys marked records, starts queue entries that are due and samples the
 * result. The states array owns the records and the queue only points at them, so both must change
 * together. Event handlers can call back in during an update, hence the deferred deletions.
 */
#include "animation/clips/clip_player.h"

#include <algorithm>
#include <cstring>

#include "animation/clips/clip_event_dispatch.h"
#include "animation/clips/clip_player_lists.h"
#include "animation/clips/clip_state_wrapper.h"
#include "animation/clips/clip_temp_list.h"
#include "app/frame_clock.h"
#include "files/objectfiles/object_state_copy.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/creation/primitive_entities.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/pipeline/nodes/renderer.h"
#include "serialization/layouts/named_field_reader.h"

namespace {

// Falls back to 0 when there is no frame clock, so records can still be created then.
double ClockNow() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.time : 0.0;
}

// An id that resolves to nothing and one that resolves to an object of another class both give
// null, so callers need a single check.
ClipAsset* ResolveClip(const GlobalObjectId& id) {
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &ClipAsset::typeInfo) ? static_cast<ClipAsset*>(object) : nullptr;
}

bool NameIs(const CoreString& name, const char* text) { return text != nullptr && name == text; }

// Keeps the order of the remaining elements and runs no destructor, so it suits only elements that
// may be moved as raw bytes. The index must be below size. With size 4 and index 1, two elements
// move down; for the last index nothing moves and only size drops.
template <class T>
void EraseAt(DynamicArray<T>& array, size_t index) {
  std::memmove(static_cast<void*>(array.data + index), array.data + index + 1, (array.size - index - 1) * sizeof(T));
  --array.size;
}

}  // namespace

TypeInfo ClipPlayerComponent::typeInfo;

ClipPlayerComponent::ClipPlayerComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {
  animatedTransforms.tag = kMemoryTagClipRecords;
  cullingRenderers.tag = kMemoryTagClipRecords;
  bindings.tag = memoryTag;
  states.tag = kMemoryTagClipRecords;
  syncedLayers.tag = kMemoryTagDefault;
  clips.tag = kMemoryTagClipRecords;
  ownedClips.tag = kMemoryTagClipRecords;
  queue.tag = kMemoryTagClipRecords;
  // The list node leads back to its player through owner, so it must be set before the node is
  // first linked.
  updateListNode.owner = this;
}

// The node and the renderer callbacks hold pointers to this player and are withdrawn first. The
// records are destroyed before the storage of the array that lists them is freed.
ClipPlayerComponent::~ClipPlayerComponent() {
  updateListNode.Unlink();
  ReleaseCullingRenderers();
  DestroyStates();
  ReleaseBindings();
  queue.FreeStorage();
  ownedClips.FreeStorage();
  clips.FreeStorage();
  syncedLayers.FreeStorage();
  states.FreeStorage();
  bindings.FreeStorage();
  cullingRenderers.FreeStorage();
  animatedTransforms.FreeStorage();
}

// Destroys the clip copies that AddClip made. They are held by id, so one that is not registered
// at the moment is loaded first in order to be destroyed, and one that is already gone is skipped.
void ClipPlayerComponent::CleanupBeforeDestroy() {
  updateListNode.Unlink();
  for (GlobalObjectId id : ownedClips) {
    Object* object = FindRegisteredObjectById(id);
    if (object == nullptr) object = LoadObjectFromFile(id);
    if (object != nullptr) DestroyObjectNow(object);
  }
  ownedClips.Clear();
  EnableableComponent::CleanupBeforeDestroy();
}

void ClipPlayerComponent::Deactivate(int32_t mode) {
  StopAll();
  ReleaseBindings();
  EnableableComponent::Deactivate(mode);
}

// Frees the buffer only when the array owns it. The dirty flag is set in either case, so the
// bindings count as stale even if nothing was freed.
void ClipPlayerComponent::ReleaseBindings() {
  if (bindings.OwnsBuffer()) {
    bindings.FreeStorage();
    bindings.size = 0;
    bindings.capacity = 0;
  }
  dirtyFlags |= kClipDirtyBindings;
}

// The queue and the active list point at the same records, so they are emptied in the same step;
// otherwise they would keep pointers to freed records.
void ClipPlayerComponent::DestroyStates() {
  for (ClipState* state : states) DeleteTagged(state, kMemoryTagDefault);
  states.Clear();
  queue.Clear();
  activeStateCount = 0;
}

// Returns null when either the record or its place in the list cannot be allocated; in the second
// case the record is deleted again, so nothing leaks. On success the states array owns it.
ClipState* ClipPlayerComponent::NewState(const char* name, ClipAsset* clip, bool isCopy, int32_t mode) {
  ClipState* state = NewTagged<ClipState>(kMemoryTagDefault);
  if (state == nullptr) return nullptr;
  state->Initialize(name, clip, ClockNow(), mode, isCopy);
  if (states.PushBack(state) == nullptr) {
    DeleteTagged(state, kMemoryTagDefault);
    return nullptr;
  }
  dirtyFlags |= kClipDirtySort;
  return state;
}

// Queue entries for the record are erased before it is freed. The active list is dropped as a
// whole because it may hold the pointer. Later records move down by one, so callers that remove
// several walk from the end.
void ClipPlayerComponent::DestroyState(size_t index) {
  ClipState* state = states[index];
  for (size_t j = queue.size; j-- > 0;) {
    if (queue[j].state == state) EraseAt(queue, j);
  }
  EraseAt(states, index);
  DeleteTagged(state, kMemoryTagDefault);
  dirtyFlags |= kClipDirtySort | kClipDirtyBindings;
  activeStateCount = 0;
}

// Outside an update the record is gone on return. During one it stays in the list, disabled and
// marked, so indexes do not shift and FindStateNoBuild passes over it.
void ClipPlayerComponent::RemoveStateAt(size_t index) {
  if (walkDepth_ > 0) {
    // An event handler runs inside the update's walk over the records: the record goes afterwards.
    states[index]->flags |= kClipStatePendingDeletion;
    states[index]->flags &= ~kClipStateEnabled;
    dirtyFlags |= kClipDirtyBindings;
    return;
  }
  DestroyState(index);
}

void ClipPlayerComponent::RemovePendingStates() {
  for (size_t i = states.size; i-- > 0;) {
    if (states[i]->IsPendingDeletion()) DestroyState(i);
  }
}

// Compares addresses, not names, and so tells whether a record belongs to this player; -1 means it
// does not.
int32_t ClipPlayerComponent::FindStateIndex(const ClipState* state) const {
  for (size_t i = 0; i < states.size; ++i) {
    if (states[i] == state) return static_cast<int32_t>(i);
  }
  return -1;
}

// Queued copies carry their source's name plus a suffix, so a plain clip name leads to the source
// record. Marked records are skipped, which lets a replacement of the same name be found while the
// old one still waits for deletion.
ClipState* ClipPlayerComponent::FindStateNoBuild(const char* name) const {
  for (ClipState* state : states) {
    if (NameIs(state->name, name) && !state->IsPendingDeletion()) return state;
  }
  return nullptr;
}

ClipAsset* ClipPlayerComponent::CheckPlayableClip(ClipAsset* clip) {
  if (clip == nullptr) return nullptr;
  if (clip->IsLegacy()) return clip;
  ReportFormatted(kReportWarning, __FILE__, kNotLegacyClipLine, GetObjectId(),
                  "The clip '%s' cannot be played by the clip player of '%s': it is not a legacy clip",
                  clip->GetName(), GetOwner() != nullptr ? GetOwner()->GetName() : "");
  return nullptr;
}

// Works only while there are no records, so calling it repeatedly is cheap once they exist, and
// clips added later must get their record from AddClip. Clips that do not resolve or are not
// legacy are left out, so the count returned can be lower than the clip count.
int32_t ClipPlayerComponent::BuildStates() {
  if (states.size == 0 && clips.size > 0) {
    DestroyStates();
    states.ReserveElements(clips.size);
    for (const GlobalObjectId& id : clips) {
      ClipAsset* clip = CheckPlayableClip(ResolveClip(id));
      if (clip == nullptr) continue;
      // A clip's own wrap mode wins when it is not 0; otherwise the record takes the player's.
      NewState(clip->GetName(), clip, false, clip->wrapMode != 0 ? clip->wrapMode : wrapMode);
    }
    // Visibility is settled before the player is put on the update list, because in this mode
    // AddToUpdateList links it only if a renderer is visible.
    if (cullingMode == 1) {
      CollectCullingRenderers();
      UpdateVisibility();
    }
    dirtyFlags |= kClipDirtyBindings;
    AddToUpdateList();
  }
  return static_cast<int32_t>(states.size);
}

ClipState* ClipPlayerComponent::FindState(const char* name) {
  BuildStates();
  return FindStateNoBuild(name);
}

int32_t ClipPlayerComponent::GetStateCount() { return BuildStates(); }

ClipState* ClipPlayerComponent::GetStateAt(int32_t index) {
  BuildStates();
  return index >= 0 && static_cast<size_t>(index) < states.size ? states[index] : nullptr;
}

// Queued mode is tested as a whole value, not as a bit. It queues with play mode 0, so the copy
// waits for its own layer only. The result is true even for an unknown name, which is reported
// further down.
bool ClipPlayerComponent::Play(const char* name, int32_t playMode) {
  if (playMode == kClipPlayQueued) {
    QueueByName(name, 0, false, 0);
  } else {
    CrossFadeByName(name, 0, playMode);
  }
  return true;
}

// The record is looked up by clip object rather than by name. False means that there is no default
// clip or that no record plays it.
bool ClipPlayerComponent::PlayDefault(int32_t playMode) {
  ClipAsset* clip = ResolveClip(defaultClip);
  if (clip == nullptr) return false;
  BuildStates();
  ClipState* found = nullptr;
  for (ClipState* state : states) {
    if (state->clip == clip) {
      found = state;
      break;
    }
  }
  if (found == nullptr) {
    ReportFormatted(kReportLog, __FILE__, kNoDefaultRecordLine, GetObjectId(),
                    "The default clip '%s' of the clip player has no playback record\n", clip->GetName());
    return false;
  }
  if (playMode == kClipPlayQueued) {
    QueueState(found, 0, false, 0);
  } else {
    CrossFadeState(found, 0, playMode, true);
  }
  return true;
}

// Starting a clip directly also drops the queued copies of the layers it affects, since clearQueue
// is passed as true.
void ClipPlayerComponent::CrossFadeByName(const char* name, float fadeLength, int32_t playMode) {
  ClipState* state = FindState(name);
  if (state == nullptr) {
    ReportFormatted(kReportError, __FILE__, kCrossFadeNoRecordLine, GetObjectId(),
                    "The clip '%s' cannot be cross-faded: the clip player has no record of that name", name);
    return;
  }
  CrossFadeState(state, fadeLength, playMode, true);
}

void ClipPlayerComponent::BlendByName(const char* name, float targetWeight, float fadeLength) {
  ClipState* state = FindState(name);
  if (state == nullptr) {
    ReportFormatted(kReportError, __FILE__, kBlendNoRecordLine, GetObjectId(),
                    "The clip '%s' cannot be blended: the clip player has no record named '%s'", name, name);
    return;
  }
  BlendState(state, targetWeight, fadeLength);
}

ClipState* ClipPlayerComponent::QueueByName(const char* name, float fadeLength, bool playNow, int32_t playMode) {
  ClipState* state = FindState(name);
  if (state == nullptr) {
    ReportFormatted(kReportError, __FILE__, kQueueNoRecordLine, GetObjectId(),
                    "The clip '%s' cannot be queued: the clip player has no record of that name", name);
    return nullptr;
  }
  return QueueState(state, fadeLength, playNow, playMode);
}

// Fades the target to full weight and the other affected records to 0, or switches at once when
// the fade is not longer than kMinCrossFadeTime. Without the kClipPlayAllLayers bit only the
// target's layer is affected: with play mode 0 and a target on layer 1, records and queue entries
// on layer 0 stay as they are.
void ClipPlayerComponent::CrossFadeState(ClipState* target, float fadeLength, int32_t playMode, bool clearQueue) {
  const bool all = (playMode & kClipPlayAllLayers) != 0;
  bool found = false;
  for (ClipState* state : states) {
    if (!all && state->layer != target->layer) continue;
    if (state == target) {
      found = true;
      state->SetEnabled(true);
      if (fadeLength > kMinCrossFadeTime) {
        state->FadeTo(kUnitWeight, fadeLength, false);
      } else {
        state->SetWeight(kUnitWeight, false);
      }
      state->fadeLength = fadeLength;
    } else if (fadeLength > kMinCrossFadeTime) {
      state->FadeTo(0, fadeLength, true);
    } else {
      state->Stop();
      state->weight = 0;
    }
  }
  // Dropped copies are only marked here and stay in states until an update destroys them, because
  // this can run inside an event handler while the records are being walked. The index advances
  // only when nothing was erased.
  if (clearQueue) {
    for (size_t j = 0; j < queue.size;) {
      ClipState* queued = queue[j].state;
      if (all || queued->layer == target->layer) {
        queued->Stop();
        queued->flags |= kClipStateAutoDelete | kClipStatePendingDeletion;
        EraseAt(queue, j);
      } else {
        ++j;
      }
    }
  }
  if (!found) {
    ReportFormatted(kReportError, __FILE__, kCrossFadeForeignRecordLine, GetObjectId(),
                    "The playback record '%s' is not a record of this clip player", target->name.CStr());
  }
}

// Unlike a cross-fade this leaves the other records and the queue alone, so several clips can be
// blended side by side.
void ClipPlayerComponent::BlendState(ClipState* target, float targetWeight, float fadeLength) {
  if (FindStateIndex(target) < 0) {
    ReportFormatted(kReportError, __FILE__, kBlendForeignRecordLine, GetObjectId(),
                    "The playback record '%s' is not a record of this clip player", target->name.CStr());
    return;
  }
  target->SetEnabled(true);
  target->FadeTo(targetWeight, fadeLength, false);
  target->fadeLength = fadeLength;
}

// The copy shares the source's curve table, and sourceName keeps the original name, by which Stop
// and IsPlaying recognise it. Null when the record is not this player's or memory runs out.
ClipState* ClipPlayerComponent::CloneState(ClipState* state) {
  BuildStates();
  if (FindStateIndex(state) < 0) return nullptr;
  CoreString name;
  name = state->name;
  name.Append(kClipCopySuffix);
  ClipState* copy = NewState(name.CStr(), state->clip, true, state->wrapMode);
  if (copy == nullptr) return nullptr;
  copy->sourceName = state->name;
  copy->layer = state->layer;
  copy->ShareCurveTable(*state);
  // Cleared last, so that the next Update or Sample does not pass flags from the copy's setup on
  // to the player.
  copy->dirtyFlags = 0;
  return copy;
}

// What gets queued is a copy, so the source can go on playing with its own time and weight. With
// playNow the copy is cross-faded in at once and never enters the queue; otherwise Update starts
// it when the running records are nearly over. The auto-delete flag makes the copy temporary.
ClipState* ClipPlayerComponent::QueueState(ClipState* state, float fadeLength, bool playNow, int32_t playMode) {
  ClipState* copy = CloneState(state);
  if (copy == nullptr) {
    ReportFormatted(kReportError, __FILE__, kQueueForeignRecordLine, GetObjectId(),
                    "The playback record '%s' cannot be queued: it is not a record of this clip player",
                    state->name.CStr());
    return nullptr;
  }
  copy->flags |= kClipStateAutoDelete;
  if (playNow) {
    CrossFadeState(copy, fadeLength, playMode, true);
  } else if (queue.PushBack(ClipQueueEntry{playMode, 0, fadeLength, copy}) == nullptr) {
    copy->flags |= kClipStatePendingDeletion;  // the allocator reported; the copy goes at the next update
    return nullptr;
  }
  return copy;
}

// Copies are matched by their source's name, so stopping a clip also stops the copies of it that
// were queued and have since started.
void ClipPlayerComponent::Stop(const char* name) {
  for (ClipState* state : states) {
    if (state->IsCopy() ? NameIs(state->sourceName, name) : NameIs(state->name, name)) state->Stop();
  }
  for (size_t j = 0; j < queue.size;) {
    if (NameIs(queue[j].state->sourceName, name)) {
      // A dropped copy never plays again: it goes at the next update.
      queue[j].state->flags |= kClipStatePendingDeletion;
      EraseAt(queue, j);
    } else {
      ++j;
    }
  }
}

// Queued copies are marked rather than freed, because a handler may call this during an update.
void ClipPlayerComponent::StopAll() {
  for (ClipState* state : states) state->Stop();
  for (ClipQueueEntry& entry : queue) entry.state->flags |= kClipStatePendingDeletion;
  queue.Clear();
}

// Builds no records, and rewinds only the record with exactly this name, not queued copies of it.
void ClipPlayerComponent::Rewind(const char* name) {
  if (states.size == 0) return;
  if (ClipState* state = FindStateNoBuild(name)) state->SetTime(0);
}

void ClipPlayerComponent::RewindAll() {
  for (ClipState* state : states) state->SetTime(0);
}

bool ClipPlayerComponent::IsAnyPlaying() const {
  for (const ClipState* state : states) {
    if (state->IsEnabled()) return true;
  }
  return false;
}

// Enabled is what counts, whatever the weight: a record that has been blended down to 0 but not
// stopped still counts as playing. Copies answer to their source's name.
bool ClipPlayerComponent::IsPlaying(const char* name) const {
  for (const ClipState* state : states) {
    if (!state->IsEnabled()) continue;
    if (!state->IsCopy() && NameIs(state->name, name)) return true;
    if (state->IsCopy() && NameIs(state->sourceName, name)) return true;
  }
  return false;
}

// Applies the current times and weights without advancing time or starting queue entries. The
// records' dirty flags are gathered first, so SampleAndApply sees changes made since the last
// update.
void ClipPlayerComponent::Sample() {
  bool any = false;
  for (ClipState* state : states) {
    if (state->clip != nullptr && state->IsEnabled() && state->weight > kWeightEpsilon) any = true;
    dirtyFlags |= state->dirtyFlags;
    state->dirtyFlags = 0;
  }
  if (any) SampleAndApply();
}

// The clip itself is used only when it is taken whole, without a loop frame and under its own
// name. Otherwise a copy is made and renamed, so the caller's clip is never changed.
void ClipPlayerComponent::AddClip(ClipAsset* clip, const char* name, int32_t firstFrame, int32_t lastFrame,
                                  bool addLoopFrame) {
  clip = CheckPlayableClip(clip);
  if (clip == nullptr) return;
  const bool cropped = firstFrame != kClipWholeFirstFrame || lastFrame != kClipWholeLastFrame;
  if (addLoopFrame || cropped || std::strcmp(name, clip->GetName()) != 0) {
    auto* copy = static_cast<ClipAsset*>(
        CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagClipCopies, kCreateRegisterLocked));
    if (copy == nullptr) return;  // reported by the allocator
    CopyObjectState(*clip, *copy);
    copy->SetName(name);
    if (cropped || addLoopFrame) {
      // The copied state brought all curves along, so they are cleared before the wanted range is
      // filled in.
      copy->ClearCurves();
      const std::pair<float, float> range = clip->GetRange();
      const float rate = clip->sampleRate;
      // Frames become seconds through the sample rate: at 60 frames per second, frames 30 to 90
      // give 0.5 to 1.5. An end that was not given keeps the clip's own limit.
      const float start = firstFrame == kClipWholeFirstFrame ? range.first : static_cast<float>(firstFrame) / rate;
      const float stop = lastFrame == kClipWholeLastFrame ? range.second : static_cast<float>(lastFrame) / rate;
      ClipAsset::CopyCurvesInRange(*clip, *copy, start, stop, addLoopFrame);
    }
    const GlobalObjectId id = copy->GetObjectId();
    // ownedClips stays sorted by id and free of duplicates; CleanupBeforeDestroy destroys what is
    // listed here.
    size_t at = 0;
    while (at < ownedClips.size && ownedClips[at] < id) ++at;
    if (at == ownedClips.size || ownedClips[at] != id) ownedClips.Insert(at, id);
    clip = copy;
  }
  const GlobalObjectId id = clip->GetObjectId();
  // A clip of the same name is replaced in place and keeps its position in the list; only a new
  // name is appended.
  bool replaced = false;
  for (GlobalObjectId& entry : clips) {
    ClipAsset* existing = ResolveClip(entry);
    if (existing != nullptr && std::strcmp(existing->GetName(), name) == 0) {
      entry = id;
      replaced = true;
      break;
    }
  }
  if (!replaced) clips.PushBack(id);
  // Without records nothing more is needed, as BuildStates will cover this clip too. Once there
  // are records it no longer builds any, so the old record of that name is removed and a new one
  // made here. During an update the two coexist until the marked one is destroyed.
  if (states.size > 0) {
    dirtyFlags |= kClipDirtyBindings;
    for (size_t i = 0; i < states.size; ++i) {
      if (NameIs(states[i]->name, name) && !states[i]->IsPendingDeletion()) {
        RemoveStateAt(i);
        break;
      }
    }
    NewState(name, clip, false, clip->wrapMode != 0 ? clip->wrapMode : wrapMode);
  }
}

// Removes duplicates of the clip as well, and queued copies too, since they play the same clip
// object. A null clip matches the entries that no longer resolve. The clip object is not
// destroyed; a copy made by AddClip stays in ownedClips until cleanup.
void ClipPlayerComponent::RemoveClip(ClipAsset* clip) {
  bool removed = false;
  for (size_t i = clips.size; i-- > 0;) {
    if (ResolveClip(clips[i]) == clip) {
      EraseAt(clips, i);
      removed = true;
    }
  }
  if (!removed) return;
  for (size_t i = states.size; i-- > 0;) {
    if (states[i]->clip == clip) RemoveStateAt(i);
  }
  dirtyFlags |= kClipDirtyBindings;
}

void ClipPlayerComponent::RemoveClipByName(const char* name) {
  bool removed = false;
  for (size_t i = clips.size; i-- > 0;) {
    ClipAsset* clip = ResolveClip(clips[i]);
    if (clip != nullptr && std::strcmp(clip->GetName(), name) == 0) {
      EraseAt(clips, i);
      removed = true;
    }
  }
  if (!removed) return;
  // Here the record's name decides, not its clip, so queued copies with their suffixed names are
  // not matched, unlike in RemoveClip.
  for (size_t i = states.size; i-- > 0;) {
    if (NameIs(states[i]->name, name)) RemoveStateAt(i);
  }
  dirtyFlags |= kClipDirtyBindings;
}

// Overrides the mode of all existing records, including those that took theirs from the clip;
// BuildStates would prefer the clip's own.
void ClipPlayerComponent::SetWrapMode(int32_t mode) {
  wrapMode = mode;
  for (ClipState* state : states) state->SetWrapMode(mode);
}

void ClipPlayerComponent::SetAnimateInFixedStep(bool value) {
  animateInFixedStep = value ? 1 : 0;
  ClipPlayerLists* lists = GetClipPlayerLists();
  // Only a player that is already linked changes lists. One that is not linked picks its list in
  // AddToUpdateList.
  if (updateListNode.IsLinked() && lists != nullptr) {
    updateListNode.LinkBefore(value ? lists->fixedStepList : lists->frameList);
  }
}

// Leaving mode 1 withdraws the renderer callbacks, and leaving mode 0 unlinks the player, because
// from then on it may run only when something is visible. Returning to mode 0 links it again.
void ClipPlayerComponent::SetCullingMode(int32_t mode) {
  // Modes 2 and 3 are handled as mode 1, so the later comparisons need to know only 0 and 1.
  if (mode == 2 || mode == 3) mode = 1;
  if (cullingMode == 1 && mode != 1) ReleaseCullingRenderers();
  if (cullingMode == 0 && mode != 0) updateListNode.Unlink();
  cullingMode = mode;
  if (mode == 0 && !updateListNode.IsLinked()) AddToUpdateList();
  if (mode == 1 && states.size > 0) {
    // Released before collecting, or a renderer already being watched would be listed and called
    // back twice.
    ReleaseCullingRenderers();
    CollectCullingRenderers();
    UpdateVisibility();
  }
}

void ClipPlayerComponent::CollectCullingRenderers() {
  Entity* owner = GetOwner();
  TransformComponent* root = owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
  if (root == nullptr) return;
  // Depth first over the transforms, the first renderer of each entity.
  const auto visit = [this](auto& self, TransformComponent* transform) -> void {
    Entity* entity = transform->GetOwner();
    Component* renderer = entity != nullptr ? entity->FindComponentInRangeOfAny(&kClassIdRenderer, 1) : nullptr;
    // The callback is added only if the renderer could be stored, since ReleaseCullingRenderers
    // removes callbacks by walking this list.
    if (renderer != nullptr && cullingRenderers.PushBack(renderer) != nullptr) {
      renderer->AddEventCallback(&ClipPlayerComponent::OnRendererEvent, this);
    }
    for (TransformComponent* child : transform->GetChildren()) self(self, child);
  };
  // A lambda cannot name itself, so it is handed itself as an argument for the recursion.
  visit(visit, root);
}

void ClipPlayerComponent::ReleaseCullingRenderers() {
  for (Object* renderer : cullingRenderers) renderer->RemoveEventCallback(&ClipPlayerComponent::OnRendererEvent, this);
  cullingRenderers.Clear();
}

// A player that has just come back onto the list is updated at once, so its pose matches the
// current time when it appears. One that was linked already gets no second update.
void ClipPlayerComponent::RelinkAndUpdateWhenVisible() {
  if (!GetGlobalModeFlag()) return;
  const bool wasLinked = updateListNode.IsLinked();
  AddToUpdateList();
  if (!wasLinked && updateListNode.IsLinked()) Update(ClockNow());
}

// Recounts from scratch. With no renderers the result is 0, and in mode 1 the player then leaves
// the update list.
void ClipPlayerComponent::UpdateVisibility() {
  anyRendererVisible = 0;
  for (Object* renderer : cullingRenderers) {
    if (static_cast<Renderer*>(renderer)->IsVisible()) anyRendererVisible = 1;
  }
  RelinkAndUpdateWhenVisible();
}

// One visible renderer is enough, so that case needs no scan. When one becomes invisible, others
// may still be visible, and all are asked again.
void ClipPlayerComponent::OnRendererEvent(void* userData, Object* renderer, int32_t eventCode) {
  auto* player = static_cast<ClipPlayerComponent*>(userData);
  switch (eventCode) {
    case kRendererEventBecameVisible:
      player->anyRendererVisible = 1;
      player->RelinkAndUpdateWhenVisible();
      break;
    case kRendererEventBecameInvisible:
      player->UpdateVisibility();
      break;
    case kObjectEventDestroyed:
      for (size_t i = 0; i < player->cullingRenderers.size; ++i) {
        if (player->cullingRenderers[i] != renderer) continue;
        // Order does not matter here, so the last entry fills the gap. The destroyed renderer must
        // be off the list before UpdateVisibility asks each entry whether it is visible.
        player->cullingRenderers[i] = player->cullingRenderers[player->cullingRenderers.size - 1];
        --player->cullingRenderers.size;
        break;
      }
      player->UpdateVisibility();
      break;
    default:
      break;
  }
}

// Keeps the layers sorted and unique: adding 1 to {0, 2} gives {0, 1, 2}, and adding it again
// changes nothing.
void ClipPlayerComponent::SyncLayer(int32_t layer) {
  size_t at = 0;
  while (at < syncedLayers.size && syncedLayers[at] < layer) ++at;
  if (at < syncedLayers.size && syncedLayers[at] == layer) return;
  syncedLayers.Insert(at, layer);
}

// Unlinks first and links again only if the conditions hold, so a call also serves to take a
// player off the list. With the global mode flag set, the player must be enabled, have records and
// be visible or in mode 0. Without the flag an active entity is enough, and the frame list is used
// even for fixed-step players.
void ClipPlayerComponent::AddToUpdateList() {
  updateListNode.Unlink();
  ClipPlayerLists* lists = GetClipPlayerLists();
  if (lists == nullptr) return;
  Entity* owner = GetOwner();
  const bool ownerActive = owner != nullptr && owner->IsEffectivelyActive();
  if (GetGlobalModeFlag()) {
    if (IsActiveAndEnabled() && (anyRendererVisible != 0 || cullingMode == 0) && ownerActive && states.size > 0) {
      updateListNode.LinkBefore(animateInFixedStep != 0 ? lists->fixedStepList : lists->frameList);
    }
  } else if (ownerActive) {
    updateListNode.LinkBefore(lists->frameList);
  }
}

void ClipPlayerComponent::OnActivate(int32_t flags) {
  UpdateActiveState(flags);
  // Activation can happen repeatedly, so old callbacks are removed before new ones are added.
  // While there are no records yet, collecting is left to BuildStates.
  ReleaseCullingRenderers();
  if (cullingMode == 1 && states.size > 0) {
    CollectCullingRenderers();
    UpdateVisibility();
  }
  Entity* owner = GetOwner();
  // Any of the bits 1, 4 and 8 in flags allows the automatic start; a value of 2 alone does not.
  if (playAutomatically != 0 && (flags & 0xD) != 0 && owner != nullptr && owner->IsEffectivelyActive() &&
      GetGlobalModeFlag()) {
    PlayDefault(kClipPlayAllLayers);
  }
}

// Finds the longest time left among enabled records, over all layers and in one. Only the default
// and once modes end; others count as endless. With a once record at 1.5 of 2.0 on layer 0 and a
// looping one on layer 1, layer 0 gets 0.5 and all gets kEndlessTime. The results never fall below
// 0, which Update relies on.
void ClipPlayerComponent::RemainingPlayTime(int32_t layer, float& all, float& inLayer) const {
  all = 0;
  inLayer = 0;
  for (const ClipState* state : states) {
    if (!state->IsEnabled()) continue;
    const float remaining = (state->wrapMode == kClipWrapDefault || state->wrapMode == kClipWrapOnce)
                                ? static_cast<float>(state->rangeEnd - state->time)
                                : kEndlessTime;
    all = std::max(all, remaining);
    if (state->layer == layer) inLayer = std::max(inLayer, remaining);
  }
}

void ClipPlayerComponent::SyncLayerStates(int32_t layer) {
  float total = 0, speedSum = 0, timeSum = 0;
  for (const ClipState* state : states) {
    if (!state->IsEnabled() || state->layer != layer || !(state->rangeEnd > 0)) continue;
    const float w = std::max(state->weight, 0.0f);
    total += w;
    speedSum += state->speed / state->rangeEnd * w;
    timeSum += static_cast<float>(state->time) / state->rangeEnd * w;
  }
  // With almost no weight there is no meaningful average, so times and speeds stay untouched.
  if (!(total > kWeightEpsilon)) return;
  for (ClipState* state : states) {
    if (!state->IsEnabled() || state->layer != layer || !(state->rangeEnd > 0)) continue;
    state->effectiveSpeed = state->rangeEnd * (speedSum / total);
    state->SetTime(state->rangeEnd * (timeSum / total));
  }
}

// The order matters: synced layers are aligned before they advance, marked records are destroyed
// before the queue is examined, and sampling comes last so that copies started in this update are
// included.
void ClipPlayerComponent::Update(double time) {
  for (int32_t layer : syncedLayers) SyncLayerStates(layer);
  // Handlers may add records during the walk: the list keeps to the records there were at its start.
  const size_t finishedCapacity = states.size;
  ClipTempList<ClipState*> finished(finishedCapacity);
  if (!finished.IsValid()) return;  // the allocator reported; nothing advances this update
  size_t finishedCount = 0;
  bool needSample = false;
  // While this is above 0, RemoveStateAt only marks records, so the index and the record in hand
  // stay valid when a handler removes something.
  ++walkDepth_;
  // The size is read anew on each pass, so records added by a handler are advanced in this same
  // walk.
  for (size_t i = 0; i < states.size;) {
    ClipState* state = states[i];
    // Advance has to come before the deletion test, because the mark may be set while it runs.
    if (state->IsEnabled() && state->Advance(time, this) && !state->IsPendingDeletion() &&
        finishedCount < finishedCapacity) {
      finished[finishedCount++] = state;
    }
    if (state->clip != nullptr && state->IsEnabled() && state->weight > kWeightEpsilon) needSample = true;
    dirtyFlags |= state->dirtyFlags;
    state->dirtyFlags = 0;
    ++i;
  }
  --walkDepth_;
  // Records that stopped as auto-delete copies, were dropped from the queue, or that a handler
  // removed during the walk, go now.
  for (size_t i = states.size; i-- > 0;) {
    if (!states[i]->IsPendingDeletion()) continue;
    // A record about to be freed must leave the finished list, or the final sampling below would
    // use a dead pointer. It occurs there at most once, so the entry swapped in needs no second
    // look.
    for (size_t k = 0; k < finishedCount; ++k) {
      if (finished[k] == states[i]) finished[k] = finished[--finishedCount];
    }
    DestroyState(i);
  }
  // A negative value means not computed yet. The times are worked out only when an entry needs
  // them and are reused for further entries of the same layer.
  float remainingAll = kRemainingNotComputed, remainingLayer = kRemainingNotComputed;
  int32_t lastLayer = -1;
  for (size_t j = 0; j < queue.size;) {
    // Taken by value, because EraseAt moves later entries over this slot.
    const ClipQueueEntry entry = queue[j];
    bool start;
    if (entry.playMode == kClipPlayAllLayers) {
      if (remainingAll < 0) {
        RemainingPlayTime(entry.state->layer, remainingAll, remainingLayer);
        lastLayer = entry.state->layer;
      }
      start = entry.fadeLength >= remainingAll;
    } else {
      if (entry.state->layer != lastLayer || remainingLayer < 0) {
        RemainingPlayTime(entry.state->layer, remainingAll, remainingLayer);
        lastLayer = entry.state->layer;
      }
      // An entry starts once its fade covers what is left: a fade of 0.3 starts with 0.25
      // remaining and waits with 0.5. A fade of 0 waits until nothing on the layer has time left.
      start = entry.fadeLength >= remainingLayer;
    }
    if (start) {
      // The queue must not be cleared here: this entry is still in it, and its copy would be
      // stopped and marked for deletion.
      CrossFadeState(entry.state, entry.fadeLength, entry.playMode, false);
      EraseAt(queue, j);
      needSample = true;
      // The copy just started changes the time left, so the next entry is measured against it
      // instead of starting along with it.
      remainingAll = remainingLayer = kRemainingNotComputed;
    } else {
      ++j;
    }
  }
  // Finished records take part in one last sample, and SampleAndApply must run between the two
  // calls. This also covers needSample, so at most one sampling is done here.
  if (finishedCount > 0) {
    for (size_t k = 0; k < finishedCount; ++k) finished[k]->BeginFinalSample();
    SampleAndApply();
    for (size_t k = 0; k < finishedCount; ++k) finished[k]->EndFinalSample();
  } else if (needSample) {
    SampleAndApply();
  }
}

// Does nothing if the registry is missing or finalized or the class id is taken, so a second call
// has no effect.
void RegisterClipPlayerClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || FindTypeById(kClassIdClipPlayer) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<ClipPlayerComponent>(
      kClassIdClipPlayer, "ClipPlayerComponent", &EnableableComponent::typeInfo, &ClipPlayerComponent::typeInfo);
  registration.initializeClass = &InitializeClipPlayerClass;
  registration.cleanupClass = &ShutdownClipPlayerClass;
  RegisterType(registration);
}

// Connects the clip code to the player through hooks, and creates the update lists that
// AddToUpdateList needs before it can link a player.
void InitializeClipPlayerClass() {
  SetClipChangedHook(&ClipState::OnClipChanged);
  SetPlaybackStateWrapper(&GetClipStateWrapper);
  InitializeClipPlayerLists();
  CreateClipPlayerSyncInterface();
  RegisterFieldRename("ClipPlayerComponent", "stepWithPhysics", "animateInFixedStep");
  RegisterFieldRename("ClipPlayerComponent", "skipWhenUnseen", "cullUnseen");
}

void ShutdownClipPlayerClass() {
  // The hook is cleared only if it is still this one, so a hook installed by someone else
  // survives.
  if (GetClipChangedHook() == &ClipState::OnClipChanged) SetClipChangedHook(nullptr);
  SetPlaybackStateWrapper(nullptr);
  ShutdownClipPlayerLists();
  DestroyClipPlayerSyncInterface();
}
