// Sorting of render records by leading words: each item carries a few 64-bit words that order as
// the list's comparator does wherever they differ, and the comparator decides only between items
// whose words are all equal. Lists of many items take stable radix passes over the bytes that
// differ in some item and then an introsort of each run of equal words; short lists one introsort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace lead_word_sort_detail {

// Below this many items one introsort over everything is quicker than the radix passes.
constexpr uint32_t kRadixSortLeast = 256;

// Least significant byte first, skipping bytes that are the same in every item; the items end in
// whichever array the last pass wrote, which is returned.
template <typename Item>
Item* RadixSort(Item* items, Item* spare, uint32_t count) {
  constexpr size_t kWords = std::size(Item{}.lead);
  uint64_t varying[kWords] = {};
  for (uint32_t i = 1; i < count; ++i) {
    for (size_t w = 0; w < kWords; ++w) varying[w] |= items[i].lead[w] ^ items[0].lead[w];
  }
  for (size_t w = kWords; w-- > 0;) {
    for (uint32_t shift = 0; shift < 64; shift += 8) {
      if (((varying[w] >> shift) & 0xFFu) == 0) continue;
      uint32_t starts[256] = {};
      for (uint32_t i = 0; i < count; ++i) ++starts[(items[i].lead[w] >> shift) & 0xFFu];
      uint32_t total = 0;
      for (uint32_t& start : starts) {
        const uint32_t n = start;
        start = total;
        total += n;
      }
      for (uint32_t i = 0; i < count; ++i) spare[starts[(items[i].lead[w] >> shift) & 0xFFu]++] = items[i];
      Item* sorted = spare;
      spare = items;
      items = sorted;
    }
  }
  return items;
}

template <typename Item>
int32_t CompareLeads(const Item& l, const Item& r) {
  for (size_t w = 0; w < std::size(l.lead); ++w) {
    if (l.lead[w] != r.lead[w]) return l.lead[w] < r.lead[w] ? -1 : 1;
  }
  return 0;
}

}  // namespace lead_word_sort_detail

// Sorts count items (spare: room for as many, or null for one introsort) by their lead words, then
// equal words by less; returns the array that holds the result (items or spare).
template <typename Item, typename Less>
Item* SortByLeadWords(Item* items, Item* spare, uint32_t count, Less less) {
  using namespace lead_word_sort_detail;
  if (count < kRadixSortLeast || spare == nullptr) {
    std::sort(items, items + count, [&](const Item& l, const Item& r) {
      const int32_t c = CompareLeads(l, r);
      return c != 0 ? c < 0 : less(l, r);
    });
    return items;
  }
  items = RadixSort(items, spare, count);
  for (uint32_t first = 0; first < count;) {
    uint32_t end = first + 1;
    while (end < count && CompareLeads(items[end], items[first]) == 0) ++end;
    if (end - first > 1) std::sort(items + first, items + end, less);
    first = end;
  }
  return items;
}
