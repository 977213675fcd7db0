// MOD, XM, IT and S3M files built byte by byte for the tracker tests, from plain descriptions of their
// samples, orders and pattern cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// ---- MOD -------------------------------------------------------------------------------------------

struct ModSampleRecipe {
  std::string name;
  // Written to the header as it stands, without masking to the range the format uses.
  uint8_t finetune = 0;
  uint8_t volume = 64;
  // Loop values are counted in 16-bit words, unlike the byte counts of the XM recipe. A loop of
  // 1000 words covers 2000 bytes.
  uint16_t loopStartWords = 0;
  uint16_t loopLengthWords = 1;
  // The header stores size / 2 words but Build() writes each byte. An odd size would leave one
  // byte uncounted and shift the samples after it.
  std::vector<int8_t> data;  // even length
};

// A cell left at its defaults is written as four zero bytes, which is an empty cell.
struct ModCellRecipe {
  int period = 0;  // Amiga period as the file stores it
  int sample = 0;  // 1..31
  int effect = 0;
  int parameter = 0;
};

// Set the channel count before adding patterns: AddPattern() sizes the cells with it, and Cell()
// and Build() use the current value to index them.
struct ModFileRecipe {
  std::string title = "test song";
  std::string signature = "M.K.";
  int channels = 4;
  std::vector<ModSampleRecipe> samples;  // up to 31
  // Written on its own, not taken from the order list, so a test can place entries beyond the
  // count.
  int orderCount = 1;
  std::vector<int> orders = {0};  // up to 128 entries written
  // Patterns of 64 rows x channels cells, row-major.
  std::vector<std::vector<ModCellRecipe>> patterns;
  // Bytes cut from the end of the file.
  size_t cut = 0;

  // A pattern of empty cells.
  std::vector<ModCellRecipe>& AddPattern() {
    // The returned reference holds until the next AddPattern(), which may move the patterns.
    patterns.emplace_back(static_cast<size_t>(64 * channels));
    return patterns.back();
  }
  ModCellRecipe& Cell(size_t pattern, int row, int channel) {
    // With four channels, row 4 of channel 1 is cell 17. The pattern must have been added, and the
    // row and channel are not checked.
    return patterns[pattern][static_cast<size_t>(row * channels + channel)];
  }

  std::vector<unsigned char> Build() const {
    // The header is 20 bytes of title, 31 sample entries of 30 bytes, the order count and a
    // further byte at 950, 128 orders at 952 and the signature at 1080, which makes 1084.
    std::vector<unsigned char> out(1084, 0);
    std::memcpy(out.data(), title.data(), std::min<size_t>(title.size(), 20));
    for (size_t i = 0; i < 31; ++i) {
      unsigned char* h = out.data() + 20 + i * 30;
      // Unused entries stay zero and so declare a length of 0.
      if (i >= samples.size()) continue;
      const ModSampleRecipe& s = samples[i];
      std::memcpy(h, s.name.data(), std::min<size_t>(s.name.size(), 22));
      const size_t words = s.data.size() / 2;
      // MOD words are stored high byte first. A sample of 64 bytes is 32 words: 0x00, 0x20.
      h[22] = static_cast<unsigned char>(words >> 8);
      h[23] = static_cast<unsigned char>(words);
      h[24] = s.finetune;
      h[25] = s.volume;
      h[26] = static_cast<unsigned char>(s.loopStartWords >> 8);
      h[27] = static_cast<unsigned char>(s.loopStartWords);
      h[28] = static_cast<unsigned char>(s.loopLengthWords >> 8);
      h[29] = static_cast<unsigned char>(s.loopLengthWords);
    }
    out[950] = static_cast<unsigned char>(orderCount);
    out[951] = 127;
    for (size_t i = 0; i < orders.size() && i < 128; ++i) out[952 + i] = static_cast<unsigned char>(orders[i]);
    // Exactly four characters are copied, so the signature must have at least four.
    std::memcpy(out.data() + 1080, signature.data(), 4);
    int highest = 0;
    // The file has no pattern count, so it follows from the highest of all 128 order entries.
    // Orders {0, 0, 3} write four patterns, those not described being filled with empty cells. A
    // pattern numbered above the highest order is left out.
    for (size_t i = 0; i < 128; ++i) highest = std::max<int>(highest, out[952 + i]);
    for (int p = 0; p <= highest; ++p) {
      for (int k = 0; k < 64 * channels; ++k) {
        ModCellRecipe cell;
        if (static_cast<size_t>(p) < patterns.size()) cell = patterns[static_cast<size_t>(p)][static_cast<size_t>(k)];
        // The sample number is split over two bytes. Sample 0x12, period 428 (0x1AC), effect 15
        // and parameter 5 become 11 AC 2F 05.
        out.push_back(static_cast<unsigned char>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)));
        out.push_back(static_cast<unsigned char>(cell.period & 0xFF));
        out.push_back(static_cast<unsigned char>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
        out.push_back(static_cast<unsigned char>(cell.parameter));
      }
    }
    // Sample data follows the patterns without gaps, in header order, so a reader finds each
    // sample by adding up the lengths before it.
    for (const ModSampleRecipe& s : samples)
      for (int8_t v : s.data) out.push_back(static_cast<unsigned char>(v));
    // The limit keeps the subtraction from wrapping when more is cut than the file holds.
    out.resize(out.size() - std::min(cut, out.size()));
    return out;
  }
};

// ---- XM --------------------------------------------------------------------------------------------

struct XmSampleRecipe {
  std::string name;
  int loopStart = 0;   // bytes, as the file stores it
  int loopLength = 0;  // bytes
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t type = 0;  // bits 0-1 loop, bit 4 16-bit
  uint8_t pan = 128;
  int8_t relativeNote = 0;
  std::vector<int16_t> data;  // plain values (8-bit samples use the low byte range)
  // Bytes written instead of the delta-coded data (an embedded encoded sound).
  std::vector<unsigned char> raw;
  // Length field written instead of the data's (a file that ends inside the sample).
  int lengthOverride = -1;

