/*
 * Turns interleaved float blocks into reverb, working on a mono sum and spreading the result back
 * over the channels. Delay setters and ramped setters only record targets; Process fades towards
 * them across one block, and EndBlock then makes them the next block's starting point. In each
 * frame the mono sample passes the filters, the pre-delay line, the diffusers and the early line,
 * while the feedback network taps the pre-delay line directly and so bypasses the diffusers.
 * Process accepts a block only after both SetBlockLength and Init have succeeded. Init makes the
 * lines before setting delays, because the delay setters clamp to the line sizes.
 */
#include "audio/engine/dsp/reverb_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/dsp_effect_constants.h"

namespace {

using namespace dsp_constants;

// The line value at a tap for frame i of n, cross-faded while the tap's length changes.
inline float ReadTap(const ReverbLine& line, const ReverbTap& tap, uint32_t i, uint32_t n) {
  // Positions step down, so older samples lie above the write position: offset d is the value
  // written d frames ago. Offset 0 is this frame's value only if the line has already been written
  // in this frame; before that it still holds the oldest sample.
  const float now = line.buffer[(line.write + tap.offset) & line.mask];
  if (!tap.changed) return now;
  const float before = line.buffer[(line.write + tap.previousOffset) & line.mask];
  // With n = 4 the old tap weighs 4/4, 3/4, 2/4 and 1/4 over the frames. The new tap stands alone
  // only from the next block on, once EndBlock has cleared the flag.
  return (static_cast<float>(n - i) * before + static_cast<float>(i) * now) / static_cast<float>(n);
}

inline float RampAt(const ReverbRamp& ramp, uint32_t i, uint32_t n) {
  if (!ramp.changed) return ramp.current;
  return (static_cast<float>(n - i) * ramp.previous + static_cast<float>(i) * ramp.current) / static_cast<float>(n);
}

// From position 0 the unsigned subtraction wraps to the largest value, and the mask turns that
// into size - 1.
inline void StepDown(ReverbLine* line) { line->write = (line->write - 1) & line->mask; }

// Truncates to whole frames. Zero, negative and NaN products give 0, and the cap keeps the cast in
// range and lets LineSizeFor find a power of two that fits 32 bits.
uint32_t Frames(double seconds, int32_t rate) {
  const double frames = seconds * rate;
  return frames > 0.0 ? static_cast<uint32_t>(std::min(frames, 1.0e9)) : 0u;
}

}  // namespace

uint32_t ReverbKernel::LineSizeFor(float seconds, int32_t rate) {
  const uint32_t n = Frames(seconds, rate) + 1;
  // The size ends strictly above n: 0.5 s at 48000 Hz gives n = 24001 and a size of 32768. It is
  // at least 2, so size - 1 is a usable mask and an upper limit of at least 1 for the setters'
  // clamps.
  uint32_t size = 1;
  while (size <= n) size <<= 1;
  return size;
}

void ReverbKernel::Move(ReverbTap* tap, uint32_t offset) {
  if (offset == tap->offset) return;
  // Only the first move since the last block saves the old offset. Moving 10 to 20 and then to 30
  // before a block fades from 10, the delay last heard, to 30.
  if (!tap->changed) tap->previousOffset = tap->offset;
  tap->offset = offset;
  tap->changed = true;
}

int32_t ReverbKernel::SetBlockLength(uint32_t frames) {
  if (frames == blockLength_ && block_ != nullptr) return kAudioOk;
  // The old buffer goes first, so a failed allocation leaves a null block and length 0, which
  // Process rejects.
  GetAudioMemory().Free(blockAllocation_, __FILE__, __LINE__);
  blockAllocation_ = nullptr;
  block_ = nullptr;
  blockLength_ = 0;
  // Four bytes per float, plus room to move the start up to a 16-byte boundary. The unaligned
  // pointer is kept because that is the one to free.
  void* allocation = GetAudioMemory().AllocateZeroed(static_cast<size_t>(frames) * 4 + 16, __FILE__, __LINE__, 0);
  if (allocation == nullptr) return kReverbBlockAllocationFailed;
  blockAllocation_ = allocation;
  block_ = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(allocation) + 15) & ~uintptr_t{15});
  blockLength_ = frames;
  return kAudioOk;
}

