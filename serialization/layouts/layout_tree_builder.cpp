/*
 * Turns a run of begin and end calls into a pre-order layout tree. Opening a field appends a node
 * under the current one and makes it current; closing it adds its size to its parent and returns
 * there. The stack of open nodes drives both, so calls must pair up and a size or version is set
 * while its field is open. The array, string and reference helpers are built from these same
 * calls.
 */
#include "serialization/layouts/layout_tree_builder.h"

#include "foundation/text/core_string.h"
#include "foundation/reporting/report.h"

// The tree itself is not reset: the first field opened reuses node 0, which must already exist,
// and later fields are appended behind whatever the tree holds.
void LayoutTreeBuilder::Init(LayoutTree* layoutTree, ArchiveFlags archiveFlags, const void* object, uint32_t size) {
  flags = archiveFlags;
  reserved[0] = 0;
  reserved[1] = 0;
  tree = layoutTree;
  current = LayoutTreeIterator{};
  objectBase = static_cast<const uint8_t*>(object);
  objectSize = size;
  secondBase = nullptr;
  secondSize = 0;
  nextIndex = 0;
  openCount_ = 0;
  droppedFields_ = 0;
}

// Call after Init, which clears the range, and before the fields that live in it are opened, since
// offsets are worked out in BeginField.
void LayoutTreeBuilder::SetSecondRange(const void* base, uint32_t size) {
  secondBase = static_cast<const uint8_t*>(base);
  secondSize = size;
}

void LayoutTreeBuilder::BeginField(const char* fieldName, const char* typeName, const void* fieldAddress,
                                   FieldMetaFlags metaFlags) {
  // Inside a dropped field only the nesting is counted, so the matching EndField calls bring the
  // count back to 0 and the next sibling is described normally.
  if (droppedFields_ > 0) {
    ++droppedFields_;
    return;
  }
  int32_t index = 0;
  uint32_t nodeFlags = metaFlags;
  if (current.IsNull()) {
    openCount_ = 0;
  } else {
    index = openCount_ < kMaxOpenNodes ? tree->AddChild(current.index) : -1;
    if (index < 0) {
      ENGINE_ERROR("The layout of field '%s' could not be described; its fields are left out of the tree",
                   fieldName != nullptr ? fieldName : "");
      droppedFields_ = 1;
      return;
    }
    // Children inherit every flag of their parent but "has an aligned descendant".
    nodeFlags = (metaFlags | current.Node().metaFlags) & ~kFieldHasAlignedChild;
  }
  int32_t typeReference = tree->InternName(typeName);
  int32_t fieldReference = tree->InternName(fieldName);
  LayoutTreeNode& node = tree->nodes[static_cast<size_t>(index)];
  node.metaFlags = nodeFlags;
  node.typeName = typeReference;
  node.fieldName = fieldReference;
  node.byteSize = 0;  // the sum of the children still to come
  // Both the node's flag, possibly inherited, and the archive flag are needed to leave out the
  // number; such a field uses up none, so the next numbered one follows without a gap.
  if ((nodeFlags & kFieldNoIndex) != 0 && (flags & kArchiveNoIndexFields) != 0) {
    node.index = -1;
  } else {
    node.index = nextIndex++;
  }
  // An address in neither range records no offset. The object's range is tried first; 16 bytes
  // into the second range is stored as 0x80000010.
  if (objectBase != nullptr && fieldAddress != nullptr) {
    auto address = reinterpret_cast<intptr_t>(fieldAddress);
    intptr_t inObject = address - reinterpret_cast<intptr_t>(objectBase);
    intptr_t inSecond = address - reinterpret_cast<intptr_t>(secondBase);
    if (inObject >= 0 && inObject < static_cast<intptr_t>(objectSize)) {
      tree->SetOffset(index, static_cast<int32_t>(inObject));
    } else if (secondBase != nullptr && inSecond >= 0 && inSecond < static_cast<intptr_t>(secondSize)) {
      tree->SetOffset(index, static_cast<int32_t>(static_cast<uint32_t>(inSecond) | 0x80000000u));
    }
  }
  current = LayoutTreeIterator{tree, index};
  open_[openCount_++] = OpenNode{index, -1};
}

