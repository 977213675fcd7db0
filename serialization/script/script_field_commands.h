// The command lists that carry the fields of script objects (objects of managed classes) through
// every archive kind. The fields of a script class are known only at run time, so the script bridge
// builds, once per class and archive kind, a flat list of commands (a pre-order flattening: a
// composite command is followed by the commands of its nested class) and runs it over an object.
// Each command is a function with the data it needs; the runner is a plain loop.
//
// Everything managed is reached through ScriptFieldRuntime, which the script bridge installs; the
// default answers "no runtime" (no objects, no arrays, no strings).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/archives/transfer.h"

constexpr MemoryTag kMemoryTagScriptFieldCommands = 68;

// ECMA-335 element type codes the commands are chosen by.
enum ScriptTypeCode : int32_t {
  kScriptTypeBool = 2,
  kScriptTypeChar = 3,
  kScriptTypeInt8 = 4,
  kScriptTypeUInt8 = 5,
  kScriptTypeInt16 = 6,
  kScriptTypeUInt16 = 7,
  kScriptTypeInt32 = 8,
  kScriptTypeUInt32 = 9,
  kScriptTypeInt64 = 10,
  kScriptTypeUInt64 = 11,
  kScriptTypeFloat = 12,
  kScriptTypeDouble = 13,
  kScriptTypeString = 14,
  kScriptTypeValueType = 17,
  kScriptTypeClass = 18,
  kScriptTypeGenericInstance = 21,
  kScriptTypeArray = 29,
};

struct ScriptFieldContext;
struct ScriptTransferFrame;
using ScriptFieldCommandFunction = void (*)(const ScriptFieldContext& context, ScriptTransferFrame& frame);

// What one command needs; fields a command does not use stay zero.
struct ScriptFieldContext {
  ManagedField* field;
  const char* fieldName;
  const char* typeName;       // the field's class name
  ManagedClass* fieldClass;
  int32_t declaredTypeCode;
  // From the start of the object, the runtime's object header included.
  int32_t fieldOffset;
  FieldMetaFlags metaFlags;
  ManagedClass* elementClass;  // arrays and lists: the element class; otherwise the field class
  int32_t elementTypeCode;
  const char* elementClassName;
  ScriptFieldCommandFunction innerCommand;  // array fields: the command run for the whole array
  int32_t nestedCount;                      // composite commands: the commands that follow and belong
  ManagedMethodRef hookMethod;
  uint8_t beforeWrite;
  uint8_t afterRead;
  // List fields: where the list object keeps its item array and its count (the array accessor's).
  int32_t listItemsOffset;
  int32_t listCountOffset;
};

struct ScriptFieldCommand {
  ScriptFieldCommandFunction function;
  ScriptFieldContext context;
};

// A growable list of commands (label 68) and whether any of them can meet an object reference.
struct ScriptFieldCommandList {
  DynamicArray<ScriptFieldCommand> commands;
  uint8_t holdsReferences = 0;

  ScriptFieldCommandList() { commands.tag = kMemoryTagScriptFieldCommands; }
  ~ScriptFieldCommandList() { commands.FreeStorage(); }
  ScriptFieldCommandList(const ScriptFieldCommandList&) = delete;
  ScriptFieldCommandList& operator=(const ScriptFieldCommandList&) = delete;

  size_t Size() const { return commands.size; }
  // False (reported, the list unchanged) when the list cannot grow.
  bool PushBack(const ScriptFieldCommand& command);
  bool Append(const ScriptFieldCommandList& other);
  void Clear() {
    commands.FreeStorage();
    commands.size = 0;
    commands.capacity = 0;
  }
};

// The value the commands work on: a managed object (in-object), or a value type stored inline in
// base's storage at extra bytes.
struct ScriptTransferTarget {
  uint8_t inObject;
  char* base;
  ManagedClass* klass;
  int32_t extra;  // -1 for in-object targets
};

// The array of an array or list field: length -1 when the field holds none.
struct ManagedArraySlot {
  ManagedObject* array;
  int32_t length;
};

struct ScriptCommandRunner {
  const ScriptFieldCommand* first;
  const ScriptFieldCommand* current;
  const ScriptFieldCommand* end;
  size_t remaining;
};

struct ScriptTransferFrame {
  ScriptTransferTarget target;
  ScriptCommandRunner* runner;
  void* archive;
  ManagedArraySlot* arraySlot;  // the inner commands of array fields only
};

// What the commands need of the managed runtime. The default stands for "no runtime": nothing is
// made, nothing converts, no id names an object.
class ScriptFieldRuntime {
 public:
  virtual ~ScriptFieldRuntime() = default;

