// The stored form of a clip's runtime blob for every archive kind (version 2). Binary streams hold
// the fields in order, with the curve data and the value bindings in place of their offsets (always
// present: a missing record is written and read as a zero one); fixed tables are stored with their
// count and a reader keeps at most the capacity, skipping the rest. Every array a reader allocates
// comes from the transfer's allocator, bounded first by the bytes left.
#pragma once

#include <cstdint>

#include "animation/clips/clip_blob.h"
#include "serialization/archives/blob_allocator.h"

constexpr int16_t kClipBlobVersion = 2;
// The stop time of a default blob.
constexpr float kDefaultClipBlobStopTime = 1.0f;
// The flags a default blob sets.
constexpr int kClipBlobDefaultFlagA = 6;
constexpr int kClipBlobDefaultFlagB = 8;

struct ClipBlobTransfer {
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = kClipBlobVersion;

  ClipBlob* blob = nullptr;  // given before a transfer
  BlobAllocator* allocator = nullptr;
  bool failed = false;  // a record could not be allocated (reported)

  template <class Archive>
  void Transfer(Archive& archive);
};

// The default blob: identity pose and reference transforms, no curve data, times (0, default stop),
// every index -1, no arrays, flags 6 and 8 set.
void InitClipBlob(ClipBlob* blob);
// A default blob from allocator (16-aligned); null (reported) when memory runs out.
ClipBlob* NewDefaultClipBlob(BlobAllocator& allocator);
// The bytes the blob and everything it points to take, laid out as a reader allocates them.
uint32_t MeasureClipBlob(const ClipBlob* blob);
