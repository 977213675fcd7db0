// The audio engine's TCP/IPv4 sockets over the system's BSD sockets: the layer's start and stop, a
// connect with host-name lookup and time-out, a non-blocking listener with accept, and send,
// receive and line-read loops. Sockets are file descriptors; -1 is the invalid socket. Every
// function answers an engine result code: 0, 22 the peer closed, 37 bad argument, 43 no socket, 50
// the connection failed or timed out, 51 socket error or invalid socket, 52 the name lookup failed or
// timed out, 53 the operation would block. Nothing sends a signal: a write to a closed peer is 51.
#pragma once

#include <cstdint>

// The connect's time-out for the name lookup and for the connection, in milliseconds; process-wide.
constexpr uint32_t kDefaultAudioConnectTimeoutMs = 4000;
// Tests replace the time-out here to fail fast; `game` uses kDefaultAudioConnectTimeoutMs.
void SetAudioConnectTimeoutMs(uint32_t milliseconds);
uint32_t GetAudioConnectTimeoutMs();

// Started once: the layer's lock is made at the first start; a second start changes nothing, and one
// stop ends it (the count never passes 1).
int32_t StartSocketLayer();
int32_t StopSocketLayer();
// entry point for tests' checks: whether the socket layer is started; game has no reader.
bool IsSocketLayerStarted();

// A blocking stream socket connected to host (a dotted IPv4 address, or a name looked up first) at
// port (above 65535: 37). The socket is stored in *out as soon as it exists; after a failed lookup
// (52) it stays open for the caller to close, after a failed connect (50) it is closed and *out -1.
int32_t AudioSocketConnect(const char* host, uint32_t port, int32_t* out);
// A non-blocking listening socket on the port: on the loopback interface unless anyInterface. 43
// when no socket can be made; 51 when it cannot be switched, bound or listened on (it is closed).
int32_t AudioSocketListen(uint16_t port, bool anyInterface, int32_t* out);
// The port a socket is bound to (0 when unknown).
// entry point for tests' checks: the port a socket is bound to; game has no reader.
uint16_t AudioSocketPort(int32_t socket);
// Closes unless the socket is -1; always 0.
int32_t AudioSocketClose(int32_t socket);
// Ends both directions without closing: a receive blocked on another thread returns (22), and the
// descriptor stays the caller's to close once that thread has left it, so it cannot be reused while
// still read.
int32_t AudioSocketShutdown(int32_t socket);
// One pending connection of a listening socket (non-blocking like it): 53 when none waits, 51 on
// error or an invalid socket.
int32_t AudioSocketAccept(int32_t listening, int32_t* out);
// The whole length, or what moved before the first failure in *moved: 53 when a non-blocking socket
// would block, 51 on error; receive also 22 when the peer closed, 37 for a null buffer or length 0.
int32_t AudioSocketSend(int32_t socket, const void* buffer, uint32_t length, uint32_t* moved);
int32_t AudioSocketReceive(int32_t socket, void* buffer, uint32_t length, uint32_t* moved);
// One line, a byte at a time, into buffer as a terminated text of at most size - 1 characters: LF
// ends it, CR is dropped, the stream's end or an error other than would-block ends it too (0). A
// longer line is cut and its rest stays unread. 53 at once on would-block; 51 invalid socket; 37 size 0.
int32_t AudioSocketReadLine(int32_t socket, char* buffer, uint32_t size);

// The name lookup the connect uses: the first IPv4 address of host in network order, or false. The
// test seam is process-wide; null restores the system's resolver. A lookup runs on a thread of its
// own, which owns its result: a connect that times out leaves it, and a late answer writes nothing of
// the caller's.
using AudioHostResolver = bool (*)(const char* host, uint32_t* address);
void SetAudioHostResolver(AudioHostResolver resolver);
