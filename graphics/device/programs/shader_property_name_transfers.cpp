// The shared stored form of property names, for the value types that keep names outside a record
// transfer of their own.
#include "graphics/device/programs/shader_property_name.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/shader/property_name_field.h"

void ShaderPropertyName::WriteBinary(const ShaderPropertyName& name, BinaryWriter& writer) {
  int32_t id = name.id;
  TransferPropertyNameField(id, kStatePropertyNameFieldName, writer);
}

void ShaderPropertyName::ReadNamed(ShaderPropertyName& name, NamedFieldReader& reader, const char* fieldName) {
  TransferPropertyNameField(name.id, fieldName, reader);
}

void ShaderPropertyName::DescribeLayout(const ShaderPropertyName& name, LayoutTreeBuilder& builder,
                                        const char* fieldName, uint32_t metaFlags) {
  int32_t id = name.id;
  TransferPropertyNameField(id, fieldName, builder, metaFlags);
}
