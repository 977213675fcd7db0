// The impostors of the loaded scene in the log: on the first and third frame and every 30th after,
// one line per impostor renderer naming its entity, its asset's view count and the view angle its
// transform gives, with the number of cards drawn so far and the draws they took.
#pragma once

#include <cstdint>

// Logs "impostors: <entity> stands with <N> views at angle <a> (<n> cards drawn in <d> draws)".
void LogImpostors(uint64_t frame);
