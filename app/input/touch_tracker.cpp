/*
 * Turns pointer events into a fixed table of touches with per-frame phases, small reusable finger
 * ids and tap counts. OnPointerEvent converts the timestamp and hands the event to ProcessEvent,
 * which updates a record and stamps it with the current frame. AdvanceFrame opens a frame and
 * ResolveSameFrameTaps closes it, so the latter must run before the next AdvanceFrame. Ended
 * touches stay in the table for a while, hidden from GetTouchCount and GetTouch after their last
 * frame, so that a quick second tap can continue their tap count.
 */
#include "app/input/touch_tracker.h"

#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

constexpr MemoryTag kMemoryTagTouches = 44;
// A quick second tap must land within this part of an inch of the first.
constexpr float kTapRadiusInches = 0.5f;
constexpr float kTapRadiusScale = 0.3f;
constexpr float kMoveThreshold = 2.0f;        // pixels before a stationary touch counts as moved
constexpr float kDeltaGuardDistance = 1e-4f;  // from the origin: a touch at the origin has no delta
constexpr float kDeltaTimeDivisor = 1.0e6f;   // microseconds to seconds

float SquaredDistance(float ax, float ay, float bx, float by) {
  float dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

}  // namespace

TouchTracker::TouchTracker(float density) : density_(density) {
  records_ = static_cast<TouchRecord*>(ENGINE_ALLOCATE(sizeof(TouchRecord) * kMaxTouches, kMemoryTagTouches));
  Reset();
}

TouchTracker::~TouchTracker() { ENGINE_FREE(records_, kMemoryTagTouches); }

// Puts a record back to its unused state. The memset must come first, since it would wipe the -1
// ids and the 1.0 values.
void TouchTracker::MakeFree(TouchRecord& record) {
  std::memset(&record, 0, sizeof record);
  record.touch.fingerId = -1;
  record.pointerId = -1;
  record.touch.phase = kTouchCancelled;
  record.touch.extra1 = record.touch.extra2 = 1.0f;
}

void TouchTracker::Reset() {
  if (records_ != nullptr) {
    for (int i = 0; i < kMaxTouches; ++i) MakeFree(records_[i]);
  }
  // The mask holds one bit per finger id in use, so it has to be emptied together with the
  // records.
  idMask_ = 0;
  frame_ = 1;
}

// A pending end counts as ended: the phase does not show it until the next frame, but later events
// of the pointer must already pass the record by.
bool TouchTracker::IsEnded(const TouchRecord& record) {
  int32_t phase = record.touch.phase;
  return InUse(record) && (phase == kTouchEnded || phase == kTouchCancelled || record.pendingEndPhase == kTouchEnded ||
                           record.pendingEndPhase == kTouchCancelled);
}

void TouchTracker::OnPointerEvent(int32_t pointerId, float x, float y, int32_t kind, uint64_t timestamp,
                                  uint64_t ticksPerSecond) {
  if (records_ == nullptr || ticksPerSecond == 0) return;
  // Brings the time to microseconds by a whole-number ratio: 10,000,000 ticks per second divides
  // by 10, 1,000 ticks per second multiplies by 1,000.
  uint64_t micro = ticksPerSecond > 1000000 ? timestamp / (ticksPerSecond / 1000000) : timestamp * (1000000 / ticksPerSecond);
  // With multi-touch off, a new pointer is dropped while some record in use carries this frame's
  // stamp. AdvanceFrame restamps live touches, so a held finger keeps others out; a touch that
  // ended in an earlier frame does not.
  if (!IsMultiTouchEnabled()) {
    bool updatedThisFrame = false, known = false;
    for (int i = 0; i < kMaxTouches; ++i) {
      if (!InUse(records_[i])) continue;
      updatedThisFrame |= records_[i].lastFrame == frame_;
      known |= records_[i].pointerId == pointerId;
    }
    if (updatedThisFrame && !known) return;
  }
  ProcessEvent(pointerId, x, y, kind, micro, frame_);
}

// Frees ended touches once the tap interval has run out, when no second tap can build on them. A
// record stamped in the current frame is spared, because its end must stay readable this frame.
void TouchTracker::ExpireEnded(uint32_t frame, uint64_t time) {
  for (int i = 0; i < kMaxTouches; ++i) {
    TouchRecord& record = records_[i];
    if (!InUse(record) || record.lastFrame >= frame) continue;
    if ((record.touch.phase == kTouchEnded || record.touch.phase == kTouchCancelled) &&
        time - record.timestamp > kTapIntervalMicroseconds) {
      ReleaseTouch(record);
    }
  }
}

// The radius is in the units of the positions: a density of 100 gives 100 * 0.5 * 0.3 = 15, so a
// tap 14 away passes and one 16 away fails.
bool TouchTracker::IsTapNear(const TouchRecord& record, uint64_t time, float x, float y) const {
  if (time - record.timestamp >= kTapIntervalMicroseconds) return false;
  static const float radius = density_ * kTapRadiusInches * kTapRadiusScale;  // once for the process
  return radius * radius > SquaredDistance(record.touch.positionX, record.touch.positionY, x, y);
}

