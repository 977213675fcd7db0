// Synchronised component tests: the component finds its manager in the global slot, so each side of
// a joined session runs with its own manager there.
#pragma once

#include <functional>

#include "network/tests/session/session_test_support.h"
#include "objects/interfaces/global_slots.h"

inline void UseManager(NetworkManager& manager) { SetGlobalSlot(kSlotNetworkManager, &manager); }

// Updates the server and the client, each with its manager in the slot, until done answers true.
inline bool PumpJoinedSessionUntil(JoinedSession& s, const std::function<bool()>& done) {
  return PumpSessionUntil(done, {[&] {
                                   UseManager(s.server.manager);
                                   s.server.manager.Update();
                                 },
                                 [&] {
                                   UseManager(s.client.manager);
                                   s.client.manager.Update();
                                 }});
}
