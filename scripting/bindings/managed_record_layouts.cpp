/*
 * Compares a table of expected record layouts with what the script runtime says about the loaded
 * classes. Each record is looked up by name, then its size and every listed field's offset are
 * checked. A mismatch is reported and remembered but does not end the loop, so one run lists all
 * differences; a null image reports every record as missing.
 */
#include "scripting/bindings/managed_record_layouts.h"

#include "foundation/reporting/report.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"

bool CheckManagedRecordLayouts(ManagedImage* image, const ManagedRecordLayout* layouts, uint32_t count) {
  bool matching = true;
  for (uint32_t i = 0; i < count; ++i) {
    const ManagedRecordLayout& record = layouts[i];
    ManagedClass* klass = image != nullptr ? gScriptRuntimeApi.RuntimeClassFromName(image, record.nameSpace, record.name)
                                           : nullptr;
    if (klass == nullptr) {
      ENGINE_ERROR("The value record %s.%s is missing from the engine assembly", record.nameSpace, record.name);
      matching = false;
      continue;
    }
    // Field offsets of a value type count from the start of its boxed form.
    const uint32_t extent = GetManagedInstanceExtent(klass);
    // The header is taken off to get the bare value's size: with a 16-byte header, an extent of 28
    // gives 12. An extent below the header becomes 0 so the unsigned subtraction cannot wrap.
    const uint32_t size = extent >= kManagedObjectHeaderSize ? extent - static_cast<uint32_t>(kManagedObjectHeaderSize) : 0;
    if (size != record.size) {
      ENGINE_ERROR("The value record %s.%s is %u bytes in the engine assembly, the bindings pass %u", record.nameSpace,
                   record.name, size, record.size);
      matching = false;
    }
    for (uint32_t f = 0; f < record.fieldCount; ++f) {
      const ManagedRecordFieldLayout& field = record.fields[f];
      ManagedField* found = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, field.name);
      // A missing field gets -1, which no unsigned 32-bit offset widened to 64 bits can equal, so
      // it falls into the same report as a misplaced one.
      const int64_t offset = found != nullptr ? static_cast<int64_t>(gScriptRuntimeApi.RuntimeFieldGetOffset(found)) -
                                                    static_cast<int64_t>(kManagedObjectHeaderSize)
                                              : -1;
      if (offset != static_cast<int64_t>(field.offset)) {
        ENGINE_ERROR("The field %s of the value record %s.%s is at %lld in the engine assembly, the bindings expect %u",
                     field.name, record.nameSpace, record.name, static_cast<long long>(offset), field.offset);
        matching = false;
      }
    }
  }
  return matching;
}
