/*
 * Checks the processor feature mask, the atomic operations and the timer. For the mask, a fake
 * CPUID source feeds chosen register words into GiCpuFeaturesFrom, so each bit can be tried alone
 * on any machine; a second test compares the real processor's mask with the flags Linux lists. The
 * fake is a plain function pointer without a context argument, so FeaturesOf passes its data
 * through the global gFake, which must be set before each query.
 */
#include "gi/runtime/platform/gi_platform.h"

#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// A fake processor: leaf 1 ECX and EDX, the highest extended leaf and leaf 0x80000001 ECX.
struct FakeProcessor {
  uint32_t ecx1;
  uint32_t edx1;
  uint32_t highestExtended;
  uint32_t ecxExtended;
};
FakeProcessor gFake{};

// The registers are cleared first, so a leaf not handled here reads as all zeros.
void FakeCpuid(uint32_t leaf, uint32_t, uint32_t registers[4]) {
  registers[0] = registers[1] = registers[2] = registers[3] = 0;
  if (leaf == 1) {
    registers[2] = gFake.ecx1;
    registers[3] = gFake.edx1;
  } else if (leaf == 0x80000000u) {
    registers[0] = gFake.highestExtended;
  } else if (leaf == 0x80000001u) {
    registers[2] = gFake.ecxExtended;
  }
}
// An XGETBV that says no wide state is saved: the mask must not depend on it.
uint64_t FakeXgetbv() { return 0; }
constexpr CpuidSource kFake{&FakeCpuid, &FakeXgetbv};

uint32_t FeaturesOf(FakeProcessor processor) {
  gFake = processor;
  return GiCpuFeaturesFrom(kFake);
}

// OSXSAVE, bit 27 of leaf 1 ECX: the operating system has enabled XSAVE, without which AVX
// registers cannot be used.
constexpr uint32_t kOsxsave = 1u << 27;

TEST(GiCpuFeatures, EachCpuidBitMapsToItsMaskBitAndNothingElse) {
  struct Bit {
    bool inEdx;
    int bit;
    uint32_t expected;
  };
  const Bit always[] = {{true, 23, kGiCpuMmx},    {true, 25, kGiCpuSse},    {true, 26, kGiCpuSse2},
                        {false, 0, kGiCpuSse3},   {false, 9, kGiCpuSsse3},  {false, 19, kGiCpuSse41},
                        {false, 20, kGiCpuSse42}};
  for (const Bit& b : always) {
    const uint32_t word = 1u << b.bit;
    EXPECT_EQ(FeaturesOf({b.inEdx ? 0 : word, b.inEdx ? word : 0, 0x80000001u, 0}), b.expected) << b.bit;
  }
  // AVX, FMA and F16C only with OSXSAVE (itself no feature bit).
  const Bit wide[] = {{false, 28, kGiCpuAvx}, {false, 12, kGiCpuFma}, {false, 29, kGiCpuF16c}};
  for (const Bit& b : wide) {
    EXPECT_EQ(FeaturesOf({1u << b.bit, 0, 0x80000001u, 0}), 0u) << b.bit;
    EXPECT_EQ(FeaturesOf({(1u << b.bit) | kOsxsave, 0, 0x80000001u, 0}), b.expected) << b.bit;
  }
  EXPECT_EQ(FeaturesOf({kOsxsave, 0, 0x80000001u, 0}), 0u);
  // FMA4: OSXSAVE and a highest extended leaf of at least 0x80000001.
  EXPECT_EQ(FeaturesOf({kOsxsave, 0, 0x80000001u, 1u << 16}), kGiCpuFma4);
  EXPECT_EQ(FeaturesOf({kOsxsave, 0, 0x80000008u, 1u << 16}), kGiCpuFma4);
  EXPECT_EQ(FeaturesOf({0, 0, 0x80000001u, 1u << 16}), 0u);
  // Here the highest extended leaf is 0x80000000, so leaf 0x80000001 does not exist and its FMA4
  // bit has to be ignored although the fake sets it.
  EXPECT_EQ(FeaturesOf({kOsxsave, 0, 0x80000000u, 1u << 16}), 0u);
  EXPECT_EQ(FeaturesOf({kOsxsave, 0, 0x00000010u, 1u << 16}), 0u);  // below 0x80000000 compared unsigned
  // Every bit set: exactly the eleven features.
  EXPECT_EQ(FeaturesOf({~0u, ~0u, 0x80000001u, ~0u}), 0x7FFu);
}

TEST(GiCpuFeatures, ThisProcessorAgreesWithTheSystemForSse2F16cAndFma4) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(cpuinfo, line)) {
    // Matches only at the start of a line. The first processor's list is enough, hence the break
    // below.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) flags.insert(word);
    break;
  }
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags here";
  const uint32_t mask = GiCpuFeatures();
  EXPECT_EQ((mask & kGiCpuSse2) != 0, flags.count("sse2") != 0);
  EXPECT_EQ((mask & kGiCpuF16c) != 0, flags.count("f16c") != 0);
  EXPECT_EQ((mask & kGiCpuFma4) != 0, flags.count("fma4") != 0);
  // The eleven features fill bits 0 to 10; nothing may appear above them.
  EXPECT_EQ(mask & ~0x7FFu, 0u);
}

TEST(GiAtomics, AddAndExchangeGiveThePreviousValueStepsTheNew) {
  GiAtomicInt value{5};
  // The value runs 5, 8, 9, 8, -1, 0. Add and exchange return what was there before, the two steps
  // what is there after.
  EXPECT_EQ(GiAtomicAdd(&value, 3), 5);
  EXPECT_EQ(GiAtomicIncrement(&value), 9);
  EXPECT_EQ(GiAtomicDecrement(&value), 8);
  EXPECT_EQ(GiAtomicExchange(&value, -1), 8);
  EXPECT_EQ(GiAtomicAdd(&value, 1), -1);
  EXPECT_EQ(value.load(), 0);
}

TEST(GiTimer, NanosecondTicksThatNeverGoBack) {
  EXPECT_EQ(GiTimerFrequency(), 1000000000ull);
  uint64_t last = GiTimerTicks();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = GiTimerTicks();
    // Equal readings are allowed, since two calls can fall within one tick.
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