int32_t ReverbKernel::MakeLine(ReverbLine* line, float seconds, int32_t rate) {
  // A line that is made again loses its old buffer first. If the new allocation fails, the line
  // stays in its empty state with size 0.
  FreeLine(line);
  const uint32_t size = LineSizeFor(seconds, rate);
  line->buffer = static_cast<float*>(
      GetAudioMemory().AllocateZeroed(static_cast<size_t>(size) * sizeof(float), __FILE__, __LINE__, 0));
  if (line->buffer == nullptr) return kAudioOutOfMemory;
  line->size = size;
  line->mask = size - 1;
  line->write = 0;
  return kAudioOk;
}

void ReverbKernel::FreeLine(ReverbLine* line) {
  GetAudioMemory().Free(line->buffer, __FILE__, __LINE__);
  *line = ReverbLine();
}

void ReverbKernel::SetEarlyTaps(float t0, float c, float r, int32_t rate) {
  preDelaySeconds_ = t0;
  earlySpan_ = c;
  earlyRatio_ = r;
  // The pre-delay line also holds the network's input taps beyond the pre-delay.
  const uint32_t preLimit = preDelay_.size > 0 ? preDelay_.size - 1 : 0;
  // The pre-delay is read after the frame's write, so length 1 means offset 0, the current sample.
  // The inner max keeps the clamp's bounds in order while no line exists.
  const uint32_t length = std::clamp(Frames(t0, rate), 1u, std::max(preLimit, 1u));
  Move(&preDelayRead_, length - 1);
  const uint32_t earlyLimit = early_.size > 0 ? early_.size - 1 : 0;
  for (int32_t k = 0; k < kReverbEarlyTaps; ++k)
    Move(&earlyTaps_[k], std::min(Frames(t0 + c * std::pow(static_cast<double>(r), k), rate), earlyLimit));
}

void ReverbKernel::SetNetworkDelays(float d1, float r1, float d2, float r2, int32_t rate) {
  networkDelay_ = d1;
  networkRatio_ = r1;
  outputDelay_ = d2;
  outputRatio_ = r2;
  for (int32_t i = 0; i < kReverbNetworkLines; ++i) {
    // Without a line the limit is 2, so that the clamp below never gets an upper bound under its
    // lower one.
    const uint32_t limit = network_[i].size > 0 ? network_[i].size : 2;
    // At least 2: the feedback is read before this frame's value is written.
    const uint32_t first = std::clamp(static_cast<uint32_t>(std::lround(d1 * std::pow(r1, i) * rate)), 2u, limit);
    // Output reads come after the network lines are written in the same frame, so a length of 1,
    // offset 0, is valid here. Rounding matters: 0.03f at 48000 Hz comes out just under 1440, and
    // truncation would lose a frame.
    const uint32_t second = std::clamp(static_cast<uint32_t>(std::lround(d2 * std::pow(r2, i) * rate)), 1u, limit);
    Move(&feedbackReads_[i], first - 1);
    Move(&outputReads_[i], second - 1);
  }
}

void ReverbKernel::SetDiffuserDelays(float first, float second, int32_t rate) {
  const float seconds[2] = {first, second};
  for (int32_t i = 0; i < 2; ++i) {
    // Read before the write: a delay of d frames reads d above the write position.
    const uint32_t limit = diffusers_[i].size > 0 ? diffusers_[i].size - 1 : 1;
    // The minimum is 1 because offset 0 has not been written yet when the diffuser is read.
    Move(&diffuserReads_[i], std::clamp(Frames(seconds[i], rate), 1u, limit));
  }
}

void ReverbKernel::SetInputTaps(float first, float ratio, int32_t rate) {
  // These taps read the pre-delay line after its write, so offset 0 is allowed and delivers the
  // current filtered sample.
  const uint32_t limit = preDelay_.size > 0 ? preDelay_.size - 1 : 0;
  for (int32_t i = 0; i < kReverbNetworkLines; ++i)
    Move(&inputTaps_[i], std::min(Frames(first * std::pow(static_cast<double>(ratio), i), rate), limit));
}

void ReverbKernel::SetFeedbackGain(int32_t line, float gain) {
  // Not a ramp: the new gain applies in full from the first frame of the next block. A line index
  // out of range is ignored.
  if (line >= 0 && line < kReverbNetworkLines) feedbackGains_[line] = gain;
}
void ReverbKernel::SetDamping(int32_t line, float damping) {
  if (line >= 0 && line < kReverbNetworkLines) Set(&damping_[line], damping);
}
void ReverbKernel::SetBiquad(const float coefficients[5], int32_t enabled) {
  // The caller must supply five floats. The filter's states are left alone, so a change of
  // coefficients carries on from the running signal.
  std::memcpy(biquad_, coefficients, sizeof biquad_);
  biquadEnabled_ = enabled;
}

