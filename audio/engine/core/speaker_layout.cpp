/*
 * Turns speaker positions on a flat plane into a ring ordered by direction and marks neighbours
 * that stand half a turn apart. ApplyLayout fills the records from a preset and Place writes one
 * record; both store a pseudo-angle, which Sort then uses to order the active speakers into a list
 * of pointers to those same records. Place runs Sort itself except for the raw layouts, while
 * ApplyLayout leaves that to its caller. SortedCount relies on Sort filling the list from the
 * front.
 */
#include "audio/engine/core/speaker_layout.h"

#include <cmath>

#include "audio/engine/core/audio_result.h"

namespace {

// The pseudo-angle maps the four sectors (front, right, back, left) onto one range 0..8.
constexpr float kFrontSector = 1.0f;
constexpr float kBackSector = 6.0f;
constexpr float kRightSector = 3.0f;
constexpr float kLeftSector = 10.0f;
// Neighbours whose angles lie further apart than this are turned towards each other once.
constexpr float kTurnThreshold = 4.0f;
// A pair whose angle difference lies within this of half a turn is a wide gap.
constexpr float kHalfTurn = 4.0f;
constexpr float kWideGapTolerance = 0.01f;
// Front-wide and rear speakers of the eight-speaker layout.
constexpr float kWideX = -0.5f;
constexpr float kWideX2 = 0.5f;
constexpr float kWideY = 1.0f;
constexpr float kRear = -0.7f;
constexpr float kRear2 = 0.7f;

// The plane's y goes into the third component and the middle one stays 0. A speaker at the origin
// gets a zero vector instead of a division by zero.
void Normalise(float x, float y, float out[3]) {
  const float length = std::sqrt(x * x + y * y);
  if (length == 0.0f) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  out[0] = x / length;
  out[1] = 0.0f;
  out[2] = y / length;
}

bool IsRawLayout(int32_t layout) {
  return layout == kSpeakerLayoutRaw || layout == kSpeakerLayoutRaw8 || layout == kSpeakerLayoutRaw12 ||
         layout == kSpeakerLayoutRaw14;
}

}  // namespace

// Grows clockwise from the front-left diagonal without trigonometry: (-1,1) gives 0, front (0,1)
// 1, right (1,0) 3, back (0,-1) 5 and left (-1,0) 7. Only the ratio of x to y counts, so distance
// from the origin does not change the result.
float SpeakerPseudoAngle(float x, float y) {
  // Without this the origin would divide 0 by 0, and the resulting NaN would defeat the
  // comparisons in Sort.
  if (x == 0.0f && y == 0.0f) return 0.0f;
  const float ax = std::fabs(x);
  const float ay = std::fabs(y);
  if (ax <= ay) {
    const float value = x / ay + kFrontSector;
    // Mirroring keeps the angle rising clockwise behind the listener: (1,-1) has value 2 and gives
    // 4, meeting the right sector's end, and (-1,-1) gives 6, where the left sector starts.
    return y < 0.0f ? kBackSector - value : value;
  }
  const float value = kRightSector - y / ax;
  return x < 0.0f ? kLeftSector - value : value;
}

// The raw layout keeps the caller's current count. An unknown layout returns false and leaves the
// output untouched.
bool SpeakerLayoutChannels(int32_t layout, int32_t current, int32_t* channels) {
  switch (layout) {
    case kSpeakerLayoutRaw: *channels = current; return true;
    case kSpeakerLayoutMono: *channels = 1; return true;
    case kSpeakerLayoutStereo: *channels = 2; return true;
    case kSpeakerLayoutQuad: *channels = 4; return true;
    case kSpeakerLayoutSurround: *channels = 5; return true;
    case kSpeakerLayout51:
    case kSpeakerLayoutFoldedFiveOne: *channels = 6; return true;
    case kSpeakerLayout71:
    case kSpeakerLayoutRaw8: *channels = 8; return true;
    case kSpeakerLayoutRaw12: *channels = 12; return true;
    case kSpeakerLayoutRaw14: *channels = 14; return true;
    default: return false;
  }
}

int32_t SpeakerPlacement::Place(int32_t index, float x, float y, bool active, int32_t layout, int32_t outputChannels) {
  if (index < 0 || index >= kSpeakerCount) return kAudioInvalidArgument;
  SpeakerRecord& speaker = speakers[index];
  speaker.id = index;
  speaker.x = x;
  speaker.zero = 0.0f;
  speaker.y = y;
  speaker.active = active;
  speaker.angle = SpeakerPseudoAngle(x, y);
  if (!IsRawLayout(layout)) Sort(layout, outputChannels);
  return kAudioOk;
}

