// What the detail-level manager reads of a group when it builds the group's entry, and how it tells
// a group that its entry moved. Detail-level group components implement it; so can the terrain's
// tree prototypes.
#pragma once

#include <cstdint>

class DetailLevelSource {
 public:
  virtual ~DetailLevelSource() = default;
  virtual int32_t GetDetailLevelCount() const = 0;
  virtual float GetDetailLevelHeight(int32_t level) const = 0;
  virtual float GetDetailLevelFadeWidth(int32_t level) const = 0;
  virtual int32_t GetDetailFadeKind() const = 0;
  virtual bool GetDetailTimedFade() const = 0;
  // True when the last level lists exactly one renderer and it is an impostor renderer.
  virtual bool HasImpostorTail() const = 0;
  // The object named by the manager's warnings (0 for none).
  virtual int32_t GetDetailSourceObjectId() const = 0;
  // The entry of this source now sits at index.
  virtual void SetGroupIndex(int32_t index) = 0;
};
