// Shader keywords: the global table that numbers keyword names 0 to 255, and the 256-bit keyword set
// with its conversions to and from names and text. Any thread may look names up or register them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/threads/spin_read_write_word.h"
#include "foundation/text/core_string.h"

constexpr MemoryTag kMemoryTagKeywordNames = 20;
constexpr int32_t kMaxKeywordCount = 256;
constexpr int32_t kBuiltinKeywordCount = 28;

class KeywordNameTable {
 public:
  // Makes the global table and registers the built-in names, numbered 0 to 27. False when it exists
  // already or memory runs out.
  static bool Create();
  static void Destroy();
  static KeywordNameTable* Get();

  // The text of number, or "" when no name has it; valid until the table is destroyed.
  static const char* GetName(int32_t number);
  int32_t Count();

  // Name-to-number: the number of a known name, else a new one; 255 (reported once) when full.
  int32_t Intern(const char* name);

 private:
  struct NameLess {
    bool operator()(const char* a, const char* b) const;
  };
  void ReportFull(const char* name);

  std::map<const char*, int32_t, NameLess> numbers_;
  SpinReadWriteWord lock_;
};

// The number of a keyword name (0 to 255); without a table, 255 after an error report.
int32_t InternName256(const char* name);

struct ShaderKeywordSet {
  uint32_t words[8] = {};

  void Set(int32_t number) { words[(number >> 5) & 7] |= 1u << (number & 31); }
  void Clear(int32_t number) { words[(number >> 5) & 7] &= ~(1u << (number & 31)); }
  bool Has(int32_t number) const { return (words[(number >> 5) & 7] >> (number & 31)) & 1u; }
  void ClearAll() {
    for (uint32_t& word : words) word = 0;
  }
  bool operator==(const ShaderKeywordSet&) const = default;

  // Names separated by spaces (runs of spaces and spaces at either end add nothing).
  static void FromText(const CoreString& text, ShaderKeywordSet& set);
  static int32_t CountBits(const ShaderKeywordSet& set);
  static void ToSortedNames(const ShaderKeywordSet& set, std::vector<CoreString>& names);
  // The sorted names joined by single spaces.
  static void ToText(const ShaderKeywordSet& set, CoreString& text);
};
static_assert(sizeof(ShaderKeywordSet) == 32);

// Names in the given order with one space before each name after a non-empty prefix.
void JoinWithSpaces(const std::vector<CoreString>& names, CoreString& text);
void SortAndJoinNames(const std::vector<CoreString>& names, CoreString& text);
