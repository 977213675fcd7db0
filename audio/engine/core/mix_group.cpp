/*
 * Links voices and groups into intrusive circular lists and pushes a group's settings down to the
 * voices below it. Volume, gain and pitch are cached as products of the parent's cached value, so
 * a parent must be refreshed before its children, while mute and pause are found by walking up
 * parent_. With a master unit in the engine, voices feed target_ and the mix leaves at head_, one
 * and the same unit until an effect goes between them; a group without a head takes over its
 * parent's target_. Voices and children of a released group move to the master group while there
 * is one.
 */
#include "audio/engine/core/mix_group.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/speaker_layout.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/frequency_analyzer.h"
#include "audio/engine/dsp/unit_history_reads.h"

// A node that points at itself is an empty ring, so it can be unlinked or inserted without a null
// check. The owner leads from the node back to the voice.
MixGroupMember::MixGroupMember() {
  groupNode_.next = groupNode_.prev = &groupNode_;
  groupNode_.owner = this;
}

// Leaves the group so that its list keeps no node inside a destroyed voice. Nothing virtual is
// called here, as the derived part is already gone; the voice's unit is not touched.
MixGroupMember::~MixGroupMember() {
  if (group_ != nullptr) group_->RemoveMember(this);
}

namespace {

float Clamp(float value) { return std::min(std::max(value, 0.0f), kMixGroupMaxVolume); }

// Reads the next node before the visit, because the visitor may destroy the child or move it to
// another group's list, after which node->next no longer leads through this one.
template <typename Visit>
void ForEachChild(AudioListNode* list, Visit visit) {
  for (AudioListNode* node = list->next; node != list;) {
    AudioListNode* next = node->next;
    visit(MixGroup::FromLink(node));
    node = next;
  }
}

template <typename Visit>
void ForEachMember(AudioListNode* list, Visit visit) {
  for (AudioListNode* node = list->next; node != list;) {
    AudioListNode* next = node->next;
    visit(static_cast<MixGroupMember*>(node->owner));
    node = next;
  }
}

}  // namespace

