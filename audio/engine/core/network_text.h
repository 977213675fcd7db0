// The two text helpers of the network stream reader: the status line of a reply and the Base64
// form of credentials.
#pragma once

#include <cstdint>

// The protocol words a status line may start with, by index.
constexpr const char* kStatusLineProtocols[3] = {"HTTP/1.0", "HTTP/1.1", "ICY"};

// Terminates the first and second words in place (never at or past length) and stores the
// protocol's index and the decimal code. No known protocol or no end of the second word inside the
// length: 37, nothing stored. Null text or outputs: 37.
int32_t ParseStatusLine(char* text, int32_t length, int32_t* protocol, int32_t* code);
// The standard alphabet with '=' padding, zero-terminated. Null text or buffer, or no room for a
// character or the terminator: 37.
int32_t Base64Encode(const char* text, char* out, int32_t size);
