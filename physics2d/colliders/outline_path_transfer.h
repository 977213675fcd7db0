// The stored form of a list of outline paths: an array field whose elements are arrays of Float2.
// Binary kinds: a 4-byte path count, then per path its 4-byte point count and the points' x, y words.
// Readers read into a list of their own and replace the paths only when the record held all of them,
// so a record cut short (or a named record without the field) leaves the paths as they were.
#pragma once

#include "physics/system/stored_form_checks.h"
#include "render/geometry/outlines/polygon_path_list.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/vector2_transfers.h"

namespace outline_path_transfer_detail {

// One stored path: its points as an array of Float2, stored in every archive kind as the array part.
struct StoredPath {
  DynamicArray<Float2> points;
};

struct StoredPathElement {
  static const char* TypeName() { return kTypeNameVector; }
  // The point count.
  static constexpr uint32_t kMinimumStoredSize = 4;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(StoredPath& value, Archive& archive) {
    TransferArray<Float2, Float2Element>(value.points, archive);
  }
  static void DescribeContents(StoredPath& value, LayoutTreeBuilder& builder) {
    TransferArray<Float2, Float2Element>(value.points, builder);
  }
  static void ReadNamedContents(StoredPath& value, NamedFieldReader& reader) {
    TransferArray<Float2, Float2Element>(value.points, reader);
  }
  static void Remap(StoredPath&, ReferenceRemapper&) {}
};

// The stored form of the path list for one transfer; the point buffers go with it.
struct StoredPaths {
  DynamicArray<StoredPath> paths;
  StoredPaths() { paths.tag = kMemoryTagThreadTemp; }
  ~StoredPaths() {
    FreeDynamicArraysOfRecords(paths.begin(), paths.end(), &StoredPath::points);
    paths.FreeStorage();
  }
  StoredPaths(const StoredPaths&) = delete;
  StoredPaths& operator=(const StoredPaths&) = delete;

  // Views of the list's points (the writing kinds never grow them).
  bool View(PolygonPathList& list) {
    if (!ResizeArrayElements(paths, list.GetPathCount(), kMemoryTagThreadTemp)) return false;
    for (size_t i = 0; i < paths.size; ++i) {
      const std::vector<Float2>& path = list.GetPath(i);
      paths.data[i].points.BorrowBuffer(const_cast<Float2*>(path.data()), path.size());
    }
    return true;
  }
  void CopyTo(PolygonPathList& list) const {
    list.SetPathCount(paths.size);
    for (size_t i = 0; i < paths.size; ++i) {
      list.SetPath(static_cast<int32_t>(i), paths.data[i].points.data, paths.data[i].points.size);
    }
  }
};

}  // namespace outline_path_transfer_detail

template <class Archive>
void TransferOutlinePaths(PolygonPathList& paths, const char* fieldName, Archive& archive) {
  using namespace outline_path_transfer_detail;
  StoredPaths stored;
  if constexpr (!IsReadingArchiveKind(Archive::kKind)) {
    if (stored.View(paths)) TransferArrayField<StoredPath, StoredPathElement>(stored.paths, fieldName, archive);
  } else {
    TransferArrayField<StoredPath, StoredPathElement>(stored.paths, fieldName, archive);
    if (StoreCutShort(archive)) return;
    // Only an absent field keeps the paths: a field stored empty gives no paths.
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      if (!archive.WasLastFieldFound()) return;
    }
    stored.CopyTo(paths);
  }
}
