#include "serialization/common_names.h"

#include <cstdint>

namespace {
// A record of character arrays has no padding, so its fields are the names end to end.
struct CommonNamePool {
#define COMMON_NAME(constant, text) char constant[sizeof(text)];
#include "serialization/common_names.def"
#undef COMMON_NAME
};
constexpr CommonNamePool kPool = {
#define COMMON_NAME(constant, text) text,
#include "serialization/common_names.def"
#undef COMMON_NAME
};
static_assert(alignof(CommonNamePool) == 1);
}  // namespace

#define COMMON_NAME(constant, text) const char* const constant = kPool.constant;
#include "serialization/common_names.def"
#undef COMMON_NAME

const char* GetCommonNamePool() { return reinterpret_cast<const char*>(&kPool); }
uint32_t GetCommonNamePoolSize() { return sizeof(kPool); }
bool IsCommonName(const char* name) {
  auto address = reinterpret_cast<uintptr_t>(name);
  auto pool = reinterpret_cast<uintptr_t>(&kPool);
  return address >= pool && address < pool + sizeof(kPool);
}
