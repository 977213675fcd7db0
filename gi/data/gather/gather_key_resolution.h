// Resolution of scene-object keys into the input selections of a gather table. A gather table names
// its inputs by a value and a pair of 16-bit ids; the key tables translate the engine's 128-bit keys
// into those: a directory of groups (table A), member ranges (B), members (C) and values (D), every
// run sorted by key. Read only; the caller owns the match workspace.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

// One selection: an input matches when (its value & mask0) == value and (its ids & mask1) == ids.
struct GiKeyMatch {
  uint32_t value;
  uint32_t ids;  // (group id << 16) | member id
};

// Byte sizes and field offsets of the key tables' records, as stored.
constexpr uint32_t kGiKeyTablesHeaderBytes = 40;
constexpr uint32_t kGiGroupRecordBytes = 24;
constexpr uint32_t kGiMemberRangeBytes = 8;
constexpr uint32_t kGiMemberRecordBytes = 32;
constexpr uint32_t kGiValueRecordBytes = 24;
// The match bound: the most matches one resolution can write.
constexpr uint32_t kGiKeyTablesMatchBoundOffset = 36;

// The record whose key equals key (the first of its run), or null; kGiInvalidKey is never found.
const uint8_t* FindGroupRecord(const uint8_t* keyTables, const GiHashKey& key);
// Searched in memberRange (a table-B entry) or, with null, in every range in index order.
const uint8_t* FindMemberRecord(const uint8_t* keyTables, const uint8_t* memberRange, const GiHashKey& key);
const uint8_t* FindValueRecord(const uint8_t* keyTables, const uint8_t* memberRecord, const GiHashKey& key);

// Turns up to three keys (kGiInvalidKey: none given) into matches and masks (mask0 for the value,
// mask1 for the ids). False when a given key is not found: count and matches are then not set. No
// keys at all select every input: true, count 0, masks 0. Allocates only when key1 is absent and
// key2 given (a list of the groups holding the member, freed before returning).
bool ResolveGatherKeys(const uint8_t* keyTables, const GiHashKey* key1, const GiHashKey* key2, const GiHashKey* key3,
                       GiKeyMatch* matches, int32_t* matchCount, uint32_t masks[2]);
