/*
 * Keeps the state of a read by field name and answers each lookup of a field or array with absent.
 * The Transfer functions return on that answer before they touch the destination or call EndField.
 * ReadFieldValue and ReadNamedObjectReference do the work for a field that is found, taking bytes
 * at fieldPosition.
 */
#include "serialization/named_field_reader.h"

#include "objects/object_table.h"

NamedFieldReader::NamedFieldReader()
    : flags(0), reserved(0), memoryLabel(0), dataStart(0), dataSize(0), fieldPosition(0), expectedVersion(1),
      storedVersion(1), lastFieldFound(0) {
  reader.Reset();
}

BufferedBlockReader& NamedFieldReader::Setup(uint32_t start, uint32_t size, ArchiveFlags archiveFlags,
                                             MemoryTag label) {
  flags = archiveFlags;
  memoryLabel = static_cast<uint32_t>(label);
  dataStart = start;
  dataSize = size;
  fieldPosition = start;
  reader.Reset();
  return reader;
}

int NamedFieldReader::BeginField(const char*, const char*, NamedFieldConverter* converterOut, bool) {
  // Cleared first, so a caller never sees a converter left over from an earlier field.
  if (converterOut != nullptr) *converterOut = nullptr;
  lastFieldFound = 0;
  return kFieldAbsent;  // no stored layout tree to find the field in
}

void NamedFieldReader::EndField() { lastFieldFound = 1; }

bool NamedFieldReader::BeginArray(const char*, const char*, int32_t*) {
  lastFieldFound = 0;
  return false;
}

void NamedFieldReader::EndArray() { lastFieldFound = 1; }

void NamedFieldReader::SetExpectedVersion(int32_t version) { expectedVersion = version; }

void NamedFieldReader::ReadFieldValue(void* destination, uint32_t n) {
  // The read does not move fieldPosition, so a second call gives the same bytes.
  reader.ReadAt(fieldPosition, destination, n);
  if ((flags & kArchiveSwapBytes) != 0) {
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    // Swapping the two ends inwards turns 01 02 03 04 into 04 03 02 01; a single byte stays as it
    // is. The whole of n is reversed, so n must cover exactly one scalar.
    for (uint32_t i = 0; i < n / 2; ++i) {
      uint8_t swapped = bytes[i];
      bytes[i] = bytes[n - 1 - i];
      bytes[n - 1 - i] = swapped;
    }
  }
}

void NamedFieldReader::TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags,
                                         const char* typeName) {
  NamedFieldConverter converter = nullptr;
  int found = BeginField(fieldName, typeName != nullptr ? typeName : kTypeNameGenericReference, &converter, true);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    ReadNamedObjectReference(reference, *this);
  } else if (converter != nullptr) {
    converter(&reference, *this);
  }
  EndField();
}

void ReadNamedObjectReference(GlobalObjectId& reference, NamedFieldReader& reader) {
  if ((reader.flags & kArchiveFromFile) != 0) {
    // Data from a file names an object by file index and id within that file, which is then mapped
    // to a running object id.
    int32_t fileIndex = 0;
    int64_t objectId = 0;
    reader.Transfer(fileIndex, kReferenceFileIndexFieldName);
    reader.Transfer(objectId, kReferenceObjectIdFieldName);
    FileReferenceToObjectId(ObjectFileReference{fileIndex, objectId}, &reference);
    return;
  }
  // Outside files the first child carries the whole object id, and the second is read and dropped.
  reader.Transfer(reference, kReferenceFileIndexFieldName);
  int64_t ignored = 0;
  reader.Transfer(ignored, kReferenceObjectIdFieldName);
}
