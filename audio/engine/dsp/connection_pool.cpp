/*
 * Hands out connection records from large chunks and takes them back for reuse. Init builds the
 * first chunk, Allocate moves a record from the free list to the used list and adds a chunk when
 * none is free, and Free moves it back. Records never move, and their memory goes back only in
 * Release. Allocate and Free take the engine's graph lock on request; the other methods take no
 * lock, so their caller must keep other users out.
 */
#include "audio/engine/dsp/connection_pool.h"

#include <algorithm>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

// Works for any nonzero alignment, not just powers of two: 13 with 8 gives 16.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// One chunk: its record count, then the records, then every record's matrix storage.
struct ChunkHeader {
  int32_t records;
  // Size of the whole chunk, which ReportMemory adds up.
  uint32_t bytes;
};

size_t RecordsOffset() { return AlignUp(sizeof(ChunkHeader), alignof(Connection)); }

class GraphLockScope {
 public:
  // A null lock_ means no locking, whether the caller declined it or there is no engine or graph
  // lock. Otherwise the destructor leaves the lock on every return path.
  GraphLockScope(AudioEngine* engine, bool take) : lock_(take && engine != nullptr ? engine->graphLock : nullptr) {
    if (lock_ != nullptr) AudioLock::Enter(lock_);
  }
  ~GraphLockScope() {
    if (lock_ != nullptr) AudioLock::Leave(lock_);
  }
  GraphLockScope(const GraphLockScope&) = delete;
  GraphLockScope& operator=(const GraphLockScope&) = delete;

 private:
  AudioLock* lock_;
};

}  // namespace

int32_t ConnectionPool::BuildChunk() {
  if (chunkCount >= kConnectionPoolMaxChunks) return kAudioOutOfMemory;
  // The larger of the two bounds, at least 1: 2 outputs and 6 inputs give 6.
  const int32_t matrixOutputs = std::clamp(std::max(outputBound, inputBound), 1, kMixMaxChannels);
  const int32_t matrixFloats = MixMatrix::StorageFloats(matrixOutputs, std::clamp(inputBound, 0, kMixMaxChannels));
  const size_t storageOffset = AlignUp(RecordsOffset() + sizeof(Connection) * static_cast<size_t>(chunkSize), 16);
  // The casts make the product size_t, so it is not formed in 32 bits.
  const size_t bytes = storageOffset + sizeof(float) * static_cast<size_t>(matrixFloats) * static_cast<size_t>(chunkSize);
  void* chunk = GetAudioMemory().Allocate(bytes, __FILE__, __LINE__, 0, true);
  if (chunk == nullptr) return kAudioOutOfMemory;
  ChunkHeader* header = static_cast<ChunkHeader*>(chunk);
  header->records = chunkSize;
  header->bytes = static_cast<uint32_t>(bytes);
  Connection* records = reinterpret_cast<Connection*>(static_cast<unsigned char*>(chunk) + RecordsOffset());
  float* storage = reinterpret_cast<float*>(static_cast<unsigned char*>(chunk) + storageOffset);
  for (int32_t i = 0; i < chunkSize; ++i) {
    // Constructed in place. Release frees the chunk without running destructors, so a record must
    // not own anything that needs one.
    Connection* record = new (&records[i]) Connection();
    record->poolNode.owner = record;
    record->inputNode.owner = record;
    record->outputNode.owner = record;
    // Record i gets its own slice, starting i * matrixFloats floats into the storage.
    record->matrix.Init(matrixOutputs, inputBound, storage + static_cast<size_t>(i) * matrixFloats);
    record->matrix.Clear();
    // Inserting before the list head appends, so records are handed out in address order at first.
    AudioList::InsertBefore(&record->poolNode, &freeList);
  }
  chunks[chunkCount++] = chunk;
  return kAudioOk;
}

int32_t ConnectionPool::Init(AudioEngine* owner, int32_t count, int32_t outputs, int32_t inputs) {
  if (count < 0 || outputs < 0 || inputs < 0) return kAudioInvalidArgument;
  // Invalidates every connection handed out earlier. Bad arguments return above this, leaving an
  // existing pool as it was.
  Release();
  engine = owner;
  // Rounds to the next multiple of 256 above count: 0 and 255 give 256, 256 gives 512. Later
  // chunks have the same size.
  chunkSize = (count / 256 + 1) * 256;
  outputBound = std::min(outputs, kMixMaxChannels);
  inputBound = std::min(inputs, kMixMaxChannels);
  int32_t result = BuildChunk();
  if (result != kAudioOk) {
    // With engine null, Allocate reports kAudioNotInitialised after a failed Init.
    engine = nullptr;
    chunkSize = 0;
  }
  return result;
}

int32_t ConnectionPool::Allocate(Connection** out, bool lock) {
  if (engine == nullptr) return kAudioNotInitialised;
  if (out == nullptr) return kAudioInvalidArgument;
  GraphLockScope scope(engine, lock);
  // Growth happens under the lock when one was asked for, as BuildChunk changes the free list.
  if (AudioList::IsEmpty(&freeList)) {
    int32_t result = BuildChunk();
    if (result != kAudioOk) return result;
  }
  AudioListNode* node = freeList.next;
  AudioList::Unlink(node);
  // The node is embedded in the record, so subtracting its offset gives the record's address.
  Connection* connection = reinterpret_cast<Connection*>(reinterpret_cast<unsigned char*>(node) - offsetof(Connection, poolNode));
  node->owner = connection;
  AudioList::InsertBefore(node, &usedList);
  // A reused record must not show its former ends or mix levels.
  connection->input = nullptr;
  connection->output = nullptr;
  connection->matrix.source = nullptr;
  connection->matrix.Clear();
  *out = connection;
  return kAudioOk;
}

int32_t ConnectionPool::Free(Connection* connection, bool lock) {
  if (connection == nullptr) return kAudioInvalidArgument;
  GraphLockScope scope(engine, lock);
  // Takes the record out of the lists of both its ends before it can be handed out again.
  AudioList::Unlink(&connection->inputNode);
  AudioList::Unlink(&connection->outputNode);
  connection->inputNode.owner = connection;
  connection->outputNode.owner = connection;
  connection->input = nullptr;
  connection->output = nullptr;
  connection->matrix.source = nullptr;
  AudioList::Unlink(&connection->poolNode);
  connection->poolNode.owner = connection;
  // Goes to the front, where Allocate takes from, so the record freed last is reused first.
  AudioList::InsertAfter(&connection->poolNode, &freeList);
  return kAudioOk;
}

void ConnectionPool::Release() {
  for (int32_t i = 0; i < chunkCount; ++i) {
    GetAudioMemory().Free(chunks[i], __FILE__, __LINE__);
    chunks[i] = nullptr;
  }
  chunkCount = 0;
  // The nodes lay in the freed chunks, so both heads are linked to themselves, which is an empty
  // list. engine and chunkSize stay, so a later Allocate builds a new chunk.
  freeList.next = freeList.prev = &freeList;
  usedList.next = usedList.prev = &usedList;
}

void ConnectionPool::ReportMemory(MemoryReport* report) const {
  // Counts whole chunks, idle records included.
  for (int32_t i = 0; i < chunkCount; ++i)
    MemoryReport::Add(report, false, kMemoryCategoryConnections, static_cast<const ChunkHeader*>(chunks[i])->bytes);
}
