/*
 * Turns dense samples, stored frame after frame, into a clip blob and hands that blob to the clip
 * together with its curve bindings. WriteSampledClip first checks the shape of the input, then
 * takes each block from the clip's own blob allocator, fills and links the records, and sets the
 * clip's fields last. TransformCurveKey builds the binding keys that tell which node channel the
 * curves drive.
 */
#include "animation/clips/sampled_clip_writer.h"

#include "animation/clips/clip_blob_transfer.h"
#include "animation/clips/fixed_controller_names.h"
#include "foundation/reporting/report.h"

AnimationBindingKey TransformCurveKey(uint32_t pathHash, uint32_t channel) {
  return AnimationBindingKey{pathHash, channel, 0, kClassIdTransformForBindings, 0, 0};
}

bool WriteSampledClip(ClipAsset& clip, const std::vector<AnimationBindingKey>& keys, uint32_t curveCount,
                      const std::vector<float>& frames, float sampleRate) {
  // The zero test comes first because the modulo divides by curveCount. Ten floats for 4 curves
  // leave a remainder of 2 and are refused; twelve make 3 frames. The negated comparison also
  // refuses a NaN rate.
  if (curveCount == 0 || frames.size() < curveCount || frames.size() % curveCount != 0 || !(sampleRate > 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, clip.GetObjectId(),
                    "Clip '%s': %zu samples do not make frames of %u curves", clip.GetName(), frames.size(), curveCount);
    return false;
  }
  PageAllocator& allocator = clip.GetBlobAllocator();
  const uint32_t frameCount = static_cast<uint32_t>(frames.size() / curveCount);
  ClipBlob* blob = NewDefaultClipBlob(allocator);
  auto* curves = static_cast<ClipCurveData*>(allocator.Allocate(sizeof(ClipCurveData), 16));
  auto* samples = static_cast<float*>(allocator.Allocate(frames.size() * sizeof(float), 4));
  auto* pairs = static_cast<FloatPair*>(allocator.Allocate(curveCount * sizeof(FloatPair), 4));
  if (blob == nullptr || curves == nullptr || samples == nullptr || pairs == nullptr ||
      !clip.bindings.curveBindings.ReserveElements(keys.size())) {
    return false;  // each refusal was reported
  }
  *curves = ClipCurveData{};
  for (size_t i = 0; i < frames.size(); ++i) samples[i] = frames[i];
  curves->sampledCurves.frameCount = static_cast<int32_t>(frameCount);
  curves->sampledCurves.curveCount = curveCount;
  curves->sampledCurves.sampleRate = sampleRate;
  curves->sampledCurves.samples.count = static_cast<uint32_t>(frames.size());
  curves->sampledCurves.samples.data.Set(samples);
  // Each pair holds a curve's first and last sample: with 3 frames of 4 curves, curve 1 takes
  // frames[1] and frames[9].
  for (uint32_t c = 0; c < curveCount; ++c) pairs[c] = FloatPair{frames[c], frames[(frameCount - 1) * curveCount + c]};
  blob->floatPairs.count = curveCount;
  blob->floatPairs.data.Set(pairs);
  blob->curveData.Set(curves);
  blob->startTime = 0;
  // Time runs between frames, so 31 frames at 30 per second stop at 1 second and a single frame
  // stops at 0.
  blob->stopTime = static_cast<float>(frameCount - 1) / sampleRate;
  clip.clipBlob = blob;
  clip.clipBlobSize = MeasureClipBlob(blob);
  clip.bindings.curveBindings.size = 0;
  for (const AnimationBindingKey& key : keys) clip.bindings.curveBindings.PushBack(key);
  return true;
}