  std::vector<unsigned char> Coded() const {
    // Raw bytes take precedence over the values, and their size becomes the length in the sample
    // header.
    if (!raw.empty()) return raw;
    std::vector<unsigned char> out;
    if ((type & 0x10) != 0) {
      int16_t previous = 0;
      for (int16_t v : data) {
        // Each value is stored as its difference from the one before, starting from 0: 100, 103,
        // 90 become 100, 3, -13.
        const int16_t delta = static_cast<int16_t>(v - previous);
        previous = v;
        out.push_back(static_cast<unsigned char>(delta & 0xFF));
        out.push_back(static_cast<unsigned char>((delta >> 8) & 0xFF));
      }
    } else {
      int8_t previous = 0;
      for (int16_t v : data) {
        const int8_t value = static_cast<int8_t>(v);
        // Differences wrap in eight bits. Going from 100 to -100 stores -200 as 56, and the
        // reader's 100 + 56 = 156 wraps back to -100.
        out.push_back(static_cast<unsigned char>(static_cast<int8_t>(value - previous)));
        previous = value;
      }
    }
    return out;
  }
};

// Points are pairs of tick and value, the reverse of the IT recipe. Sustain and loop fields are
// point indices, not ticks. Build() writes the first 12 points, while the count byte holds the
// size of the list.
struct XmEnvelopeRecipe {
  std::vector<std::pair<int, int>> points;
  uint8_t flags = 0;
  uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
};

// With no samples the short header is written, and the map, envelopes, vibrato and fadeout are
// left out.
struct XmInstrumentRecipe {
  std::string name;
  std::vector<XmSampleRecipe> samples;
  // Sample index within this instrument for each of the 96 notes. The zero default sends every
  // note to the first sample.
  uint8_t map[96] = {};
  XmEnvelopeRecipe volume, panning;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint16_t fadeout = 0;
};

// Zero means that a field is absent: its mask bit is left clear and no byte is written for it.
struct XmCellRecipe {
  int note = 0;  // 1..96, 97 key-off
  int instrument = 0;
  int volume = 0;
  int effect = 0;
  int parameter = 0;
};

struct XmPatternRecipe {
  int rows = 64;
  std::vector<XmCellRecipe> cells;  // rows x channels
  // The cells are then ignored, but the row count still goes into the pattern header.
  bool packedEmpty = false;       // written with a packed size of 0
};

struct XmFileRecipe {
  std::string name = "test song";
  int channels = 4;
  uint16_t flags = 1;  // linear frequencies
  int speed = 6;
  int tempo = 125;
  int restart = 0;
  std::vector<int> orders = {0};
  // A smaller number than the patterns given leaves the rest out of the file. A larger one makes
  // the header promise more patterns than follow.
  int headerPatternCount = -1;  // -1: the patterns given
  std::vector<XmPatternRecipe> patterns;
  std::vector<XmInstrumentRecipe> instruments;
  size_t cut = 0;

  XmPatternRecipe& AddPattern(int rows = 64) {
    XmPatternRecipe pattern;
    pattern.rows = rows;
    // The cells are sized with the current channel count, so set it before the first pattern.
    pattern.cells.resize(static_cast<size_t>(rows * channels));
    patterns.push_back(pattern);
    return patterns.back();
  }
  XmCellRecipe& Cell(size_t pattern, int row, int channel) {
    return patterns[pattern].cells[static_cast<size_t>(row * channels + channel)];
  }