// Writes records only: the sorted list and the directions stay as they were until Sort runs.
// Layouts without a preset here, such as mono and the raw ones, change nothing.
void SpeakerPlacement::ApplyLayout(int32_t layout) {
  const float L = kSpeakerLeftRear;
  struct Spot {
    float x, y;
    bool active;
  };
  auto put = [this](const Spot (&spots)[kSpeakerCount]) {
    for (int32_t i = 0; i < kSpeakerCount; ++i) {
      speakers[i].id = i;
      speakers[i].x = spots[i].x;
      speakers[i].zero = 0.0f;
      speakers[i].y = spots[i].y;
      speakers[i].active = spots[i].active;
      speakers[i].angle = SpeakerPseudoAngle(spots[i].x, spots[i].y);
    }
  };
  const Spot off{0.0f, 0.0f, false};
  switch (layout) {
    case kSpeakerLayoutStereo: {
      const Spot spots[kSpeakerCount] = {{L, 0, true}, {1, 0, true}, off, off, off, off, off, off};
      put(spots);
      break;
    }
    case kSpeakerLayoutQuad: {
      const Spot spots[kSpeakerCount] = {{L, 1, true}, {1, 1, true}, off, off, {L, L, true}, {1, L, true}, off, off};
      put(spots);
      break;
    }
    case kSpeakerLayoutSurround: {
      const Spot spots[kSpeakerCount] = {{L, 1, true}, {1, 1, true}, {0, 1, true}, off,
                                         {L, L, true}, {1, L, true}, off,          off};
      put(spots);
      break;
    }
    case kSpeakerLayout51:
    case kSpeakerLayoutFoldedFiveOne: {
      const Spot spots[kSpeakerCount] = {{L, 1, true}, {1, 1, true}, {0, 1, true}, {0, 0, true},
                                         {L, L, true}, {1, L, true}, off,          off};
      put(spots);
      break;
    }
    case kSpeakerLayout71: {
      const Spot spots[kSpeakerCount] = {{kWideX, kWideY, true}, {kWideX2, kWideY, true}, {0, 1, true},
                                         {0, 0, true},           {kRear, kRear, true},    {kRear2, kRear, true},
                                         {L, 0, true},           {1, 0, true}};
      put(spots);
      break;
    }
    default: break;
  }
}

void SpeakerPlacement::Sort(int32_t layout, int32_t outputChannels) {
  for (SpeakerRecord*& entry : sorted) entry = nullptr;
  // Quad keeps its rear pair at indices 4 and 5, so a search limited to four outputs would miss
  // them; the number of picks still follows the outputs.
  int32_t candidates = layout == kSpeakerLayoutQuad ? 6 : outputChannels;
  if (candidates > kSpeakerCount) candidates = kSpeakerCount;
  const int32_t picks = outputChannels < kSpeakerCount ? outputChannels : kSpeakerCount;
  bool picked[kSpeakerCount] = {};
  int32_t count = 0;
  for (int32_t pass = 0; pass < picks; ++pass) {
    int32_t best = -1;
    for (int32_t i = 0; i < candidates; ++i) {
      // Index 3 sits at the origin in the presets that use it, so it has no direction, and its
      // angle of 0 would pass for front left.
      if (picked[i] || i == 3 || (i == 2 && layout == kSpeakerLayoutQuad) || !speakers[i].active) continue;
      // The strict comparison gives equal angles to the lower index.
      if (best < 0 || speakers[i].angle < speakers[best].angle) best = i;
    }
    if (best < 0) continue;
    picked[best] = true;
    sorted[count++] = &speakers[best];
  }
  if (count == 0) return;
  for (int32_t i = 0; i < count; ++i) {
    SpeakerRecord& speaker = *sorted[i];
    Normalise(speaker.x, speaker.y, speaker.direction);
    speaker.angle = SpeakerPseudoAngle(speaker.direction[0], speaker.direction[2]);
  }
  // Neighbours too far apart are turned towards each other once (the first such pair only).
  for (int32_t i = 0; i < count && count > 1; ++i) {
    SpeakerRecord& a = *sorted[i];
    // The modulo pairs the last speaker with the first, closing the ring.
    SpeakerRecord& b = *sorted[(i + 1) % count];
    if (std::fabs(b.angle - a.angle) > kTurnThreshold) {
      const float dx = b.direction[0] - a.direction[0];
      const float dy = b.direction[2] - a.direction[2];
      // Only direction and angle change here; x and y keep the placed position, which the turn
      // sign below is computed from.
      Normalise(dx, dy, a.direction);
      Normalise(dx * kSpeakerLeftRear, dy * kSpeakerLeftRear, b.direction);
      a.angle = SpeakerPseudoAngle(a.direction[0], a.direction[2]);
      b.angle = SpeakerPseudoAngle(b.direction[0], b.direction[2]);
      break;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    SpeakerRecord& a = *sorted[i];
    SpeakerRecord& b = *sorted[(i + 1) % count];
    a.wideGap = false;
    a.turnSign = 0.0f;
    // Also covers a single speaker, which is its own neighbour, so it never counts as a gap.
    if (a.angle == b.angle) continue;
    // Speakers at (1,0) and (-1,0) have angles 3 and 7, a difference of 4, so the gap is wide. The
    // tolerance absorbs rounding from the normalised directions.
    a.wideGap = std::fabs(std::fabs(b.angle - a.angle) - kHalfTurn) <= kWideGapTolerance;
    // The cross product of the two positions tells which side the neighbour lies on; exactly
    // opposite speakers give 0 and take the second value.
    if (a.wideGap) a.turnSign = b.x * a.y - b.y * a.x > 0.0f ? 1.0f : kSpeakerLeftRear;
  }
}

// Can be lower than the output count: 5.1 with six outputs and all its speakers active yields 5,
// because Sort skips index 3.
int32_t SpeakerPlacement::SortedCount() const {
  int32_t count = 0;
  while (count < kSpeakerCount && sorted[count] != nullptr) ++count;
  return count;
}