int32_t ReverbKernel::Init(int32_t rate) {
  if (rate <= 0) return kAudioInvalidArgument;
  rate_ = rate;
  // A failure frees the lines made so far; the block buffer stays.
  auto fail = [this](int32_t code) {
    for (ReverbLine& line : network_) FreeLine(&line);
    FreeLine(&early_);
    for (ReverbLine& line : diffusers_) FreeLine(&line);
    FreeLine(&preDelay_);
    return code;
  };
  for (ReverbLine& line : network_) {
    if (MakeLine(&line, kReverbLongestNetwork, rate) != kAudioOk) {
      return fail(kReverbNetworkAllocationFailed);
    }
  }
  if (MakeLine(&preDelay_, kReverbLongestPreDelay, rate) != kAudioOk) {
    return fail(kReverbPreDelayAllocationFailed);
  }
  for (ReverbLine& line : diffusers_) {
    if (MakeLine(&line, kReverbLongestDiffuser, rate) != kAudioOk) {
      return fail(kReverbDiffuserAllocationFailed);
    }
  }
  // The early line is made last, and a failure frees all lines, so a non-null early buffer means
  // that every line exists. Process relies on this and tests only that one; keep the order when
  // adding a line.
  if (MakeLine(&early_, kReverbLongestEarly, rate) != kAudioOk) {
    return fail(kReverbEarlyAllocationFailed);
  }
  // Positions and lengths from the defaults, with nothing left to cross-fade.
  SetEarlyTaps(kReverbDefaultPreDelay, kReverbDefaultEarlySpan, kReverbDefaultEarlyRatio, rate);
  SetNetworkDelays(kReverbDefaultNetworkDelay, kReverbDefaultNetworkRatio, kReverbDefaultOutputDelay,
                   kReverbDefaultOutputRatio, rate);
  SetInputTaps(kReverbInputTapDelay, kReverbInputTapRatio, rate);
  SetDiffuserDelays(kReverbDiffuser1, kReverbDiffuser2, rate);
  diffusion_ = kReverbDiffusion;
  for (int32_t i = 0; i < kReverbNetworkLines; ++i) {
    feedbackGains_[i] = kReverbInitialFeedback;
    damping_[i] = {kReverbInitialDamping, kReverbInitialDamping, false};
  }
  inputFilter_ = {kReverbInitialInputFilter, kReverbInitialInputFilter, false};
  preDelayGain_ = networkInputGain_ = networkOutputGain_ = ReverbRamp();
  mix_ = {kReverbInitialMix, kReverbInitialMix, false};
  for (int32_t line = 0; line < kReverbNetworkLines; ++line) {
    for (int32_t channel = 0; channel < kReverbMatrixChannels; ++channel) {
      outputMatrix_[line * kReverbMatrixChannels + channel] = line % kReverbMatrixChannels == channel ? 1.0f : 0.0f;
      outputGains_[line][channel] = 1.0f;
    }
  }
  biquadEnabled_ = 0;
  // The setters above marked their taps as changed; settling them stops the first block from
  // fading in from old offsets.
  EndBlock();
  Clear();
  return kAudioOk;
}

// Silences the signal history but keeps delays, gains and coefficients. Write positions can stay
// where they are, since taps are relative to them and the whole ring is zero.
void ReverbKernel::Clear() {
  auto zero = [](ReverbLine& line) {
    if (line.buffer != nullptr) std::memset(line.buffer, 0, static_cast<size_t>(line.size) * sizeof(float));
  };
  for (ReverbLine& line : network_) zero(line);
  zero(preDelay_);
  for (ReverbLine& line : diffusers_) zero(line);
  zero(early_);
  std::memset(dampingStates_, 0, sizeof dampingStates_);
  std::memset(scratch_, 0, sizeof scratch_);
  filterStates_[0] = filterStates_[1] = 0.0f;
  biquadStates_[0] = biquadStates_[1] = 0.0f;
}

void ReverbKernel::ClearAll() {
  if (block_ != nullptr) std::memset(block_, 0, static_cast<size_t>(blockLength_) * sizeof(float));
  Clear();
}

