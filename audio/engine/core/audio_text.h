// The audio engine's own text routines for 8-bit and 16-bit zero-terminated texts (plug-in, sound,
// tag and file names, network requests). They follow the usual library routines with these rules:
// 8-bit characters compare as signed values, case folding covers only A to Z, and a count below 0
// counts as 0. AudioCopyStringN does not terminate a copy that filled all n characters.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t AudioStringLength(const char* text);
char* AudioCopyString(char* destination, const char* source);
// At most n characters, stopping after a copied terminator; no terminator is added and nothing is
// padded.
char* AudioCopyStringN(char* destination, const char* source, int32_t n);
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
char* AudioAppendString(char* destination, const char* source);
// n = 0 does nothing; otherwise appends at most n characters and always terminates.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
char* AudioAppendStringN(char* destination, const char* source, int32_t n);
// The difference of the first unequal characters, 0 when equal.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioCompareString(const char* a, const char* b);
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioCompareStringN(const char* a, const char* b, int32_t n);
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioCompareStringNoCase(const char* a, const char* b);
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioCompareStringNoCaseN(const char* a, const char* b, int32_t n);
// The difference of the first unequal bytes within n; 0 for n <= 0.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioCompareMemory(const void* a, const void* b, int32_t n);
// Overlap-safe copy.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
void* AudioMoveMemory(void* destination, const void* source, size_t n);
// A copy in the engine's memory; null for null text or when the allocation fails.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
char* AudioDuplicateString(const char* text);
// The first character that is not a tab, line feed or space (carriage returns are not skipped).
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
const char* AudioSkipSpaces(const char* text);
// The first place part occurs in text; text itself for an empty part; null when absent.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
const char* AudioFindString(const char* text, const char* part);
// Formats like snprintf and always terminates in the last byte; -1 for no buffer or size 0.
int32_t AudioFormatString(char* buffer, int32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioWideStringLength(const char16_t* text);
// At most n characters, stopping after a copied terminator; no terminator is added.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
char16_t* AudioCopyWideStringN(char16_t* destination, const char16_t* source, int32_t n);
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioCompareWideString(const char16_t* a, const char16_t* b);
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
int32_t AudioCompareWideStringNoCaseN(const char16_t* a, const char16_t* b, int32_t n);
// Replaces the 16-bit text by its low bytes (up to the first 0 low byte), terminated; null for null.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
char* AudioNarrowInPlace(char16_t* buffer);
// Widens the 8-bit text in the buffer in place; null for null, for a text without terminator inside
// bufferSize bytes, or when the buffer is smaller than twice the length plus 2 bytes.
// entry point of the audio engine's text helpers for callers outside the engine: nothing in game calls it.
char16_t* AudioWidenInPlace(void* buffer, int32_t bufferSize);
