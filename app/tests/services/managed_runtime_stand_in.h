// Test helper: managed strings in the runtime's object layout (header, 32-bit length, UTF-16 units)
// made without a runtime, and a script runtime that makes such strings and records which static
// methods were called, by name and on which thread.
#pragma once

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objects/interfaces/managed_method_call.h"
#include "objects/interfaces/managed_string_ref.h"
#include "objects/interfaces/script_runtime_interface.h"

class ManagedStringPool {
 public:
  ManagedObject* Make(const std::string& ascii) {
    std::vector<char>& block = blocks_.emplace_back(kManagedStringCharsOffset + 2 * ascii.size() + 2, 0);
    const int32_t length = static_cast<int32_t>(ascii.size());
    std::memcpy(block.data() + kManagedStringLengthOffset, &length, sizeof length);
    for (size_t i = 0; i < ascii.size(); ++i) {
      const char16_t unit = static_cast<unsigned char>(ascii[i]);
      std::memcpy(block.data() + kManagedStringCharsOffset + 2 * i, &unit, sizeof unit);
    }
    return reinterpret_cast<ManagedObject*>(block.data());
  }
  static std::string Read(ManagedObject* string) {
    ManagedStringRef ref{};
    ref.Set(string);
    return ref.IsNull() ? std::string("<null>") : std::string(ref.ToStdStringValue().CStr());
  }

 private:
  std::deque<std::vector<char>> blocks_;
};

class RecordingScriptRuntime : public ScriptRuntimeInterface {
 public:
  struct Call {
    std::string method;
    std::thread::id thread;
  };
  ManagedObject* NewManagedStringFromText(const char* text) override {
    std::lock_guard<std::mutex> guard(lock_);
    return strings_.Make(text != nullptr ? text : "");
  }
  ManagedMethodRef FindManagedMethodInAssembly(const char* assembly, const char* nameSpace, const char* className,
                                               const char* methodName) override {
    std::lock_guard<std::mutex> guard(lock_);
    names_.push_back(std::string(assembly) + "/" + nameSpace + "." + className + "::" + methodName);
    ManagedMethodRef found;
    found.method = reinterpret_cast<ManagedMethod*>(&names_.back());
    return found;
  }
  ManagedObject* InvokeManagedCall(const ManagedMethodCall& call, ManagedObject** exception) override {
    if (exception != nullptr) *exception = nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back({*reinterpret_cast<std::string*>(call.method.method), std::this_thread::get_id()});
    return nullptr;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

 private:
  std::mutex lock_;
  ManagedStringPool strings_;
  std::deque<std::string> names_;
  std::vector<Call> calls_;
};
