/*
 * Keeps one process-wide table of function pointers and sends each string and activation call
 * through it. SetPlatformEntries copies a caller's table in, so that table need not outlive the
 * call. Nothing here locks the table, so swap it only while no other thread is using the wrappers.
 */
#include "platform/speech/platform_entries.h"

#include <cstdlib>

namespace {
// Empty braces make every pointer null, which is the state the wrappers test for.
const PlatformEntries kUnbound = {};
PlatformEntries gEntries = {};
}  // namespace

// Goes straight to the C heap, not through the table, so it works unbound; pair it with
// PlatformFree.
void* PlatformAllocate(size_t bytes) { return std::malloc(bytes); }
void PlatformFree(void* block) { std::free(block); }

// Also drops entries installed earlier, so a test must install its fake after this call.
bool BindWindowsRuntimeEntries() {
  // The component platform and its speech recogniser do not exist here: nothing to bind.
  gEntries = kUnbound;
  return false;
}

// Tests replace the platform entries here; `game` binds the system's.
void SetPlatformEntries(const PlatformEntries* entries) { gEntries = entries != nullptr ? *entries : kUnbound; }
// Refers to the live table, not a snapshot: a later bind or set shows through it.
const PlatformEntries& GetPlatformEntries() { return gEntries; }

PlatformResult WinRtGetActivationFactory(PlatformString className, const InterfaceId& id, void** factory) {
  // Each wrapper checks just its own pointer, so a partly filled table is usable.
  return gEntries.getActivationFactory != nullptr ? gEntries.getActivationFactory(className, id, factory)
                                                  : kPlatformUnexpected;
}
PlatformResult WinRtActivateInstance(PlatformString className, PlatformInspectable** instance) {
  return gEntries.activateInstance != nullptr ? gEntries.activateInstance(className, instance) : kPlatformUnexpected;
}
PlatformResult WinRtCreateStringReference(const char16_t* text, uint32_t length, PlatformStringHeader* header,
                                          PlatformString* string) {
  return gEntries.createStringReference != nullptr ? gEntries.createStringReference(text, length, header, string)
                                                   : kPlatformUnexpected;
}
PlatformResult WinRtDeleteString(PlatformString string) {
  return gEntries.deleteString != nullptr ? gEntries.deleteString(string) : kPlatformUnexpected;
}
PlatformResult WinRtDuplicateString(PlatformString string, PlatformString* copy) {
  return gEntries.duplicateString != nullptr ? gEntries.duplicateString(string, copy) : kPlatformUnexpected;
}
const char16_t* WinRtGetStringRawBuffer(PlatformString string, uint32_t* length) {
  return gEntries.getStringRawBuffer != nullptr ? gEntries.getStringRawBuffer(string, length) : nullptr;
}