// Until AddGroup moves it under a parent, the new group sits in the engine's own list. Each later
// failure goes through Destroy, which copes with a half-built group, and leaves *out null.
int32_t MixGroup::Create(AudioEngine* engine, const char* name, MixGroup** out) {
  if (out == nullptr || engine == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(MixGroup), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  MixGroup* group = new (block) MixGroup();
  // The list heads must be rings before the first possible Destroy, which walks both lists and
  // unlinks the link.
  group->link.owner = group;
  group->link.next = group->link.prev = &group->link;
  group->children_.next = group->children_.prev = &group->children_;
  group->voices_.next = group->voices_.prev = &group->voices_;
  group->engine_ = engine;
  AudioList::InsertAfter(&group->link, &engine->groups);
  if (name != nullptr) {
    const size_t length = std::strlen(name);
    group->name_ = static_cast<char*>(GetAudioMemory().Allocate(length + 1, __FILE__, __LINE__, 0, false));
    if (group->name_ == nullptr) {
      group->Destroy(false);
      return kAudioOutOfMemory;
    }
    std::memcpy(group->name_, name, length + 1);
  }
  if (engine->masterUnit != nullptr) {
    EffectDescriptor descriptor;
    std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
    // A group named music gets a unit called "Group: music". The precision cuts long names to 18
    // characters, while name_ keeps the full text.
    std::snprintf(descriptor.name, sizeof descriptor.name, "%s%s%.*s", kMixGroupUnitPrefix, kMixGroupUnitSeparator,
                  kMixGroupUnitNameCharacters, name != nullptr ? name : "");
    descriptor.version = 0x10100;
    descriptor.unitKind = kUnitKindInternal;
    EffectUnit* head = nullptr;
    int32_t result = CreateEffectUnitFromDescriptor(engine, &descriptor, &head);
    if (result == kAudioOk) {
      // Stored before the steps that can still fail, so that Destroy releases the unit if it can't
      // be joined to the master unit.
      group->head_ = head;
      head->SetDefaults(static_cast<float>(engine->mixRate), kSpeakerLeftRear, kSpeakerLeftRear, -1);
      head->flags |= kUnitActive;
      result = engine->masterUnit->AddInput(head, nullptr);
    }
    if (result != kAudioOk) {
      group->Destroy(false);
      return result;
    }
    // Voices connect straight to the head until AddEffectUnit puts a second unit above it.
    group->target_ = head;
  } else {
    group->target_ = nullptr;
  }
  *out = group;
  return kAudioOk;
}

// Walks from the given group up to the root. A group counts as its own ancestor.
bool MixGroup::IsAncestorOf(const MixGroup* group) const {
  for (const MixGroup* walk = group; walk != nullptr; walk = walk->parent_)
    if (walk == this) return true;
  return false;
}

// The order matters: voices leave while target_ is still valid, since AddMember hands it to them
// as the old target, then the units go, then the remaining children. The object is freed at the
// end, so a caller must not touch it afterwards.
void MixGroup::Destroy(bool withChildren) {
  // Each child unlinks itself and lowers childCount_, so the loops over children_ further down
  // find nothing left.
  if (withChildren) ForEachChild(&children_, [](MixGroup* child) { child->Destroy(true); });
  MixGroup* master = engine_->masterGroup;
  if (this != master && master != nullptr)
    ForEachMember(&voices_, [master](MixGroupMember* member) { master->AddMember(member); });
  else
    ForEachMember(&voices_, [this](MixGroupMember* member) { RemoveMember(member); });
  if (head_ != nullptr) {
    // The two differ once an effect has been added; when they are the same unit it must be
    // released just once.
    if (target_ != nullptr && target_ != head_) target_->Release(false);
    head_->Release(false);
  }
  head_ = target_ = nullptr;
  GetAudioMemory().Free(name_, __FILE__, __LINE__);
  name_ = nullptr;
  // AddGroup takes each child out of this list and counts it off through parent_, so this group
  // has to be intact still.
  if (master != nullptr && this != master)
    ForEachChild(&children_, [master](MixGroup* child) { master->AddGroup(child); });
  else
    ForEachChild(&children_, [](MixGroup* child) {
      AudioList::Unlink(&child->link);
      child->link.owner = child;
      child->parent_ = nullptr;
    });
  if (parent_ != nullptr) --parent_->childCount_;
  AudioList::Unlink(&link);
  // The object was built by placement new in audio memory, so it is destroyed by hand and its
  // block returned to the same allocator.
  this->~MixGroup();
  GetAudioMemory().Free(this, __FILE__, __LINE__);
}

int32_t MixGroup::Release() {
  if (this == engine_->masterGroup) return kAudioInvalidHandle;
  Destroy(false);
  return kAudioOk;
}

void MixGroup::ReleaseWithChildren() {
  // With the master pointer cleared first, the nested Destroy calls detach their voices instead of
  // moving them into a group that is itself going away. Called on another group, the voices of the
  // whole subtree go to the master.
  if (this == engine_->masterGroup) engine_->masterGroup = nullptr;
  Destroy(true);
}

// Example: a parent at effective volume 0.5 and an own volume of 0.4 give 0.2, which the children
// then multiply further. The limit applies to each group's own value, not to the product.
void MixGroup::PropagateVolume() {
  const float parentVolume = parent_ != nullptr ? parent_->effectiveVolume_ : 1.0f;
  const float parentGain = parent_ != nullptr ? parent_->effectiveGain_ : 1.0f;
  const float volume = parentVolume * volume_;
  const float gain = parentGain * gain_;
  // Compared before the cached values are overwritten. Voices are called even when nothing changed
  // and get the flag to tell the cases apart; each child works out its own flag.
  const bool changed = volume != effectiveVolume_ || gain != effectiveGain_;
  effectiveVolume_ = volume;
  effectiveGain_ = gain;
  ForEachChild(&children_, [](MixGroup* child) { child->PropagateVolume(); });
  ForEachMember(&voices_, [changed](MixGroupMember* member) { member->ApplyVolume(changed); });
}

void MixGroup::PropagatePitch() {
  effectivePitch_ = (parent_ != nullptr ? parent_->effectivePitch_ : 1.0f) * pitch_;
  ForEachChild(&children_, [](MixGroup* child) { child->PropagatePitch(); });
  ForEachMember(&voices_, [](MixGroupMember* member) { member->ApplyFrequency(); });
}

// Nothing is cached here: the voices are only told to apply their mute again, and MutedOnPath
// gives the state of the whole path. Unmuting a child below a muted parent therefore leaves it
// muted on its path.
void MixGroup::PropagateMute() {
  ForEachChild(&children_, [](MixGroup* child) { child->PropagateMute(); });
  ForEachMember(&voices_, [](MixGroupMember* member) { member->ApplyMute(); });
}

void MixGroup::PropagatePaused() {
  ForEachChild(&children_, [](MixGroup* child) { child->PropagatePaused(); });
  ForEachMember(&voices_, [](MixGroupMember* member) { member->ApplyPaused(); });
}

int32_t MixGroup::SetVolume(float volume) {
  volume_ = Clamp(volume);
  PropagateVolume();
  return kAudioOk;
}

int32_t MixGroup::SetGain(float gain) {
  gain_ = Clamp(gain);
  PropagateVolume();
  return kAudioOk;
}

int32_t MixGroup::SetPitch(float pitch) {
  pitch_ = std::max(pitch, 0.0f);
  PropagatePitch();
  return kAudioOk;
}

int32_t MixGroup::SetMute(bool mute) {
  muted_ = mute;
  PropagateMute();
  return kAudioOk;
}

int32_t MixGroup::SetPaused(bool paused) {
  paused_ = paused;
  PropagatePaused();
  return kAudioOk;
}

int32_t MixGroup::GetPaused(bool* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = paused_;
  return kAudioOk;
}

bool MixGroup::MutedOnPath() const {
  for (const MixGroup* walk = this; walk != nullptr; walk = walk->parent_)
    if (walk->muted_) return true;
  return false;
}

bool MixGroup::PausedOnPath() const {
  for (const MixGroup* walk = this; walk != nullptr; walk = walk->parent_)
    if (walk->paused_) return true;
  return false;
}

// Stops at a group with its own head, since its voices mix into that group's unit and stay there.
// Groups without one pass the new target on to their subtree.
void MixGroup::RerouteVoices(EffectUnit* target) {
  if (head_ != nullptr) return;
  EffectUnit* old = target_;
  target_ = target;
  ForEachChild(&children_, [target](MixGroup* child) { child->RerouteVoices(target); });
  ForEachMember(&voices_, [old, target](MixGroupMember* member) { member->Reconnect(old, target); });
}

int32_t MixGroup::AddGroup(MixGroup* child) {
  // The ancestor walk keeps the tree free of cycles, on which the recursive propagation and the
  // walks up parent_ would not end.
  if (child == nullptr || child == this || child->IsAncestorOf(this)) return kAudioInvalidArgument;
  AudioList::Unlink(&child->link);
  child->link.owner = child;
  // Adding a group again to its present parent lowers and raises the same count, so it merely
  // moves to the end of the list.
  if (child->parent_ != nullptr) --child->parent_->childCount_;
  if (child->head_ != nullptr) child->head_->QueueDisconnectAll(false, true);
  AudioList::InsertBefore(&child->link, &children_);
  ++childCount_;
  if (target_ != nullptr) {
    if (child->head_ != nullptr)
      target_->AddInput(child->head_, nullptr);
    else
      child->RerouteVoices(target_);
  }
  // The parent must be set before the propagation, which multiplies by the parent's products and
  // walks up through it.
  child->parent_ = this;
  child->PropagatePaused();
  child->PropagateMute();
  child->PropagateVolume();
  child->PropagatePitch();
  return kAudioOk;
}

int32_t MixGroup::GetGroupCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = childCount_;
  return kAudioOk;
}

