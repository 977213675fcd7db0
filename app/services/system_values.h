// The small system-value providers that the system-information report and the usage-event records
// read: time, the time-zone offset, a session number, the display and graphics texts and their
// capability words, the project's identifying texts, and forwarders to the machine queries. Each
// reads its source when called; a source that is not there gives an empty text or 0.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"

// The platform code this program reports (the numbering in which it is 2).
constexpr int32_t kServicePlatformCode = 2;
// The fixed platform-name text.
constexpr const char* kServicePlatformName = "LinuxPlayer";
// The unit of GetLocalTimeZoneOffset: the offset is given in milliseconds.
constexpr int32_t kTimeZoneOffsetFactor = 1000;

uint64_t GetUnixTimeMilliseconds();
// Local time minus UTC in seconds, times kTimeZoneOffsetFactor; positive ahead of UTC.
int32_t GetLocalTimeZoneOffset();
bool IsPlatformCodeEleven();
// A session number: the clock seeds one xorshift step. Predictable, so it never stands in for a
// user identifier (those come from the operating system's random bytes).
uint64_t GenerateRandomIdentifier();

// The engine's version text (8 characters), the one pack archives carry.
const char* GetEngineVersionText();
CoreString QueryDeviceIdentifier();
int32_t QueryProcessorCount();
int32_t QueryGraphicsMemoryMiB();
// The shader level of the graphics capabilities (such as 20 or 30).
int32_t QueryShaderLevel();
int32_t QueryScreenDensity();
bool IsApplicationInfoKind3();
int32_t QueryRendererKind();
uint32_t GetCapabilityWordA();
uint32_t GetCapabilityWordB();
uint32_t GetCapabilityWordC();
uint32_t GetInputFeatureWord();
uint32_t GetProcessorFeatureWord();
CoreString GetApplicationInfoText();
CoreString GetApplicationInfoKindText();
CoreString QueryVersionText();
CoreString QueryApplicationIdentifier();
// The installation identifier of the service settings of global slot 22; empty without them.
CoreString QueryServiceUserId();
CoreString GetOrganizationProductText();
// The VR runtime's description texts while it is active; empty without one (the runtime is not
// part of this program).
CoreString GetVrDescriptionText1();
CoreString GetVrDescriptionText2();
std::vector<CoreString> GetVrDeviceNameList();
CoreString QueryIdentifierText();
CoreString QueryProjectIdText();
CoreString QueryOperatingSystemText();
CoreString QueryProcessorText();
// "width x height" of the current display; 0 x 0 when it cannot be read.
CoreString GetCurrentResolutionText();
CoreString QueryPlatformText();
CoreString QueryDeviceModelText();
CoreString QueryGraphicsDeviceName();
CoreString QueryGraphicsDeviceVendor();
CoreString QueryGraphicsDeviceVersion();
CoreString QueryGraphicsDriverText();
// The API-version text with the driver text and the character before it taken out (when found
// past position 1).
CoreString RemoveDriverFromVersionText(const CoreString& version, const CoreString& driver);
CoreString QueryGraphicsVersionWithoutDriver();
// The identifying text of the build information of global slot 10; empty without it.
CoreString QueryBuildInfoText();
// The build information's flag byte (set for a development build); 0 until its owner, the build
// information's script bindings, sets it.
uint8_t GetBuildInfoFlag();
void SetBuildInfoFlag(uint8_t flag);
// One of 40 fixed texts for the language codes 0 to 39; empty for any other code.
const char* GetLanguageText(int32_t language);
CoreString QueryLanguageText();

// The web services' preference operations.
void WriteServicePreferenceText(const char* key, const char* text);
CoreString ReadServicePreferenceText(const char* key, const char* defaultText);
void WriteServicePreferenceInt64(const char* key, int64_t value);
int64_t ReadServicePreferenceInt64(const char* key, int64_t defaultValue);
