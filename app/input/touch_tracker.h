// Up to 32 touches from the window layer's pointer contacts, each with a small stable finger id, a
// phase, positions and deltas, a tap count and timing. Scripts read the touches of the current frame;
// the pointer layer derives mouse buttons from the active ones. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kMaxTouches = 32;
constexpr uint64_t kTapIntervalMicroseconds = 400000;

enum TouchPhase : int32_t {
  kTouchBegan = 0,
  kTouchMoved = 1,
  kTouchStationary = 2,
  kTouchEnded = 3,
  kTouchCancelled = 4,
};

enum TouchEventKind : int32_t { kTouchDown = 0, kTouchMove = 1, kTouchUp = 3, kTouchCancel = 4 };

// The public part of a touch, as scripts see it: 68 bytes.
struct Touch {
  int32_t fingerId;
  float positionX, positionY;
  float startX, startY;
  float deltaX, deltaY;
  float deltaTime;
  int32_t tapCount;
  int32_t phase;
  int32_t extra0;
  float extra1, extra2;
  int32_t extra3, extra4, extra5, extra6;
};
static_assert(sizeof(Touch) == 68);

struct TouchRecord {
  Touch touch;
  uint64_t timestamp;  // microseconds of the last event
  int32_t pointerId;
  uint32_t lastFrame;
  uint32_t beginFrame;
  int32_t pendingEndPhase;
};

class TouchTracker {
 public:
  // density: the screen's dots per inch.
  explicit TouchTracker(float density = 96.0f);
  virtual ~TouchTracker();
  TouchTracker(const TouchTracker&) = delete;
  TouchTracker& operator=(const TouchTracker&) = delete;

  void Reset();
  void OnPointerEvent(int32_t pointerId, float x, float y, int32_t kind, uint64_t timestamp, uint64_t ticksPerSecond);
  void AdvanceFrame();
  void ResolveSameFrameTaps();
  int32_t GetTouchCount() const;
  bool GetTouch(int32_t n, Touch& out) const;
  int32_t GetActiveTouchCount() const;
  bool IsMultiTouchEnabled() const { return multiTouchEnabled_ && !multiTouchLocked_; }
  void SetMultiTouchEnabled(bool enabled) {
    if (!multiTouchLocked_) multiTouchEnabled_ = enabled;
  }
  void LockMultiTouch() { multiTouchLocked_ = true; }
  uint32_t GetFrame() const { return frame_; }

 private:
  void ProcessEvent(int32_t pointerId, float x, float y, int32_t kind, uint64_t time, uint32_t frame);
  void ExpireEnded(uint32_t frame, uint64_t time);
  bool IsTapNear(const TouchRecord& record, uint64_t time, float x, float y) const;
  TouchRecord* AllocateTouch();
  void ReleaseTouch(TouchRecord& record);
  void CompactTouchId(TouchRecord& record);
  int32_t LowestFreeId() const;
  static void MakeFree(TouchRecord& record);
  static bool InUse(const TouchRecord& record) { return record.touch.fingerId >= 0; }
  static bool IsEnded(const TouchRecord& record);

  TouchRecord* records_;
  uint32_t idMask_ = 0;
  uint32_t frame_ = 1;
  float density_;
  uint8_t reserved_ = 0;
  bool multiTouchEnabled_ = true;
  bool multiTouchLocked_ = false;
};
