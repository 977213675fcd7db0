/*
 * Chooses the codec for a file by letting candidates open it one after another, then checks what
 * the chosen one reports before handing it out. Descriptors are first filtered by the mode bits
 * and the caller's suggested type. Each candidate left gets a rewound file and a new instance, and
 * is released again if it refuses. The winner passes through tag collection and the format checks,
 * where the first failure releases it too. On every failure the file is detached before the
 * release, so it stays the caller's.
 */
#include "audio/engine/core/codec_trial.h"

#include <cstddef>
#include <cstdio>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/tag_list.h"
#include "foundation/reporting/report.h"

namespace {

// Instance flag bit the engine sets before open.
constexpr uint32_t kCodecOpenedByEngine = 0x1;

// A suggestion counts only when the caller's record is long enough to hold it.
uint32_t SuggestedType(const SoundCreateInfo* info) {
  if (info == nullptr) return 0;
  const size_t covers = offsetof(SoundCreateInfo, suggestedSoundType) + sizeof(info->suggestedSoundType);
  // The sign is tested before the cast: a negative size would become a huge size_t and pass as
  // long enough.
  if (info->size < 0 || static_cast<size_t>(info->size) < covers) return 0;
  return info->suggestedSoundType;
}

bool Tried(const CodecDescriptor& codec, uint32_t mode, uint32_t suggested) {
  if (codec.registryLink.key == kCodecNeverTried || codec.open == nullptr) return false;
  // A suggestion of 13 lets kinds 13 and 1000 through, while a suggestion of 1000 admits 1000
  // alone. User mode ignores the suggestion.
  if (suggested != 0 && (mode & kSoundOpenUser) == 0 && codec.soundType != suggested &&
      !(suggested == kCodecKindMpeg && codec.soundType == kCodecKindTagReader))
    return false;
  // Raw is tested before user, so it decides when both bits are set. A raw open with a suggestion
  // of another kind leaves no candidate, and the trial ends with 25.
  if ((mode & kSoundOpenRaw) != 0) return codec.soundType == kCodecKindRaw;
  if ((mode & kSoundOpenUser) != 0) return codec.soundType == kCodecKindUser;
  return codec.soundType != kCodecKindRaw && codec.soundType != kCodecKindUser;
}

}  // namespace

int32_t CheckSoundRate(int32_t rate) {
  // Only the upper limit is tested; a zero or negative rate passes.
  if (rate <= kSoundMaxRate) return kAudioOk;
  char text[128];
  std::snprintf(text, sizeof text, "audio: the sound's sample rate of %d Hz is above the highest the engine plays (%d Hz)",
                rate, kSoundMaxRate);
  ReportMessage(text, 0, __FILE__, __LINE__, kReportWarning | kReportNoStackTrace, 0, 0, 0);
  return kAudioUnsupported;
}

int32_t RunCodecTrial(AudioEngine* engine, PluginRegistry* registry, AudioFile* file, uint32_t* mode,
                      const SoundCreateInfo* info, CodecInstance** out) {
  if (registry == nullptr || mode == nullptr || out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  const uint32_t suggested = SuggestedType(info);
  TagList* kept = nullptr;
  CodecInstance* winner = nullptr;
  // This stands as the answer when the registry is empty or the filter rejects every codec.
  int32_t result = kAudioUnsupported;
  for (const CodecDescriptor* d = registry->FirstCodec(); d != nullptr; d = registry->NextCodec(d)) {
    if (!Tried(*d, *mode, suggested)) continue;
    // Every codec reads the file from its start.
    if (file != nullptr) {
      result = file->Seek(0, 0);
      if (result != kAudioOk) break;
    }
    CodecInstance* trial = nullptr;
    result = registry->CreateCodecInstance(d, &trial);
    // Running out of memory ends the trial, while any other creation failure only skips this
    // codec.
    if (result == kAudioOutOfMemory) break;
    if (result != kAudioOk) {
      result = kAudioUnsupported;
      continue;
    }
    trial->engine = engine;
    trial->mode = *mode;
    trial->codecKind = static_cast<int32_t>(d->soundType);
    trial->flags |= kCodecOpenedByEngine;
    // The file must be attached before open, which reads through the callbacks this installs on
    // the state.
    trial->AttachFile(file);
    result = d->open(&trial->state, *mode, const_cast<SoundCreateInfo*>(info));
    if (result == kAudioOk) {
      winner = trial;
      break;
    }
    // The pre-reader refuses every file on purpose; what it read stays for the codec that takes it.
    if (trial->codecKind == static_cast<int32_t>(kCodecKindTagReader) && kept == nullptr) {
      kept = trial->tags;
      // Cleared because Release frees the instance's tags, which kept now owns.
      trial->tags = nullptr;
    }
    // The file is not the failed instance's to close.
    trial->AttachFile(nullptr);
    CodecInstance::Release(trial);
    if (result != kAudioUnsupported && result != kAudioEndOfData) break;
    // Running out of data (22) counts as a refusal, so a short file that nobody takes ends with
    // 25.
    result = kAudioUnsupported;
  }
  if (winner == nullptr) {
    DestroyTagList(kept);
    return result == kAudioOk ? kAudioUnsupported : result;
  }
  if (kept != nullptr) {
    if (winner->tags == nullptr) {
      // Ownership of the list moves to the winner here; the other branch merges it and must
      // destroy it.
      winner->tags = kept;
    } else {
      winner->tags->Merge(kept);
      DestroyTagList(kept);
    }
  }
  result = winner->CollectFileTags();
  WaveFormatRecord format{};
  if (result == kAudioOk) result = winner->descriptor.getWaveFormat(&winner->state, 0, &format);
  if (result == kAudioOk) result = CheckSoundRate(format.rate);
  if (result == kAudioOk && engine != nullptr && format.channels > engine->maxInputChannels)
    result = kAudioTooManyChannels;
  // A codec without a readiness test is ready.
  if (result == kAudioOk && (*mode & kSoundMemoryInPlace) != 0 && winner->descriptor.isReady != nullptr)
    result = winner->descriptor.isReady(&winner->state);
  if (result != kAudioOk) {
    winner->AttachFile(nullptr);
    CodecInstance::Release(winner);
    return result;
  }
  // The caller's mode is changed only once all checks have passed, so a failed trial leaves it as
  // it was.
  if (winner->descriptor.preferStream != 0 && (*mode & kSoundDecodeFull) == 0) *mode |= kSoundStreamMode;
  *out = winner;
  return kAudioOk;
}
