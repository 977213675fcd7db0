// The per-system state of the gathers: for each input of the gather table one record per output
// kind (word and pair) with its override colour, and the dirty words that say what each output
// needs. Caller-owned memory of 32 + 112 m bytes; plain data, no pointers.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// Dirty-word bits: only a full gather from an image brings the output up to date; override
// colours changed, a quick update suffices.
constexpr uint32_t kNeedsOverrideUpdate = 1;
constexpr uint32_t kNeedsFullGather = 2;

struct alignas(16) GiGatherInputRecord {
  float colour[4];           // the override colour asked for
  float committedColour[4];  // the one the output last reflected
  uint8_t overrideOn;        // nonzero: the colour replaces the input's image samples
  uint8_t unused[15];
};
static_assert(sizeof(GiGatherInputRecord) == 48);

struct alignas(16) GiGatherInputState {
  int32_t inputCount;
  int32_t pairRecordsOffset;   // 32 + 48 m
  int32_t thirdArrayOffset;    // 32 + 96 m
  uint32_t wordDirty;
  uint32_t pairDirty;
  uint32_t byteDirty;
  uint32_t unused[2];

  GiGatherInputRecord* WordRecords() { return reinterpret_cast<GiGatherInputRecord*>(this + 1); }
  GiGatherInputRecord* PairRecords() {
    return reinterpret_cast<GiGatherInputRecord*>(reinterpret_cast<uint8_t*>(this) + pairRecordsOffset);
  }

  // Clears the 112 m bytes after the header and writes the header, every dirty word 2. Null for a
  // null state.
  static GiGatherInputState* Initialize(const uint8_t* gatherTable, GiGatherInputState* state);
};
static_assert(sizeof(GiGatherInputState) == 32);

// committedColour = colour for each of the m records whose override is on: the output now shows it.
void GiCommitOverrideColours(GiGatherInputRecord* records, int32_t m);

// 112 m + 32 bytes; -1 for a refused object or one without its gather table.
int32_t GiGatherGetInputStateSize(const GiGatherObject* object);
// The state's set-up for the object's gather table; null when refused or without the table.
GiGatherInputState* GiGatherInitInputState(const GiGatherObject* object, GiGatherInputState* state);
