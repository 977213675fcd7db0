// What the program's road tests read of a run: the pixels of a frame it captured (a binary PPM), its
// log lines that start with a prefix, and colour counts over the pixels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The pixels of a binary PPM as the program writes it; false when it is not one.
bool ReadPpmPixels(const std::string& path, int* width, int* height, std::string* bytes, std::string* pixels);
// The lines of the output that start with prefix.
std::vector<std::string> LinesStarting(const std::string& output, const std::string& prefix);
// The D of the last "frame N: D draw calls" line the run logged; -1 without one.
int LastFrameDrawCalls(const std::string& output);
// A colour channel of the scene as the 8-bit target stores it.
int UnitToByte(double channel);
// Pixels (RGB triples) that differ from (r, g, b) by more than tolerance in a channel.
size_t CountOther(const std::string& pixels, int r, int g, int b, int tolerance = 0);
