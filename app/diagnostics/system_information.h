// Small queries about the machine and the user: memory, processor, operating system, language,
// computer name, a stable device identifier, a device model text and the per-user folders. Results
// of the slow queries are computed on first use and kept (an empty result is computed again).
// First use happens on the main thread; no lock guards the caches.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

// The placeholder for a name that cannot be found (also used by the crash report).
constexpr const char* kUnknownNameText = "Unknown";
// The operating-system text when nothing about the system is known (23 characters).
constexpr const char* kUnknownSystemVersionText = "Unknown system version.";
// The computer name when the host has none.
constexpr const char* kUnknownComputerNameText = "?";
// The identifier text used when neither the machine's texts nor the stored user GUID are there.
constexpr const char* kFallbackUserGuidText = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
// Where the per-user GUID is kept, under the user's configuration folder.
constexpr const char* kUserGuidFolderName = "game-engine";
constexpr const char* kUserGuidFileName = "device-guid";

// Engine language codes; 42 stands for every language the table does not name.
using SystemLanguage = int32_t;
constexpr SystemLanguage kSystemLanguageGerman = 15;
constexpr SystemLanguage kSystemLanguageEnglish = 10;
constexpr SystemLanguage kSystemLanguageUnknown = 42;

// Total physical memory in MiB, rounded up.
uint64_t GetPhysicalMemoryMiB();
// The processor's name with white space tidied (CollapseProcessorText), or kUnknownNameText.
CoreString GetProcessorText();
// Leading white space goes and every run of white space shrinks to its last character.
CoreString CollapseProcessorText(const char* text);
// The processor's highest clock rate in MHz, 0 when unknown.
int32_t GetProcessorFrequencyMHz();
// The distribution's name, the kernel release and the width of the process, in one line.
CoreString GetOperatingSystemText();
// The user's interface language (LC_ALL, LC_MESSAGES or LANG) as an engine language code.
SystemLanguage GetSystemLanguage();
// The engine language code of a locale name such as "de_DE.UTF-8"; kSystemLanguageUnknown for an
// unknown language, "C", "POSIX" or null.
SystemLanguage MapLocaleToSystemLanguage(const char* locale);
// The host name; kUnknownComputerNameText when there is none.
const char* GetComputerNameText();
// 40 lower-case hexadecimal digits: the SHA-1 of the machine's identifying texts (the board and
// product texts of the firmware tables and the machine id), or of the per-user GUID when the machine
// gives none. The same in every process of the machine.
const char* GetDeviceUniqueIdentifier();
// The text the identifier is the digest of (for the report that sends the parts).
CoreString GetDeviceIdentifierSource();
// "<model> (<maker>)" from the firmware tables, or the processor and memory size.
const char* GetDeviceModelText();
// The device model text, the processor and the memory size in one line (cached).
CoreString GetHardwareSummaryText();
// The braced per-user GUID, created and stored on first use; kFallbackUserGuidText when it can be
// neither read nor stored.
CoreString GetPersistentUserGuid();
// The per-user local data folder and the temporary folder, UTF-8 with slashes.
CoreString QueryLocalAppDataFolder();
CoreString QueryTempFolder();

// Forgets the cached results (tests change the environment between calls).
void ResetSystemInformationCaches();
