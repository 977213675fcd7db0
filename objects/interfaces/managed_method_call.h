// ManagedMethodCall: the one way native code calls a managed method. A plain stack value that
// gathers up to twelve arguments with their kinds, names the method and its target, can check the
// arguments against the method's signature, and runs the call through the installed script runtime.
// A managed exception never escapes: the call returns null, hands the exception back and, unless
// logging is switched off, reports it once with the engine object it concerns.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "objects/interfaces/script_runtime_interface.h"

// The kinds of argument a call holds (there is no kind 3 or 11).
enum ManagedArgumentKind : int32_t {
  kManagedArgumentBool = 0,         // 0 or 1 in the argument's cell, passed by address
  kManagedArgumentInt = 1,          // 4-byte integer in the cell, by address
  kManagedArgumentValue = 2,        // 4-byte value (a float) in the cell, by address
  kManagedArgumentString = 4,       // a managed string
  kManagedArgumentReference = 5,    // a managed object (null allowed), checked against the signature
  kManagedArgumentRawValue = 6,     // a pointer to raw value data (a boxed value's payload)
  kManagedArgumentObject = 7,       // a managed object the signature check never inspects
  kManagedArgumentInline32 = 8,     // 4-byte value in the cell, by address
  kManagedArgumentInline64 = 9,     // 8-byte value in the cell, by address
  kManagedArgumentInlinePointer = 10,  // a pointer in the cell, passed by address
  kManagedArgumentRawPointer = 12,  // a raw pointer passed unchanged
};

// One argument as a recording runtime sees it.
struct ManagedCallArgument {
  enum Kind : uint8_t { kText, kBool, kOther } kind;
  const char* text;  // kText made from a UTF-8 text: that text (the caller keeps it alive until Invoke)
  bool value;        // kBool
};

class ManagedMethodCall {
 public:
  static constexpr int kMaxArguments = 12;

  ManagedMethodCall() { Construct(nullptr, false); }
  // A call of the method of that name in the target's class or its bases. Its exceptions are not
  // reported by the call: the callers of this form report them themselves.
  ManagedMethodCall(ManagedObject* target, const char* methodName);

  void Construct(ManagedMethod* method, bool isInstance);
  void ConstructForObject(ManagedObject* target, ManagedMethod* method, bool isInstance);
  void ConstructForObjectByName(ManagedObject* target, const char* methodName);
  // A method of a class found by assembly, namespace and class name; empty when either is missing.
  void ConstructByName(const char* assemblyName, const char* nameSpace, const char* className,
                       const char* methodName);
  // Zeroes the argument words and the count; the cells keep their bytes.
  void ClearArguments();

  // Each stores the argument at index argumentCount; false (nothing stored) when the call is full.
  bool AddBool(bool value) { return AddCell(kManagedArgumentBool, value ? 1u : 0u); }
  bool AddInt(int32_t value) { return AddCell(kManagedArgumentInt, static_cast<uint32_t>(value)); }
  bool AddValueKind2(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return AddCell(kManagedArgumentValue, bits);
  }
  // A managed string made from a zero-terminated UTF-8 text.
  bool AddString(const char* text);
  bool AddObject(const char* text) { return AddString(text); }
  bool AddManagedString(ManagedObject* string) { return AddWord(kManagedArgumentString, string); }
  bool AddPointerKind5(ManagedObject* object) { return AddWord(kManagedArgumentReference, object); }
  bool AddPointerKind6(void* valueData) { return AddWord(kManagedArgumentRawValue, valueData); }
  bool AddManagedObject(ManagedObject* object) { return AddWord(kManagedArgumentObject, object); }
  bool AddInlineValueKind8(uint32_t value) { return AddCell(kManagedArgumentInline32, value); }
  bool AddInlineValue64(uint64_t value);
  bool AddInlinePointer(void* pointer);
  bool AddPointerKind12(void* pointer) { return AddWord(kManagedArgumentRawPointer, pointer); }

