// The table of start-up and exit callbacks that the program's static initialisation fills and the
// platform start-up and shutdown run: init functions once each in ascending order, exit functions in
// reverse table order.
#pragma once

#include <cstdint>

using StartupCallback = void (*)(void* argument);

struct StartupCallbackEntry {
  int32_t order;
  void* argument;
  StartupCallback init;  // may be null
  StartupCallback exit;  // may be null
  bool done;
};

class StartupCallbackTable {
 public:
  static constexpr uint32_t kMaxEntries = 400;

  // Appends an entry; false (reported) when the table is full.
  bool Register(int32_t order, StartupCallback init, StartupCallback exit, void* argument);
  // Sorts by order and runs each init not yet done, marking it done. Entries an init function
  // registers join the pass; a second run skips what is done.
  void RunInitCallbacks();
  // From the last entry to the first, every exit function, whether or not its init ran.
  void RunShutdownCallbacks();
  uint32_t GetCount() const { return count_; }

 private:
  StartupCallbackEntry entries_[kMaxEntries] = {};
  uint32_t count_ = 0;
};

// The program's own table (constant-initialised, so static constructors may register into it).
StartupCallbackTable& GetStartupCallbackTable();
void RunRegisteredInitCallbacks();
void RunRegisteredShutdownCallbacks();

// Small shared utilities.
// The number of 32-bit words a bit array of bits bits needs.
constexpr uint32_t BitCountToWordCount(uint32_t bits) { return static_cast<uint32_t>((uint64_t{bits} + 31) >> 5); }
// Clears the first two 32-bit words of a record (the constructor of two-word records).
// entry point for callers outside the engine that construct a two-word record: nothing in game calls it.
void ZeroTwoWords(void* record);
