// Which SIMD instruction-set extensions the processor and the operating system support, recorded
// once by a static constructor before main. The start-up refuses to run without SSE2 and the
// system-information report encodes the other flags; kernels with wider forms (AVX2, F16C) choose
// them by these flags.
#pragma once

#include <cstdint>

// Eleven bytes, each 0 or 1, all 0 until the detection has run.
struct CpuFeatureFlags {
  uint8_t detected;
  uint8_t sse2;
  uint8_t sse3;
  uint8_t ssse3;
  uint8_t sse41;
  uint8_t sse42;
  uint8_t avx;
  uint8_t avx2;
  uint8_t avx512f;
  uint8_t f16c;
  uint8_t fma;
};

// The process's flags (constant-initialised, so other static constructors may read them; they are
// filled before main).
extern CpuFeatureFlags gCpuFeatureFlags;
inline const CpuFeatureFlags& GetCpuFeatureFlags() { return gCpuFeatureFlags; }

// Where the detection reads the processor: CPUID (leaf, sub-leaf) into eax, ebx, ecx, edx, and
// XGETBV(0). Tests pass processors of their own.
struct CpuidSource {
  void (*cpuid)(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]);
  uint64_t (*xgetbv0)();
};
const CpuidSource& GetHardwareCpuidSource();

// Fills flags from source.
void DetectCpuFeaturesFrom(const CpuidSource& source, CpuFeatureFlags& flags);
// Fills gCpuFeatureFlags from the processor; runs once before main, later calls do it again.
void DetectCpuFeatures();
