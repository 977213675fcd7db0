// The 32-bit hash of input configuration names: FNV-1a over the characters taken as signed bytes,
// followed by a final mix. Stored configurations depend on these values, so neither the signed
// widening (which differs from the published FNV-1a for bytes of 0x80 and above) nor the mix may
// change.
#pragma once

#include <cstdint>

uint32_t HashStringFnv1a(const char* text);
