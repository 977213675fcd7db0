// A detail-level source with plain settings, for tests of the manager and of its consumers.
#pragma once

#include <vector>

#include "render/pipeline/detail/detail_level_source.h"

// Answers the detail-level queries from public fields that a test fills in directly. The size of
// heights is the level count, so a level asked for must lie below it. Empty widths mean a zero
// fade width; otherwise widths needs an entry for each level. SetGroupIndex stores the index in a
// field the test can read.
class FakeGroup : public DetailLevelSource {
 public:
  std::vector<float> heights;
  std::vector<float> widths;
  int32_t fadeKind = 0;
  bool timed = false;
  bool impostorTail = false;
  // Stays -1 until SetGroupIndex is called.
  int32_t index = -1;

  int32_t GetDetailLevelCount() const override { return static_cast<int32_t>(heights.size()); }
  float GetDetailLevelHeight(int32_t level) const override { return heights[level]; }
  float GetDetailLevelFadeWidth(int32_t level) const override { return widths.empty() ? 0.0f : widths[level]; }
  int32_t GetDetailFadeKind() const override { return fadeKind; }
  bool GetDetailTimedFade() const override { return timed; }
  bool HasImpostorTail() const override { return impostorTail; }
  int32_t GetDetailSourceObjectId() const override { return 77; }
  void SetGroupIndex(int32_t newIndex) override { index = newIndex; }
};
