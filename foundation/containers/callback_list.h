// CallbackList: a fixed list of up to 64 event callbacks, called in insertion order. Each entry is a
// function with or without a user-data pointer; with user data the function receives it as its first
// argument. Lists are filled at start-up and module registration and invoked by one thread at a time
// (no lock). An empty list is all zeros, so lists at namespace scope are constant-initialised and can
// be used by static constructors.
#pragma once

#include <cstdint>
#include <type_traits>

// The stored form of every callback; each list casts it back to the signature its owner uses.
using CallbackFunction = void (*)();
using PlainCallback = int32_t (*)();
using DataCallback = int32_t (*)(void* userData);

template <typename Function>
CallbackFunction ToCallbackFunction(Function* function) {
  return reinterpret_cast<CallbackFunction>(function);
}

struct CallbackEntry {
  CallbackFunction function;
  void* userData;
  uint8_t takesUserData;
};

struct CallbackList {
  static constexpr uint32_t kMaxEntries = 64;

  CallbackEntry entries[kMaxEntries] = {};
  uint32_t count = 0;

  // Adds {plainFunction, userData, 0} when plainFunction is given, else {dataFunction, userData, 1}.
  // A full list reports an error and adds nothing; so does a call without any function.
  bool Add(CallbackFunction plainFunction, CallbackFunction dataFunction, void* userData);
  bool Add(PlainCallback function) { return Add(ToCallbackFunction(function), nullptr, nullptr); }
  bool Add(DataCallback function, void* userData) { return Add(nullptr, ToCallbackFunction(function), userData); }

  // Calls every entry as function() or function(userData) and returns the last result (0 for an
  // empty list). The count is read again after each call: an entry added during the walk is called
  // too, and an entry removed during the walk moves the later ones down (the one right after it is
  // then skipped in this walk).
  int32_t InvokeAll();

  // Calls every entry with the given arguments (the user data first for entries that take it).
  // Entries must have been added with the signature Result(Args...) or Result(void*, Args...).
  template <typename Result, typename... Args>
  Result InvokeAllWith(Args... arguments);

  // Removes the first entry with this function (user data is not compared), keeping the order.
  void Remove(CallbackFunction function);
  template <typename Function>
  void Remove(Function* function) {
    Remove(ToCallbackFunction(function));
  }
};

template <typename Result, typename... Args>
Result CallbackList::InvokeAllWith(Args... arguments) {
  if constexpr (std::is_void_v<Result>) {
    for (uint32_t i = 0; i < count; ++i) {
      const CallbackEntry& entry = entries[i];
      if (entry.takesUserData) {
        reinterpret_cast<void (*)(void*, Args...)>(entry.function)(entry.userData, arguments...);
      } else {
        reinterpret_cast<void (*)(Args...)>(entry.function)(arguments...);
      }
    }
  } else {
    Result result{};
    for (uint32_t i = 0; i < count; ++i) {
      const CallbackEntry& entry = entries[i];
      if (entry.takesUserData) {
        result = reinterpret_cast<Result (*)(void*, Args...)>(entry.function)(entry.userData, arguments...);
      } else {
        result = reinterpret_cast<Result (*)(Args...)>(entry.function)(arguments...);
      }
    }
    return result;
  }
}
