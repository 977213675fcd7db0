#include "foundation/system/cpu_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// A processor of the test's own: register values per leaf and an XCR0 value.
struct FakeProcessor {
  uint32_t highestLeaf = 0;
  uint32_t leaf1Ecx = 0;
  uint32_t leaf1Edx = 0;
  uint32_t leaf7Ebx = 0;
  uint64_t xcr0 = 0;
  int leaf7Reads = 0;
  int xgetbvReads = 0;
};
FakeProcessor gFake;

void FakeCpuid(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]) {
  registers[0] = registers[1] = registers[2] = registers[3] = 0;
  if (leaf == 0) registers[0] = gFake.highestLeaf;
  if (leaf == 1) {
    registers[2] = gFake.leaf1Ecx;
    registers[3] = gFake.leaf1Edx;
  }
  if (leaf == 7 && subLeaf == 0) {
    ++gFake.leaf7Reads;
    registers[1] = gFake.leaf7Ebx;
  }
}
uint64_t FakeXgetbv() {
  ++gFake.xgetbvReads;
  return gFake.xcr0;
}
constexpr CpuidSource kFakeSource{&FakeCpuid, &FakeXgetbv};

constexpr uint32_t kAllLeaf1Ecx = (1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | (1u << 20) | (1u << 27) |
                                  (1u << 28) | (1u << 29);
constexpr uint32_t kAvx2AndAvx512 = (1u << 5) | (1u << 16);

CpuFeatureFlags Detect(const FakeProcessor& processor) {
  gFake = processor;
  CpuFeatureFlags flags;
  std::memset(&flags, 0xAB, sizeof flags);
  DetectCpuFeaturesFrom(kFakeSource, flags);
  return flags;
}

TEST(CpuFeatures, HighestLeafZeroLeavesEveryFeatureOff) {
  FakeProcessor processor;
  processor.leaf1Ecx = kAllLeaf1Ecx;  // never read: leaf 1 is beyond the highest leaf
  processor.leaf1Edx = 1u << 26;
  processor.leaf7Ebx = kAvx2AndAvx512;
  processor.xcr0 = 6;
  CpuFeatureFlags flags = Detect(processor);
  EXPECT_EQ(flags.detected, 1);
  for (uint8_t flag : {flags.sse2, flags.sse3, flags.ssse3, flags.sse41, flags.sse42, flags.avx, flags.avx2,
                       flags.avx512f, flags.f16c, flags.fma}) {
    EXPECT_EQ(flag, 0);
  }
}

TEST(CpuFeatures, AvxNeedsTheOperatingSystemToSaveYmmState) {
  struct Case {
    uint32_t ecx;
    uint64_t xcr0;
    uint32_t highestLeaf;
    uint8_t avx, avx2, avx512f;
    int leaf7Reads;
  } cases[] = {
      {kAllLeaf1Ecx, 0x7, 7, 1, 1, 1, 1},
      {kAllLeaf1Ecx, 0x2, 7, 0, 0, 0, 0},                // YMM state not enabled
      {kAllLeaf1Ecx, 0x4, 7, 0, 0, 0, 0},                // XMM state not enabled
      {kAllLeaf1Ecx & ~(1u << 27), 0x7, 7, 0, 0, 0, 0},  // no OSXSAVE
      {kAllLeaf1Ecx & ~(1u << 28), 0x7, 7, 0, 0, 0, 0},  // no AVX
      {kAllLeaf1Ecx, 0x7, 6, 1, 0, 0, 0},                // leaf 7 beyond the highest leaf
  };
  for (const Case& c : cases) {
    FakeProcessor processor;
    processor.highestLeaf = c.highestLeaf;
    processor.leaf1Ecx = c.ecx;
    processor.leaf1Edx = 1u << 26;
    processor.leaf7Ebx = kAvx2AndAvx512;
    processor.xcr0 = c.xcr0;
    CpuFeatureFlags flags = Detect(processor);
    SCOPED_TRACE(testing::Message() << std::hex << "ecx " << c.ecx << " xcr0 " << c.xcr0 << " leaf " << c.highestLeaf);
    EXPECT_EQ(flags.avx, c.avx);
    EXPECT_EQ(flags.avx2, c.avx2);
    EXPECT_EQ(flags.avx512f, c.avx512f);
    EXPECT_EQ(gFake.leaf7Reads, c.leaf7Reads);
    // Taken from leaf 1 whether or not AVX is usable.
    EXPECT_EQ(flags.fma, 1);
    EXPECT_EQ(flags.f16c, 1);
    EXPECT_EQ(flags.sse2, 1);
    EXPECT_EQ(flags.detected, 1);
  }
}

TEST(CpuFeatures, EachLeaf1BitSetsItsOwnFlag) {
  struct Case {
    uint32_t ecx, edx;
    uint8_t CpuFeatureFlags::*flag;
  } cases[] = {
      {0, 1u << 26, &CpuFeatureFlags::sse2},     {1u << 0, 0, &CpuFeatureFlags::sse3},
      {1u << 9, 0, &CpuFeatureFlags::ssse3},     {1u << 19, 0, &CpuFeatureFlags::sse41},
      {1u << 20, 0, &CpuFeatureFlags::sse42},    {1u << 29, 0, &CpuFeatureFlags::f16c},
      {1u << 12, 0, &CpuFeatureFlags::fma},
  };
  uint8_t CpuFeatureFlags::*all[] = {&CpuFeatureFlags::sse2,  &CpuFeatureFlags::sse3, &CpuFeatureFlags::ssse3,
                                     &CpuFeatureFlags::sse41, &CpuFeatureFlags::sse42, &CpuFeatureFlags::f16c,
                                     &CpuFeatureFlags::fma,   &CpuFeatureFlags::avx};
  for (const Case& c : cases) {
    FakeProcessor processor;
    processor.highestLeaf = 1;
    processor.leaf1Ecx = c.ecx;
    processor.leaf1Edx = c.edx;
    CpuFeatureFlags flags = Detect(processor);
    for (auto member : all) EXPECT_EQ(flags.*member, member == c.flag ? 1 : 0);
    EXPECT_EQ(gFake.xgetbvReads, 0);  // no OSXSAVE: XGETBV is not executed
  }
}

// The kernel's view of this machine: it lists avx only when it saves the YMM state, as we test.
TEST(CpuFeatures, AgreesWithTheKernelOnThisMachine) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  ASSERT_TRUE(cpuinfo.good());
  std::string line;
  std::set<std::string> kernelFlags;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) kernelFlags.insert(word);
    break;
  }
  ASSERT_FALSE(kernelFlags.empty());
  const CpuFeatureFlags& flags = GetCpuFeatureFlags();  // filled before main
  EXPECT_EQ(flags.detected, 1);
  struct Name {
    const char* kernelName;
    uint8_t value;
  } names[] = {{"sse2", flags.sse2},   {"pni", flags.sse3},       {"ssse3", flags.ssse3},
               {"sse4_1", flags.sse41}, {"sse4_2", flags.sse42},  {"avx", flags.avx},
               {"avx2", flags.avx2},   {"avx512f", flags.avx512f}, {"f16c", flags.f16c},
               {"fma", flags.fma}};
  for (const Name& name : names) {
    EXPECT_EQ(name.value != 0, kernelFlags.count(name.kernelName) != 0) << name.kernelName;
  }
}

}  // namespace
