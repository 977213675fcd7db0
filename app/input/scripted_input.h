// Scripted input: a text file of key events, each applied to the input manager at the start of the
// frame it names, as if the keyboard had sent it. Batch runs have no keyboard; a script file gives
// them the same input on every run. A line is "FRAME KEY down" or "FRAME KEY up" (frames counted
// from 1, KEY a key name such as "w" or "left"); blank lines and lines starting with '#' are skipped.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the file of -input-script PATH when the option is given; false (reported, nothing kept) when
// the file cannot be read or a line is not an event. Without the option true, with no events.
bool LoadScriptedInputFromCommandLine();
// Parses text into the events played from the next frame on; false (reported, nothing kept) at the
// first line that is not an event.
bool LoadScriptedInput(const char* text, size_t length, const char* origin);
// Applies the events of frame to the input manager (none before it exists).
void ApplyScriptedInput(uint64_t frame);
// The number of events loaded, and forgets them.
// Entry point for tests' checks: how many events a script file loaded; game has no reader.
size_t GetScriptedInputEventCount();
void ClearScriptedInput();
