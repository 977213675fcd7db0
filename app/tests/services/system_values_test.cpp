// System-value providers with rules of their own: the time-zone offset, the version text without
// its driver, the capability words' fixed bits and the language texts.
#include "app/services/system_values.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "graphics/device/graphics_capabilities.h"

namespace {

// In a TZ text the number is what must be added to local time to reach UTC, so its sign is the
// reverse of the offset: "AHEAD-1" gives +3600. "HALF-5:30" gives 5 * 3600 + 30 * 60 = 19800.
TEST(SystemValuesTest, TimeZoneOffsetIsLocalMinusUtcInItsUnit) {
  const char* saved = getenv("TZ");
  // Copied, because the pointer from getenv may no longer hold after setenv.
  const std::string previous = saved != nullptr ? saved : "";
  struct Case {
    const char* zone;
    int32_t seconds;
  } const cases[] = {{"UTC0", 0}, {"AHEAD-1", 3600}, {"BEHIND5", -5 * 3600}, {"HALF-5:30", 19800}};
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(GetLocalTimeZoneOffset(), c.seconds * kTimeZoneOffsetFactor) << c.zone;
  }
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    // An absent variable is removed again, not left empty. The tzset that follows makes the C
    // library take up the restored zone.
    unsetenv("TZ");
  }
  tzset();
}

// In the first case the driver starts at position 19, so the 18 characters before the separating
// space stay. A driver that is missing or empty changes nothing.
TEST(SystemValuesTest, TheVersionTextLosesItsDriverAndTheCharacterBefore) {
  struct Case {
    const char* version;
    const char* driver;
    const char* expected;
  } const cases[] = {{"4.6 (Core Profile) Mesa 23.2", "Mesa 23.2", "4.6 (Core Profile)"},
                     {"XMesa 23.2", "Mesa 23.2", "XMesa 23.2"},  // found at position 1: unchanged
                     {"4.6 Core", "Mesa", "4.6 Core"},
                     {"4.6", "", "4.6"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(RemoveDriverFromVersionText(c.version, c.driver).CStr(), c.expected) << c.version;
  }
}

TEST(SystemValuesTest, WordsCarryTheirFixedBits) {
  EXPECT_EQ(GetCapabilityWordA() & 1u, 1u);
  EXPECT_EQ(GetCapabilityWordB() & 1u, 1u);
  EXPECT_EQ(GetCapabilityWordC() & 0x4001u, 0x4001u);
  const uint32_t processor = GetProcessorFeatureWord();
  EXPECT_NE(processor & (1u << 6), 0u);
  EXPECT_NE(processor & (1u << 7), 0u);  // this program needs SSE2 to run
  // No bit outside this mask may be set.
  EXPECT_EQ(processor & ~0x0303F7C0u, 0u);
  EXPECT_EQ(GetInputFeatureWord(), 0u);  // no raw-input manager
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const uint8_t saved = caps->supports3DTextures;
  caps->supports3DTextures = 1;
  // Bit 1 follows the 3D texture capability, so it is checked with the capability on and off.
  EXPECT_NE(GetCapabilityWordA() & 2u, 0u);
  caps->supports3DTextures = 0;
  EXPECT_EQ(GetCapabilityWordA() & 2u, 0u);
  caps->supports3DTextures = saved;
}

TEST(SystemValuesTest, LanguageTextsCoverCodes0To39) {
  EXPECT_STREQ(GetLanguageText(10), "English");
  EXPECT_STREQ(GetLanguageText(15), "German");
  EXPECT_STREQ(GetLanguageText(39), "Vietnamese");
  // Codes past either end give an empty text, not a null pointer.
  EXPECT_STREQ(GetLanguageText(40), "");
  EXPECT_STREQ(GetLanguageText(-1), "");
  EXPECT_EQ(std::string(GetEngineVersionText()).size(), 8u);
  // The top bit is clear, so the identifier is not negative as a signed 64-bit number.
  EXPECT_EQ(GenerateRandomIdentifier() >> 63, 0u);
}

}  // namespace
