/*
 * Creates and starts the thread that runs a capture output's read procedure.
 */
#include "audio/engine/output/capture_reader.h"

#include <new>

#include "audio/engine/core/audio_result.h"

namespace {

constexpr int32_t kReaderPriority = 2;
constexpr uint32_t kReaderSleepMs = 2;

}  // namespace

int32_t StartCaptureReader(AudioThread** reader, const char* name, AudioThreadProcedure procedure, void* argument) {
  *reader = new (std::nothrow) AudioThread();
  if (*reader == nullptr) return kAudioOutOfMemory;
  // On failure *reader keeps the created object, so the caller's cleanup can find and destroy it.
  if ((*reader)->Start(name, procedure, argument, kReaderPriority, 0, 0, false, kReaderSleepMs, nullptr) != kAudioOk)
    return kAudioDeviceFailed;
  return kAudioOk;
}
