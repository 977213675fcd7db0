/*
 * Defines the names under which Transfer passes a location's fields, and an exact comparison of
 * two locations.
 */
#include "files/streams/streamed_data_location.h"

#include <cstring>

const char* const StreamedDataLocation64::kTransferTypeName = "StreamedDataLocation64";
const char* const StreamedDataLocation64::kPathFieldName = "path";
const char* const StreamedDataLocation64::kOffsetFieldName = "offset";
const char* const StreamedDataLocation64::kSizeFieldName = "size";

// Path sizes are compared first, so memcmp stays within both strings; letter case counts.
bool StreamedDataLocation64::Equals(const StreamedDataLocation64& other) const {
  return path.Size() == other.path.Size() && std::memcmp(path.CStr(), other.path.CStr(), path.Size()) == 0 &&
         offset == other.offset && size == other.size;
}
