// What the in-memory Direct3D layers share for their call logs and injected failures: the
// "name(arguments)" text of one call and the use of one pending failure.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string FormatLayerCall(const char* name, const char* format, va_list arguments) {
  char text[512];
  vsnprintf(text, sizeof(text), format, arguments);
  std::string entry = name;
  entry += '(';
  entry += text;
  entry += ')';
  return entry;
}

// True, and one failure used up, when failures are pending.
inline bool TakePendingFailure(int32_t& pending) {
  if (pending <= 0) return false;
  --pending;
  return true;
}
