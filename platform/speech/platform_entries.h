// The platform's activation and string functions, bound by name at start-up. On Linux no component
// platform exists: BindWindowsRuntimeEntries finds none, every entry stays null, and each wrapper
// answers kPlatformUnexpected without touching its out-parameters (the raw-buffer one answers null).
// Tests bind a fake platform's functions instead.
#pragma once

#include <cstdint>

#include "platform/speech/platform_object.h"

struct PlatformEntries {
  PlatformResult (*getActivationFactory)(PlatformString className, const InterfaceId& id, void** factory);
  PlatformResult (*activateInstance)(PlatformString className, PlatformInspectable** instance);
  PlatformResult (*createStringReference)(const char16_t* text, uint32_t length, PlatformStringHeader* header,
                                          PlatformString* string);
  PlatformResult (*deleteString)(PlatformString string);
  PlatformResult (*duplicateString)(PlatformString string, PlatformString* copy);
  const char16_t* (*getStringRawBuffer)(PlatformString string, uint32_t* length);
  // Initialising and uninitialising the platform on the main thread; both must be found.
  PlatformResult (*initialize)(int32_t kind);
  void (*uninitialize)();
};

// Looks the entries up in the platform's libraries and initialises the platform once (single
// threaded) when both initialise entries were found. False when the platform is not there (always,
// on Linux).
bool BindWindowsRuntimeEntries();
// Installs entries (a test's fake platform); null unbinds them all.
void SetPlatformEntries(const PlatformEntries* entries);
const PlatformEntries& GetPlatformEntries();

PlatformResult WinRtGetActivationFactory(PlatformString className, const InterfaceId& id, void** factory);
PlatformResult WinRtActivateInstance(PlatformString className, PlatformInspectable** instance);
PlatformResult WinRtCreateStringReference(const char16_t* text, uint32_t length, PlatformStringHeader* header,
                                          PlatformString* string);
PlatformResult WinRtDeleteString(PlatformString string);
PlatformResult WinRtDuplicateString(PlatformString string, PlatformString* copy);
// Null when the entry is not bound.
const char16_t* WinRtGetStringRawBuffer(PlatformString string, uint32_t* length);
