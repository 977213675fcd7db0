/*
 * Packs DXT blocks into a crunched texture file and makes repeatable blocks for it. The encoder
 * first walks all levels, collecting distinct endpoints and selectors into palettes and noting
 * palette indexes in the order a decoder needs them. Only then are the palette sizes known, so a
 * second walk turns the indexes into deltas and counts them. The counts give one set of Huffman
 * models shared by all levels, and a last walk writes the levels with them. Palettes, tables and
 * levels then follow the header, whose offsets, sizes and checksums are filled in at the end.
 */
#include "files/tests/textures/crunch_test_encoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <queue>

#include "files/textures/crunch/crunch_format.h"

namespace {

using namespace crunch;

// Collects bits from the highest bit of each byte down. Unused bits of the last byte stay zero.
class BitWriter {
 public:
  void Bits(uint32_t value, uint32_t count) {
    // Highest bit first: the value 5 in 3 bits goes out as 1, 0, 1 and makes a first byte of 0xA0.
    for (uint32_t i = count; i-- > 0;) Bit((value >> i) & 1);
  }
  void Bit(uint32_t bit) {
    // Zero used bits means there is no open byte, either at the start or after a full one, so a
    // new byte is added before it is written to.
    if (used_ == 0) bytes.push_back(0);
    if (bit) bytes.back() |= static_cast<uint8_t>(0x80 >> used_);
    used_ = (used_ + 1) & 7;
  }
  std::vector<uint8_t> bytes;

