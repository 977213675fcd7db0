// The common-name pool: one constant block of NUL-terminated names laid end to end (the scalar
// type names, the array, pair and reference field names and the other stored names the engine
// uses), generated from the one table in common_names.def. The name constants point into the
// block, so two pool names are equal exactly when they are the same pointer; stored layout trees
// refer to pool names by their byte offset in the block, with the high bit set.
#pragma once

#include <cstdint>

#define COMMON_NAME(constant, text) extern const char* const constant;
#include "serialization/layouts/common_names.def"
#undef COMMON_NAME

// The high bit of a name reference marks a pool name; the low 31 bits are its offset.
constexpr uint32_t kCommonNameReferenceBit = 0x80000000u;

// The block and its size in bytes, constant from before any code runs.
extern const char* const kCommonNamePoolBegin;
extern const uint32_t kCommonNamePoolSize;
inline const char* GetCommonNamePool() { return kCommonNamePoolBegin; }
inline uint32_t GetCommonNamePoolSize() { return kCommonNamePoolSize; }
// True when name points into the pool.
inline bool IsCommonName(const char* name) {
  auto offset = reinterpret_cast<uintptr_t>(name) - reinterpret_cast<uintptr_t>(kCommonNamePoolBegin);
  return offset < kCommonNamePoolSize;
}
// The pool's copy of text (text itself when it already lies in the pool); null when the pool has
// no equal text or text is null.
const char* FindCommonName(const char* text);
// The name reference of a pool name (high bit set); name must point into the pool.
inline int32_t CommonNameReference(const char* name) {
  return static_cast<int32_t>(static_cast<uint32_t>(name - kCommonNamePoolBegin) | kCommonNameReferenceBit);
}
// The pool name a reference with the high bit set stands for; null when the offset lies outside
// the pool.
inline const char* ResolveCommonNameReference(int32_t reference) {
  uint32_t offset = static_cast<uint32_t>(reference) & ~kCommonNameReferenceBit;
  return offset < kCommonNamePoolSize ? kCommonNamePoolBegin + offset : nullptr;
}
// Maps references to the retired 32-bit integer type names of old node-by-node trees to those of
// kTypeNameInt32 and kTypeNameUInt32; every other reference is returned as it is.
int32_t MapLegacyTypeName(int32_t reference);
