// The script record of a detail kind: its 64-bit layout, and a round trip that keeps every field
// but the stored-only spare value (which takes the new-kind default). Null handles need no runtime.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "terrain/scripting/terrain_script_support.h"

namespace {

TEST(DetailKindRecordTest, HandlesArePointerSizedAndTheWordsFollow) {
  EXPECT_EQ(sizeof(DetailKindRecord), 80u);
  EXPECT_EQ(offsetof(DetailKindRecord, noiseColourHigh), 16u);
  EXPECT_EQ(offsetof(DetailKindRecord, widthLow), 48u);
  EXPECT_EQ(offsetof(DetailKindRecord, fromObject), 76u);
}

TEST(DetailKindRecordTest, ARoundTripKeepsEveryFieldButTheSpareValue) {
  DetailKind kind;
  kind.widthLow = 0.25f;
  kind.widthHigh = 3.5f;
  kind.heightLow = 0.75f;
  kind.heightHigh = 4.5f;
  kind.noiseScale = 0.03f;
  kind.spareFactor = 7.0f;
  kind.noiseColourHigh = {0.1f, 0.2f, 0.3f, 0.4f};
  kind.noiseColourLow = {0.5f, 0.6f, 0.7f, 0.8f};
  kind.spareValue = 9.0f;
  kind.shape = 1;
  kind.fromObject = 1;
  DetailKindRecord record{};
  DetailKindToScript(kind, record);
  EXPECT_EQ(record.sourceObject, nullptr);
  EXPECT_EQ(record.sourceTexture, nullptr);
  DetailKind back;
  back.spareValue = -1.0f;
  DetailKindFromScript(record, back);
  DetailKind expected = kind;
  expected.spareValue = DetailKind().spareValue;
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof(DetailKind)), 0);
  EXPECT_EQ(back.spareValue, kDetailKindDefaultSpareValue);
}

}  // namespace