 private:
  uint32_t used_ = 0;
};

// Code sizes of a Huffman code over the frequencies, no longer than limit (flat sizes when the
// optimal code would be longer).
std::vector<uint8_t> CodeSizes(const std::vector<uint32_t>& frequencies, uint32_t limit) {
  // A size of 0 marks a symbol that does not occur and gets no code.
  std::vector<uint8_t> sizes(frequencies.size(), 0);
  struct Node {
    uint64_t weight;
    int index;  // leaf symbol, or -1 - internal index
  };
  std::vector<std::pair<int, int>> children;
  // The comparison is reversed because priority_queue keeps the largest on top, and the lightest
  // node is wanted.
  auto compare = [](const Node& a, const Node& b) { return a.weight > b.weight; };
  std::priority_queue<Node, std::vector<Node>, decltype(compare)> heap(compare);
  uint32_t used = 0;
  for (size_t i = 0; i < frequencies.size(); ++i) {
    if (frequencies[i] != 0) {
      heap.push({frequencies[i], static_cast<int>(i)});
      ++used;
    }
  }
  if (used == 0) return sizes;
  // A lone symbol would be the root at depth 0 and get no bits at all, so it is given one.
  if (used == 1) {
    sizes[heap.top().index] = 1;
    return sizes;
  }
  while (heap.size() > 1) {
    Node a = heap.top();
    heap.pop();
    Node b = heap.top();
    heap.pop();
    children.push_back({a.index, b.index});
    // The first joined pair gets index -1 and is found again at children[0]. Counting from 1 keeps
    // it apart from leaf symbol 0. Frequencies 1, 1, 2 end with sizes 2, 2, 1.
    heap.push({a.weight + b.weight, -static_cast<int>(children.size())});
  }
  uint32_t longest = 0;
  // Walks the tree from the root with a stack of its own; the depth at which a leaf is met is its
  // code size.
  std::vector<std::pair<int, uint32_t>> stack = {{heap.top().index, 0}};
  while (!stack.empty()) {
    auto [index, depth] = stack.back();
    stack.pop_back();
    if (index >= 0) {
      sizes[index] = static_cast<uint8_t>(depth);
      longest = std::max(longest, depth);
    } else {
      const auto& pair = children[-index - 1];
      stack.push_back({pair.first, depth + 1});
      stack.push_back({pair.second, depth + 1});
    }
  }
  // Too long a code is replaced as a whole by equal sizes, the smallest that gives each used
  // symbol its own code: 5 symbols need 3 bits. This costs some space but stays a valid prefix
  // code.
  if (longest > limit) {
    uint8_t flat = 1;
    while ((1u << flat) < used) ++flat;
    for (size_t i = 0; i < frequencies.size(); ++i) sizes[i] = frequencies[i] != 0 ? flat : 0;
  }
  return sizes;
}

// Sizes and codes run in parallel, indexed by symbol.
struct Model {
  std::vector<uint8_t> sizes;
  std::vector<uint16_t> codes;
  // A symbol with size 0 would write nothing and put the reader out of step, so only symbols
  // counted for this model may be passed.
  void Put(BitWriter& out, uint32_t symbol) const { out.Bits(codes[symbol], sizes[symbol]); }
};

// Sends the model of the symbols' frequencies and returns it for coding.
Model SendModel(BitWriter& out, std::vector<uint32_t> frequencies) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < frequencies.size(); ++i) {
    // Unused symbols at the end are dropped from the model: counts 0, 3, 0, 1, 0, 0 give a total
    // of 4. Unused ones in between stay, with size 0.
    if (frequencies[i] != 0) total = i + 1;
  }
  if (total == 0) {  // a model must have a symbol: an unused one stands in
    frequencies.assign(1, 1);
    total = 1;
  }
  frequencies.resize(total);
  Model model;
  model.sizes = CodeSizes(frequencies, kMaxCodeSize);
  model.codes.resize(total);
  // Canonical codes follow from the sizes alone, so sending the sizes is enough for the decoder to
  // rebuild them.
  AssignCanonicalCodes(model.sizes.data(), total, model.codes.data());

  // The code sizes as code-length symbols, with runs of zeros and repeats.
  struct Item {
    // A code-length symbol and the value that follows it in plain bits, if it takes any.
    uint32_t symbol, extra, extraBits;
  };
  std::vector<Item> items;
  for (uint32_t i = 0; i < total;) {
    uint32_t run = 1;
    while (i + run < total && model.sizes[i + run] == model.sizes[i]) ++run;
    if (model.sizes[i] == 0 && run >= kMinSmallZeroRun) {
      // The cap keeps the extra value at 127 or less. A longer run is split, and the next turn of
      // the loop carries on with the rest.
      run = std::min(run, kMinLargeZeroRun + 127);
      if (run >= kMinLargeZeroRun) {
        items.push_back({kLargeZeroRun, run - kMinLargeZeroRun, kLargeZeroRunBits});
      } else {
        // A run too short for the large symbol but longer than the small one can say is also cut,
        // and the remainder is looked at again.
        run = std::min(run, kMinSmallZeroRun + 7);
        items.push_back({kSmallZeroRun, run - kMinSmallZeroRun, kSmallZeroRunBits});
      }
      i += run;
    } else if (model.sizes[i] != 0 && run >= 1 + kMinSmallRepeat) {
      // A repeat refers to the size before it, so the size goes out once on its own and the repeat
      // covers the others of the run.
      items.push_back({model.sizes[i], 0, 0});
      uint32_t repeat = std::min(run - 1, kMinLargeRepeat + 63);
      if (repeat >= kMinLargeRepeat) {
        items.push_back({kLargeRepeat, repeat - kMinLargeRepeat, kLargeRepeatBits});
      } else {
        repeat = std::min(repeat, kMinSmallRepeat + 3);
        items.push_back({kSmallRepeat, repeat - kMinSmallRepeat, kSmallRepeatBits});
      }
      // One for the size itself plus the repeats; anything the cap left over starts a new run.
      i += 1 + repeat;
    } else {
      // Moves on by one symbol only, even inside a run that was too short to code as one.
      items.push_back({model.sizes[i], 0, 0});
      ++i;
    }
  }
  std::vector<uint32_t> lengthFrequencies(kCodeLengthSymbols, 0);
  for (const Item& item : items) ++lengthFrequencies[item.symbol];
  Model lengths;
  // The code sizes are Huffman coded themselves, with a smaller limit because each of these sizes
  // is sent in 3 bits and cannot exceed 7.
  lengths.sizes = CodeSizes(lengthFrequencies, kMaxCodeLengthCodeSize);
  lengths.codes.resize(kCodeLengthSymbols);
  AssignCanonicalCodes(lengths.sizes.data(), kCodeLengthSymbols, lengths.codes.data());

  out.Bits(total, kSymbolCountBits);
  out.Bits(kCodeLengthSymbols, 5);
  // Sent in the order of the shared table, not by symbol number, so a reader has to place them
  // through the same table.
  for (uint32_t i = 0; i < kCodeLengthSymbols; ++i) out.Bits(lengths.sizes[kCodeLengthOrder[i]], 3);
  for (const Item& item : items) {
    lengths.Put(out, item.symbol);
    if (item.extraBits != 0) out.Bits(item.extra, item.extraBits);
  }
  return model;
}

