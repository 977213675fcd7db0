/*
 * Keeps the channel references of an output and hands them to voices by claim. Init makes an array
 * of empty slots, SetChannel fills a slot and ties the channel to the pool, and Allocate claims by
 * setting flag bits on the channels themselves. The pool owns just the array, so its release
 * leaves the channels alive.
 */
#include "audio/engine/core/channel_pool.h"

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/voice_channel.h"

ChannelPool::~ChannelPool() { Release(); }

int32_t ChannelPool::Init(OutputInstance* output, void* owner, int32_t count) {
  if (count < 0) return kAudioInvalidArgument;
  // Dropping the old array first means that a failed allocation leaves an empty pool, with count_
  // at 0 to match the null array.
  Release();
  output_ = output;
  owner_ = owner;
  if (count > 0) {
    channels_ = static_cast<VoiceChannel**>(
        GetAudioMemory().AllocateZeroed(sizeof(VoiceChannel*) * static_cast<size_t>(count), __FILE__, __LINE__, 0));
    if (channels_ == nullptr) return kAudioOutOfMemory;
  }
  count_ = count;
  claimed_ = 0;
  return kAudioOk;
}

int32_t ChannelPool::SetChannel(int32_t index, VoiceChannel* channel, EffectUnit* extra) {
  if (index < 0 || index >= count_ || channel == nullptr) return kAudioInvalidArgument;
  channels_[index] = channel;
  channel->pool = this;
  return channel->Init(index, output_, owner_, extra);
}

namespace {

void Claim(VoiceChannel* channel) {
  channel->flags |= kChannelClaimed | kChannelClaimPending;
  channel->flags &= ~(kChannelFree | kChannelReserved);
}

void Unclaim(VoiceChannel* channel) {
  channel->flags &= ~(kChannelClaimed | kChannelClaimPending);
  channel->flags |= kChannelFree;
}

}  // namespace

int32_t ChannelPool::Allocate(VoiceChannel** out, int32_t index, int32_t wanted, int32_t* got, bool allowReserved) {
  if (out == nullptr) return kAudioInvalidArgument;
  int32_t collected = 0;
  if (index == -1) {
    for (int32_t i = 0; i < count_ && collected < wanted; ++i) {
      VoiceChannel* channel = channels_[i];
      if (channel == nullptr) continue;
      if ((channel->flags & (kChannelClaimed | kChannelClaimPending)) != 0) continue;
      if ((channel->flags & kChannelReserved) != 0 && !allowReserved) continue;
      bool playing = false;
      // A channel that cannot tell whether it plays is passed over like a playing one.
      if (channel->IsPlaying(&playing) != kAudioOk || playing) continue;
      Claim(channel);
      out[collected++] = channel;
    }
    if (collected == wanted) {
      claimed_ += collected;
      if (got != nullptr) *got = collected;
      return kAudioOk;
    }
  } else if (index >= 0 && index < count_ && channels_[index] != nullptr) {
    if (wanted > 1) {
      if (got != nullptr) *got = 0;
      return kAudioNoFreeSlot;
    }
    // A claim by index takes the channel whatever its flags say and without asking whether it
    // plays; the search with -1 is what skips busy ones.
    Claim(channels_[index]);
    out[0] = channels_[index];
    ++claimed_;
    if (got != nullptr) *got = 1;
    return kAudioOk;
  }
  // Wanting 3 with just 2 channels free ends here: both are unclaimed, *got becomes 2 and claimed_
  // stays as it was. An index that names no channel also arrives here, with nothing collected.
  for (int32_t i = 0; i < collected; ++i) Unclaim(out[i]);
  if (got != nullptr) *got = collected;
  return kAudioNoFreeSlot;
}

int32_t ChannelPool::GetCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = count_;
  return kAudioOk;
}

int32_t ChannelPool::GetClaimedCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = claimed_;
  return kAudioOk;
}

void ChannelPool::Release() {
  GetAudioMemory().Free(channels_, __FILE__, __LINE__);
  channels_ = nullptr;
  count_ = claimed_ = 0;
}

int32_t ChannelPool::ReportMemory(MemoryReport* report) const {
  if (report == nullptr) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryVoices,
                    static_cast<uint32_t>(sizeof(ChannelPool) + sizeof(VoiceChannel*) * static_cast<size_t>(count_)));
  return kAudioOk;
}
