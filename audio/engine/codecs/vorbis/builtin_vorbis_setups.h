// The setup headers built into the program: container sounds that carry no setup of their own name
// one of these by key. An entry is either a whole header or a patch over another entry's header.
#pragma once

#include <cstdint>

struct BuiltinVorbisSetup {
  const unsigned char* block;
  uint32_t headerLength;
  uint32_t key;
  const unsigned char* base;  // null: the block is the whole header
  uint32_t patchOffset;
  uint32_t patchLength;
};

// Key of the general-purpose setup (flat floor, 8-bit scalar residue, any channel count).
constexpr uint32_t kBuiltinVorbisSetupFlat = 0x464C4154;
// Keys of the stock encoder's setups for its variable-bit-rate quality 0.5 at 44100 Hz.
constexpr uint32_t kBuiltinVorbisSetupEncoderMono = 0x45513531;
constexpr uint32_t kBuiltinVorbisSetupEncoderStereo = 0x45513532;

const BuiltinVorbisSetup* BuiltinVorbisSetups(uint32_t* count);