// Two passes over the same symbol sequence: first counting, then writing.
struct SymbolStream {
  std::vector<uint32_t> symbols;
  // Every symbol must be below the alphabet size, since it indexes the counts without a check.
  std::vector<uint32_t> Frequencies(uint32_t alphabet) const {
    std::vector<uint32_t> counts(alphabet, 0);
    for (uint32_t symbol : symbols) ++counts[symbol];
    return counts;
  }
};

// The bytes 1F 00 00 F8 give 0xF800001F: the last byte ends up highest.
uint32_t Little(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// Returns the position of the key in the palette, adding it on first sight. Palette and lookup
// must grow together, or later indexes would point at the wrong entry.
template <typename Key>
uint32_t IndexOf(std::vector<Key>& palette, std::map<Key, uint32_t>& lookup, const Key& key) {
  auto found = lookup.find(key);
  if (found != lookup.end()) return found->second;
  uint32_t index = static_cast<uint32_t>(palette.size());
  palette.push_back(key);
  lookup[key] = index;
  return index;
}

// Writes into space that already exists and keeps only the low bytes: 0x010203 in 2 bytes becomes
// 02 03, without any error.
void PutBig(std::vector<uint8_t>& out, size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// Expects blocks for every level and face, row by row, each level rounded up to whole blocks. The
// returned file starts with its header, and all offsets count from there.
std::vector<uint8_t> EncodeCrunchedTexture(const CrunchSource& source) {
  // Every format but DXT1 is coded with alpha blocks, DXT3 included, so its source must hold DXT5
  // alpha blocks.
  const bool dxt5 = source.format != kFormatDxt1;
  const uint32_t blockBytes = BytesPerBlock(source.format);
  // DXT codes name the two end colours first and the steps between them after. These tables
  // renumber them along the line from one end to the other, so code 1, the second end, becomes 3
  // here and 7 for alpha.
  const uint8_t linearFromDxt1[4] = {0, 3, 1, 2};
  const uint8_t linearFromDxt5[8] = {0, 7, 1, 2, 3, 4, 5, 6};

  std::vector<uint32_t> colorEndpoints, colorSelectors;
  std::vector<uint32_t> alphaEndpoints;
  std::vector<uint64_t> alphaSelectors;
  std::map<uint32_t, uint32_t> colorEndpointIndex, colorSelectorIndex, alphaEndpointIndex;
  std::map<uint64_t, uint32_t> alphaSelectorIndex;

  // Per level: the symbols of the chunk encodings, endpoint deltas and selector deltas in order.
  struct LevelSymbols {
    std::vector<std::pair<int, uint32_t>> sequence;  // (stream, value): 0 chunk encoding, 1/2 colour/alpha endpoint, 3/4 colour/alpha selector
  };
  std::vector<LevelSymbols> levels(source.levels.size());
  // Indexes are collected first; deltas need the palette sizes, which are known only at the end.
  for (size_t level = 0; level < source.levels.size(); ++level) {
    const uint32_t width = std::max(1u, source.width >> level), height = std::max(1u, source.height >> level);
    // Blocks are 4 x 4 pixels and chunks 2 x 2 blocks, both rounded up: 20 x 12 pixels make 5 x 3
    // blocks and 3 x 2 chunks.
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const uint32_t chunksX = (blocksX + 1) / 2, chunksY = (blocksY + 1) / 2;
    // Starts empty for each level but runs on across its faces, so a group of three encodings can
    // span two faces.
    std::vector<uint32_t> pendingEncodings;
    for (uint32_t face = 0; face < source.faces; ++face) {
      const std::vector<uint8_t>& blocks = source.levels[level][face];
      for (uint32_t chunkY = 0; chunkY < chunksY; ++chunkY) {
        for (uint32_t step = 0; step < chunksX; ++step) {
          // Odd rows run from right to left, so with 3 chunks row 1 is visited as 2, 1, 0. The
          // next chunk is always a neighbour within a face, which tends to keep deltas small.
          const uint32_t chunkX = (chunkY & 1) ? chunksX - 1 - step : step;
          uint32_t color[4], alpha[4], colorSel[4], alphaSelIndex[4];
          bool real[4];
          for (uint32_t block = 0; block < 4; ++block) {
            const uint32_t x = chunkX * 2 + (block & 1), y = chunkY * 2 + (block >> 1);
            real[block] = x < blocksX && y < blocksY;
            // A block outside the level borrows the nearest one at the edge, so padding adds no
            // new entries to the selector palettes.
            const uint8_t* b = blocks.data() + (static_cast<size_t>(std::min(y, blocksY - 1)) * blocksX +
                                                std::min(x, blocksX - 1)) * blockBytes;
            const uint8_t* colorBlock = dxt5 ? b + 8 : b;
            // Both 16-bit end colours make one 32-bit key, the first in the low half.
            color[block] = Little(colorBlock, 4);
            uint32_t selectors = Little(colorBlock + 4, 4);
            uint32_t linearSelectors = 0;
            // For one row the codes 0, 1, 2, 3 (0xE4) become 0, 3, 1, 2 (0x9C).
            for (int i = 0; i < 16; ++i) linearSelectors |= linearFromDxt1[(selectors >> (2 * i)) & 3] << (2 * i);
            colorSel[block] = IndexOf(colorSelectors, colorSelectorIndex, linearSelectors);
            if (dxt5) {
              // The alpha arrays are filled only for formats with alpha, and each later use
              // depends on the same flag.
              alpha[block] = Little(b, 2);
              uint64_t packed = 0;
              for (int i = 0; i < 6; ++i) packed |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
              uint64_t linear = 0;
              for (int i = 0; i < 16; ++i) linear |= static_cast<uint64_t>(linearFromDxt5[(packed >> (3 * i)) & 7]) << (3 * i);
              alphaSelIndex[block] = IndexOf(alphaSelectors, alphaSelectorIndex, linear);
            }
          }
          // Takes the first tile layout in which all real blocks sharing a tile have equal
          // endpoints. Padding blocks never rule a layout out, as no pixel of theirs is shown.
          uint32_t encoding = 7;
          for (uint32_t e = 0; e < 8; ++e) {
            bool fits = true;
            for (uint32_t i = 0; i < 4 && fits; ++i) {
              for (uint32_t j = 0; j < 4 && fits; ++j) {
                if (!real[i] || !real[j] || kChunkTiles[e][i] != kChunkTiles[e][j]) continue;
                fits = color[i] == color[j] && (!dxt5 || alpha[i] == alpha[j]);
              }
            }
            if (fits) {
              encoding = e;
              break;
            }
          }
          pendingEncodings.push_back(encoding);
          // Chunk encodings go out three at a time ahead of their chunks; a placeholder marks where.
          if (pendingEncodings.size() % 3 == 1) levels[level].sequence.push_back({0, 0});
          // Each tile takes the endpoints of its first real block (padding blocks only when none is).
          uint32_t tileColor[4] = {}, tileAlpha[4] = {};
          bool tileSet[4] = {};
          for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t block = 0; block < 4; ++block) {
              const uint32_t tile = kChunkTiles[encoding][block];
              if (tileSet[tile] || real[block] != (pass == 0)) continue;
              tileSet[tile] = true;
              tileColor[tile] = color[block];
              tileAlpha[tile] = dxt5 ? alpha[block] : 0;
            }
          }
          // Within a chunk the order is fixed: colour endpoints of all tiles, then alpha endpoints
          // of all tiles, then the selectors block by block.
          for (uint32_t tile = 0; tile < kChunkTileCount[encoding]; ++tile) {
            levels[level].sequence.push_back({1, IndexOf(colorEndpoints, colorEndpointIndex, tileColor[tile])});
          }
          if (dxt5) {
            for (uint32_t tile = 0; tile < kChunkTileCount[encoding]; ++tile) {
              levels[level].sequence.push_back({2, IndexOf(alphaEndpoints, alphaEndpointIndex, tileAlpha[tile])});
            }
          }
          // Selectors are written for all four blocks, padding included, so that the count per
          // chunk never varies.
          for (uint32_t block = 0; block < 4; ++block) {
            levels[level].sequence.push_back({3, colorSel[block]});
            if (dxt5) levels[level].sequence.push_back({4, alphaSelIndex[block]});
          }
        }
      }
    }
    // Fill the placeholders with the three encodings they announce (missing ones as 0).
    size_t next = 0;
    for (auto& item : levels[level].sequence) {
      if (item.first != 0) continue;
      uint32_t symbol = 0;
      for (uint32_t k = 0; k < 3; ++k) {
        uint32_t e = next + k < pendingEncodings.size() ? pendingEncodings[next + k] : 0;
        // Three bits per encoding, the first lowest: 2, 5, 1 give 2 + 40 + 64 = 106.
        symbol |= e << (3 * k);
      }
      item.second = symbol;
      // Each placeholder stands for three encodings, so the next one continues from there.
      next += 3;
    }
  }

  // Turn palette indexes into deltas modulo the palette sizes.
  const uint32_t counts[5] = {0, static_cast<uint32_t>(colorEndpoints.size()), static_cast<uint32_t>(alphaEndpoints.size()),
                              static_cast<uint32_t>(colorSelectors.size()), static_cast<uint32_t>(alphaSelectors.size())};
  // One stream per kind of symbol, over all levels together, because the levels share their
  // models.
  SymbolStream streams[5];
  for (LevelSymbols& level : levels) {
    // Reset per level and not per face, so each level can be decoded without the others.
    uint32_t previous[5] = {};
    for (auto& item : level.sequence) {
      if (item.first == 0) {
        streams[0].symbols.push_back(item.second);
        continue;
      }
      uint32_t index = item.second;
      // Adding the palette size before subtracting keeps the unsigned value from wrapping. With 5
      // entries, going from index 3 to 1 gives (1 + 5 - 3) % 5 = 3, and a reader gets back (3 + 3)
      // % 5 = 1.
      uint32_t delta = (index + counts[item.first] - previous[item.first]) % counts[item.first];
      previous[item.first] = index;
      // The sequence now holds deltas, so the later writing pass emits exactly the symbols counted
      // here.
      item.second = delta;
      streams[item.first].symbols.push_back(delta);
    }
  }

  // Palettes.
  auto colorEndpointStream = [&]() {
    BitWriter out;
    std::vector<uint32_t> deltas5, deltas6, sequence;
    uint32_t previous[6] = {};
    // Red, green and blue of the first colour and then of the second; green has 6 bits and the
    // others 5.
    const uint32_t masks[6] = {31, 63, 31, 31, 63, 31};
    for (uint32_t endpoint : colorEndpoints) {
      const uint32_t component[6] = {(endpoint >> 11) & 31, (endpoint >> 5) & 63, endpoint & 31,
                                     (endpoint >> 27) & 31, (endpoint >> 21) & 63, (endpoint >> 16) & 31};
      for (int c = 0; c < 6; ++c) {
        // Wraps within the component's range: from 30 to 2 the 5-bit delta is 4.
        uint32_t delta = (component[c] - previous[c]) & masks[c];
        previous[c] = component[c];
        sequence.push_back(delta);
        (masks[c] == 63 ? deltas6 : deltas5).push_back(delta);
      }
    }
    SymbolStream five{deltas5}, six{deltas6};
    Model m5 = SendModel(out, five.Frequencies(32));
    Model m6 = SendModel(out, six.Frequencies(64));
    // The deltas were stored six per endpoint, so the position modulo 6 tells the component and
    // with it the model.
    for (size_t i = 0; i < sequence.size(); ++i) (masks[i % 6] == 63 ? m6 : m5).Put(out, sequence[i]);
    return out.bytes;
  };
  auto selectorStream = [](const auto& palette, uint32_t bits, uint32_t side) {
    BitWriter out;
    SymbolStream symbols;
    // Each of the 16 pixels is predicted from the same pixel of the palette entry before it; the
    // first entry is measured against zeros.
    uint32_t previous[16] = {};
    const uint32_t mask = (1u << bits) - 1, half = side / 2;
    for (auto entry : palette) {
      for (int pair = 0; pair < 8; ++pair) {
        uint32_t a = (entry >> (bits * pair * 2)) & mask, b = (entry >> (bits * (pair * 2 + 1))) & mask;
        // The smallest delta in -half..half that reaches each value from the previous one.
        int da = static_cast<int>(a) - static_cast<int>(previous[pair * 2]);
        int db = static_cast<int>(b) - static_cast<int>(previous[pair * 2 + 1]);
        auto wrap = [&](int d) {
          if (d > static_cast<int>(half)) d -= static_cast<int>(mask + 1);
          if (d < -static_cast<int>(half)) d += static_cast<int>(mask + 1);
          return d;
        };
        da = wrap(da);
        db = wrap(db);
        previous[pair * 2] = a;
        previous[pair * 2 + 1] = b;
        // Two neighbouring pixels share a symbol. For colours, with half 3 and side 7, deltas -1
        // and 2 give 2 + 7 * 5 = 37, out of 49 possible symbols.
        symbols.symbols.push_back(static_cast<uint32_t>(da + static_cast<int>(half)) +
                                  side * static_cast<uint32_t>(db + static_cast<int>(half)));
      }
    }
    Model model = SendModel(out, symbols.Frequencies(side * side));
    for (uint32_t symbol : symbols.symbols) model.Put(out, symbol);
    return out.bytes;
  };
  auto alphaEndpointStream = [&]() {
    BitWriter out;
    SymbolStream symbols;
    uint32_t first = 0, second = 0;
    for (uint32_t endpoint : alphaEndpoints) {
      // The low byte is the first alpha and the high byte the second, each with its own
      // predecessor but with one model for both. From 250 to 4 the delta is 10.
      symbols.symbols.push_back(((endpoint & 255) - first) & 255);
      symbols.symbols.push_back(((endpoint >> 8) - second) & 255);
      first = endpoint & 255;
      second = endpoint >> 8;
    }
    Model model = SendModel(out, symbols.Frequencies(256));
    for (uint32_t symbol : symbols.symbols) model.Put(out, symbol);
    return out.bytes;
  };

  // Indexed by the palette constants. Without alpha two of them stay empty, and their header
  // records become zero.
  std::vector<std::vector<uint8_t>> palettes(4);
  palettes[kColorEndpoints] = colorEndpointStream();
  palettes[kColorSelectors] = selectorStream(colorSelectors, 2, 7);
  if (dxt5) {
    palettes[kAlphaEndpoints] = alphaEndpointStream();
    palettes[kAlphaSelectors] = selectorStream(alphaSelectors, 3, 15);
  }

  // Tables, then the levels coded with them.
  BitWriter tables;
  Model models[5];
  // The order of the models in the tables is chunk encodings, colour endpoints, colour selectors,
  // alpha endpoints, alpha selectors, which is not the order of the stream numbers.
  models[0] = SendModel(tables, streams[0].Frequencies(kChunkEncodingSymbols));
  models[1] = SendModel(tables, streams[1].Frequencies(std::max(1u, counts[1])));
  models[3] = SendModel(tables, streams[3].Frequencies(std::max(1u, counts[3])));
  if (dxt5) {
    models[2] = SendModel(tables, streams[2].Frequencies(std::max(1u, counts[2])));
    models[4] = SendModel(tables, streams[4].Frequencies(std::max(1u, counts[4])));
  }
  std::vector<std::vector<uint8_t>> levelBytes;
  for (const LevelSymbols& level : levels) {
    // A new writer per level makes each level start on a whole byte, as the byte offsets in the
    // header require.
    BitWriter out;
    for (const auto& item : level.sequence) models[item.first].Put(out, item.second);
    levelBytes.push_back(out.bytes);
  }

  const uint32_t levelCount = static_cast<uint32_t>(source.levels.size());
  const size_t headerSize = HeaderSize(levelCount);
  std::vector<uint8_t> file(headerSize, 0);
  size_t offset = headerSize;
  // The offsets are handed out in index order, and the body must join the palettes in that same
  // order further down.
  for (int p = 0; p < 4; ++p) {
    const uint32_t count = p == kColorEndpoints ? counts[1] : p == kColorSelectors ? counts[3]
                         : p == kAlphaEndpoints ? counts[2] : counts[4];
    PutBig(file, kOffsetPalettes + kPaletteRecordSize * p, palettes[p].empty() ? 0 : static_cast<uint32_t>(offset), 3);
    PutBig(file, kOffsetPalettes + kPaletteRecordSize * p + 3, static_cast<uint32_t>(palettes[p].size()), 3);
    // The count has 2 bytes and offset and size have 3, so a palette must stay within 65535
    // entries and the file offsets below 16 MiB.
    PutBig(file, kOffsetPalettes + kPaletteRecordSize * p + 6, palettes[p].empty() ? 0 : count, 2);
    offset += palettes[p].size();
  }
  PutBig(file, kOffsetTablesSize, static_cast<uint32_t>(tables.bytes.size()), 2);
  PutBig(file, kOffsetTablesOffset, static_cast<uint32_t>(offset), 3);
  offset += tables.bytes.size();
  for (uint32_t level = 0; level < levelCount; ++level) {
    PutBig(file, kOffsetLevelOffsets + 4 * level, static_cast<uint32_t>(offset), 4);
    offset += levelBytes[level].size();
  }
  PutBig(file, kOffsetSignature, kSignature, 2);
  PutBig(file, kOffsetHeaderSize, static_cast<uint32_t>(headerSize), 2);
  // The offset has passed every part by now, so this is the length of the whole file, header
  // included.
  PutBig(file, kOffsetDataSize, static_cast<uint32_t>(offset), 4);
  PutBig(file, kOffsetWidth, source.width, 2);
  PutBig(file, kOffsetHeight, source.height, 2);
  file[kOffsetLevels] = static_cast<uint8_t>(levelCount);
  file[kOffsetFaces] = static_cast<uint8_t>(source.faces);
  file[kOffsetFormat] = static_cast<uint8_t>(source.format);
  std::vector<uint8_t> body = Concat(palettes);
  body.insert(body.end(), tables.bytes.begin(), tables.bytes.end());
  for (const auto& level : levelBytes) body.insert(body.end(), level.begin(), level.end());
  file.insert(file.end(), body.begin(), body.end());
  // Needs the body in place, and must come before the header checksum, which covers this field.
  PutBig(file, kOffsetDataCrc, Crc16(file.data() + headerSize, file.size() - headerSize), 2);
  PutBig(file, kOffsetHeaderCrc, Crc16(file.data() + kOffsetDataSize, headerSize - kOffsetDataSize), 2);
  return file;
}

