// The result codes of the audio engine: one signed 32-bit code space 0..95 for every operation, 0 on
// success. Codes without a name here are not produced by the engine itself.
#pragma once

#include <cstdint>

constexpr int32_t kAudioResultCodeCount = 96;

constexpr int32_t kAudioOk = 0;
// The sound base's lock and unlock on a sound that is not a sample.
constexpr int32_t kAudioNotASample = 2;
// No free voice when a specific free slot was asked for, or no free codec instance in a pool.
constexpr int32_t kAudioNoFreeSlot = 10;
// The voice handle's slot belongs to a later play now (stolen or reused).
constexpr int32_t kAudioVoiceStolen = 11;
// The platform's device enumerator cannot be created.
constexpr int32_t kAudioNoDeviceEnumerator = 12;
// Connection refused: output-stage input, second consumer of a kind-11 unit, a cycle, too deep.
constexpr int32_t kAudioConnectionRefused = 14;
// Conversion between two formats neither of which is float.
constexpr int32_t kAudioNoFloatConversion = 15;
// The object has no such part (no head unit, no wave data, units not connected).
constexpr int32_t kAudioNoSuchPart = 16;
// A read (or a native call) failed or yielded no data.
constexpr int32_t kAudioReadFailed = 19;
constexpr int32_t kAudioSeekOutOfRange = 20;
// The result an asynchronous open record holds while the open fails.
constexpr int32_t kAudioOpenFailed = 21;
constexpr int32_t kAudioEndOfData = 22;
// File not found (also path not found or an invalid name).
constexpr int32_t kAudioFileNotFound = 23;
constexpr int32_t kAudioUnsupported = 25;
constexpr int32_t kAudioBadNetworkResponse = 26;
constexpr int32_t kAudioAccessRefused = 27;
constexpr int32_t kAudioProxyAuthentication = 28;
constexpr int32_t kAudioServerError = 29;
constexpr int32_t kAudioRequestTimeOut = 30;
// The object is not attached to an engine.
constexpr int32_t kAudioNotAttached = 31;
// Only allowed before the engine is initialised (memory set-up: before any engine exists).
constexpr int32_t kAudioAlreadyInitialised = 32;
// Internal inconsistency, a fixed pool exhausted, or a part that must exist is missing.
constexpr int32_t kAudioInternal = 33;
// Invalid handle: null, unknown, released or stale.
constexpr int32_t kAudioInvalidHandle = 36;
// Invalid argument: null output, value out of range, inconsistent combination.
constexpr int32_t kAudioInvalidArgument = 37;
constexpr int32_t kAudioPastEnd = 38;
constexpr int32_t kAudioNoSuchSpeaker = 39;
constexpr int32_t kAudioForeignSyncPoint = 40;
constexpr int32_t kAudioListenerAxes = 41;
constexpr int32_t kAudioLimitGroupFull = 42;
// Out of memory, or a thread or object could not be created.
constexpr int32_t kAudioOutOfMemory = 43;
constexpr int32_t kAudioUnrecognisedFormat = 44;
constexpr int32_t kAudioNeeds3D = 47;
// The fixed answer of an effect-unit base operation without a role.
constexpr int32_t kAudioBaseOperation = 48;
constexpr int32_t kAudioNeedsSoftware = 49;
constexpr int32_t kAudioConnectionFailed = 50;
constexpr int32_t kAudioSocketError = 51;
constexpr int32_t kAudioHostLookupTimeOut = 52;
constexpr int32_t kAudioWouldBlock = 53;
constexpr int32_t kAudioNotReady = 54;
constexpr int32_t kAudioDeviceInUse = 55;
constexpr int32_t kAudioDevicePrepareFailed = 56;
constexpr int32_t kAudioDeviceFailed = 57;
constexpr int32_t kAudioDeviceRefusesFormat = 59;
constexpr int32_t kAudioFormatMismatch = 60;
constexpr int32_t kAudioNoOutput = 61;
constexpr int32_t kAudioNotIdentity = 63;
constexpr int32_t kAudioNotFound = 66;
constexpr int32_t kAudioPluginLoadFailed = 67;
constexpr int32_t kAudioBusy = 68;
constexpr int32_t kAudioBusySecond = 69;
constexpr int32_t kAudioRecordingFailed = 70;
constexpr int32_t kAudioBadReverbInstance = 71;
constexpr int32_t kAudioAlreadyHasParent = 72;
constexpr int32_t kAudioHeldByParent = 73;
constexpr int32_t kAudioMixedSubSoundKinds = 74;
constexpr int32_t kAudioSubSoundsMissing = 75;
constexpr int32_t kAudioTagNotFound = 76;
constexpr int32_t kAudioTooManyChannels = 77;
constexpr int32_t kAudioNotInitialised = 79;
constexpr int32_t kAudioNotSupported = 80;
constexpr int32_t kAudioUnsupportedVersion = 82;
