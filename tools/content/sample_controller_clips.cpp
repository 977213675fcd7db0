/*
 * Samples three motions into flat float lists, frame after frame, and turns each list into a
 * compiled clip through StoreSampled. The floats appended per frame must equal the curve count
 * passed along: 3 for a position, 4 for a quaternion. A clip is stored even if writing its samples
 * failed, so ok decides whether the result can be used.
 */
#include "tools/content/sample_controller_clips.h"

#include <cmath>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/clips/fixed_controller_names.h"
#include "animation/clips/sampled_clip_writer.h"
#include "animation/values/clip_root_motion.h"
#include "objects/geometry/geometry_types.h"
#include "tools/content/sample_clip.h"
#include "tools/content/stored_record.h"

namespace {

constexpr float kRate = 30.0f;
constexpr double kPi = 3.14159265358979323846;

// 2 s x 30 + 1 = 61. The loops divide by 60, one less, so that the last frame falls exactly on the
// full cycle.
int FrameCount() { return static_cast<int>(kSampleControllerClipSeconds * kRate) + 1; }

// A pathHash of 0 addresses the animated root itself, as Bob and Turn do; Bend passes the hash of
// a node below it.
StoredObjectData StoreSampled(const char* name, uint32_t channel, uint32_t curves, const std::vector<float>& frames,
                              int64_t localId, bool bigEndian, bool* ok, uint32_t pathHash = 0,
                              bool loopTime = false) {
  ClipAsset clip(kMemoryTagDefault, 0);
  clip.SetName(name);
  clip.wrapMode = kClipWrapModeLoop;
  clip.sampleRate = kRate;
  *ok = WriteSampledClip(clip, {TransformCurveKey(pathHash, channel)}, curves, frames, kRate);
  // A state that nothing leaves plays its clip around only when the clip's time loops.
  if (*ok && loopTime) clip.clipBlob->flags[kClipOptionLoopTime] = 1;
  return content_tools::Store(clip, "ClipAsset", kClassIdSampleClip, localId, bigEndian);
}

}  // namespace

StoredObjectData StoreSampleBobClip(int64_t localId, Float3 start, bool bigEndian, bool* ok) {
  std::vector<float> frames;
  for (int f = 0; f < FrameCount(); ++f) {
    // Up and down once: half a cosine wave, so the lift is 0 at both ends and the loop is seamless.
    const double phase = 2.0 * kPi * f / (FrameCount() - 1);
    // Frame 15 gives a lift of 0.5 and frame 30 the full 1.0, where the cosine is -1.
    const double lift = kSampleBobHeight * 0.5 * (1.0 - std::cos(phase));
    // A frame carries all three coordinates, so the unmoving x and z are repeated in each one.
    frames.insert(frames.end(), {start.x, static_cast<float>(start.y + lift), start.z});
  }
  return StoreSampled("Bob", kTransformChannelPosition, 3, frames, localId, bigEndian, ok);
}

StoredObjectData StoreSampleTurnClip(int64_t localId, double startDegrees, bool bigEndian, bool* ok) {
  std::vector<float> frames;
  for (int f = 0; f < FrameCount(); ++f) {
    // The half angle advances by pi over the clip, so the last quaternion is the first with its
    // signs flipped, which is the same orientation. From 0 degrees, w runs from 1 through 0 at
    // frame 30 to -1.
    const double angle = startDegrees * kPi / 180.0 + 2.0 * kPi * f / (FrameCount() - 1);
    frames.insert(frames.end(), {0.0f, static_cast<float>(std::sin(angle / 2)), 0.0f,
                                 static_cast<float>(std::cos(angle / 2))});
  }
  return StoreSampled("Turn", kTransformChannelRotation, 4, frames, localId, bigEndian, ok);
}

StoredObjectData StoreSampleBendClip(int64_t localId, const char* bonePath, bool bigEndian, bool* ok) {
  std::vector<float> frames;
  for (int f = 0; f < FrameCount(); ++f) {
    // Frame 15 reaches +45 degrees, stored as z 0.383 and w 0.924; frame 45 reaches -45.
    const double angle = kSampleBendDegrees * kPi / 180.0 * std::sin(2.0 * kPi * f / (FrameCount() - 1));
    frames.insert(frames.end(), {0.0f, 0.0f, static_cast<float>(std::sin(angle / 2)),
                                 static_cast<float>(std::cos(angle / 2))});
  }
  // The node is found by the CRC-32 of its path, so bonePath must match the hierarchy's spelling
  // exactly. The closing true keeps the clip looping in the arm controller's single state.
  return StoreSampled("Bend", kTransformChannelRotation, 4, frames, localId, bigEndian, ok,
                      ComputeCrc32String(bonePath), true);
}