// Afterwards Process returns kAudioInvalidArgument until SetBlockLength and Init have run again.
void ReverbKernel::Release() {
  GetAudioMemory().Free(blockAllocation_, __FILE__, __LINE__);
  blockAllocation_ = nullptr;
  block_ = nullptr;
  blockLength_ = 0;
  for (ReverbLine& line : network_) FreeLine(&line);
  FreeLine(&early_);
  for (ReverbLine& line : diffusers_) FreeLine(&line);
  FreeLine(&preDelay_);
}

// The sum is not scaled: six channels at 0.5 give 3.0. The block buffer must already hold the
// given number of frames, which Process checks before it calls this.
void ReverbKernel::FoldToMono(uint32_t frames, int32_t channels, const float* input) {
  const size_t width = static_cast<size_t>(channels);
  if (channels == 1) {
    std::memcpy(block_, input, static_cast<size_t>(frames) * sizeof(float));
    return;
  }
  uint32_t frame = 0;
  if (channels == 6 || channels == 8) {
    // Sixteen frames a pass, then four, then the rest: the loops the compiler vectorises.
    for (; frame + 16 <= frames; frame += 16)
      for (uint32_t f = frame; f < frame + 16; ++f) {
        float sum = 0.0f;
        for (size_t c = 0; c < width; ++c) sum += input[f * width + c];
        block_[f] = sum;
      }
    for (; frame + 4 <= frames; frame += 4)
      for (uint32_t f = frame; f < frame + 4; ++f) {
        float sum = 0.0f;
        for (size_t c = 0; c < width; ++c) sum += input[f * width + c];
        block_[f] = sum;
      }
  }
  for (; frame < frames; ++frame) {
    float sum = 0.0f;
    for (size_t c = 0; c < width; ++c) sum += input[frame * width + c];
    block_[frame] = sum;
  }
}

// Ends the fades by making the current targets the starting values. Without it the next block
// would fade from the old values again.
void ReverbKernel::EndBlock() {
  auto settle = [](ReverbTap& tap) {
    tap.changed = false;
    tap.previousOffset = tap.offset;
  };
  settle(preDelayRead_);
  for (ReverbTap& tap : diffuserReads_) settle(tap);
  for (ReverbTap& tap : earlyTaps_) settle(tap);
  for (int32_t i = 0; i < kReverbNetworkLines; ++i) {
    settle(feedbackReads_[i]);
    settle(outputReads_[i]);
    settle(inputTaps_[i]);
  }
  ForEachRamp([](ReverbRamp& ramp) {
    ramp.previous = ramp.current;
    ramp.changed = false;
  });
}

