// Capture into sounds: the engine's start, stop and queries of a capture device's record, which
// the output's capture list holds and the mix fills (OutputInstance::UpdateRecordings).
#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/capture_record.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

// The device's record (null when it does not capture), after the checks every capture entry makes.
int32_t FindCapture(AudioEngine* engine, int32_t index, CaptureRecord** out) {
  *out = nullptr;
  // This check has to precede the last line, which reads through output: an engine that is not
  // initialised may have none.
  if (!engine->initialised) return kAudioNotInitialised;
  int32_t result = engine->CheckDeviceIndex(index, true);
  if (result != kAudioOk) return result;
  // The record is looked up by the device's 16-byte identifier, not by its index, so the index
  // serves merely to fetch that identifier.
  unsigned char identifier[16] = {};
  result = engine->GetCaptureDeviceInfo(index, nullptr, 0, identifier);
  if (result != kAudioOk) return result;
  return engine->output->FindRecording(identifier, out);
}

}  // namespace

int32_t AudioEngine::StartCapture(int32_t index, SoundResource* sound, bool loop) {
  if (!initialised) return kAudioNotInitialised;
  if (sound == nullptr || sound->IsStream()) return kAudioInvalidArgument;
  CaptureRecord* running = nullptr;
  int32_t result = FindCapture(this, index, &running);
  if (result != kAudioOk) return result;
  // A new start replaces the capture already running on the device. The old one ends before the
  // checks below, so a start that they refuse still leaves the device stopped.
  if (running != nullptr) output->StopRecording(running);
  if (output->descriptor.recordStart == nullptr || output->descriptor.recordGetPosition == nullptr ||
      output->descriptor.recordLock == nullptr)
    return kAudioUnsupported;
  if (output->captureLock == nullptr) return kAudioOutOfMemory;
  AudioMemory& memory = GetAudioMemory();
  void* block = memory.AllocateZeroed(sizeof(CaptureRecord), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  // Once the record exists, a failure may no longer return directly. It is kept in result, the
  // later steps are skipped, and StopRecording at the end gets the record.
  CaptureRecord* record = new (block) CaptureRecord();
  record->channel.driver = index;
  record->channel.rate = static_cast<int32_t>(sound->defaultFrequency);
  record->sound = sound;
  record->loop = loop;
  // FindCapture passes this same identifier to FindRecording, so it must be filled in before the
  // record is listed.
  GetCaptureDeviceInfo(index, nullptr, 0, record->identifier);
  // The driver gets the channel by address and may replace the requested rate with its own. That
  // is why the rate and ringFrames are read back after the call.
  result = output->descriptor.recordStart(output->PrepareState(), &record->channel, sound, loop ? 1 : 0);
  const int32_t channels = sound->channels > 0 ? sound->channels : 1;
  if (result == kAudioOk) {
    record->bufferLength = record->channel.ringFrames;
    if (record->channel.rate <= 0 || record->bufferLength == 0) result = kAudioUnsupported;
  }
  uint32_t bufferFrames = kCaptureBlockFrames;
  if (result == kAudioOk && record->channel.rate != static_cast<int32_t>(sound->defaultFrequency)) {
    // A device at another rate than the sound's goes through the rate adapter, whose blocks are
    // small enough that three of them wait in the device's ring with room to spare.
    record->sourceRate = record->channel.rate;
    record->targetRate = static_cast<int32_t>(sound->defaultFrequency);
    if (record->targetRate <= 0) result = kAudioUnsupported;
    // A block is an eighth of the device's ring, at least one frame and at most
    // kCaptureBlockFrames. A ring of 5 frames gives 5 / 8 = 0, which is raised to 1.
    record->blockLength = std::clamp<uint32_t>(record->bufferLength / 8u, 1u, kCaptureBlockFrames);
    bufferFrames = AdaptedBlockFrames(record->blockLength, record->sourceRate, record->targetRate);
    if (result == kAudioOk) {
      // The source buffer holds interleaved floats for one frame more than a block: 600 frames of
      // 2 channels take 601 * 2 = 1202 floats.
      record->source = static_cast<float*>(memory.AllocateZeroed(
          sizeof(float) * (record->blockLength + 1u) * static_cast<size_t>(channels), __FILE__, __LINE__, 0));
      if (record->source == nullptr) result = kAudioOutOfMemory;
    }
  }
  if (result == kAudioOk) {
    record->buffer = static_cast<float*>(
        memory.AllocateZeroed(sizeof(float) * bufferFrames * static_cast<size_t>(channels), __FILE__, __LINE__, 0));
    if (record->buffer == nullptr) result = kAudioOutOfMemory;
  }
  // Listing comes last because the mix fills the records on the list, and by now the buffers and
  // rates it needs are set.
  if (result == kAudioOk) result = output->AddRecording(record);
  // A start that failed part way leaves the output's state for its stop to free.
  if (result != kAudioOk) output->StopRecording(record);
  return result;
}

int32_t AudioEngine::StopCapture(int32_t index) {
  CaptureRecord* record = nullptr;
  const int32_t result = FindCapture(this, index, &record);
  // Stopping a device that is not capturing counts as success: result is kAudioOk then and is
  // returned unchanged.
  if (result != kAudioOk || record == nullptr) return result;
  return output->StopRecording(record);
}

int32_t AudioEngine::GetCapturePosition(int32_t index, uint32_t* position) {
  // The output is cleared before any check, so a caller reads 0 after an error and also for a
  // device that is not capturing.
  if (position != nullptr) *position = 0;
  CaptureRecord* record = nullptr;
  const int32_t result = FindCapture(this, index, &record);
  if (result != kAudioOk) return result;
  if (position == nullptr) return kAudioInvalidArgument;
  if (record != nullptr) {
    AudioLock* lock = output->captureLock;
    // The mix advances writePosition, so it is read under the capture lock.
    AudioLock::Enter(lock);
    *position = record->writePosition;
    AudioLock::Leave(lock);
  }
  return kAudioOk;
}

// The answer is whether a record exists. A capture that has filled its sound therefore still
// counts until Update ends it through StopRecordings(true).
int32_t AudioEngine::IsCapturing(int32_t index, bool* capturing) {
  if (capturing != nullptr) *capturing = false;
  CaptureRecord* record = nullptr;
  const int32_t result = FindCapture(this, index, &record);
  if (result != kAudioOk) return result;
  if (capturing == nullptr) return kAudioInvalidArgument;
  *capturing = record != nullptr;
  return kAudioOk;
}

void AudioEngine::StopCapturesOfSound(SoundResource* sound) {
  if (output == nullptr || sound == nullptr) return;
  AudioListNode* node = output->captures.next;
  while (node != &output->captures) {
    // The next node is taken first because stopping a record removes it from the list. The walk
    // goes on after a match, since several devices may record into one sound.
    AudioListNode* next = node->next;
    CaptureRecord* record = static_cast<CaptureRecord*>(node->owner);
    if (record->sound == sound) output->StopRecording(record);
    node = next;
  }
}
