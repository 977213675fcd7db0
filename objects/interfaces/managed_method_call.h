// One call of a managed method on a target object, with its arguments gathered first and then run
// by the installed script runtime.
#pragma once

#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"

struct ManagedCallArgument {
  enum Kind : uint8_t { kText, kBool } kind;
  const char* text;  // kText: UTF-8, passed as a managed string; the caller keeps it alive until Invoke
  bool value;        // kBool
};

class ManagedMethodCall {
 public:
  static constexpr int kMaxArguments = 8;

  // methodName names the method of the target's class the call runs.
  ManagedMethodCall(ManagedObject* target, const char* methodName) : target_(target), methodName_(methodName) {}

  // False when the call already holds kMaxArguments.
  bool AddObject(const char* text) { return Add({ManagedCallArgument::kText, text, false}); }
  bool AddBool(bool value) { return Add({ManagedCallArgument::kBool, nullptr, value}); }
  // Runs the call; a managed exception comes back through exception (null when none).
  bool Invoke(ManagedObject** exception) const {
    return GetScriptRuntimeInterface().InvokeManagedMethod(*this, exception);
  }

  ManagedObject* GetTarget() const { return target_; }
  const char* GetMethodName() const { return methodName_; }
  int GetArgumentCount() const { return count_; }
  const ManagedCallArgument& GetArgument(int index) const { return arguments_[index]; }

 private:
  bool Add(const ManagedCallArgument& argument) {
    if (count_ >= kMaxArguments) return false;
    arguments_[count_++] = argument;
    return true;
  }

  ManagedObject* target_;
  const char* methodName_;
  ManagedCallArgument arguments_[kMaxArguments] = {};
  int count_ = 0;
};