// The same arguments always give the same blocks. Few endpoints and selectors are used, so
// palettes stay small and entries repeat.
std::vector<uint8_t> MakeTestBlocks(uint32_t blocksX, uint32_t blocksY, uint32_t bytesPerBlock, uint32_t seed) {
  const uint32_t endpoints[5] = {0xF800001Fu, 0x07E0F800u, 0x001F07E0u, 0xFFFF0000u, 0x12345678u};
  const uint32_t selectors[4] = {0x00000000u, 0xFFFFFFFFu, 0xE4E4E4E4u, 0x1B1B1B1Bu};
  std::vector<uint8_t> blocks(static_cast<size_t>(blocksX) * blocksY * bytesPerBlock);
  // Adding 1 keeps a seed of 0 from giving state 0, which these shifts and xors would never leave.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  // Two of three blocks on average take their endpoint by position, where blocks 0 and 1 share
  // entry 0 and blocks 2 and 3 share entry 1; the others draw one at random.
  for (size_t block = 0; block < static_cast<size_t>(blocksX) * blocksY; ++block) {
    uint8_t* out = blocks.data() + block * bytesPerBlock;
    // Neighbouring blocks often share an endpoint, so several tile layouts occur.
    uint32_t endpoint = endpoints[(next() % 3 == 0) ? next() % 5 : (block / 2) % 5];
    uint32_t selector = selectors[next() % 4] ^ (next() % 2 ? 0 : 0x00FF00FFu);
    if (bytesPerBlock == 16) {
      out[0] = static_cast<uint8_t>(next());
      // A second alpha of 0 usually selects the mode with six steps, while 255 always selects the
      // one with fixed 0 and 255, so both modes turn up.
      out[1] = static_cast<uint8_t>(block % 3 == 0 ? 0 : 255);
      uint64_t alphaSelectors = (static_cast<uint64_t>(next()) << 16 | next()) & 0xFFFFFFFFFFFFull;
      for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(alphaSelectors >> (8 * i));
      out += 8;
    }
    // Lowest byte first: 0xF800001F stores 0x001F as the first colour and 0xF800 as the second.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(endpoint >> (8 * i));
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(selector >> (8 * i));
  }
  return blocks;
}
