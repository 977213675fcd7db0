// The session manager's script interface beyond its mode and groups: addresses and identifiers as
// text, passwords, the clock, connecting and closing connections, objects by identifier, network
// copies, and the stored facilitator, tester and relay settings. The bodies live in their own file;
// they register with the rest of the manager's table.
#pragma once

#include <cstdint>

// The decimal or 16-digit hexadecimal form of a peer identifier; false for any other text.
bool ParsePeerIdentifierText(const char* text, uint64_t* value);
