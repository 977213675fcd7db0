// Test helper: a std::vector stored as every kind the tests use stores an array: the count, then
// each element, aligned after each one when alignEach. Shared by the tests and the layout fuzzer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serialization/archives/archives.h"

template <class A, class T>
void TransferList(A& archive, std::vector<T>& items, const char* fieldName, bool alignEach = true) {
  if constexpr (A::kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginArray(fieldName, kTypeNameVector, nullptr, 0);
    T element{};
    archive.Transfer(element, kArrayElementFieldName);
    if (alignEach) archive.Align();
    archive.EndVariableSizeField();
  } else if constexpr (A::kKind == ArchiveKind::kBinaryWriter) {
    uint32_t count = static_cast<uint32_t>(items.size());
    archive.WriteWord(&count);
    for (T& item : items) {
      archive.Transfer(item, kArrayElementFieldName);
      if (alignEach) archive.Align();
    }
  } else if constexpr (A::kKind == ArchiveKind::kBinaryReader || A::kKind == ArchiveKind::kSwappedBinaryReader) {
    items.resize(archive.ReadCount(1));
    for (T& item : items) {
      archive.Transfer(item, kArrayElementFieldName);
      if (alignEach) archive.Align();
    }
  } else if constexpr (A::kKind == ArchiveKind::kNamedFieldReader) {
    int32_t count = static_cast<int32_t>(items.size());
    if (!archive.BeginArray(fieldName, kTypeNameVector, &count)) return;
    // The reader never answers a negative count: damaged input that did would stop the fuzzer here.
    if (count < 0) std::abort();
    items.resize(static_cast<size_t>(count));
    for (T& item : items) archive.Transfer(item, kArrayElementFieldName);
    archive.EndArray();
  }
}
