/*
 * Loads a file into one tagged allocation with a single read, and gives the memory back in
 * Destroy.
 */
#include "serialization/streams/whole_file_buffer.h"

#include "foundation/files/path_operations.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

bool WholeFileBuffer::Construct(const CoreString& path) {
  uint64_t length = GetFileSizeAtPath(path);
  // Checked before the cast below, which would turn a length of exactly 4 GiB into 0.
  if (length > UINT32_MAX) {
    ENGINE_ERROR("Could not read %s: its %llu bytes are more than a whole-file buffer holds", path.CStr(),
                 static_cast<unsigned long long>(length));
    data = nullptr;
    size = 0;
    return false;
  }
  size = static_cast<uint32_t>(length);
  data = static_cast<uint8_t*>(AllocateTagged(size, 16, kMemoryTagWholeFile, 0, __FILE__, __LINE__));
  // Null for an empty file is no failure.
  if (data == nullptr && size != 0) {
    ENGINE_REPORT(kReportMemoryError, "Could not hold the %u bytes of %s", size, path.CStr());
    size = 0;
    return false;
  }
  // After a failed read the allocation and size stay set, so Destroy is still needed.
  if (!ReadFileRange(path, data, 0, size)) {
    ReportMessage("Could not read the whole file", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return false;
  }
  return true;
}

// Clearing both fields makes a second call do nothing.
void WholeFileBuffer::Destroy() {
  if (data != nullptr) FreeTagged(data, kMemoryTagWholeFile);
  data = nullptr;
  size = 0;
}