void LayoutTreeBuilder::EndField() {
  if (droppedFields_ > 0) {
    --droppedFields_;
    return;
  }
  if (current.IsNull() || openCount_ == 0) return;  // unbalanced: a fault of the transfer
  // The parent's size and flags are updated only here, so a child's own values must be final
  // before it is closed.
  int32_t child = open_[--openCount_].node;
  if (openCount_ == 0) {
    current = LayoutTreeIterator{};  // the root is closed
    return;
  }
  OpenNode& parent = open_[openCount_ - 1];
  parent.lastChild = child;
  current = LayoutTreeIterator{tree, parent.node};
  const LayoutTreeNode& closed = tree->nodes[static_cast<size_t>(child)];
  LayoutTreeNode& node = current.Node();
  // One variable-sized child makes every ancestor variable-sized.
  node.byteSize = node.byteSize != -1 && closed.byteSize != -1 ? node.byteSize + closed.byteSize : -1;
  // The flag climbs one level per close and so reaches the root once all ancestors are closed.
  if ((closed.metaFlags & kFieldHasAlignedChild) != 0) node.metaFlags |= kFieldHasAlignedChild;
}

// The size is set before closing, because afterwards the current node is the parent.
void LayoutTreeBuilder::EndVariableSizeField() {
  if (droppedFields_ == 0 && !current.IsNull()) current.Node().byteSize = -1;
  EndField();
}

// Replaces the sum gathered so far; children closed later still add to it.
void LayoutTreeBuilder::SetByteSize(int32_t byteSize) {
  if (droppedFields_ == 0 && !current.IsNull()) current.Node().byteSize = byteSize;
}

void LayoutTreeBuilder::SetVersion(int16_t version) {
  if (droppedFields_ == 0 && !current.IsNull()) current.Node().version = version;
}

// Applies to the child closed last under the open field, and does nothing when none has been
// closed yet.
void LayoutTreeBuilder::Align() {
  if (droppedFields_ > 0 || current.IsNull() || openCount_ == 0) return;
  int32_t lastChild = open_[openCount_ - 1].lastChild;
  if (lastChild < 0) return;
  // Padding is not counted in byte sizes; the flags tell readers not to trust them.
  tree->nodes[static_cast<size_t>(lastChild)].metaFlags |= kFieldAlignedAfter;
  current.Node().metaFlags |= kFieldHasAlignedChild;
}

// Leaves the array open after its count: the caller describes one element and then closes the
// array.
void LayoutTreeBuilder::BeginArray(const char* fieldName, const char* typeName, const void* countAddress,
                                   FieldMetaFlags metaFlags) {
  BeginField(fieldName, typeName, nullptr, metaFlags);
  // If the array node was dropped, current is still the enclosing field, which must not be marked
  // as an array.
  if (droppedFields_ == 0) current.Node().isArray = 1;
  BeginField(kArraySizeFieldName, kTypeNameInt32, countAddress, 0);
  SetByteSize(4);
  EndField();
}

// The 4-byte count and 1-byte element sum to 5, which closing as variable-sized replaces with -1;
// the enclosing string field then becomes -1 too.
void LayoutTreeBuilder::DescribeStringCharacters(const char* characters, FieldMetaFlags metaFlags) {
  BeginArray(kArrayFieldName, kArrayFieldName, nullptr, metaFlags);
  BeginField(kArrayElementFieldName, kTypeNameChar, characters, 0);
  SetByteSize(1);
  EndField();
  EndVariableSizeField();
}

// The string's own field must be open: Align then marks the character array as aligned after and
// that field as having an aligned child.
void LayoutTreeBuilder::DescribeString(const CoreString& text) {
  DescribeStringCharacters(text.CStr(), kFieldCarried);
  Align();
}

// A shared string's characters are not part of the object: nothing of them gets an offset.
void LayoutTreeBuilder::DescribeSharedString() {
  DescribeStringCharacters(nullptr, kFieldCarried);
  Align();
}

void LayoutTreeBuilder::TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags,
                                          const char* typeName) {
  BeginField(fieldName, typeName != nullptr ? typeName : kTypeNameGenericReference, &reference, metaFlags);
  WriteNamedReference(reference, *this);
  EndField();
}

// The two children give the enclosing reference field a size of 4 + 8 = 12.
void WriteNamedReference(GlobalObjectId& reference, LayoutTreeBuilder& builder) {
  builder.BeginField(kReferenceFileIndexFieldName, kTypeNameInt32, &reference, kFieldCarried);
  builder.SetByteSize(4);
  builder.EndField();
  int64_t objectId = 0;
  builder.BeginField(kReferenceObjectIdFieldName, kTypeNameInt64, &objectId, kFieldCarried);
  builder.SetByteSize(8);
  builder.EndField();
}
