// The parsed tables of a sound bank shared by every open sound of the same bank: one process-wide
// list of records keyed by a copy of the bank header (with the count of sounds the open loads), each
// with a user count and a loading state. The first opener reads the tables while later ones wait
// outside the lock; an opener that fails before the tables are ready never leaves them waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint32_t kSharedBankHeaderBytes = 64;
constexpr int32_t kSharedBankBlocks = 4;
// How long a waiter sleeps between looks at the loading state (ms).
constexpr uint32_t kSharedBankWaitMs = 5;

enum class SharedBankState : int32_t { kLoading = 0, kReady = 1, kFailed = 2 };

struct SharedBankRecord {
  SharedBankRecord* next;
  SharedBankRecord* previous;
  // Which bank format the record belongs to, and the header copy it is found by.
  uint32_t kind;
  uint32_t headerBytes;
  unsigned char header[kSharedBankHeaderBytes];
  // The blocks the tables live in (audio memory, freed with the record) and what the opener keeps
  // pointing into them.
  void* blocks[kSharedBankBlocks];
  void* tables[kSharedBankBlocks];
  // Users besides the creator; the last one to leave frees the record.
  int32_t users;
  bool linked;
  std::atomic<SharedBankState> state;
};

namespace SharedBankTables {
// Under the lock: the listed record of kind whose header equals header gains a user (*created
// false); else a new record in the loading state is listed (*created true). 43 without memory.
int32_t Join(uint32_t kind, const void* header, uint32_t headerBytes, SharedBankRecord** out, bool* created);
// Outside the lock, in steps of 5 ms: true once the record is ready, false when its creator failed
// (the caller then reads the tables of its own and still leaves the record at its close).
bool WaitUntilLoaded(SharedBankRecord* record);
// The creator hands its tables over (the record frees the blocks from now on) and wakes waiters.
void Publish(SharedBankRecord* record);
// Leaving a record. Before it was published (the creator's failure): unlisted and freed when nobody
// else holds it, else unlisted and marked failed so that waiters stop waiting. After: one user
// fewer, the last frees the blocks and the record.
void Leave(SharedBankRecord* record);
// The records listed of kind (for the memory reports and the tests).
int32_t Count(uint32_t kind);
}  // namespace SharedBankTables
