// A plain UDP socket bound to a free loopback port, for tests and fuzzers that play a peer by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

// The socket (-1 when none could be made, with *boundPort 0); *boundPort gets the port the system chose.
inline int OpenLoopbackUdpSocket(uint16_t* boundPort) {
  *boundPort = 0;
  const int handle = socket(AF_INET, SOCK_DGRAM, 0);
  if (handle < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
  *boundPort = ntohs(address.sin_port);
  return handle;
}
