// The common-name pool: one constant block of NUL-terminated names laid end to end (the basic type
// names, the array and reference field names, frequent field names). The name constants point into
// the block, so two pool names are equal exactly when they are the same pointer.
#pragma once

#include <cstdint>

#define COMMON_NAME(constant, text) extern const char* const constant;
#include "serialization/common_names.def"
#undef COMMON_NAME

// The block itself and its size in bytes.
const char* GetCommonNamePool();
uint32_t GetCommonNamePoolSize();
// True when name points into the pool.
bool IsCommonName(const char* name);
