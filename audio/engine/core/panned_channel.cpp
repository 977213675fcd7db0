/*
 * Turns a voice's position, spread and pan into the gains of its inputs on the speakers. With one
 * listener, the source's direction is measured against the listener's right and forward axes, and
 * each input is placed between two neighbours on a ring of speakers sorted by angle. This 3D gain
 * is blended with the voice's 2D levels by panLevel3D, held in L: 1 is all position, 0 all pan.
 * Speaker modes 10 to 12 take a separate route that weighs a table of speaker positions by
 * distance.
 */
#include "audio/engine/core/panned_channel.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/listener_record.h"
#include "audio/engine/core/panning_constants.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/speaker_layout.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/speaker_level_matrix.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int32_t kLowFrequencyRow = 3;
constexpr uint32_t kCoordinateFlag = 0x2;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Full-range (N) and total (T) speakers of a speaker mode.
void SpeakerCounts(int32_t speakerMode, int32_t* full, int32_t* total) {
  // The counts differ by the low-frequency speaker, which is not panned. An unlisted mode gives 0
  // and 0, for which no speaker pair is tried.
  switch (speakerMode) {
    case 1: *full = 1; *total = 1; return;
    case 2: *full = 2; *total = 2; return;
    case 3: *full = 4; *total = 4; return;
    case 4: *full = 5; *total = 5; return;
    case 5: case 7: case 8: *full = 5; *total = 6; return;
    case 6: case 9: *full = 7; *total = 8; return;
    default: *full = 0; *total = 0; return;
  }
}

// Places an input across the spread, from -1 at the left edge to 1 at the right, 0 being the
// source's own direction. Counts without a table are spaced evenly: 3 inputs get -1, 0 and 1. The
// count has to be at least 2, as count - 1 divides.
float SpreadOffset(int32_t channel, int32_t count) {
  switch (count) {
    case 4: return channel == 0 ? -1.0f : channel == 1 ? 1.0f : 0.0f;
    case 6: {
      static constexpr float kSix[6] = {-0.5f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f};
      return kSix[channel];
    }
    case 8: {
      static constexpr float kEight[8] = {-kPanEightFrontOffset, kPanEightFrontOffset, 0.0f, 0.0f,
                                          -1.0f,                 1.0f,                 -kPanEightSideOffset,
                                          kPanEightSideOffset};
      return kEight[channel];
    }
    default: return 2.0f * static_cast<float>(channel) / static_cast<float>(count - 1) - 1.0f;
  }
}

int32_t LayoutCode(uint32_t order) {
  if ((order & kChannelOrderAllAlike) != 0) return 1;
  if ((order & kChannelOrderPairs) != 0) return 2;
  if ((order & kChannelOrderCentreSecond) != 0) return 3;
  return 0;
}

// The gains of one direction on the speaker ring, into column `column` of matrix.
void PanOnRing(const SpeakerPlacement& placement, int32_t full, float r, float f, float angle,
               float (&matrix)[kPanRows][kPanMaxInputs], int32_t column) {
  SpeakerRecord* const* ring = placement.sorted;
  // An empty ring leaves the column at zero; a lone speaker takes full gain from any direction.
  if (ring[0] == nullptr) return;
  if (ring[1] == nullptr) {
    matrix[ring[0]->id & 7][column] = 1.0f;
    return;
  }
  for (int32_t k = 1; k <= full; ++k) {
    const SpeakerRecord* p = ring[k - 1];
    if (p == nullptr) {
      // The ring ended without a pair around the angle, so the speakers on it all get full gain.
      for (int32_t i = 0; i < kSpeakerCount && ring[i] != nullptr; ++i) matrix[ring[i]->id & 7][column] = 1.0f;
      return;
    }
    const SpeakerRecord* q = k < kSpeakerCount && ring[k] != nullptr ? ring[k] : ring[0];
    const float a = p->angle;
    float b = q->angle;
    if (a == b) continue;
    // Angles wrap at 8, so the pair that closes the ring is stretched past it: speakers at 7 and 1
    // span 7 to 9, and a direction at 0.5 is found as 8.5.
    if (b < a) b += 8.0f;
    if (!((a <= angle && angle < b) || (a <= angle + 8.0f && angle + 8.0f < b))) continue;
    const float pr = p->direction[0], pf = p->direction[2];
    const float qr = q->direction[0], qf = q->direction[2];
    float gp;
    float gq;
    if (!p->wideGap) {
      // Pair panning: the pair's inverse, normalised, its sign that of the pair's turn.
      gp = qf * r - qr * f;
      gq = pr * f - pf * r;
      // For p ahead (0, 1), q to the right (1, 0) and a direction (0.6, 0.8), the products are
      // -0.8 and -0.6 and the turn is negative, so the gains become 0.8 and 0.6. Their squares sum
      // to 1, which keeps the power even as a source moves between the two.
      const float factor = pr * qf - pf * qr < 0.0f ? -1.0f : 1.0f;
      const float norm = std::sqrt(gp * gp + gq * gq);
      const float scale = norm > 0.0f ? factor / norm : 0.0f;
      gp *= scale;
      gq *= scale;
    } else {
      // Here the gains depend only on the angle to p: facing it c is 1 and they are 1 and 0, side
      // on they are 0.707 each, facing away 0 and 1. The squares again sum to 1.
      const float c = pr * r + pf * f;
      const float w = std::sqrt(std::max(0.0f, 2.0f - c * c));
      gp = (c + w) * 0.5f;
      gq = (w - c) * 0.5f;
    }
    matrix[p->id & 7][column] = gp;
    matrix[q->id & 7][column] = gq;
    return;
  }
}

}  // namespace