  // Low byte first, with bits above 16 dropped: 0x0104 becomes 04 01. The IT and S3M writers use
  // these helpers too.
  static void Put16(std::vector<unsigned char>& out, int value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
  }
  static void Put32(std::vector<unsigned char>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  // Fills a field of exactly the given length: shorter text is padded with zeros, longer text is
  // cut and then has no terminator.
  static void PutText(std::vector<unsigned char>& out, const std::string& text, size_t length) {
    for (size_t i = 0; i < length; ++i) out.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  }

  std::vector<unsigned char> Build() const {
    std::vector<unsigned char> out;
    PutText(out, "Extended Module: ", 17);
    PutText(out, name, 20);
    out.push_back(0x1A);
    PutText(out, "test writer", 20);
    Put16(out, 0x0104);
    // This size counts itself: 4 bytes, eight 16-bit fields and the 256-byte order table make 276.
    // The patterns start right behind it.
    Put32(out, 276);
    Put16(out, static_cast<int>(orders.size()));
    Put16(out, restart);
    Put16(out, channels);
    Put16(out, headerPatternCount >= 0 ? headerPatternCount : static_cast<int>(patterns.size()));
    Put16(out, static_cast<int>(instruments.size()));
    Put16(out, flags);
    Put16(out, speed);
    Put16(out, tempo);
    // The table has a fixed size whatever the song length, so entries past 256 would be dropped.
    for (size_t i = 0; i < 256; ++i) out.push_back(i < orders.size() ? static_cast<unsigned char>(orders[i]) : 0);
    const size_t written = headerPatternCount >= 0 ? static_cast<size_t>(headerPatternCount) : patterns.size();
    for (size_t p = 0; p < written && p < patterns.size(); ++p) {
      const XmPatternRecipe& pattern = patterns[p];
      std::vector<unsigned char> packed;
      if (!pattern.packedEmpty) {
        for (const XmCellRecipe& cell : pattern.cells) {
          // Every cell with a mask of the fields it has.
          uint8_t mask = 0x80;
          // The top bit tells a reader that this is a mask and not a plain note. Note 49 with
          // instrument 1 is written as 83 31 01, and an empty cell as the single byte 80.
          if (cell.note != 0) mask |= 1;
          if (cell.instrument != 0) mask |= 2;
          if (cell.volume != 0) mask |= 4;
          if (cell.effect != 0) mask |= 8;
          if (cell.parameter != 0) mask |= 16;
          packed.push_back(mask);
          if (cell.note != 0) packed.push_back(static_cast<unsigned char>(cell.note));
          if (cell.instrument != 0) packed.push_back(static_cast<unsigned char>(cell.instrument));
          if (cell.volume != 0) packed.push_back(static_cast<unsigned char>(cell.volume));
          if (cell.effect != 0) packed.push_back(static_cast<unsigned char>(cell.effect));
          if (cell.parameter != 0) packed.push_back(static_cast<unsigned char>(cell.parameter));
        }
      }
      // Length of the pattern header including this field: 4 + 1 + 2 + 2.
      Put32(out, 9);
      out.push_back(0);
      Put16(out, pattern.rows);
      // Size 0 with no data behind it is how a pattern is marked as wholly empty.
      Put16(out, static_cast<int>(packed.size()));
      out.insert(out.end(), packed.begin(), packed.end());
    }
    for (const XmInstrumentRecipe& instrument : instruments) {
      const size_t start = out.size();
      const bool withSamples = !instrument.samples.empty();
      // The common part takes 4 + 22 + 1 + 2 = 29 bytes. The long form adds 212 bytes of fields
      // and 22 of padding, which makes 263.
      const uint32_t headerSize = withSamples ? 263 : 29;
      Put32(out, headerSize);
      PutText(out, instrument.name, 22);
      out.push_back(0);
      Put16(out, static_cast<int>(instrument.samples.size()));
      if (withSamples) {
        // Size of each sample header below: three 32-bit fields, six single bytes and a 22-byte
        // name.
        Put32(out, 40);
        out.insert(out.end(), instrument.map, instrument.map + 96);
        // All 12 volume points come first, then all 12 panning points, with unused ones as zeros.
        // Each point takes four bytes, so the counts and flags behind them stay at fixed offsets.
        for (const XmEnvelopeRecipe* envelope : {&instrument.volume, &instrument.panning})
          for (size_t k = 0; k < 12; ++k) {
            const bool has = k < envelope->points.size();
            Put16(out, has ? envelope->points[k].first : 0);
            Put16(out, has ? envelope->points[k].second : 0);
          }
        out.push_back(static_cast<unsigned char>(instrument.volume.points.size()));
        out.push_back(static_cast<unsigned char>(instrument.panning.points.size()));
        out.push_back(instrument.volume.sustain);
        out.push_back(instrument.volume.loopStart);
        out.push_back(instrument.volume.loopEnd);
        out.push_back(instrument.panning.sustain);
        out.push_back(instrument.panning.loopStart);
        out.push_back(instrument.panning.loopEnd);
        out.push_back(instrument.volume.flags);
        out.push_back(instrument.panning.flags);
        out.push_back(instrument.vibratoType);
        out.push_back(instrument.vibratoSweep);
        out.push_back(instrument.vibratoDepth);
        out.push_back(instrument.vibratoRate);
        Put16(out, instrument.fadeout);
      }
      // Pads to the declared size, because a reader skips that many bytes to reach the sample
      // headers.
      out.resize(start + headerSize, 0);
      // The headers of all samples come before the data of any of them, so the samples are walked
      // twice in the same order.
      for (const XmSampleRecipe& s : instrument.samples) {
        const std::vector<unsigned char> coded = s.Coded();
        // The length is in bytes of coded data, so 100 values of 16 bits give 200.
        Put32(out, s.lengthOverride >= 0 ? static_cast<uint32_t>(s.lengthOverride) : static_cast<uint32_t>(coded.size()));
        Put32(out, static_cast<uint32_t>(s.loopStart));
        Put32(out, static_cast<uint32_t>(s.loopLength));
        out.push_back(s.volume);
        out.push_back(static_cast<unsigned char>(s.finetune));
        out.push_back(s.type);
        out.push_back(s.pan);
        out.push_back(static_cast<unsigned char>(s.relativeNote));
        out.push_back(0);
        PutText(out, s.name, 22);
      }
      for (const XmSampleRecipe& s : instrument.samples) {
        const std::vector<unsigned char> coded = s.Coded();
        out.insert(out.end(), coded.begin(), coded.end());
      }
    }
    out.resize(out.size() - std::min(cut, out.size()));
    return out;
  }
};

// ---- IT --------------------------------------------------------------------------------------------

// Bits written least significant first, as the IT sample compression reads them.
class ItBitWriter {
 public:
  // The lowest bit goes out first, and a new byte is opened when the last one is full. Putting 5
  // in three bits and then 3 in two bits gives 0x1D. Unused bits of the last byte stay zero.
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if (((value >> i) & 1u) != 0) bytes_.back() = static_cast<unsigned char>(bytes_.back() | (1u << (used_ % 8)));
      ++used_;
    }
  }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  // Bits written so far; its remainder by 8 is the next free position in the last byte.
  size_t used_ = 0;
};

