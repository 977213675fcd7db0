// MOD and XM files built byte by byte for the tracker tests, from plain descriptions of their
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
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t loopStartWords = 0;
  uint16_t loopLengthWords = 1;
  std::vector<int8_t> data;  // even length
};

struct ModCellRecipe {
  int period = 0;  // Amiga period as the file stores it
  int sample = 0;  // 1..31
  int effect = 0;
  int parameter = 0;
};

struct ModFileRecipe {
  std::string title = "test song";
  std::string signature = "M.K.";
  int channels = 4;
  std::vector<ModSampleRecipe> samples;  // up to 31
  int orderCount = 1;
  std::vector<int> orders = {0};  // up to 128 entries written
  // Patterns of 64 rows x channels cells, row-major.
  std::vector<std::vector<ModCellRecipe>> patterns;
  // Bytes cut from the end of the file.
  size_t cut = 0;

  // A pattern of empty cells.
  std::vector<ModCellRecipe>& AddPattern() {
    patterns.emplace_back(static_cast<size_t>(64 * channels));
    return patterns.back();
  }
  ModCellRecipe& Cell(size_t pattern, int row, int channel) {
    return patterns[pattern][static_cast<size_t>(row * channels + channel)];
  }

  std::vector<unsigned char> Build() const {
    std::vector<unsigned char> out(1084, 0);
    std::memcpy(out.data(), title.data(), std::min<size_t>(title.size(), 20));
    for (size_t i = 0; i < 31; ++i) {
      unsigned char* h = out.data() + 20 + i * 30;
      if (i >= samples.size()) continue;
      const ModSampleRecipe& s = samples[i];
      std::memcpy(h, s.name.data(), std::min<size_t>(s.name.size(), 22));
      const size_t words = s.data.size() / 2;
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
    std::memcpy(out.data() + 1080, signature.data(), 4);
    int highest = 0;
    for (size_t i = 0; i < 128; ++i) highest = std::max<int>(highest, out[952 + i]);
    for (int p = 0; p <= highest; ++p) {
      for (int k = 0; k < 64 * channels; ++k) {
        ModCellRecipe cell;
        if (static_cast<size_t>(p) < patterns.size()) cell = patterns[static_cast<size_t>(p)][static_cast<size_t>(k)];
        out.push_back(static_cast<unsigned char>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)));
        out.push_back(static_cast<unsigned char>(cell.period & 0xFF));
        out.push_back(static_cast<unsigned char>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
        out.push_back(static_cast<unsigned char>(cell.parameter));
      }
    }
    for (const ModSampleRecipe& s : samples)
      for (int8_t v : s.data) out.push_back(static_cast<unsigned char>(v));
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
    if (!raw.empty()) return raw;
    std::vector<unsigned char> out;
    if ((type & 0x10) != 0) {
      int16_t previous = 0;
      for (int16_t v : data) {
        const int16_t delta = static_cast<int16_t>(v - previous);
        previous = v;
        out.push_back(static_cast<unsigned char>(delta & 0xFF));
        out.push_back(static_cast<unsigned char>((delta >> 8) & 0xFF));
      }
    } else {
      int8_t previous = 0;
      for (int16_t v : data) {
        const int8_t value = static_cast<int8_t>(v);
        out.push_back(static_cast<unsigned char>(static_cast<int8_t>(value - previous)));
        previous = value;
      }
    }
    return out;
  }
};

struct XmEnvelopeRecipe {
  std::vector<std::pair<int, int>> points;
  uint8_t flags = 0;
  uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
};

struct XmInstrumentRecipe {
  std::string name;
  std::vector<XmSampleRecipe> samples;
  uint8_t map[96] = {};
  XmEnvelopeRecipe volume, panning;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint16_t fadeout = 0;
};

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
  int headerPatternCount = -1;  // -1: the patterns given
  std::vector<XmPatternRecipe> patterns;
  std::vector<XmInstrumentRecipe> instruments;
  size_t cut = 0;

  XmPatternRecipe& AddPattern(int rows = 64) {
    XmPatternRecipe pattern;
    pattern.rows = rows;
    pattern.cells.resize(static_cast<size_t>(rows * channels));
    patterns.push_back(pattern);
    return patterns.back();
  }
  XmCellRecipe& Cell(size_t pattern, int row, int channel) {
    return patterns[pattern].cells[static_cast<size_t>(row * channels + channel)];
  }

  static void Put16(std::vector<unsigned char>& out, int value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
  }
  static void Put32(std::vector<unsigned char>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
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
    Put32(out, 276);
    Put16(out, static_cast<int>(orders.size()));
    Put16(out, restart);
    Put16(out, channels);
    Put16(out, headerPatternCount >= 0 ? headerPatternCount : static_cast<int>(patterns.size()));
    Put16(out, static_cast<int>(instruments.size()));
    Put16(out, flags);
    Put16(out, speed);
    Put16(out, tempo);
    for (size_t i = 0; i < 256; ++i) out.push_back(i < orders.size() ? static_cast<unsigned char>(orders[i]) : 0);
    const size_t written = headerPatternCount >= 0 ? static_cast<size_t>(headerPatternCount) : patterns.size();
    for (size_t p = 0; p < written && p < patterns.size(); ++p) {
      const XmPatternRecipe& pattern = patterns[p];
      std::vector<unsigned char> packed;
      if (!pattern.packedEmpty) {
        for (const XmCellRecipe& cell : pattern.cells) {
          // Every cell with a mask of the fields it has.
          uint8_t mask = 0x80;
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
      Put32(out, 9);
      out.push_back(0);
      Put16(out, pattern.rows);
      Put16(out, static_cast<int>(packed.size()));
      out.insert(out.end(), packed.begin(), packed.end());
    }
    for (const XmInstrumentRecipe& instrument : instruments) {
      const size_t start = out.size();
      const bool withSamples = !instrument.samples.empty();
      const uint32_t headerSize = withSamples ? 263 : 29;
      Put32(out, headerSize);
      PutText(out, instrument.name, 22);
      out.push_back(0);
      Put16(out, static_cast<int>(instrument.samples.size()));
      if (withSamples) {
        Put32(out, 40);
        out.insert(out.end(), instrument.map, instrument.map + 96);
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
      out.resize(start + headerSize, 0);
      for (const XmSampleRecipe& s : instrument.samples) {
        const std::vector<unsigned char> coded = s.Coded();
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