int32_t ReverbKernel::Process(const float* input, float* output, int32_t channels, uint32_t frames, float, float dry,
                              uint32_t outputMask) {
  if (input == nullptr || output == nullptr || channels <= 0 || frames > blockLength_ || block_ == nullptr ||
      early_.buffer == nullptr)
    return kAudioInvalidArgument;
  // An empty block returns before EndBlock, so pending changes still fade over the next block that
  // has frames.
  if (frames == 0) return kAudioOk;
  const size_t width = static_cast<size_t>(channels);
  // 1. The copy with the anti-denormal value, alternating by frame.
  for (size_t frame = 0; frame < frames; ++frame) {
    // The alternating sign makes two neighbouring frames cancel, so an even block gains no
    // constant offset.
    const float tiny = (frame & 1) == 0 ? kReverbAntiDenormal : -kReverbAntiDenormal;
    for (size_t c = 0; c < width; ++c) output[frame * width + c] = input[frame * width + c] + tiny;
  }
  // 2. Mono.
  FoldToMono(frames, channels, output);
  // 3. What changed since the last block ramps over this one.
  ForEachRamp([](ReverbRamp& ramp) { ramp.changed = ramp.current != ramp.previous; });

  const uint32_t n = frames;
  const int32_t perChannel = channels <= kReverbNetworkLines ? kReverbNetworkLines / channels : 0;
  for (uint32_t i = 0; i < n; ++i) {
    // a. Input filter.
    const float a = RampAt(inputFilter_, i, n);
    const float x = block_[i];
    // Two one-pole low-pass stages in series; a = 1 passes the sample unchanged and smaller values
    // smooth more.
    filterStates_[0] = (1.0f - a) * filterStates_[0] + a * x;
    filterStates_[1] = a * filterStates_[0] + (1.0f - a) * filterStates_[1];
    float y = filterStates_[1];
    // b. Optional biquad.
    if (biquadEnabled_ != 0) {
      const float in = y;
      y = biquad_[0] * in + biquadStates_[0];
      // The first state needs the second one's old value, so these two updates must keep their
      // order.
      biquadStates_[0] = biquad_[1] * in + biquadStates_[1] + biquad_[3] * y;
      biquadStates_[1] = biquad_[2] * in + biquad_[4] * y;
    }
    // c. Pre-delay.
    preDelay_.buffer[preDelay_.write] = y;
    const float p = RampAt(preDelayGain_, i, n) * ReadTap(preDelay_, preDelayRead_, i, n);
    // d. Diffusers.
    const float g = diffusion_;
    // The line stores input plus g times output, which makes this an all-pass. With g = 0.5 an
    // impulse of 1 gives -0.5 at once, then 0.75 and 0.375 at successive multiples of the delay.
    const float u1 = ReadTap(diffusers_[0], diffuserReads_[0], i, n) - g * p;
    diffusers_[0].buffer[diffusers_[0].write] = p + g * u1;
    const float u2 = ReadTap(diffusers_[1], diffuserReads_[1], i, n) - g * u1;
    diffusers_[1].buffer[diffusers_[1].write] = u1 + g * u2;
    // e. Early reflections.
    early_.buffer[early_.write] = u2;
    float earlyValues[kReverbEarlyTaps + 1];
    // Slot 0 is the undelayed diffuser output. With the seven taps this makes eight values, one
    // per network line, which the output sum depends on when it indexes by line.
    earlyValues[0] = u2;
    for (int32_t k = 0; k < kReverbEarlyTaps; ++k) earlyValues[k + 1] = ReadTap(early_, earlyTaps_[k], i, n);
    // f. Network inputs, feedback and damping.
    const float inputGain = RampAt(networkInputGain_, i, n);
    const float outputGain = RampAt(networkOutputGain_, i, n);
    for (int32_t k = 0; k < kReverbNetworkLines; ++k) {
      const float in = ReadTap(preDelay_, inputTaps_[k], i, n) * inputGain;
      const float feedback = ReadTap(network_[k], feedbackReads_[k], i, n) * feedbackGains_[k];
      const float damping = RampAt(damping_[k], i, n);
      // The output gain sits inside the loop: it scales the feedback as well as the input, so it
      // also changes how fast the tail decays.
      dampingStates_[k] = (1.0f - damping) * dampingStates_[k] + damping * outputGain * (in + feedback);
      scratch_[k] = dampingStates_[k];
    }
    // g. Three butterfly stages.
    const float w = RampAt(mix_, i, n);
    for (int32_t distance = 1; distance < kReverbNetworkLines; distance <<= 1) {
      for (int32_t k = 0; k < kReverbNetworkLines; ++k) {
        // Visits each pair once, from its lower index: distance 1 pairs 0 with 1, distance 2 pairs
        // 0 with 2, distance 4 pairs 0 with 4.
        if ((k & distance) != 0) continue;
        const float first = scratch_[k];
        const float second = scratch_[k + distance];
        // Each stage multiplies the pair's energy by 1 + w * w: values 3 and 1 with w = 0.5 become
        // 3.5 and -0.5, and 10 becomes 12.5. Nothing here scales that back, so the feedback gains
        // must allow for it.
        scratch_[k] = first + w * second;
        scratch_[k + distance] = second - w * first;
      }
    }
    for (int32_t k = 0; k < kReverbNetworkLines; ++k) network_[k].buffer[network_[k].write] = scratch_[k];
    // h. The output frame.
    uint32_t bit = 1;
    for (int32_t j = 0; j < channels; ++j, bit <<= 1) {
      // Read before the same output slot is written, so the loop also works when input and output
      // are one buffer.
      const float source = input[i * width + static_cast<size_t>(j)];
      if ((outputMask & bit) == 0) {
        output[i * width + static_cast<size_t>(j)] = source;
        continue;
      }
      float sum = 0.0f;
      for (int32_t m = 0; m < perChannel; ++m) {
        const int32_t line = j + m * channels;
        sum += ReadTap(network_[line], outputReads_[line], i, n) + earlyValues[line];
      }
      if (dry != 0.0f) sum += dry * source;
      output[i * width + static_cast<size_t>(j)] = sum;
    }
    // 5. Every position steps down.
    StepDown(&preDelay_);
    StepDown(&diffusers_[0]);
    StepDown(&diffusers_[1]);
    StepDown(&early_);
    for (ReverbLine& line : network_) StepDown(&line);
  }
  EndBlock();
  return kAudioOk;
}
