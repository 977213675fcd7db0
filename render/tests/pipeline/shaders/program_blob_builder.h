// Builds program blobs in the engine's layout word by word, whole or damaged, for the program
// creation tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/pipeline/shaders/gpu_program_blob.h"

class ProgramBlobBuilder {
 public:
  ProgramBlobBuilder& Word(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  ProgramBlobBuilder& Text(const std::string& text) {
    Word(static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0xCD);  // padding bytes are never read
    return *this;
  }
  // Magic, type, the four skipped words, the keywords and the code.
  ProgramBlobBuilder& Header(uint32_t type, const std::vector<std::string>& keywords, const std::string& code) {
    Word(kGpuProgramBlobMagic).Word(type).Word(0).Word(0).Word(0).Word(0);
    Word(static_cast<uint32_t>(keywords.size()));
    for (const std::string& keyword : keywords) Text(keyword);
    return Text(code);
  }
  ProgramBlobBuilder& Parameter(const std::string& name, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                                uint32_t w5, uint32_t w6) {
    Text(name);
    return Word(w1).Word(w2).Word(w3).Word(w4).Word(w5).Word(w6);
  }
  ProgramBlobBuilder& Binding(const std::string& name, uint32_t kind, uint32_t index, uint32_t extra) {
    Text(name);
    return Word(kind).Word(index).Word(extra);
  }

  std::vector<uint8_t> bytes;
};
