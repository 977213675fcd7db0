/*
 * Computes a rotation key and a position key per sample from one shared sine phase, each with its
 * exact time derivative as slope, then puts the two curves into a legacy clip and stores it. The
 * clip is stored even when building it failed, so the caller must look at ok before using the
 * result.
 */
#include "tools/content/sample_clip.h"

#include <cmath>
#include <vector>

#include "animation/clips/clip_asset.h"
#include "tools/content/stored_record.h"

StoredObjectData StoreSampleClip(int64_t localId, Float3 start, double startDegrees, bool bigEndian, bool* ok) {
  ClipAsset clip(kMemoryTagDefault, 0);
  clip.SetName("Sway");
  clip.SetLegacy(true);
  clip.wrapMode = kClipWrapModeLoop;
  clip.sampleRate = kSampleClipRate;
  // 2 s x 30 + 1 = 61 keys: the extra one lands on 2.0 s, where the sine is back at its start, so
  // the loop closes without a jump.
  const int frames = static_cast<int>(kSampleClipSeconds * kSampleClipRate) + 1;
  const double pi = 3.14159265358979323846;
  std::vector<QuaternionCurveKey> turns(static_cast<size_t>(frames));
  std::vector<Vector3CurveKey> moves(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    const double time = f / static_cast<double>(kSampleClipRate);
    // One full swing per clip: out, back, the other way and back again.
    const double phase = 2.0 * pi * time / kSampleClipSeconds;
    // At key 15 (0.5 s) the phase is a quarter turn and the angle startDegrees + 40; at key 45 it
    // is startDegrees - 40.
    const double angle = (startDegrees + kSampleClipDegrees * std::sin(phase)) * pi / 180.0;
    // Derivative of the angle in radians per second, about 2.19 at time 0.
    const double rate = kSampleClipDegrees * pi / 180.0 * std::cos(phase) * 2.0 * pi / kSampleClipSeconds;
    QuaternionCurveKey& turn = turns[static_cast<size_t>(f)];
    turn = QuaternionCurveKey{};
    turn.time = static_cast<float>(time);
    // A unit quaternion about y holds the sine and cosine of half the angle.
    turn.value = Quat{0, static_cast<float>(std::sin(angle / 2)), 0, static_cast<float>(std::cos(angle / 2))};
    // The chain rule on those half-angle terms, hence rate / 2; the slopes must change along with
    // the value formula.
    const Float4 slope{0, static_cast<float>(std::cos(angle / 2) * rate / 2), 0,
                       static_cast<float>(-std::sin(angle / 2) * rate / 2)};
    // Equal slopes on both sides keep the motion smooth through the key.
    turn.inSlope = slope;
    turn.outSlope = slope;
    Vector3CurveKey& move = moves[static_cast<size_t>(f)];
    move = Vector3CurveKey{};
    move.time = static_cast<float>(time);
    move.value = Float3{static_cast<float>(start.x + kSampleClipSwayX * std::sin(phase)), start.y, start.z};
    // Derivative of the x offset: 0.3 x pi, about 0.94 units a second, at time 0.
    const float speed = static_cast<float>(kSampleClipSwayX * std::cos(phase) * 2.0 * pi / kSampleClipSeconds);
    move.inSlope = Float3{speed, 0, 0};
    move.outSlope = move.inSlope;
  }
  QuaternionCurveRecord rotation;
  Vector3CurveRecord position;
  *ok = rotation.curve.AssignKeys(turns.data(), turns.data() + frames) &&
        position.curve.AssignKeys(moves.data(), moves.data() + frames) &&
        clip.rotationCurves.PushBack(rotation) != nullptr && clip.positionCurves.PushBack(position) != nullptr;
  // Element 0 of each array exists only once both pushes have succeeded.
  if (*ok) {
    clip.rotationCurves[0].curve.SetPreWrapMode(kClipWrapModeLoop);
    clip.rotationCurves[0].curve.SetPostWrapMode(kClipWrapModeLoop);
    clip.positionCurves[0].curve.SetPreWrapMode(kClipWrapModeLoop);
    clip.positionCurves[0].curve.SetPostWrapMode(kClipWrapModeLoop);
  }
  return content_tools::Store(clip, "ClipAsset", kClassIdSampleClip, localId, bigEndian);
}