// One channel of sample values compressed: blocks of at most 0x8000 (8-bit) or 0x4000 (16-bit)
// frames, each value at the narrowest width that holds it (so every kind of width change occurs).
inline std::vector<unsigned char> ItCompress(const std::vector<int16_t>& values, bool wide, bool it215) {
  // The widest code has one bit more than the sample. That bit separates width changes from values
  // at full width.
  const int top = wide ? 17 : 9;
  const int lowBits = wide ? 4 : 3;
  // Number of codes a middle width sets aside to announce a change: one for each other width, 8 of
  // 9 or 16 of 17.
  const int window = wide ? 16 : 8;
  const uint32_t mask = wide ? 0xFFFFu : 0xFFu;
  const size_t blockFrames = wide ? 0x4000 : 0x8000;
  // The change code of width w: the marker (1..6), the window (7..top-1) or the top bit (top).
  auto border = [&](int w) { return (mask >> (top - w)) - static_cast<uint32_t>(window / 2); };
  // Differences are kept modulo the sample size, so 0xFF in eight bits has to be read as -1 for
  // the range test.
  auto signedOf = [&](uint32_t raw) {
    return wide ? static_cast<int32_t>(static_cast<int16_t>(raw)) : static_cast<int32_t>(static_cast<int8_t>(raw));
  };
  // Tells whether a value can be written in w bits without being read as a width change. The full
  // width accepts everything, which ends the search for the narrowest width.
  auto fits = [&](int w, uint32_t raw) {
    if (w >= top) return true;
    const int32_t value = signedOf(raw);
    const int valueBits = top - 1;
    uint32_t code = raw & ((1u << w) - 1u);
    if (w < valueBits) {
      // Three bits hold -4 to 3. From valueBits on every value is in range, and just the set-aside
      // codes need checking.
      const int32_t low = -(1 << (w - 1)), high = (1 << (w - 1)) - 1;
      if (value < low || value > high) return false;
    }
    // In narrow widths the code with its top bit alone set is the marker. At width 3 that is -4,
    // which therefore needs width 4.
    if (w <= 6) return code != (1u << (w - 1));
    // For 8-bit samples at width 7 the border is 63 - 4 = 59, so codes 60 to 67 are set aside. The
    // values 60 to 63 and -64 to -61 must use a wider code.
    return !(code > border(w) && code <= border(w) + static_cast<uint32_t>(window));
  };
  std::vector<unsigned char> out;
  for (size_t start = 0; start < values.size(); start += blockFrames) {
    ItBitWriter bits;
    // Every block starts again at full width with both predictors at zero, so it can be decoded
    // without the block before it.
    int width = top;
    uint32_t previous = 0, previousDelta = 0;
    for (size_t k = start; k < std::min(values.size(), start + blockFrames); ++k) {
      const uint32_t sample = static_cast<uint32_t>(values[k]) & mask;
      const uint32_t delta = (sample - previous) & mask;
      // The later compression stores the difference of the differences: samples 10, 20, 30 give
      // 10, 10, 10 in the earlier form and 10, 0, 0 in the later one.
      const uint32_t raw = it215 ? ((delta - previousDelta) & mask) : delta;
      previous = sample;
      previousDelta = delta;
      int w = 1;
      while (!fits(w, raw)) ++w;
      if (w != width) {
        if (width <= 6) {
          // The marker is written at the old width, followed by the new width in a small fixed
          // field.
          bits.Put(1u << (width - 1), width);
          // The current width is skipped in the numbering so that the others fit the field. Going
          // from 3 to 5 writes 3: the reader adds 1, finds 4 is not below 3 and adds 1 more.
          bits.Put(static_cast<uint32_t>(w < width ? w - 1 : w - 2), lowBits);
        } else if (width < top) {
          // The new width is the distance into the set-aside window. For 8-bit samples, going from
          // 7 to 1 writes 60 and from 7 to 9 writes 59 + 8 = 67.
          bits.Put(border(width) + static_cast<uint32_t>(w < width ? w : w - 1), width);
        } else {
          // At full width the top bit flags the change and the low bits hold the width less one.
          // An 8-bit sample going to width 4 writes 0x103.
          bits.Put((1u << (top - 1)) | static_cast<uint32_t>(w - 1), top);
        }
        width = w;
      }
      // At full width the top bit comes out clear, as the value was masked to the sample size, so
      // it reads as a value.
      bits.Put(raw & ((1u << std::min(width, 31)) - 1u), width);
    }
    const std::vector<unsigned char>& block = bits.Bytes();
    // The block size, low byte first, leaves out these two bytes themselves.
    out.push_back(static_cast<unsigned char>(block.size() & 0xFF));
    out.push_back(static_cast<unsigned char>(block.size() >> 8));
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

struct ItSampleRecipe {
  std::string name = "sample";
  uint8_t flags = 0;      // bit 1 16-bit, bit 2 stereo, bit 3 compressed, bit 4 loop, bit 6 ping-pong
  uint8_t convert = 1;    // bit 0 signed, bit 2 the later compression
  uint8_t globalVolume = 64;
  uint8_t volume = 64;
  uint8_t pan = 0;
  uint32_t c5Speed = 8363;
  uint32_t loopBegin = 0, loopEnd = 0;
  uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoWaveform = 0;
  // Values per channel (8-bit samples use the signed byte range).
  std::vector<std::vector<int16_t>> channels;
  // When not negative, the frame count put in the header in place of the real one; the data itself
  // is unchanged.
  int lengthOverride = -1;

  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
  bool Wide() const { return (flags & 2) != 0; }
  // Channels are written one after another, not interleaved. With compression each has its own run
  // of blocks, and the signed bit of convert plays no part in the bytes.
  std::vector<unsigned char> Data(bool it215) const {
    std::vector<unsigned char> out;
    for (const std::vector<int16_t>& values : channels) {
      if ((flags & 8) != 0) {
        const std::vector<unsigned char> packed = ItCompress(values, Wide(), it215);
        out.insert(out.end(), packed.begin(), packed.end());
        continue;
      }
      for (int16_t v : values) {
        // Flipping the top bit turns signed values into unsigned ones: in eight bits -128 becomes
        // 0x00, 0 becomes 0x80 and -1 becomes 0x7F.
        const uint16_t turned = (convert & 1) != 0 ? 0 : (Wide() ? 0x8000 : 0x80);
        const uint16_t stored = static_cast<uint16_t>((Wide() ? static_cast<uint16_t>(v) : static_cast<uint8_t>(v)) ^ turned);
        out.push_back(static_cast<unsigned char>(stored & 0xFF));
        if (Wide()) out.push_back(static_cast<unsigned char>(stored >> 8));
      }
    }
    return out;
  }
};

struct ItEnvelopeRecipe {
  uint8_t flags = 0;  // file bits: 0 on, 1 loop, 2 sustain, 3 carry, 7 filter (pitch)
  // Build() writes at most 25 nodes, the number the envelope block has room for.
  std::vector<std::pair<int, int>> nodes;  // value, tick
  uint8_t loopBegin = 0, loopEnd = 0, sustainBegin = 0, sustainEnd = 0;
  // When not negative, replaces the node count in the file, so the count can disagree with the
  // nodes written.
  int countOverride = -1;
};

struct ItInstrumentRecipe {
  std::string name = "instrument";
  uint8_t newNoteAction = 0, duplicateType = 0, duplicateAction = 0;
  uint16_t fadeout = 0;
  int8_t pitchPanSeparation = 0;
  uint8_t pitchPanCentre = 60;
  uint8_t globalVolume = 128;
  // Bit 7 turns the instrument's own panning off; 32 is the centre.
  uint8_t defaultPan = 0x80 | 32;
  uint8_t cutoff = 0, resonance = 0, midiChannel = 0;
  int sample = 1;  // every key plays this sample at its own note
  ItEnvelopeRecipe volume, panning, pitch;
};

// Note and volume use -1 for absent because 0 is a real value for both. For the instrument and the
// command, 0 means none.
struct ItCellRecipe {
  int note = -1;        // file byte: 0..119, 254 cut, 255 off
  int instrument = 0;   // 1-based
  int volume = -1;      // file volume-column value
  int command = 0;      // 1..26 for A..Z
  int parameter = 0;
};

struct ItPatternRecipe {
  int rows = 64;
  // Each pattern has its own channel count, used for indexing and packing. It may not exceed 64,
  // the size of the packer's memory.
  int channels = 4;
  std::vector<ItCellRecipe> cells;  // rows x channels
  bool offsetZero = false;          // written with a pattern offset of 0
  bool noTerminators = false;       // the last row written without its 0
};

struct ItFileRecipe {
  std::string name = "test song";
  uint16_t flags = 0x08;  // linear slides, sample mode
  // From 0x215 on, samples whose convert bit 2 is set are compressed in the later form.
  uint16_t compatible = 0x214;
  int speed = 6, tempo = 125;
  uint8_t globalVolume = 128, mixVolume = 128;
  uint8_t pans[64] = {};
  uint8_t volumes[64] = {};
  // 255 ends the song.
  std::vector<int> orders = {0, 255};
  std::vector<ItPatternRecipe> patterns;
  std::vector<ItInstrumentRecipe> instruments;
  std::vector<ItSampleRecipe> samples;
  std::string message;
  // Written after the edit history (plug-in chunks and the like).
  std::vector<unsigned char> chunks;
  // Remembered masks and values used where they repeat.
  bool remember = true;

  ItFileRecipe() {
    // All 64 channels start centred and at full volume; zeros would mean hard left and silent.
    for (int c = 0; c < 64; ++c) {
      pans[c] = 32;
      volumes[c] = 64;
    }
  }
  ItPatternRecipe& AddPattern(int rows = 64, int channels = 4) {
    ItPatternRecipe pattern;
    pattern.rows = rows;
    pattern.channels = channels;
    pattern.cells.resize(static_cast<size_t>(rows * channels));
    patterns.push_back(pattern);
    return patterns.back();
  }
  ItCellRecipe& Cell(size_t pattern, int row, int channel) {
    return patterns[pattern].cells[static_cast<size_t>(row * patterns[pattern].channels + channel)];
  }

  static void Put16(std::vector<unsigned char>& out, int value) { XmFileRecipe::Put16(out, value); }
  static void Put32(std::vector<unsigned char>& out, uint32_t value) { XmFileRecipe::Put32(out, value); }
  // Overwrites four bytes that already exist, to fill in an offset once the block it points to has
  // been placed.
  static void Set32(std::vector<unsigned char>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
  }

  // Packs row by row with a memory per channel. Low mask bits announce values that follow, high
  // bits repeat the remembered ones. Note 60 with instrument 1 on channel 0 in three rows gives 81
  // 03 3C 01 00, then 81 30 00, then 01 00.
  std::vector<unsigned char> PackPattern(const ItPatternRecipe& pattern) const {
    std::vector<unsigned char> out;
    int lastMask[64], lastNote[64], lastInstrument[64], lastVolume[64], lastCommand[64], lastParameter[64];
    // No field that gets compared can be -1, so the first use on each channel is written out in
    // full.
    for (int c = 0; c < 64; ++c) lastMask[c] = lastNote[c] = lastInstrument[c] = lastVolume[c] = lastCommand[c] = lastParameter[c] = -1;
    for (int r = 0; r < pattern.rows; ++r) {
      for (int c = 0; c < pattern.channels; ++c) {
        const ItCellRecipe& cell = pattern.cells[static_cast<size_t>(r * pattern.channels + c)];
        int mask = 0;
        const bool command = cell.command != 0 || cell.parameter != 0;
        // The condition is the whole expression before the question mark: a remembered, equal note
        // sets the repeat bit, anything else the value bit.
        if (cell.note >= 0) mask |= remember && cell.note == lastNote[c] ? 0x10 : 0x01;
        if (cell.instrument != 0) mask |= remember && cell.instrument == lastInstrument[c] ? 0x20 : 0x02;
        if (cell.volume >= 0) mask |= remember && cell.volume == lastVolume[c] ? 0x40 : 0x04;
        // Command and parameter share one mask bit, so both must match the last pair before it can
        // be repeated.
        if (command)
          mask |= remember && cell.command == lastCommand[c] && cell.parameter == lastParameter[c] ? 0x80 : 0x08;
        if (mask == 0) continue;
        // An unchanged mask is left out, and the clear top bit of the channel byte says so.
        // Channels count from 1 because 0 ends the row.
        if (remember && mask == lastMask[c]) {
          out.push_back(static_cast<unsigned char>(c + 1));
        } else {
          out.push_back(static_cast<unsigned char>((c + 1) | 0x80));
          out.push_back(static_cast<unsigned char>(mask));
        }
        lastMask[c] = mask;
        // Values follow in the fixed order note, instrument, volume, command, parameter. The
        // memory changes just when a value is written, as it does in a reader.
        if ((mask & 0x01) != 0) out.push_back(static_cast<unsigned char>(lastNote[c] = cell.note));
        if ((mask & 0x02) != 0) out.push_back(static_cast<unsigned char>(lastInstrument[c] = cell.instrument));
        if ((mask & 0x04) != 0) out.push_back(static_cast<unsigned char>(lastVolume[c] = cell.volume));
        if ((mask & 0x08) != 0) {
          out.push_back(static_cast<unsigned char>(lastCommand[c] = cell.command));
          out.push_back(static_cast<unsigned char>(lastParameter[c] = cell.parameter));
        }
      }
      if (!(pattern.noTerminators && r == pattern.rows - 1)) out.push_back(0);
    }
    return out;
  }

  // Lays the blocks out in sequence and patches their offsets into space reserved earlier. Sample
  // headers come before the patterns and the sample data last, so the data pointers are the last
  // to be filled in.
  std::vector<unsigned char> Build() const {
    std::vector<unsigned char> out;
    XmFileRecipe::PutText(out, "IMPM", 4);
    XmFileRecipe::PutText(out, name, 26);
    Put16(out, 0x1004);
    Put16(out, static_cast<int>(orders.size()));
    Put16(out, static_cast<int>(instruments.size()));
    Put16(out, static_cast<int>(samples.size()));
    Put16(out, static_cast<int>(patterns.size()));
    Put16(out, 0x0214);
    Put16(out, compatible);
    Put16(out, flags);
    Put16(out, 0);
    out.push_back(globalVolume);
    out.push_back(mixVolume);
    out.push_back(static_cast<unsigned char>(speed));
    out.push_back(static_cast<unsigned char>(tempo));
    out.push_back(128);
    out.push_back(0);
    Put16(out, static_cast<int>(message.size()));
    // Position of the message offset, which stays 0 when there is no message.
    const size_t messageOffsetAt = out.size();
    Put32(out, 0);
    Put32(out, 0);
    out.insert(out.end(), pans, pans + 64);
    out.insert(out.end(), volumes, volumes + 64);
    for (int o : orders) out.push_back(static_cast<unsigned char>(o));
    const size_t instrumentTable = out.size();
    // The new bytes are zero, so an entry that is not patched later reads as offset 0.
    out.resize(out.size() + 4 * (instruments.size() + samples.size() + patterns.size()));
    const size_t sampleTable = instrumentTable + 4 * instruments.size();
    const size_t patternTable = sampleTable + 4 * samples.size();
    // An edit history of zero entries, which has to stand before the extra chunks.
    Put16(out, 0);
    out.insert(out.end(), chunks.begin(), chunks.end());
    if (!message.empty()) {
      Set32(out, messageOffsetAt, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), message.begin(), message.end());
    }
    for (size_t i = 0; i < instruments.size(); ++i) {
      const ItInstrumentRecipe& in = instruments[i];
      Set32(out, instrumentTable + 4 * i, static_cast<uint32_t>(out.size()));
      // 304 bytes of fields and key table plus three envelopes of 82 bytes make 550.
      std::vector<unsigned char> h(550, 0);
      std::memcpy(h.data(), "IMPI", 4);
      h[17] = in.newNoteAction;
      h[18] = in.duplicateType;
      h[19] = in.duplicateAction;
      h[20] = static_cast<unsigned char>(in.fadeout & 0xFF);
      h[21] = static_cast<unsigned char>(in.fadeout >> 8);
      h[22] = static_cast<unsigned char>(in.pitchPanSeparation);
      h[23] = in.pitchPanCentre;
      h[24] = in.globalVolume;
      h[25] = in.defaultPan;
      std::memcpy(h.data() + 32, in.name.data(), std::min<size_t>(in.name.size(), 26));
      h[58] = in.cutoff;
      h[59] = in.resonance;
      h[60] = in.midiChannel;
      for (int k = 0; k < 120; ++k) {
        // The key table holds pairs of note and sample: each key maps to its own note, so nothing
        // is transposed. Its 240 bytes end at 304, where the envelopes begin.
        h[static_cast<size_t>(64 + 2 * k)] = static_cast<unsigned char>(k);
        h[static_cast<size_t>(65 + 2 * k)] = static_cast<unsigned char>(in.sample);
      }
      const ItEnvelopeRecipe* envelopes[3] = {&in.volume, &in.panning, &in.pitch};
      for (int e = 0; e < 3; ++e) {
        // The blocks lie 82 bytes apart: 6 bytes of fields, 25 nodes of 3 bytes and one spare
        // byte.
        unsigned char* p = h.data() + 304 + 82 * e;
        const ItEnvelopeRecipe& env = *envelopes[e];
        p[0] = env.flags;
        p[1] = static_cast<unsigned char>(env.countOverride >= 0 ? env.countOverride : static_cast<int>(env.nodes.size()));
        p[2] = env.loopBegin;
        p[3] = env.loopEnd;
        p[4] = env.sustainBegin;
        p[5] = env.sustainEnd;
        for (size_t k = 0; k < env.nodes.size() && k < 25; ++k) {
          // A node is a signed value and a 16-bit tick, low byte first: {-32, 300} becomes E0 2C
          // 01.
          p[6 + 3 * k] = static_cast<unsigned char>(static_cast<int8_t>(env.nodes[k].first));
          p[7 + 3 * k] = static_cast<unsigned char>(env.nodes[k].second & 0xFF);
          p[8 + 3 * k] = static_cast<unsigned char>(env.nodes[k].second >> 8);
        }
      }
      out.insert(out.end(), h.begin(), h.end());
    }
    // Where each sample header keeps its data pointer, remembered until the data is placed after
    // the patterns.
    std::vector<size_t> dataAt;
    for (size_t i = 0; i < samples.size(); ++i) {
      const ItSampleRecipe& s = samples[i];
      Set32(out, sampleTable + 4 * i, static_cast<uint32_t>(out.size()));
      std::vector<unsigned char> h(80, 0);
      std::memcpy(h.data(), "IMPS", 4);
      h[17] = s.globalVolume;
      h[18] = static_cast<unsigned char>(s.flags | (s.Frames() > 0 ? 1 : 0));
      // Bit 0 says that the sample has data, so it is added here from the frame count and need not
      // be set in the recipe.
      h[19] = s.volume;
      std::memcpy(h.data() + 20, s.name.data(), std::min<size_t>(s.name.size(), 26));
      h[46] = s.convert;
      h[47] = s.pan;
      std::vector<unsigned char> tail;
      // Length and loop points are counted in frames, not bytes. The six values fill offsets 48 to
      // 71, and the two zeros are the sustain loop.
      Put32(tail, s.lengthOverride >= 0 ? static_cast<uint32_t>(s.lengthOverride) : static_cast<uint32_t>(s.Frames()));
      Put32(tail, s.loopBegin);
      Put32(tail, s.loopEnd);
      Put32(tail, s.c5Speed);
      Put32(tail, 0);
      Put32(tail, 0);
      std::memcpy(h.data() + 48, tail.data(), tail.size());
      h[76] = s.vibratoSpeed;
      h[77] = s.vibratoDepth;
      h[78] = s.vibratoRate;
      h[79] = s.vibratoWaveform;
      dataAt.push_back(out.size() + 72);
      out.insert(out.end(), h.begin(), h.end());
    }
    for (size_t p = 0; p < patterns.size(); ++p) {
      const ItPatternRecipe& pattern = patterns[p];
      // The table entry stays 0 and nothing is written, whatever rows and cells the recipe has.
      if (pattern.offsetZero) continue;
      Set32(out, patternTable + 4 * p, static_cast<uint32_t>(out.size()));
      const std::vector<unsigned char> packed = PackPattern(pattern);
      // The size counts the packed bytes alone, without the 8-byte pattern header.
      Put16(out, static_cast<int>(packed.size()));
      Put16(out, pattern.rows);
      Put32(out, 0);
      out.insert(out.end(), packed.begin(), packed.end());
    }
    // The later compression needs both the file version and the sample's own bit. With the default
    // 0x214 that bit alone changes nothing.
    const bool later = compatible >= 0x215;
    for (size_t i = 0; i < samples.size(); ++i) {
      Set32(out, dataAt[i], static_cast<uint32_t>(out.size()));
      const std::vector<unsigned char> data = samples[i].Data(later && (samples[i].convert & 4) != 0);
      out.insert(out.end(), data.begin(), data.end());
    }
    return out;
  }
};

// ---- S3M -------------------------------------------------------------------------------------------

struct S3mSampleRecipe {
  std::string name = "sample";
  uint8_t volume = 64;
  uint8_t flags = 0;  // bit 0 loop, bit 1 stereo, bit 2 16-bit
  uint32_t c2Speed = 8363;
  uint32_t loopBegin = 0, loopEnd = 0;
  std::vector<std::vector<int16_t>> channels;  // signed values per channel
  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Note and volume use -1 for absent, since 0 is a valid byte for either.
struct S3mCellRecipe {
  int note = -1;  // file byte: octave << 4 | semitone, 254 cut
  int instrument = 0;
  int volume = -1;
  int effect = 0;
  int parameter = 0;
};

struct S3mFileRecipe {
  std::string name = "test song";
  uint16_t flags = 0;
  uint16_t version = 0x1320;
  uint8_t globalVolume = 64;
  int speed = 6, tempo = 125;
  uint8_t masterVolume = 0xB0;
  // Adds the 32 default pans behind the pointer table and sets the header byte that announces
  // them.
  bool panTable = false;
  uint8_t defaultPans[32] = {};
  uint8_t settings[32] = {};
  std::vector<int> orders = {0};
  // Patterns of 64 rows x 32 file channels.
  std::vector<std::vector<S3mCellRecipe>> patterns;
  std::vector<S3mSampleRecipe> samples;

  S3mFileRecipe() {
    // The first four channels alternate sides: 0 and 2 are left channels, 9 and 11 right ones. 255
    // switches off the other 28.
    for (int c = 0; c < 32; ++c) settings[c] = c < 4 ? static_cast<uint8_t>(c % 2 == 0 ? c : 8 + c) : 255;
  }
  std::vector<S3mCellRecipe>& AddPattern() {
    // Always 32 channels wide, whichever of them the settings enable, so the cells are indexed by
    // file channel.
    patterns.emplace_back(64 * 32);
    return patterns.back();
  }
  S3mCellRecipe& Cell(size_t pattern, int row, int fileChannel) {
    return patterns[pattern][static_cast<size_t>(row * 32 + fileChannel)];
  }
  // S3M pointers count units of 16 bytes, so each block that is pointed to has to start on a
  // multiple of 16.
  static void Align(std::vector<unsigned char>& out) {
    while (out.size() % 16 != 0) out.push_back(0);
  }

  std::vector<unsigned char> Build() const {
    std::vector<unsigned char> out;
    XmFileRecipe::PutText(out, name, 28);
    out.push_back(0x1A);
    out.push_back(16);
    XmFileRecipe::Put16(out, 0);
    XmFileRecipe::Put16(out, static_cast<int>(orders.size()));
    XmFileRecipe::Put16(out, static_cast<int>(samples.size()));
    XmFileRecipe::Put16(out, static_cast<int>(patterns.size()));
    XmFileRecipe::Put16(out, flags);
    XmFileRecipe::Put16(out, version);
    XmFileRecipe::Put16(out, 2);
    XmFileRecipe::PutText(out, "SCRM", 4);
    out.push_back(globalVolume);
    out.push_back(static_cast<unsigned char>(speed));
    out.push_back(static_cast<unsigned char>(tempo));
    out.push_back(masterVolume);
    out.push_back(0);
    out.push_back(panTable ? 252 : 0);
    // The fields so far take 54 bytes; the padding puts the channel settings at 64 and the orders
    // at 96.
    out.resize(64, 0);
    out.insert(out.end(), settings, settings + 32);
    for (int o : orders) out.push_back(static_cast<unsigned char>(o));
    // Sample pointers come first, then pattern pointers, two bytes each. They are filled in as the
    // blocks are placed.
    const size_t pointers = out.size();
    out.resize(out.size() + 2 * (samples.size() + patterns.size()), 0);
    if (panTable) out.insert(out.end(), defaultPans, defaultPans + 32);
    auto setPointer = [&out, pointers](size_t index, size_t at) {
      // Offset 0x120 is stored as 0x12, written 12 00. With 16 bits, headers and patterns must
      // start below 1 MiB.
      out[pointers + 2 * index] = static_cast<unsigned char>((at / 16) & 0xFF);
      out[pointers + 2 * index + 1] = static_cast<unsigned char>((at / 16) >> 8);
    };
    std::vector<size_t> dataField;
    for (size_t i = 0; i < samples.size(); ++i) {
      const S3mSampleRecipe& s = samples[i];
      Align(out);
      setPointer(i, out.size());
      std::vector<unsigned char> h(80, 0);
      // Type 1 marks a sampled instrument.
      h[0] = 1;
      std::vector<unsigned char> words;
      XmFileRecipe::Put32(words, static_cast<uint32_t>(s.Frames()));
      XmFileRecipe::Put32(words, s.loopBegin);
      XmFileRecipe::Put32(words, s.loopEnd);
      std::memcpy(h.data() + 16, words.data(), 12);
      h[28] = s.volume;
      h[31] = s.flags;
      words.clear();
      XmFileRecipe::Put32(words, s.c2Speed);
      std::memcpy(h.data() + 32, words.data(), 4);
      std::memcpy(h.data() + 48, s.name.data(), std::min<size_t>(s.name.size(), 28));
      std::memcpy(h.data() + 76, "SCRS", 4);
      // The 3-byte data pointer at offset 13 of the header is filled in after the patterns, when
      // the data has its place.
      dataField.push_back(out.size() + 13);
      out.insert(out.end(), h.begin(), h.end());
    }
    for (size_t p = 0; p < patterns.size(); ++p) {
      Align(out);
      setPointer(samples.size() + p, out.size());
      std::vector<unsigned char> packed;
      for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 32; ++c) {
          const S3mCellRecipe& cell = patterns[p][static_cast<size_t>(r * 32 + c)];
          // The low five bits hold the channel and the top three say what follows. Channel 2 with
          // note 0x40, instrument 1 and volume 32 becomes 62 40 01 20.
          int what = c;
          if (cell.note >= 0 || cell.instrument != 0) what |= 0x20;
          if (cell.volume >= 0) what |= 0x40;
          if (cell.effect != 0 || cell.parameter != 0) what |= 0x80;
          // An empty cell takes no bytes. This also keeps channel 0 from producing a 0, which
          // would end the row.
          if (what == c) continue;
          packed.push_back(static_cast<unsigned char>(what));
          if ((what & 0x20) != 0) {
            // Note and instrument share one flag, so an instrument without a note is written with
            // 255 for no note.
            packed.push_back(static_cast<unsigned char>(cell.note >= 0 ? cell.note : 255));
            packed.push_back(static_cast<unsigned char>(cell.instrument));
          }
          if ((what & 0x40) != 0) packed.push_back(static_cast<unsigned char>(cell.volume));
          if ((what & 0x80) != 0) {
            packed.push_back(static_cast<unsigned char>(cell.effect));
            packed.push_back(static_cast<unsigned char>(cell.parameter));
          }
        }
        packed.push_back(0);
      }
      // Unlike the IT size, this one counts its own two bytes.
      XmFileRecipe::Put16(out, static_cast<int>(packed.size() + 2));
      out.insert(out.end(), packed.begin(), packed.end());
    }
    for (size_t i = 0; i < samples.size(); ++i) {
      const S3mSampleRecipe& s = samples[i];
      Align(out);
      const size_t at = out.size() / 16;
      // The high byte of the 24-bit pointer comes first, then the low 16 bits with the low byte
      // first: 0x012345 becomes 01 45 23.
      out[dataField[i]] = static_cast<unsigned char>(at >> 16);
      out[dataField[i] + 1] = static_cast<unsigned char>(at & 0xFF);
      out[dataField[i] + 2] = static_cast<unsigned char>((at >> 8) & 0xFF);
      const bool wide = (s.flags & 4) != 0;
      // Channels follow one another without interleaving and are stored unsigned, so the top bit
      // is flipped: in 16 bits -32768 becomes 0 and 0 becomes 0x8000.
      for (const std::vector<int16_t>& values : s.channels) {
        for (int16_t v : values) {
          if (wide) {
            const uint16_t u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000);
            out.push_back(static_cast<unsigned char>(u & 0xFF));
            out.push_back(static_cast<unsigned char>(u >> 8));
          } else {
            out.push_back(static_cast<unsigned char>(static_cast<uint8_t>(v) ^ 0x80));
          }
        }
      }
    }
    return out;
  }
};
