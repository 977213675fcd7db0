// Shader containers assembled by hand for the tests (a position-only level-4.0 vertex program),
// and the one-byte program-blob header around a container.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "graphics/d3d11/tests/dxbc_test_chunks.h"
#include "platform/d3d11/dxbc_container.h"

// A program blob: the one-byte header, then the container.
inline DynamicArray<uint8_t, 4> ProgramBlob(const std::vector<uint8_t>& container, std::vector<uint8_t>& storage) {
  storage.assign(1, 0);
  storage.insert(storage.end(), container.begin(), container.end());
  DynamicArray<uint8_t, 4> blob;
  blob.BorrowBuffer(storage.data(), storage.size());
  return blob;
}

// A one-element signature: count, 8, then the element (name offset 32, index 0, system value,
// float, register 0, mask and read-write mask) and the name.
inline std::vector<uint32_t> Signature(const char* name, uint32_t systemValue, uint32_t readWriteMask) {
  std::vector<uint32_t> words = {1, 8, 32, 0, systemValue, 3, 0, 0xF | readWriteMask << 8};
  char text[16] = {};
  strncpy(text, name, sizeof text - 1);
  for (size_t i = 0; i < sizeof text; i += 4) {
    uint32_t word;
    memcpy(&word, text + i, 4);
    words.push_back(word);
  }
  return words;
}

// A level-4.0 vertex program, assembled by hand: position in, position out, with extra body words
// before the move.
inline std::vector<uint8_t> HandVertexShader(const std::vector<uint32_t>& extra, uint32_t destination, uint32_t index) {
  std::vector<uint32_t> body = {0x0300005F, 0x001010F2, 0, 0x04000067, 0x001020F2, 0, 1};  // dcl_input, dcl_output_siv
  body.insert(body.end(), extra.begin(), extra.end());
  for (uint32_t word : {0x05000036u, destination, index, 0x00101E46u, 0u, 0x0100003Eu}) body.push_back(word);  // mov, ret
  std::vector<uint32_t> program = {0x00010040, static_cast<uint32_t>(2 + body.size())};
  program.insert(program.end(), body.begin(), body.end());
  const std::vector<uint8_t> chunks[3] = {MakeDxbcTestChunk("ISGN", Signature("POSITION", 0, 0xF)),
                                          MakeDxbcTestChunk("OSGN", Signature("SV_POSITION", 1, 0)), MakeDxbcTestChunk("SHDR", program)};
  const uint8_t* pointers[3] = {chunks[0].data(), chunks[1].data(), chunks[2].data()};
  std::vector<uint8_t> out(BuildDxbcContainer(pointers, 3, nullptr, 0));
  BuildDxbcContainer(pointers, 3, out.data(), out.size());
  return out;
}

