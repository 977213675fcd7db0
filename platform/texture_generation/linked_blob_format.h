// The linked blob: what a link session produces and an instance is made from. It carries its own
// length, so a caller that lost the byte count can still hand it over (count 0).
//
// Layout (little-endian): "TGLB", total length, version 1; inputs (uid, identifier, value type,
// value, range, role, constant flag); node programs; outputs (uid, size, format code, mip count,
// library parameter, range flag, and per channel the program, its channel and a range).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/texture_generation/generator_package_format.h"

constexpr uint32_t kGenBlobMagic = 0x424C4754;  // "TGLB"
constexpr uint32_t kGenBlobVersion = 1;
constexpr uint32_t kGenBlobHeaderBytes = 12;

struct GenLinkedInput {
  uint32_t uid = 0;
  std::string identifier;
  int32_t valueType = 0;
  float value[4] = {0, 0, 0, 0};
  float minimum = 0, maximum = 1;
  int32_t role = kGenRolePlain;
  uint32_t constant = 0;  // set at link time: not listed by the instance, value fixed
};

struct GenLinkedChannel {
  uint32_t program = 0;
  int32_t channel = 0;
  float rangeStart = 0, rangeEnd = 1;
};

struct GenLinkedOutput {
  uint32_t uid = 0;
  uint32_t width = 0, height = 0;
  uint32_t formatCode = 0;
  uint32_t mipCount = 1;
  uint32_t libraryParam = 0;
  int32_t useRanges = 0;
  GenLinkedChannel channels[4];
};

struct GenLinkedBlob {
  std::vector<GenLinkedInput> inputs;
  std::vector<std::vector<GenNode>> programs;
  std::vector<GenLinkedOutput> outputs;
};

// count 0: the blob's own length field is taken. kGenErrorBadBlob for anything out of bounds.
int32_t ParseLinkedBlob(const uint8_t* bytes, size_t count, GenLinkedBlob& out);
void WriteLinkedBlob(const GenLinkedBlob& blob, std::vector<uint8_t>& out);
