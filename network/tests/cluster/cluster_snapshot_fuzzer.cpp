// Arbitrary bytes read as a cluster frame snapshot into the live objects of a test engine: the
// reading must end without a crash and never read past the buffer. Touches no files.
#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "network/cluster/cluster_snapshot.h"
#include "network/tests/cluster/cluster_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cluster_test::LiveSnapshotObjects* objects = new cluster_test::LiveSnapshotObjects();
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  // An owned copy, so that the sanitizer sees a read past the input's end.
  if (size != 0 && !AssignBytes(bytes, data, data + size, kMemoryTagDefault)) return 0;
  const uint32_t end = ReadSettingsSnapshot(bytes);
  if (end > size) __builtin_trap();
  bytes.FreeStorage();
  (void)objects;
  return 0;
}
