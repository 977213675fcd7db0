// The native record a plain managed wrapper (one that is not an engine object) keeps in the word
// after its managed object header: read (null for a null wrapper or an empty word) and written.
#pragma once

#include <cstring>

#include "scripting/managed_strings.h"

template <class T>
T* ReadWrapperRecord(ManagedObject* wrapper) {
  if (wrapper == nullptr) return nullptr;
  T* record;
  std::memcpy(&record, reinterpret_cast<const char*>(wrapper) + kManagedObjectHeaderSize, sizeof record);
  return record;
}

inline void WriteWrapperRecord(ManagedObject* wrapper, const void* record) {
  std::memcpy(reinterpret_cast<char*>(wrapper) + kManagedObjectHeaderSize, &record, sizeof record);
}
