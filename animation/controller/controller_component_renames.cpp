/*
 * Pairs each of two former field names with its current one under a single component type, using
 * the header's constants throughout.
 */
#include "animation/controller/controller_component_renames.h"

#include "serialization/layouts/named_field_reader.h"

void RegisterComponentFieldRenames() {
  RegisterFieldRename(kControllerComponentTypeName, kControllerComponentFormerSkeletonField,
                      kControllerComponentSkeletonField);
  RegisterFieldRename(kControllerComponentTypeName, kControllerComponentFormerControllerField,
                      kControllerComponentControllerField);
}
