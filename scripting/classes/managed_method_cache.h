// The method cache: instance methods looked up by (managed class, method name), remembered per
// class and name hash (MurmurHash2 of the name) for the whole run. Each entry keeps a copy of the
// name and a hit compares it, so two names of one class whose hashes collide never answer each
// other's method: the second is searched every time. Missing methods are remembered too. The cache
// empties itself when the engine event list of the script manager runs (after every assembly load).
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"

constexpr MemoryTag kMemoryTagManagedMethodCache = 89;
constexpr uint32_t kManagedMethodCacheSeed = 0xD00DD00Du;

// FindManagedMethodInHierarchy(klass, name, instance methods only) through the cache; empty for a
// null class or name, and for a method that is missing (which is cached as missing).
ManagedMethodRef FindManagedMethodCached(ManagedClass* klass, const char* methodName);
// Forgets every entry (the list's callback; also for tests).
void ClearManagedMethodCache();
// Entries held now.
// Entry point for the method-cache benchmark (bench/method_cache_bench.cpp), which prints its fill.
uint32_t GetManagedMethodCacheSize();