  // A new object of the class without (NewObject) or with its parameterless constructor run (an
  // exception of the constructor is reported and the object still returned).
  virtual ManagedObject* NewObject(ManagedClass* klass);
  virtual ManagedObject* NewObjectConstructed(ManagedClass* klass);
  virtual ManagedObject* NewArray(ManagedClass* elementClass, uint32_t count);
  virtual uint32_t GetArrayLength(ManagedObject* array);
  virtual bool IsValueTypeClass(ManagedClass* klass);
  // Bytes per element in an array of the element class.
  virtual uint32_t GetArrayElementSize(ManagedClass* elementClass);
  // Stores a managed reference at address inside holder, through the collector's write barrier.
  virtual void StoreReference(char* holder, void* address, ManagedObject* value);
  virtual void StoreArrayElement(ManagedObject* array, uint32_t index, ManagedObject* value);
  virtual ManagedObject* NewString(const char* text, uint32_t length);
  // The UTF-8 text (empty for null), cut at its first NUL.
  virtual void StringToUtf8(ManagedObject* string, CoreString& out);
  virtual GlobalObjectId GetObjectIdOfWrapper(ManagedObject* wrapper);
  // The wrapper of the object of the id (null for 0 or no object); klass is the field's class.
  virtual ManagedObject* GetWrapperForId(GlobalObjectId id, ArchiveFlags flags, ManagedClass* klass);
  // The array accessor: the slot of an array or list field of the target ({null, -1} when it holds
  // none), and its store back (for a list the item array, the count and, when the field held no
  // list, a new list stored into the field).
  virtual ManagedArraySlot LoadArraySlot(const ScriptFieldContext& context, const ScriptTransferTarget& target);
  virtual void StoreArraySlot(const ScriptFieldContext& context, const ScriptTransferTarget& target,
                              const ManagedArraySlot& slot);
  // Runs the hook method with no arguments on the object, or on the unboxed value at the address.
  virtual void InvokeHook(const ManagedMethodRef& method, void* target);
  // The native value a wrapper of an engine-backed class points at (null for none).
  virtual void* GetWrappedNativeValue(ManagedObject* wrapper);
  // Calls a style class's after-read method on the object (no runtime: nothing).
  virtual void CallGuiStyleAfterRead(ManagedObject* wrapper);

  // The runtime's object header and where array elements start, set by the installer.
  uint32_t objectHeaderSize = 16;
  uint32_t arrayDataOffset = 32;
};

void SetScriptFieldRuntime(ScriptFieldRuntime* runtime);
ScriptFieldRuntime& GetScriptFieldRuntime();

// The data address of the context's field in the target.
inline char* LocateScriptField(const ScriptFieldContext& context, const ScriptTransferTarget& target) {
  if (target.inObject != 0) return target.base + context.fieldOffset;
  return target.base + target.extra + context.fieldOffset - GetScriptFieldRuntime().objectHeaderSize;
}
// The managed reference a field holds (the field must lie in a live target).
inline ManagedObject* LoadFieldReference(const char* address) {
  ManagedObject* value;
  __builtin_memcpy(&value, address, sizeof value);
  return value;
}
// Stores a reference into the target's field through the write barrier.
void StoreFieldReference(const ScriptFieldContext& context, const ScriptTransferTarget& target, ManagedObject* value);

// Runs the runner's commands from its current one to its end over target with archive.
void RunScriptFieldCommands(ScriptCommandRunner& runner, void* archive, const ScriptTransferTarget& target);
// Runs a whole list over a managed object.
void RunScriptFieldCommandList(const ScriptFieldCommand* first, size_t count, void* archive, ManagedObject* object,
                               ManagedClass* klass);

// The target of a nested value-type or class field (a null class field gets a new constructed
// object, stored into the field).
ScriptTransferTarget GetNestedTransferTarget(const ScriptFieldContext& context, const ScriptTransferFrame& frame);
// Takes the next context.nestedCount commands off the frame's runner as the runner of a nested class.
ScriptCommandRunner TakeNestedCommands(const ScriptFieldContext& context, ScriptTransferFrame& frame);

// Walks the elements of an array slot for the element commands.
struct ScriptArrayElementCursor {
  ManagedArraySlot* slot;
  uint8_t elementIsValueType;
  uint32_t elementSize;
  uint32_t index;
  ManagedClass* elementClass;
  ScriptCommandRunner elementRunner;
  ScriptTransferTarget elementTarget;

  void Init(ManagedArraySlot* arraySlot, ManagedClass* klass, const ScriptCommandRunner& nested);
  // The element target of index (a null class element gets a new constructed object) and the
  // element runner rewound.
  void SelectElement(uint32_t elementIndex);
  void RunElement(void* archive) {
    elementRunner.current = elementRunner.first;
    RunScriptFieldCommands(elementRunner, archive, elementTarget);
  }
};

// Replaces the slot's array by a new one of count elements (an empty array when the runtime makes
// none, after a report: the field then holds what the runtime could give).
void ReplaceSlotArray(ManagedArraySlot& slot, ManagedClass* elementClass, uint32_t count);

// The command families of the composite commands, by archive kind (null for a kind without one).
ScriptFieldCommandFunction GetScriptNestedFieldCommand(ArchiveKind kind);
ScriptFieldCommandFunction GetScriptNestedArrayCommand(ArchiveKind kind);
ScriptFieldCommandFunction GetScriptArrayFieldCommand(ArchiveKind kind);
ScriptFieldCommandFunction GetScriptHookCommand(ArchiveKind kind);
// The command that does nothing (fields of a kind that holds nothing for the archive).
void ScriptEmptyCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame);

// Appends a hook command of the kind for method (nothing for an empty method).
bool AddScriptHookCommand(ArchiveKind kind, const ManagedMethodRef& method, bool beforeWrite, bool afterRead,
                          ScriptFieldCommandList& list);
// Appends a composite command with context and its nested commands; the nested list's references
// flag joins the list's.
bool AddNestedScriptCommands(ScriptFieldCommandFunction function, const ScriptFieldContext& context,
                             const ScriptFieldCommandList& nested, ScriptFieldCommandList& list);
