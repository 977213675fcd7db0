// Which fields of a managed class take part in managed-field serialisation: the rule applied to every
// field while a class's transfer programs are built, with the depth limit that stops the walk from
// recursing without end through nested classes, arrays and lists (reported once per build), and the
// managed classes the rule and the programs need beside the common managed types table.
#pragma once

#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"

struct CommonManagedTypes;

constexpr int32_t kManagedFieldDepthLimit = 7;
// The depth-limit warning's source line, as reports name it.
constexpr int32_t kDepthLimitReportLine = 84;
// ECMA-335 field attribute bits.
constexpr uint32_t kFieldAttributeStatic = 0x10;
constexpr uint32_t kFieldAttributeInitOnly = 0x20;
constexpr uint32_t kFieldAttributeNotSerialized = 0x80;
// A field whose name holds this text never serialises (compiler-made backing fields and the like).
constexpr const char* kExcludedFieldNameMarker = "<";

// The classes of the engine assembly that field serialisation asks about: the callback interface
// with its two methods and the class-wide serialise attribute. Looked up after every assembly load.
struct ManagedSerializationClasses {
  ManagedClass* callbackInterface;
  ManagedMethod* beforeSerializeMethod;
  ManagedMethod* afterDeserializeMethod;
  ManagedClass* classSerializeAttribute;
  // The wrapper of the four-integer record (null until the engine assembly has one).
  ManagedClass* int4Class;
  // The GUI style's wrapper (null until the engine assembly has one).
  ManagedClass* guiStyleClass;
};
// A wrapper class of a native value keeps the value's pointer in this field, its first.
constexpr const char* kWrappedNativeValueFieldName = "nativeValue";
// Whether the class wraps a native value that way (the field is there, first, pointer-sized).
bool IsNativeValueWrapperClass(ManagedClass* klass);
// The classes (all null while no engine assembly is loaded).
const ManagedSerializationClasses& GetManagedSerializationClasses();
// Registers their look-up with the class caches (once).
void RegisterManagedSerializationClasses();

// One field during the walk of a class.
struct ManagedFieldNode {
  ManagedField* field;
  ManagedClass* typeClass;
  ManagedType* type;
  int32_t kind;
  uint32_t attributes;
  const char* name;
  uint16_t archiveKey;
  uint32_t metaFlags;
  int32_t depth;
  const CommonManagedTypes* commonTypes;
  const ManagedFieldNode* parent;
  // Arrays and lists only.
  ManagedClass* elementClass;
  int32_t elementKind;
};

// Fills a node of the field from the runtime.
ManagedFieldNode MakeManagedFieldNode(ManagedField* field, uint16_t archiveKey, int32_t depth,
                                      const CommonManagedTypes* commonTypes, const ManagedFieldNode* parent);
// Whether the field takes part; depthWarningGiven is read and set (one depth warning per build).
bool SelectManagedField(uint8_t& depthWarningGiven, ManagedClass* declaringClass, int32_t depth, ManagedFieldNode& node,
                        const CommonManagedTypes* commonTypes);
bool IsExcludedFieldType(const ManagedFieldNode& node);
bool IsManagedArrayOrList(ManagedClass* klass);
void ReportSerializationDepthLimit(const ManagedFieldNode& node, int32_t limit);
