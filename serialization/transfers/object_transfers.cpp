// The transfers of the root class Object. It has no fields of its own, so its description and its
// named read are the object's root field alone (named kRootFieldName, typed by the object's class
// name), and its other four transfers do nothing. A class without transfers of its own is described
// and read by these: its stored tree is then one root node of its class.
#include "objects/core/object.h"
#include "serialization/archives/archives.h"

namespace {
const char* StoredClassName(const Object& object) {
  const TypeInfo* type = object.GetTypeInfo();
  return type != nullptr && type->className != nullptr ? type->className : "";
}
}  // namespace

void Object::DescribeLayout(LayoutTreeBuilder& archive) {
  archive.BeginField(kRootFieldName, StoredClassName(*this), this, 0);
  archive.EndField();
}

void Object::ReadNamed(NamedFieldReader& archive) {
  NamedFieldConverter converter = nullptr;
  const int found = archive.BeginField(kRootFieldName, StoredClassName(*this), &converter, true);
  if (found == kFieldAbsent) return;
  if (found < 0 && converter != nullptr) converter(this, archive);
  archive.EndField();
}

void Object::ReadSwapped(SwappedBinaryReader&) {}
void Object::RemapReferences(ReferenceRemapper&) {}
void Object::ReadBinary(BinaryReader&) {}
void Object::WriteBinary(BinaryWriter&) {}
