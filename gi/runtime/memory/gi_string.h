// The GI runtime's string: length, capacity and a plain block of capacity + 1 bytes from the
// runtime's allocator, always terminated at the length. Plain data: the owner releases it.
#pragma once

#include <cstdarg>
#include <cstdint>

struct GiString {
  int32_t length = 0;
  int32_t capacity = 0;
  char* chars = nullptr;  // null when there is no storage

  // The text, or a shared empty text without storage.
  const char* CStr() const;
  // Frees the storage; length and capacity are the caller's to reset.
  void Release();
  // Storage for exactly n characters, keeping the text. False below the length, without an
  // allocator or when the allocation fails (the string is then unchanged).
  bool Reserve(int32_t n);
  // A copy of other (its capacity and text); on a failed allocation the string is left empty.
  void Assign(const GiString& other);
  void CopyConstruct(const GiString& other);
  // The text's copy in storage of exactly its length; null or empty text: no storage.
  void ConstructFromText(const char* text);
  // printf-style; a failed format or allocation leaves the string empty without storage.
  void Format(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* pattern, va_list arguments);
};
