#include "foundation/system/cpu_features.h"

#include <cpuid.h>

CpuFeatureFlags gCpuFeatureFlags{};

namespace {

void HardwareCpuid(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]) {
  __cpuid_count(leaf, subLeaf, registers[0], registers[1], registers[2], registers[3]);
}

// Inline so the build needs no -mxsave; only called once OSXSAVE says the instruction exists.
uint64_t HardwareXgetbv0() {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

constexpr CpuidSource kHardwareSource{&HardwareCpuid, &HardwareXgetbv0};

uint8_t Bit(uint32_t word, int bit) { return static_cast<uint8_t>((word >> bit) & 1u); }

// Before main, ahead of every other start-up step that might read the flags.
__attribute__((constructor(101))) void DetectCpuFeaturesAtStartup() { DetectCpuFeatures(); }

}  // namespace

const CpuidSource& GetHardwareCpuidSource() { return kHardwareSource; }

void DetectCpuFeaturesFrom(const CpuidSource& source, CpuFeatureFlags& flags) {
  uint32_t registers[4] = {0, 0, 0, 0};
  source.cpuid(0, 0, registers);
  const uint32_t highestLeaf = registers[0];
  uint32_t ecx = 0;
  uint32_t edx = 0;
  if (highestLeaf >= 1) {
    source.cpuid(1, 0, registers);
    ecx = registers[2];
    edx = registers[3];
  }
  flags.sse2 = Bit(edx, 26);
  flags.sse3 = Bit(ecx, 0);
  flags.ssse3 = Bit(ecx, 9);
  flags.sse41 = Bit(ecx, 19);
  flags.sse42 = Bit(ecx, 20);
  flags.avx = 0;
  flags.avx2 = 0;
  flags.avx512f = 0;
  // AVX needs the instruction (bit 28), XGETBV (OSXSAVE, bit 27) and an operating system that saves
  // the XMM and YMM state; leaf 7 is only asked when all three hold.
  if (Bit(ecx, 28) != 0 && Bit(ecx, 27) != 0 && (source.xgetbv0() & 6) == 6) {
    flags.avx = 1;
    if (highestLeaf >= 7) {
      source.cpuid(7, 0, registers);
      flags.avx2 = Bit(registers[1], 5);
      flags.avx512f = Bit(registers[1], 16);
    }
  }
  flags.f16c = Bit(ecx, 29);
  flags.fma = Bit(ecx, 12);
  flags.detected = 1;
}

void DetectCpuFeatures() { DetectCpuFeaturesFrom(kHardwareSource, gCpuFeatureFlags); }
