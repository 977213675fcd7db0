/*
 * Folds six-channel frames to stereo by reordering each one and passing it to MatrixDownmix. Init
 * has to succeed before Process is called, since it allocates and sets up the blocks the downmix
 * works with; Process itself only checks that the state block exists.
 */
#include "audio/engine/dsp/six_to_two_filter.h"

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/matrix_downmix.h"

int32_t SixToTwoFilter::Init(int32_t rate) {
  // Tested before Release, so a refused rate leaves an earlier set-up in place.
  if (rate != 44100 && rate != 48000 && rate != 96000) return kAudioFormatMismatch;
  Release();
  AudioMemory& memory = GetAudioMemory();
  state_ = static_cast<MatrixDownmixState*>(memory.AllocateZeroed(sizeof(MatrixDownmixState), __FILE__, __LINE__, 0));
  memory_ = static_cast<MatrixDownmixMemory*>(memory.AllocateZeroed(sizeof(MatrixDownmixMemory), __FILE__, __LINE__, 0));
  if (state_ == nullptr || memory_ == nullptr) {
    // Gives back whichever block was made, so a half-built filter still counts as uninitialised.
    Release();
    return kAudioOutOfMemory;
  }
  return MatrixDownmix::Setup(rate, state_, memory_);
}

void SixToTwoFilter::Release() {
  GetAudioMemory().Free(state_, __FILE__, __LINE__);
  GetAudioMemory().Free(memory_, __FILE__, __LINE__);
  state_ = nullptr;
  memory_ = nullptr;
}

int32_t SixToTwoFilter::Process(const float* input, float* output, uint32_t count) {
  if (state_ == nullptr) return kAudioNotInitialised;
  if (input == nullptr || output == nullptr) return kAudioInvalidArgument;
  for (uint32_t frame = 0; frame < count; ++frame) {
    const float* in = input + frame * 6u;
    // The speaker order of the mix into the downmix's order; the seventh input stays silent.
    const float frameIn[kDownmixInputs] = {in[0], in[1], in[4], in[5], in[2], in[3], 0.0f};
    MatrixDownmix::ProcessFrame(frameIn, output + frame * 2u, state_);
  }
  return kAudioOk;
}
