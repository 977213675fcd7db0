// System threads of the audio engine with the engine's priority kinds, on the foundation's Thread.
// Kinds -2, -1, 0, 1, 2 run from lowest to highest priority and 3 asks for real-time scheduling;
// raising priority needs privileges this program usually lacks, so a refused priority is no error
// and the thread runs at the priority it could get. Other kinds leave the priority as it is.
#pragma once

#include <cstdint>

using AudioOsThreadBody = uint32_t (*)(void* argument);

struct AudioOsThread;

// The time-critical kind, asked for by feeders of sound devices.
constexpr int32_t kAudioThreadTimeCritical = 3;

// Smallest stack a thread is given, whatever the caller asks (system and sanitizer minimums).
constexpr uint32_t kAudioMinimumThreadStack = 65536;
// An address-sanitizer build puts red zones around the locals of every frame: a stack sized for the
// plain build (the open worker's 64 KiB through a codec trial) overflows there, so it gets four times
// the size asked.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kAudioThreadStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint32_t kAudioThreadStackFactor = 4;
#else
constexpr uint32_t kAudioThreadStackFactor = 1;
#endif
#else
constexpr uint32_t kAudioThreadStackFactor = 1;
#endif

// Null out: 37. Starts body(argument) on a stack of at least stackSize bytes; 43 when the thread
// cannot be made; else 0 with the handle written. The name, when given, must outlive the start;
// it names the thread for debuggers.
int32_t StartAudioOsThread(const char* name, AudioOsThreadBody body, void* argument, int32_t priorityKind,
                           uint32_t reserved, uint32_t stackSize, AudioOsThread** out);
// Waits for the thread's end and releases its handle; null: 37.
int32_t CloseAudioOsThread(AudioOsThread* handle);
// The calling thread's system id. Null out: 37.
int32_t GetCurrentThreadIdentity(uint32_t* out);
// The system id of a started thread (0 for null).
// entry point for tests' checks: an audio thread's identity; game has no reader.
uint32_t GetAudioOsThreadIdentity(const AudioOsThread* handle);
