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
// One pending connection of a listening socket, made non-blocking: 53 when none waits, 51 on error.
int32_t AudioSocketAccept(int32_t listening, int32_t* out);
// Without blocking: 53 when nothing can be moved now, 51 on error or (receive) a closed peer. The
// count moved is written to *moved (0 on any failure).
int32_t AudioSocketReceive(int32_t socket, void* buffer, uint32_t length, uint32_t* moved);
int32_t AudioSocketSend(int32_t socket, const void* buffer, uint32_t length, uint32_t* moved);