// Each id is a bit of a 32-bit shift, so kMaxTouches cannot go above 32.
int32_t TouchTracker::LowestFreeId() const {
  for (int32_t id = 0; id < kMaxTouches; ++id) {
    if ((idMask_ & (1u << id)) == 0) return id;
  }
  return -1;
}

// Takes a free record and the lowest free id, or returns null when either has run out. The caller
// still has to set pointer, position, phase and times.
TouchRecord* TouchTracker::AllocateTouch() {
  int32_t id = LowestFreeId();
  if (id < 0) return nullptr;
  for (int i = 0; i < kMaxTouches; ++i) {
    TouchRecord& record = records_[i];
    if (InUse(record)) continue;
    idMask_ |= 1u << id;
    record.touch.fingerId = id;
    record.touch.deltaX = record.touch.deltaY = 0.0f;
    record.touch.deltaTime = 0.0f;
    record.pendingEndPhase = 0;
    return &record;
  }
  return nullptr;
}

void TouchTracker::ReleaseTouch(TouchRecord& record) {
  if (!InUse(record)) {
    ReportMessage("A touch that is not in use was released", 0, __FILE__, 504, kReportError, 0, 0, 0);
    return;
  }
  // The bit goes before MakeFree, which overwrites the id that locates it with -1.
  idMask_ &= ~(1u << record.touch.fingerId);
  MakeFree(record);
}

// Moves a touch down to the lowest free id, if that is below its own. With ids 1 and 2 in use and
// the record at 2, the mask goes from binary 110 through 111 to 011 and the record gets id 0.
// Callers do this in the frame the touch began, so its id holds from then on.
void TouchTracker::CompactTouchId(TouchRecord& record) {
  int32_t lowest = LowestFreeId();
  if (lowest < 0 || lowest > record.touch.fingerId) return;
  idMask_ |= 1u << lowest;
  idMask_ &= ~(1u << record.touch.fingerId);
  record.touch.fingerId = lowest;
}

void TouchTracker::ProcessEvent(int32_t pointerId, float x, float y, int32_t kind, uint64_t time, uint32_t frame) {
  ExpireEnded(frame, time);
  TouchRecord* selected = nullptr;
  int32_t tapBase = 0;
  if (kind == kTouchDown) {
    for (int i = 0; i < kMaxTouches; ++i) {
      TouchRecord& record = records_[i];
      if (record.pointerId != pointerId || !IsEnded(record)) continue;
      // An ended record from an earlier frame is reused. One stamped in this frame stays as it is,
      // and the new tap gets its own record for ResolveSameFrameTaps to sort out. Either can pass
      // on its tap count, so a quick, close second tap goes from 1 to 2.
      if (record.lastFrame < frame) selected = &record;
      if (IsTapNear(record, time, x, y)) tapBase = record.touch.tapCount;
    }
    if (selected == nullptr) selected = AllocateTouch();
    if (selected == nullptr) return;  // 32 touches already: dropped
    TouchRecord& record = *selected;
    record.pointerId = pointerId;
    record.touch.positionX = record.touch.startX = x;
    record.touch.positionY = record.touch.startY = y;
    record.touch.extra0 = 0;
    record.touch.extra1 = record.touch.extra2 = 1.0f;
    record.touch.extra3 = record.touch.extra4 = record.touch.extra5 = record.touch.extra6 = 0;
    record.touch.phase = kTouchBegan;
    record.beginFrame = record.lastFrame = frame;
    record.timestamp = time;
    record.touch.tapCount = tapBase + 1;
    record.pendingEndPhase = 0;
    CompactTouchId(record);
    return;
  }
  for (int i = 0; i < kMaxTouches; ++i) {
    TouchRecord& record = records_[i];
    if (!InUse(record) || record.pointerId != pointerId || IsEnded(record)) continue;
    if (selected != nullptr) ReleaseTouch(*selected);  // only the last live one stays
    selected = &record;
  }
  if (selected == nullptr) return;
  TouchRecord& record = *selected;
  // The kind is stored as a phase, which needs kTouchUp and kTouchCancel to equal kTouchEnded and
  // kTouchCancelled.
  if (kind == kTouchUp || kind == kTouchCancel) {
    if (record.beginFrame == frame) {
      record.pendingEndPhase = kind;  // the began phase stays visible this frame
    } else {
      record.touch.phase = kind;
    }
    // A cancel also ends the other live touches, but through the pending phase, so they show it
    // from the next frame.
    if (kind == kTouchCancel) {
      for (int i = 0; i < kMaxTouches; ++i) {
        TouchRecord& other = records_[i];
        if (&other != &record && InUse(other) && !IsEnded(other)) other.pendingEndPhase = kTouchCancelled;
      }
    }
  } else if (kind == kTouchMove && record.touch.phase == kTouchStationary &&
             SquaredDistance(record.touch.positionX, record.touch.positionY, x, y) >= kMoveThreshold * kMoveThreshold) {
    // The distance runs from the previous event, not from the start of the touch. A shorter step
    // leaves the phase alone, yet position and time are still updated below.
    record.touch.phase = kTouchMoved;
  }
  if (SquaredDistance(record.touch.positionX, record.touch.positionY, 0.0f, 0.0f) >
      kDeltaGuardDistance * kDeltaGuardDistance) {
    record.touch.deltaX = x - record.touch.positionX;
    record.touch.deltaY = y - record.touch.positionY;
  }
  record.touch.positionX = x;
  record.touch.positionY = y;
  if (record.timestamp != 0) record.touch.deltaTime = static_cast<float>(time - record.timestamp) / kDeltaTimeDivisor;
  record.timestamp = time;
  record.lastFrame = frame;
}

