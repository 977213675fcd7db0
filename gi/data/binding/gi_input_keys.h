// The input keys of GI data blobs: a computation reads the results of other objects, and its blob
// names them in a key table after its element table. Key i names an input; the expected value A[i]
// says that input's texel buffer stores A[i] + 1 texels, and (QXSC only) B[i] is its element count.
//
//   kinds 1 (QXSG), 10 (QXSC): n at 8, m (32-bit) at 12; m keys at 32 + 32 n, then A; kind 10 then
//                              B after room for a multiple of 4 values of A
//   kind 5 (QXSH):             n at 8, m (16-bit) at 12; m keys at 16 + 16 n, then A
//   kind 24 (QXSH):            the same with a 32-bit m
//
// Counts are -1 and keys kGiInvalidKey on failure. The object forms validate first and report once
// (severity 16); the slot forms report nothing.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// Where one blob's key table lies. count is -1 when the blob has none.
struct GiKeyTable {
  const uint8_t* keys = nullptr;
  const uint8_t* expectedTexels = nullptr;   // A
  const uint8_t* expectedElements = nullptr;  // B (kind 10), else null
  int32_t count = -1;

  GiHashKey Key(int32_t index) const;
  uint32_t ExpectedTexels(int32_t index) const;
  uint32_t ExpectedElements(int32_t index) const;
};

// The key table of a blob of the kind; none for a null blob, another kind or a negative count. With
// a byte size of 0 or more the table must also lie inside that many bytes.
GiKeyTable GiBlobKeyTable(const void* blob, uint16_t kind, int64_t byteSize = -1);
// The table of a filled slot's blob, inside the slot's bytes.
GiKeyTable GiSlotKeyTable(const GiDataSlot& slot);

// m of a slot of kind 1, 10, 5 or 24; -1 for an empty slot or another kind.
int32_t GiSlotInputKeyCount(const GiDataSlot& slot);
// Key index of the slot's table; kGiInvalidKey outside [0, m) or without a table.
GiHashKey GiSlotInputKey(const GiDataSlot& slot, int32_t index);

// The key table of the object's QXSG blob, QXSC blob (the companion not required), or probe blob
// (below), after the object's validation; a table that does not fit its slot is reported too. The
// operation is the name reports give.
GiKeyTable GiSgInputKeyTable(const GiSgObject* object, const char* operation);
GiKeyTable GiScInputKeyTable(const GiScObject* object, const char* operation);
GiKeyTable GiShInputKeyTable(const GiShObject* object, const char* operation);

// m of the object's QXSG, respectively QXSC blob (the companion is not required).
int32_t GiSgGetInputKeyCount(const GiSgObject* object);
int32_t GiScGetInputKeyCount(const GiScObject* object);
// m of the first slot's kind-5 blob when that slot is filled and valid, else of the second slot's
// kind-24 blob when that one is.
int32_t GiShGetInputKeyCount(const GiShObject* object);

// Key index after the same checks; an index outside [0, m) is reported. The probe form reads the
// kind-5 table whenever the first slot is filled and valid, whatever the index.
GiHashKey GiSgGetInputKey(const GiSgObject* object, int32_t index);
GiHashKey GiScGetInputKey(const GiScObject* object, int32_t index);
GiHashKey GiShGetInputKey(const GiShObject* object, int32_t index);
