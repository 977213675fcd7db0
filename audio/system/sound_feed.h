// The run-time feeds of sound assets: picking the engine's sound type from a download's extension,
// the engine file callbacks that read a stream provider's received bytes, and the engine read
// callbacks of movie-fed and script-fed sounds. The callbacks run on the engine's threads.
#pragma once

#include <cstddef>
#include <cstdint>

class SoundResource;

// Engine sound type numbers of the extensions downloads are opened by.
constexpr int32_t kSoundTypeUnknown = 0;
constexpr int32_t kSoundTypeRefused = 13;
bool IsTrackerSoundType(int32_t type);
int32_t DetectSoundTypeFromExtension(const char* extension);
// entry point for scripts' streamable-name check (no binding row in game's tables): nothing in game calls it.
bool IsStreamableAudioExtension(const char* extension);
// The lower-cased extension of a URL or path (after its last dot, before a query), empty for none;
// at most capacity - 1 characters are kept.
void ExtractUrlExtension(const char* url, char* extension, size_t capacity);

// File callbacks over a DownloadStreamProvider (the "name" the engine is given is the provider).
int32_t SoundFeedOpen(const void* name, bool wide, uint64_t* size, void** handle, void** userData);
int32_t SoundFeedClose(void* handle, void* userData);
int32_t SoundFeedRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void* userData);
int32_t SoundFeedSeek(void* handle, uint32_t position, void* userData);

// The engine's read callbacks of fed sounds; their user value is the sound asset they feed.
int32_t VideoAudioReadCallback(SoundResource* sound, void* data, uint32_t bytes, void* userData);
int32_t ScriptPcmReadCallback(SoundResource* sound, void* data, uint32_t bytes, void* userData);
// Tells the asset's managed position method where the engine now reads.
int32_t ScriptPcmSetPositionCallback(void* userData, int32_t subSound, uint32_t position, uint32_t timeUnit);

// Splits a request of bytes into chunks of at most maxFloats whole floats (the managed reader
// array's capacity) and lets fill write each chunk in turn; a chunk fill refuses is silence.
using FeedChunkFill = bool (*)(float* chunk, size_t floats, void* context);
void ServeFloatRequestInChunks(void* destination, uint32_t bytes, size_t maxFloats, FeedChunkFill fill,
                               void* context);

// Installs the feeds' callbacks with the audio system manager (stream provider files and
// movie-fed sounds).
void InstallSoundFeedCallbacks();
