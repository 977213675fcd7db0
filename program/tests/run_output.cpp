/*
 * Turns what a run leaves behind into values a test can compare. A captured picture is read whole
 * and split into header and pixels, whose RGB triples are then counted against a colour; the log
 * is cut into lines, and the draw count is parsed from those that start with "frame ".
 */
#include "program/tests/run_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

bool ReadPpmPixels(const std::string& path, int* width, int* height, std::string* bytes, std::string* pixels) {
  std::ifstream file(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  int maximum = 0, consumed = 0;
  // %n adds nothing to sscanf's result, so 3 means that all three numbers were read.
  if (std::sscanf(bytes->c_str(), "P6 %d %d %d%n", width, height, &maximum, &consumed) != 3 || maximum != 255 ||
      *width <= 0 || *height <= 0) {
    return false;
  }
  const size_t size = static_cast<size_t>(*width) * *height * 3;
  // One whitespace byte ends the header: "P6 320 240 255" consumes 14, so the pixels start at 15
  // and must fill exactly 230400 bytes.
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes->size() != start + size) return false;
  pixels->assign(bytes->begin() + static_cast<std::ptrdiff_t>(start), bytes->end());
  return true;
}

std::vector<std::string> LinesStarting(const std::string& output, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Rounds halves up: 0.5 gives 127.5, stored as 128.
int UnitToByte(double channel) { return static_cast<int>(std::floor(channel * 255.0 + 0.5)); }

size_t CountOther(const std::string& pixels, int r, int g, int b, int tolerance) {
  size_t other = 0;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
    // Read as unsigned, since a plain char may be negative above 127.
    const auto* p = reinterpret_cast<const unsigned char*>(pixels.data() + i);
    if (std::abs(p[0] - r) > tolerance || std::abs(p[1] - g) > tolerance || std::abs(p[2] - b) > tolerance) ++other;
  }
  return other;
}

int LastFrameDrawCalls(const std::string& output) {
  int draws = -1;
  for (const std::string& line : LinesStarting(output, "frame ")) {
    unsigned long long frame = 0;
    int d = 0;
    char rest[16] = {};
    // A later match overwrites an earlier one, so the last frame's count remains.
    if (std::sscanf(line.c_str(), "frame %llu: %d draw %15s", &frame, &d, rest) == 3 && std::string(rest) == "calls") {
      draws = d;
    }
  }
  return draws;
}