int32_t MixGroup::GetGroup(int32_t index, MixGroup** out) const {
  // The bound on childCount_ keeps the walk from reaching the list head, which is no group; count
  // and list must change together.
  if (out == nullptr || index < 0 || index >= childCount_) return kAudioInvalidArgument;
  const AudioListNode* node = children_.next;
  for (int32_t i = 0; i < index; ++i) node = node->next;
  *out = static_cast<MixGroup*>(node->owner);
  return kAudioOk;
}

int32_t MixGroup::GetParent(MixGroup** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = parent_;
  return kAudioOk;
}

int32_t MixGroup::GetHeadUnit(EffectUnit** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = head_;
  return head_ != nullptr ? kAudioOk : kAudioNoSuchPart;
}

int32_t MixGroup::AddEffectUnit(EffectUnit* unit, Connection** connection) {
  if (unit == nullptr) return kAudioInvalidArgument;
  if (head_ == nullptr) return kAudioNoSuchPart;
  // True for the first effect only. Afterwards the path is voices, target_, effects, head_, and
  // later calls go straight to the insert.
  if (head_ == target_) {
    // A new head above the old one, which stays where the voices connect.
    EffectUnit* head = nullptr;
    // Copying the descriptor gives the new head the same name and kind as the unit it takes over
    // from.
    int32_t result = CreateEffectUnitFromDescriptor(engine_, &target_->descriptor, &head);
    if (result != kAudioOk) return result;
    head->SetDefaults(static_cast<float>(engine_->mixRate), kSpeakerLeftRear, kSpeakerLeftRear, -1);
    head->flags |= kUnitActive;
    result = target_->QueueInsertAfter(head, 0);
    if (result != kAudioOk) {
      head->Release(false);
      return result;
    }
    // Set once the insert was accepted, so a failure leaves the group with its single unit.
    // target_ is unchanged, so no voice has to reconnect.
    head_ = head;
  }
  // Into the chain just below the head, so the unit processes what the group mixes (an extra input
  // of the head would only be summed with it, fed by nothing). Later units land nearer the head.
  return head_->QueueInsert(unit, 0, false, connection);
}

