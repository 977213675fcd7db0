// Sample data for codec tests and benchmarks: text-like words, repeats of recent bytes and noise,
// so that a compressor finds every kind of match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint8_t> MixedData(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data;
  data.reserve(size);
  static const char kWords[][8] = {"block ", "archive", "stream ", "header ", "\n", "0123 "};
  while (data.size() < size) {
    switch (random() % 3) {
      case 0:
        for (const char* c = kWords[random() % 6]; *c; ++c) data.push_back(static_cast<uint8_t>(*c));
        break;
      case 1:
        if (data.size() > 64) {
          size_t from = data.size() - 1 - random() % 64;
          for (int i = 0, n = 4 + static_cast<int>(random() % 32); i < n; ++i) data.push_back(data[from + i]);
        }
        break;
      default:
        for (int i = 0, n = static_cast<int>(random() % 8); i < n; ++i) data.push_back(static_cast<uint8_t>(random()));
        break;
    }
  }
  data.resize(size);
  return data;
}
