// The socket entry points of the audio engine: non-blocking stream sockets over the system's BSD
// sockets. Start-up and clean-up exist for the callers' pairing; they hold no state here.
#pragma once

#include <cstdint>

int32_t AudioSocketsStartup();
int32_t AudioSocketsCleanup();
// A listening socket on the port: on the loopback interface unless anyInterface. 51 when it cannot
// be made, bound or listened on (the socket is closed again); null out: 37.
int32_t AudioSocketListen(uint16_t port, bool anyInterface, int32_t* out);
// The port a socket is bound to (0 when unknown).
uint16_t AudioSocketPort(int32_t socket);
int32_t AudioSocketClose(int32_t socket);