// Restamps live touches and brings out the ends held back. A finger put down and lifted in frame 5
// reads began in 5 and ended in 6; in 7 it is skipped here, keeps stamp 6 and so drops out of
// GetTouchCount.
void TouchTracker::AdvanceFrame() {
  if (records_ == nullptr) return;  // the table could not be had
  ++frame_;
  for (int i = 0; i < kMaxTouches; ++i) {
    TouchRecord& record = records_[i];
    if (!InUse(record) || record.touch.phase == kTouchEnded || record.touch.phase == kTouchCancelled) continue;
    record.touch.deltaX = record.touch.deltaY = 0.0f;
    if (record.pendingEndPhase == kTouchEnded || record.pendingEndPhase == kTouchCancelled) {
      record.touch.phase = record.pendingEndPhase;
      record.pendingEndPhase = 0;
    } else {
      record.touch.phase = kTouchStationary;
    }
    record.lastFrame = frame_;
  }
}

// Joins a finished tap to a second one begun in the same frame and still held. If the first has id
// 0 and count 1 and the second id 1 and count 2, the first is released and the second takes id 0;
// the release must come first to free that id. If both have been lifted, they stay separate.
void TouchTracker::ResolveSameFrameTaps() {
  if (records_ == nullptr) return;  // the table could not be had
  for (int i = 0; i < kMaxTouches; ++i) {
    TouchRecord& p = records_[i];
    bool sameFrameTap = InUse(p) && p.beginFrame == frame_ && p.lastFrame == frame_ &&
                        (p.pendingEndPhase == kTouchEnded || p.pendingEndPhase == kTouchCancelled) &&
                        p.touch.phase != kTouchEnded && p.touch.phase != kTouchCancelled;
    if (!sameFrameTap) continue;
    TouchRecord* later = nullptr;
    for (int j = 0; j < kMaxTouches && later == nullptr; ++j) {
      TouchRecord& q = records_[j];
      if (&q != &p && InUse(q) && q.beginFrame == frame_ && q.lastFrame == frame_ && q.pointerId == p.pointerId &&
          q.touch.tapCount > p.touch.tapCount && IsTapNear(p, q.timestamp, q.touch.positionX, q.touch.positionY) &&
          !IsEnded(q)) {
        later = &q;
      }
    }
    if (later != nullptr) {
      p.pendingEndPhase = 0;
      ReleaseTouch(p);
      CompactTouchId(*later);
    } else {
      CompactTouchId(p);
    }
  }
}

int32_t TouchTracker::GetTouchCount() const {
  if (records_ == nullptr) return 0;  // the table could not be had
  int32_t count = 0;
  for (int i = 0; i < kMaxTouches; ++i) count += InUse(records_[i]) && records_[i].lastFrame == frame_;
  return count;
}

// Here n is a position among this frame's touches in table order, not a finger id. The filter
// matches GetTouchCount, so 0 up to that count minus 1 succeed.
bool TouchTracker::GetTouch(int32_t n, Touch& out) const {
  if (records_ == nullptr) return false;  // the table could not be had
  for (int i = 0; i < kMaxTouches; ++i) {
    if (!InUse(records_[i]) || records_[i].lastFrame != frame_) continue;
    if (n-- == 0) {
      out = records_[i].touch;
      return true;
    }
  }
  return false;
}

int32_t TouchTracker::GetActiveTouchCount() const {
  if (records_ == nullptr) return 0;  // the table could not be had
  int32_t count = 0;
  for (int i = 0; i < kMaxTouches; ++i) {
    const TouchRecord& record = records_[i];
    // Judged by phase alone, so a touch whose end is still pending counts as active.
    count += InUse(record) && record.touch.phase != kTouchEnded && record.touch.phase != kTouchCancelled;
  }
  return count;
}