int32_t MixGroup::GetVoiceCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = voiceCount_;
  return kAudioOk;
}

// Indexes this group's own voices in the order they joined; voices of child groups are not
// counted.
int32_t MixGroup::GetVoice(int32_t index, VoiceHandle* out) const {
  if (out == nullptr || index < 0 || index >= voiceCount_) return kAudioInvalidArgument;
  const AudioListNode* node = voices_.next;
  for (int32_t i = 0; i < index; ++i) node = node->next;
  *out = static_cast<const MixGroupMember*>(node->owner)->Handle();
  return kAudioOk;
}

void MixGroup::AddMember(MixGroupMember* member) {
  // The old target must be read before RemoveMember, which clears group_.
  EffectUnit* old = member->group_ != nullptr ? member->group_->target_ : nullptr;
  if (member->group_ != nullptr) member->group_->RemoveMember(member);
  AudioList::InsertBefore(&member->groupNode_, &voices_);
  member->group_ = this;
  ++voiceCount_;
  member->Reconnect(old, target_);
}

void MixGroup::RemoveMember(MixGroupMember* member) {
  // A voice of another group, or of none, is left alone, which keeps voiceCount_ right when the
  // call is repeated.
  if (member->group_ != this) return;
  AudioList::Unlink(&member->groupNode_);
  // The owner is set again after unlinking, because GetVoice and ForEachMember find the voice
  // through it once the node is linked anew.
  member->groupNode_.owner = member;
  member->group_ = nullptr;
  --voiceCount_;
}

int32_t MixGroup::ReportMemory(MemoryReport* report) {
  if (report == nullptr) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryMixGroups, static_cast<uint32_t>(sizeof(MixGroup)));
  if (name_ != nullptr) MemoryReport::Add(report, false, kMemoryCategoryNames, static_cast<uint32_t>(std::strlen(name_) + 1));
  if (head_ != nullptr) {
    int32_t result = ReportOnce(head_, report);
    if (result != kAudioOk) return result;
  }
  int32_t result = kAudioOk;
  ForEachChild(&children_, [&](MixGroup* child) {
    // After the first error the remaining children are visited but not asked, so that error is the
    // one returned.
    if (result == kAudioOk) result = child->ReportMemory(report);
  });
  return result;
}

// Taken at head_ rather than target_, so the effects inserted between them are part of what is
// analysed.
int32_t MixGroup::GetFrequencyBands(float* values, int32_t count, int32_t channel, int32_t window) {
  return UnitHistorySpectrum(head_, engine_->outputChannels, values, count, channel, window);
}

int32_t MixGroup::GetRecentSamples(float* values, int32_t count, int32_t channel) {
  return UnitHistorySamples(head_, engine_->outputChannels, values, count, channel);
}