int32_t PannedChannel::Start() {
  // Only an update with exactly one listener writes this angle, so without the reset a restarted
  // channel could keep an old one.
  listenerAngle = 0.0f;
  return kAudioOk;
}

int32_t PannedChannel::UpdateSpeakerLevels() {
  if ((mode & 0x10) == 0) return kAudioOk;
  if (voice == nullptr || engine == nullptr) return kAudioInvalidHandle;
  int32_t n = 0;
  if (sound != nullptr) {
    const SoundResource* counted = sound->parent != nullptr ? sound->parent : sound;
    const int32_t result = counted->GetFormat(nullptr, nullptr, &n, nullptr);
    if (result != kAudioOk) return result;
  } else if (sourceUnit != nullptr) {
    n = sourceUnit->descriptor.channels;
  } else {
    return kAudioInvalidHandle;
  }
  n = std::max(0, std::min(n, kPanMaxInputs));

  float dirR[kPanMaxInputs] = {};
  float dirF[kPanMaxInputs] = {};
  float angles[kPanMaxInputs] = {};
  bool doubled = false;
  // With no listener or several, the directions stay zero, which further down means an equal share
  // on the speakers.
  if (engine->listenerCount == 1) {
    const ListenerRecord& listener = engine->listeners[0];
    float p[3];
    float forward[3];
    float right[3];
    if ((mode & 0x40000) != 0) {
      for (int32_t i = 0; i < 3; ++i) p[i] = voice->position[i];
      forward[0] = 0.0f, forward[1] = 0.0f, forward[2] = 1.0f;
      right[0] = 1.0f, right[1] = 0.0f, right[2] = 0.0f;
    } else {
      for (int32_t i = 0; i < 3; ++i) {
        p[i] = voice->position[i] - listener.position[i];
        forward[i] = listener.forward[i];
        right[i] = listener.right[i];
      }
    }
    if ((engine->initFlags & kCoordinateFlag) != 0) {
      p[2] = -p[2];
      forward[2] = -forward[2];
    }
    const float d = std::sqrt(Dot(p, p));
    float u[3] = {0.0f, 0.0f, 0.0f};
    // A source exactly at the listener keeps u at zero instead of dividing by zero, and its inputs
    // get the equal share too.
    if (d > 0.0f)
      for (int32_t i = 0; i < 3; ++i) u[i] = p[i] / d;
    float cR = Dot(u, right);
    float cF = Dot(u, forward);
    // An excess beyond the tolerance ends the update before any level is set. What passes is
    // clamped to 1, since acos gives no number outside -1 to 1.
    if (std::fabs(cR) > kPanAxisTolerance || std::fabs(cF) > kPanAxisTolerance) return kAudioListenerAxes;
    cR = std::min(1.0f, std::max(-1.0f, cR));
    cF = std::min(1.0f, std::max(-1.0f, cF));
    listenerAngle = std::acos(cF) * (180.0f / kPi);
    const float s = voice->spread * kPi / 180.0f;
    // A mono source is panned as two inputs at the edges of the spread, which are folded back into
    // one column later.
    if (voice->spread != 0.0f && n == 1) {
      n = 2;
      doubled = true;
    }
    const float centre = SpeakerPseudoAngle(cR, cF);
    for (int32_t i = 0; i < n; ++i) {
      const float v = voice->spread == 0.0f || n == 1 ? 0.0f : SpreadOffset(i, n);
      if (v == 0.0f) {
        dirR[i] = cR;
        dirF[i] = cF;
        angles[i] = centre;
        continue;
      }
      // Half the spread lies to each side: at 90 degrees, v = -1 turns by +45, and a source
      // straight ahead (0, 1) goes to (-0.707, 0.707), on the left.
      const float theta = -0.5f * v * s;
      const float cosine = std::cos(theta);
      const float sine = std::sin(theta);
      dirR[i] = cosine * cR - sine * cF;
      dirF[i] = sine * cR + cosine * cF;
      angles[i] = SpeakerPseudoAngle(dirR[i], dirF[i]);
    }
  }

  SetFrequency(voice->frequency);
  const int32_t speakerMode = voice->speakerMode;
  const float L = voice->panLevel3D;
  if (speakerMode >= 10 && speakerMode <= 12) {
    UpdateArray(L);
  } else if (speakerMode != 0) {
    int32_t full = 0;
    int32_t total = 0;
    SpeakerCounts(speakerMode, &full, &total);
    float matrix[kPanRows][kPanMaxInputs] = {};
    const SpeakerPlacement& placement = engine->speakerPlacement;
    const bool lowActive = placement.speakers[kLowFrequencyRow].active;
    const float lowLevel = voice->speakerLevels[kLowFrequencyRow];
    // The low-frequency row is not panned: input 3 feeds it at the voice's level for that speaker,
    // the others at that level scaled by L.
    for (int32_t i = 0; i < n; ++i)
      matrix[kLowFrequencyRow][i] = lowActive ? (i == kLowFrequencyRow ? lowLevel : L * lowLevel) : 0.0f;
    if (L > 0.0f) {
      for (int32_t i = 0; i < n; ++i) {
        if (dirR[i] == 0.0f && dirF[i] == 0.0f) {
          if (full <= 0) continue;
          const float share = kPanEqualShare / static_cast<float>(full);
          for (int32_t k = 0; k < kSpeakerCount; ++k)
            if (k != kLowFrequencyRow && placement.speakers[k].active) matrix[k][i] = share;
          continue;
        }
        PanOnRing(placement, full, dirR[i], dirF[i], angles[i], matrix, i);
      }
    }
    const uint32_t order = sound != nullptr ? sound->speakerMask : 0;
    const int32_t stride = engine->maxInputChannels;
    auto blendRows = [&](auto&& twoD) {
      for (int32_t row = 0; row < kPanRows; ++row) {
        if (row == kLowFrequencyRow) continue;
        if (voice->levelMode == kVoiceLevelsByMatrix) {
          // A custom matrix is blended only into rows the speaker mode has: with 5 full-range
          // speakers, rows 6 and 7 are passed over.
          const bool named = row <= 1 || (row == 2 && full > 2) || ((row == 4 || row == 5) && full > 3) ||
                             ((row == 6 || row == 7) && full > 5);
          if (!named) continue;
        }
        for (int32_t i = 0; i < n; ++i) matrix[row][i] = L * matrix[row][i] + (1.0f - L) * twoD(row, i);
      }
    };
    const float half = (voice->pan + 1.0f) * 0.5f;
    if (n > 1 && L < 1.0f) {
      if (voice->levelMode == kVoiceLevelsByPan || voice->levelMode == kVoiceLevelsBySpeaker) {
        float levels[8];
        if (voice->levelMode == kVoiceLevelsByPan) {
          // For several inputs pan is a balance that only turns one side down: pan -0.5 makes half
          // 0.25, left 1 and right 0.5, and the centre leaves both at 1.
          const float left = half <= 0.5f ? 1.0f : 2.0f * (1.0f - half);
          const float right = half <= 0.5f ? 2.0f * half : 1.0f;
          const bool plainStereo = n == 2 && (order & kChannelOrderAllAlike) == 0;
          const float rest[6] = {plainStereo ? 0.0f : 1.0f, plainStereo ? 0.0f : 1.0f, plainStereo ? 0.0f : left,
                                 plainStereo ? 0.0f : right, plainStereo ? 0.0f : left, plainStereo ? 0.0f : right};
          levels[0] = left;
          levels[1] = right;
          for (int32_t k = 0; k < 6; ++k) levels[k + 2] = rest[k];
        } else {
          for (int32_t k = 0; k < 8; ++k) levels[k] = voice->speakerLevels[k];
        }
        float twoD[kPanRows * kPanMaxInputs] = {};
        int32_t columns = 0;
        BuildSpeakerLevelMatrix(levels, speakerMode, n, LayoutCode(order), twoD, &columns);
        const int32_t rows = SpeakerLayoutRows(speakerMode);
        // The built matrix is packed by its own column count; a row or input outside it counts as
        // 0.
        blendRows([&](int32_t row, int32_t i) {
          return row < rows && i < columns ? twoD[row * columns + i] : 0.0f;
        });
      } else if (voice->levelMode == kVoiceLevelsByMatrix && voice->customMatrix != nullptr) {
        blendRows([&](int32_t row, int32_t i) { return voice->customMatrix[row * stride + i]; });
      }
    }
    int32_t passed = n;
    if (doubled) {
      // Averages the two edge inputs into the one the source has: gains of 0.6 and 0.2 become 0.4.
      for (int32_t row = 0; row < total && row < kPanRows; ++row)
        matrix[row][0] = (matrix[row][0] + matrix[row][1]) * 0.5f;
      passed = 1;
    }
    if (passed > 1) {
      SetLevelMatrix(&matrix[0][0], kPanMaxInputs, passed);
    } else {
      if (L < 1.0f) {
        if (voice->levelMode == kVoiceLevelsByPan) {
          // One input pans at constant power instead: at the centre half is 0.5 and both sides get
          // 0.707, whose squares sum to 1.
          const float left = std::sqrt(std::max(0.0f, 1.0f - half));
          const float right = std::sqrt(std::max(0.0f, half));
          for (int32_t row = 0; row < kPanRows; ++row) {
            if (row == kLowFrequencyRow) continue;
            const float twoD = row == 0 ? left : row == 1 ? right : 0.0f;
            matrix[row][0] = L * matrix[row][0] + (1.0f - L) * twoD;
          }
        } else if (voice->levelMode == kVoiceLevelsBySpeaker) {
          blendRows([&](int32_t row, int32_t) { return voice->speakerLevels[row]; });
        } else if (voice->levelMode == kVoiceLevelsByMatrix && voice->customMatrix != nullptr) {
          blendRows([&](int32_t row, int32_t) { return voice->customMatrix[row * stride]; });
        }
      }
      SetSpeakerLevels(matrix[0][0], matrix[1][0], matrix[2][0], lowLevel, matrix[4][0], matrix[5][0],
                       matrix[6][0], matrix[7][0]);
    }
  }
  SetVolume(voice->volume);
  return kAudioOk;
}

