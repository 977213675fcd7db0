// The process-wide table of load buckets and sort orders per registered class, which the object
// file registry asks when it groups and orders the objects of a file: one pair per class, indexed by
// the class's tree index. A script component sorts by the execution order of its script class.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "objects/core/object_ids.h"

struct TypeInfo;

constexpr MemoryTag kMemoryTagClassOrderPairs = 68;
constexpr MemoryTag kMemoryTagClassOrderTable = 50;
// No fixed bucket: the registry derives the bucket from the class.
constexpr int32_t kClassOrderNoFixedBucket = 14;

struct ClassOrderPair {
  int32_t loadBucket;
  int32_t sortOrder;
};

struct ClassOrderTable {
  DynamicArray<ClassOrderPair> pairs;

  // Entry point for callers outside the engine: nothing in game calls it.
  int32_t GetLoadBucket(const TypeInfo* typeInfo) const;
  // The execution order of a script component's class (0 without a record); any other object, and an
  // id that names none, sorts by its class's pair.
  int32_t GetSortOrder(GlobalObjectId objectId, const TypeInfo* typeInfo) const;
};

// After every class is registered: one pair {14, 0} per class. The global stays null when the
// allocation fails (reported).
void CreateClassOrderTable();
void DestroyClassOrderTable();
ClassOrderTable* GetClassOrderTable();
