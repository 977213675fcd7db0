// The input texel buffers the engine's systems publish to the runtime's probe sets. A probe set is
// lit from the same input buffers as the systems (the word and pair gather outputs the engine posts
// to each system, keyed with the system's key), so a volume's sources are resolved among the
// buffers the active systems last took. Every engine system joins the list for its lifetime under
// an id of its own, the value the update cycle collects as its active id.
#pragma once

#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

class GiEngineSystem;

// Joins the list; the id (never 0) is the system's for its lifetime.
uint32_t GiPublishSystemInputs(GiEngineSystem* system);
// Leaves the list (nothing for a system not in it).
void GiWithdrawSystemInputs(GiEngineSystem* system);

// The buffer under key among the posted inputs of the systems whose ids are in activeIds: one with
// texels (format 0 or 1) before one without; null when no active system carries the key.
const uint8_t* GiFindPublishedInput(const GiHashKey& key, const uint32_t* activeIds, int32_t count);

// The environment cube of the sky the runtime last committed (keyed kGiCubeOutputKey), which the
// probe sets read under the wildcard key; null while there is none. The runtime publishes it while
// its worker is idle and withdraws it (publishing null) before freeing it.
void GiPublishEnvironmentInput(const uint8_t* buffer);
const uint8_t* GiFindEnvironmentInput();
