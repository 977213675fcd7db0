#include "serialization/layouts/common_names.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "objects/core/shared_string.h"

namespace {
// A record of character arrays has no padding, so its fields are the names end to end.
struct CommonNamePool {
#define COMMON_NAME(constant, text) char constant[sizeof(text)];
#include "serialization/layouts/common_names.def"
#undef COMMON_NAME
};
constexpr CommonNamePool kPool = {
#define COMMON_NAME(constant, text) text,
#include "serialization/layouts/common_names.def"
#undef COMMON_NAME
};
static_assert(alignof(CommonNamePool) == 1);

constexpr std::string_view kPoolTexts[] = {
#define COMMON_NAME(constant, text) text,
#include "serialization/layouts/common_names.def"
#undef COMMON_NAME
};

constexpr size_t SumOfTextSizes() {
  size_t total = 0;
  for (std::string_view text : kPoolTexts) total += text.size() + 1;
  return total;
}
static_assert(sizeof(CommonNamePool) == SumOfTextSizes(), "the pool is the names end to end");

// Names are found by text, and equal pool names must be one pointer: no text may appear twice.
constexpr bool EveryTextOnce() {
  constexpr size_t count = sizeof(kPoolTexts) / sizeof(kPoolTexts[0]);
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      if (kPoolTexts[i] == kPoolTexts[j]) return false;
    }
  }
  return true;
}
static_assert(EveryTextOnce(), "a text appears twice in common_names.def");

const char* PoolBegin() { return reinterpret_cast<const char*>(&kPool); }

// The shared-string layer indexes the pool; it is installed before main, and on first use by
// static initialisers that run earlier.
bool InstallPool() { return InstallCommonNamePool(PoolBegin(), PoolBegin() + sizeof(kPool)); }
bool EnsurePoolInstalled() {
  static const bool installed = InstallPool();
  return installed;
}
const bool gPoolInstalledAtStart = EnsurePoolInstalled();
}  // namespace

#define COMMON_NAME(constant, text) const char* const constant = kPool.constant;
#include "serialization/layouts/common_names.def"
#undef COMMON_NAME

// The empty name is the first of the block, so its address is the block's, known at compile time.
static_assert(offsetof(CommonNamePool, kEmptyName) == 0);
constinit const char* const kCommonNamePoolBegin = kPool.kEmptyName;
constinit const uint32_t kCommonNamePoolSize = sizeof(kPool);

const char* FindCommonName(const char* text) {
  if (text == nullptr) return nullptr;
  if (IsCommonName(text)) return text;
  EnsurePoolInstalled();
  SharedStringInternTable* table = GetSharedStringInternTable();
  return table != nullptr ? table->FindCommonName(text) : nullptr;
}

int32_t MapLegacyTypeName(int32_t reference) {
  if (reference == CommonNameReference(kRetiredTypeNameInt32)) return CommonNameReference(kTypeNameInt32);
  if (reference == CommonNameReference(kRetiredTypeNameUInt32)) return CommonNameReference(kTypeNameUInt32);
  return reference;
}
