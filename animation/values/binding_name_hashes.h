// The hashes of the runtime's built-in value names, computed once per process at the first request:
// code that needs one of these values in a binding set asks for entry i and searches the set with
// BlobRecordArray::IndexOfId instead of hashing the name each time.
#pragma once

#include <cstdint>

constexpr int kBindingNameCount = 103;
// The entry the clip binding code looks up to find the value that scales the clip set's motion.
constexpr int kMotionScaleBindingName = 43;

struct BindingNameHash {
  uint32_t hash;
  const char* name;
};

// Fills the table (first use only; safe from any thread) and returns it.
const BindingNameHash* InitBindingNameHashes();
// The hash of entry index, 0 to kBindingNameCount - 1 (an index outside answers 0).
uint32_t GetBindingNameHash(int index);
// The name of entry index, null outside the table.
// entry point for tests' checks: a fixed binding name by index; game has no reader.
const char* GetBindingName(int index);
