// The runtime's growable array of 16-byte keys, kept sorted by the tasks that insert into it. Its
// storage is one block of 8-byte alignment; Allocate, Reserve and Release behave as the word
// array's: exact capacities, at most 100000000 keys, a failed allocation reported once.
#pragma once

#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_vectors.h"

using GiKeyArray = GiVector<GiHashKey, 8>;