  void* const* GetArgumentArray() const { return arguments; }
  int32_t GetArgumentCount() const { return argumentCount; }

  // Drops trailing arguments the method has no parameter for.
  void TruncateArguments();
  // The argument count equals the parameter count, and every kind-5 argument fits its parameter.
  bool ArgumentsMatchSignature() const;
  // ArgumentsMatchSignature (silent), then a method must be named and an instance method needs a
  // target and a static one must have none (both reported).
  bool Validate() const;

  // Runs the call on target, or on fallbackTarget when there is no target. exception is cleared
  // first and holds the managed exception when one came back; the result is then null.
  ManagedObject* Invoke(ManagedObject** exception, intptr_t extra) const;
  ManagedObject* InvokeDefault(ManagedObject** exception) const { return Invoke(exception, 0); }
  ManagedObject* InvokeForwarder(ManagedObject** exception, intptr_t extra) const { return Invoke(exception, extra); }
  // Validate first; nothing is invoked when it fails. exception may be null.
  ManagedObject* InvokeChecked(ManagedObject** exception) const;
  // The first byte / first 4-byte word of the boxed result; false / 0 after an exception or without
  // a result.
  bool InvokeReturningBool(ManagedObject** exception, intptr_t extra) const;
  uint32_t InvokeReturningWord(ManagedObject** exception, intptr_t extra) const;

  // Runs the call through the runtime's InvokeManagedMethod; false when nothing could be called.
  bool Invoke(ManagedObject** exception) const {
    return GetScriptRuntimeInterface().InvokeManagedMethod(*this, exception);
  }

  ManagedObject* GetTarget() const { return target; }
  const char* GetMethodName() const { return methodName; }
  // entry point for tests' checks: a prepared call's argument; game has no reader.
  ManagedCallArgument GetArgument(int index) const;

  // Fields in the order the bridge relies on.
  uint64_t values[kMaxArguments];
  void* arguments[kMaxArguments];
  int32_t argumentKinds[kMaxArguments];
  int32_t argumentCount;
  ManagedMethodRef method;
  ManagedObject* target;
  ManagedObject* fallbackTarget;
  int32_t contextObjectId;
  uint8_t logExceptions;
  // The name the call was made with, and the texts of string arguments made from text, for a
  // runtime that records calls.
  const char* methodName;
  const char* texts[kMaxArguments];

 private:
  bool AddCell(int32_t kind, uint32_t value);
  bool AddWord(int32_t kind, void* word);
};

// Every call builds its arguments anew, so these stay inline: a managed call is a hot path.
inline void ManagedMethodCall::ClearArguments() {
  // Twelve words in six plain stores: every call clears them, and a string store costs more to start
  // than these take.
  static_assert(kMaxArguments % 2 == 0 && sizeof arguments == kMaxArguments * 8);
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < kMaxArguments; i += 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(&arguments[i]), zero);
  argumentCount = 0;
}

inline void ManagedMethodCall::Construct(ManagedMethod* managedMethod, bool isInstance) {
  // Cells, kinds and texts are written by each Add before they are read.
  ClearArguments();
  method.method = managedMethod;
  method.isInstance = isInstance ? 1 : 0;
  target = nullptr;
  fallbackTarget = nullptr;
  contextObjectId = 0;
  logExceptions = 1;
  methodName = nullptr;
}

inline bool ManagedMethodCall::AddCell(int32_t kind, uint32_t value) {
  if (argumentCount >= kMaxArguments) return false;
  values[argumentCount] = value;
  arguments[argumentCount] = &values[argumentCount];
  argumentKinds[argumentCount] = kind;
  texts[argumentCount] = nullptr;
  ++argumentCount;
  return true;
}

// The byte offset of a boxed value's payload: the runtime's 64-bit object header.
constexpr size_t kManagedBoxedValueOffset = 16;
