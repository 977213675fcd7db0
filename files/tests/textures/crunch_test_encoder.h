// Our own encoder of crunched textures, for tests: it takes DXT1 or DXT5 blocks (DXT5 for DXT3 too) and writes a crunched
// file that the decoder must turn back into exactly those blocks. Palettes hold the distinct
// endpoints and selectors in order of first use; each chunk takes the first tile layout whose tiles
// agree on their endpoints.
#pragma once

#include <cstdint>
#include <vector>

struct CrunchSource {
  uint32_t width = 0, height = 0;
  uint32_t faces = 1;
  uint32_t format = 0;  // crunch format: 0 DXT1, 1 DXT3 (given as DXT5 blocks), 2 DXT5
  // Per level, per face: the level's blocks row by row (8 bytes each for DXT1, 16 for DXT5).
  std::vector<std::vector<std::vector<uint8_t>>> levels;
};

std::vector<uint8_t> EncodeCrunchedTexture(const CrunchSource& source);

// Deterministic test blocks: a level of blocksX x blocksY blocks drawn from a few endpoints and
// selectors, so that palettes and tile layouts of every kind occur.
std::vector<uint8_t> MakeTestBlocks(uint32_t blocksX, uint32_t blocksY, uint32_t bytesPerBlock, uint32_t seed);