void PannedChannel::UpdateArray(float L) {
  // The mode has to be 10 to 12, as it indexes the size table directly. The gains array holds 14,
  // so no size in that table may be larger.
  const int32_t count = kPanArraySizes[voice->speakerMode - 10];
  const ListenerRecord& listener = engine->listeners[0];
  float q[3];
  for (int32_t i = 0; i < 3; ++i) q[i] = voice->position[i] - listener.position[i];
  float local[3] = {Dot(q, listener.right), Dot(q, listener.up), Dot(q, listener.forward)};
  // Dividing by the largest coordinate puts the source on a cube from -1 to 1: (2, 1, -4) becomes
  // (0.5, 0.25, -1). Distance drops out and only direction counts; a source at the listener stays
  // at the origin.
  const float largest = std::max(std::fabs(local[0]), std::max(std::fabs(local[1]), std::fabs(local[2])));
  if (largest > 0.0f)
    for (float& value : local) value /= largest;
  float gains[14];
  float sum = 0.0f;
  for (int32_t k = 0; k < count; ++k) {
    const PanArraySpeaker& s = kPanArraySpeakers[k];
    const float dx = local[0] - s.x, dy = local[1] - s.y, dz = local[2] - s.z;
    // A speaker at squared distance 0.5 weighs 0.75, and from a squared distance of 2 on it weighs
    // nothing.
    gains[k] = std::max(0.0f, 1.0f - 0.5f * (dx * dx + dy * dy + dz * dz));
    sum += gains[k];
  }
  int32_t c = 1;
  if (sound != nullptr) c = (sound->parent != nullptr ? sound->parent : sound)->channels;
  c = std::max(1, std::min(c, kPanMaxInputs));
  const float V = voice->volume / static_cast<float>(c);
  for (int32_t k = 0; k < count; ++k) {
    const float g = sum > 0.0f ? gains[k] / sum * V : 0.0f;
    // Pan -1 gives a speaker at x = -1 all of V and one at x = 1 nothing; pan 0 gives each of them
    // half.
    const float t = std::fabs(voice->pan + kPanArraySpeakers[k].x) * V * 0.5f;
    float levels[kPanMaxInputs];
    for (int32_t j = 0; j < c; ++j) levels[j] = L * g + (1.0f - L) * t;
    SetSpeakerInputLevels(k, levels, c);
  }
}
