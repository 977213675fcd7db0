/*
 * Counts fields instead of recording nodes: opening a field moves the running index and the depth,
 * closing it lowers the depth, and the size, version and alignment calls do nothing. Open and
 * close calls must pair up, nested fields inside their parent.
 */
#include "serialization/layout_tree_builder.h"

void LayoutTreeBuilder::Init(LayoutTree* layoutTree, ArchiveFlags archiveFlags, const void* object, uint32_t size) {
  flags = archiveFlags;
  reserved[0] = 0;
  reserved[1] = 0;
  tree = layoutTree;
  objectBase = static_cast<const uint8_t*>(object);
  objectSize = size;
  secondBase = nullptr;
  secondSize = 0;
  nextIndex = 0;
  openFields = 0;
}

void LayoutTreeBuilder::SetSecondRange(const void* base, uint32_t size) {
  secondBase = static_cast<const uint8_t*>(base);
  secondSize = size;
}

void LayoutTreeBuilder::BeginField(const char*, const char*, const void*, FieldMetaFlags metaFlags) {
  // A field goes without an index only when its own flag and the archive's flag are both set; it
  // still counts as open, so its EndField balances.
  if (!((metaFlags & kFieldNoIndex) != 0 && (flags & kArchiveNoIndexFields) != 0)) ++nextIndex;
  ++openFields;
}

void LayoutTreeBuilder::EndField() {
  if (openFields > 0) --openFields;
}

void LayoutTreeBuilder::EndVariableSizeField() { EndField(); }
void LayoutTreeBuilder::SetByteSize(int32_t) {}
void LayoutTreeBuilder::SetVersion(int16_t) {}
void LayoutTreeBuilder::Align() {}

void LayoutTreeBuilder::BeginArray(const char* fieldName, const char* typeName, const void* countAddress,
                                   FieldMetaFlags metaFlags) {
  // Only the count child is closed here. From depth 0 the calls go 1, 2, 1, so the caller adds the
  // elements and then closes the array itself.
  BeginField(fieldName, typeName, nullptr, metaFlags);
  BeginField(kArraySizeFieldName, kTypeNameInt32, countAddress, 0);
  SetByteSize(4);
  EndField();
}

void LayoutTreeBuilder::TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags,
                                          const char* typeName) {
  BeginField(fieldName, typeName != nullptr ? typeName : kTypeNameGenericReference, &reference, metaFlags);
  WriteNamedReference(reference, *this);
  EndField();
}

void WriteNamedReference(GlobalObjectId& reference, LayoutTreeBuilder& builder) {
  builder.BeginField(kReferenceFileIndexFieldName, kTypeNameInt32, &reference, kFieldCarried);
  builder.SetByteSize(4);
  builder.EndField();
  int64_t objectId = 0;
  builder.BeginField(kReferenceObjectIdFieldName, kTypeNameInt64, &objectId, kFieldCarried);
  builder.SetByteSize(8);
  builder.EndField();
}
