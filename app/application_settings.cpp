/*
 * Keeps the project-wide application settings in one object found through a global slot, gives
 * them defaults, moves them to and from archives, and serves chosen values to other parts of the
 * program. DefineApplicationSettingsClass ties it together: it installs the text and colour-space
 * getters and registers the class with its creator and hooks. The getters look the object up on
 * every call, so they can be installed before it exists and answer with a fallback until then. For
 * loaded data, Transfer fills the fields, CheckConsistency brings them into range and
 * CompleteSetup passes the logging choices to the report code.
 */
#include "app/application_settings.h"

#include <cmath>
#include <new>

#include "app/input/cursor_manager.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "foundation/system/application_info.h"
#include "foundation/system/command_line.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo ApplicationSettings::typeInfo;
// These type names are kept apart from the C++ names: SettingsRect goes by Rectf, for example.
// Renaming a C++ type therefore leaves its string alone, while changing a string changes the type
// name used in transfers.
const char* const SettingsId128::kTransferTypeName = "Id128";
const char* const SettingsVector2::kTransferTypeName = "Vector2f";
const char* const SettingsColor::kTransferTypeName = "ColorRGBA";
const char* const SettingsRect::kTransferTypeName = "Rectf";
const char* const SplashLogo::kTransferTypeName = "SplashScreenLogo";
const char* const AllowedAspectRatios::kTransferTypeName = "AspectRatios";

namespace {

// The splash background the program shows when the project sets none: a dark blue-grey.
constexpr SettingsColor kDefaultSplashBackground = {0.1372549f, 0.1215686f, 0.1254902f, 1.0f};
// The four display aspect ratios the mode lists know, and how close a mode must come to one.
constexpr float kAspectRatios[4] = {4.0f / 3.0f, 5.0f / 4.0f, 16.0f / 10.0f, 16.0f / 9.0f};
// The ratios 4:3 (1.333) and 5:4 (1.25) are only about 0.083 apart, so with this tolerance their
// bands overlap between roughly 1.283 and 1.30. AllowedAspectRatios::Allows has to cope with a
// mode that matches both.
constexpr float kAspectTolerance = 0.05f;

// The six fields stored under an earlier name by older projects.
struct EarlierName {
  const char* earlier;
  const char* current;
};
// The second name of each pair must equal the string that ApplicationSettings::Transfer passes for
// the field, or the rename leads to no field. Changing one of these strings there means changing
// it here too.
constexpr EarlierName kEarlierNames[6] = {
    {"defaultWebScreenWidth", "intSetting4"},   {"defaultWebScreenHeight", "intSetting5"},
    {"stereoscopic3D", "stereoRenderingMode"},  {"statisticsEnabled", "usageReportingEnabled"},
    {"bundleIdentifier", "applicationIdentifier"}, {"bundleVersion", "versionText"},
};

// Passed to DefineCoreClass as a hook. The class name must be the same string that
// ENGINE_DEFINE_TRANSFER_OPERATIONS is given below, because the renames are registered under it.
void RegisterEarlierNames() {
  for (const EarlierName& name : kEarlierNames) RegisterFieldRename("ApplicationSettings", name.earlier, name.current);
}

// Text can end at any offset, so the alignment follows at once and the next field starts on a
// boundary.
template <class Archive>
void TransferAlignedString(CoreString& text, const char* name, Archive& archive) {
  archive.Transfer(text, name);
  archive.Align();
}

// Gives null both when no settings object exists and for a selector outside the four cases. The
// pointer comes straight from the string's CStr, with no copy made here, so it should not be held
// across a change to the settings.
const char* SettingsText(ApplicationSettingsText which) {
  const ApplicationSettings* settings = GetApplicationSettings();
  if (settings == nullptr) return nullptr;
  switch (which) {
    case kApplicationOrganizationName: return settings->organizationName.CStr();
    case kApplicationProductName: return settings->productName.CStr();
    case kApplicationIdentifier: return settings->applicationIdentifier.CStr();
    case kApplicationVersionText: return settings->versionText.CStr();
  }
  return nullptr;
}

// The answer -1 means that there are no settings. It cannot be confused with a checked value,
// since CheckConsistency holds colorSpace to 0 or 1.
int ColorSpaceOfSettings() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? settings->colorSpace : -1;
}

// Aims at one mode per report severity, with 1 as the fill value. A failed resize is reported and
// not passed to the caller, so code that reads the list must still check its size, as
// CompleteSetup does.
void ResizeStackTraceModes(DynamicArray<int32_t>& modes) {
  const int32_t fill = 1;
  if (!ResizeArrayElements(modes, kReportSeverityCount, kMemoryTagSettingsArrays, &fill)) {
    ENGINE_REPORT(kReportMemoryError, "Could not keep the settings' stack-trace modes");
  }
}

}  // namespace

// The order and names of the calls are the stored form of the id, so both must stay as they are
// for existing data to be read back. The same holds for the other Transfer bodies below.
template <class Archive>
void SettingsId128::Transfer(Archive& archive) {
  archive.Transfer(words[0], "word0");
  archive.Transfer(words[1], "word1");
  archive.Transfer(words[2], "word2");
  archive.Transfer(words[3], "word3");
}
template <class Archive>
void SettingsVector2::Transfer(Archive& archive) {
  archive.Transfer(x, kFieldNameX);
  archive.Transfer(y, kFieldNameY);
}
template <class Archive>
void SettingsColor::Transfer(Archive& archive) {
  archive.Transfer(r, kFieldNameR);
  archive.Transfer(g, kFieldNameG);
  archive.Transfer(b, kFieldNameB);
  archive.Transfer(a, kFieldNameA);
}
template <class Archive>
void SettingsRect::Transfer(Archive& archive) {
  archive.Transfer(x, kFieldNameX);
  archive.Transfer(y, kFieldNameY);
  archive.Transfer(width, kFieldNameWidth);
  archive.Transfer(height, kFieldNameHeight);
}
template <class Archive>
void SplashLogo::Transfer(Archive& archive) {
  // The logo is an object reference and not a plain number, so it takes the reference path; the
  // duration is transferred by value.
  archive.TransferReference(logo, "logo");
  archive.Transfer(duration, "duration");
}
template <class Archive>
void AllowedAspectRatios::Transfer(Archive& archive) {
  archive.Transfer(ratio1, "ratio1");
  archive.Transfer(ratio2, "ratio2");
  archive.Transfer(ratio3, "ratio3");
  archive.Transfer(ratio4, "ratio4");
  // The stored name is "others" although the member is called other. Five flags do not fill a
  // whole number of aligned units, hence the Align that follows.
  archive.Transfer(other, "others");
  archive.Align();
}

// Decides whether a display mode of this size is permitted. A mode near one of the four known
// ratios depends on that ratio's flag, and any other mode depends on the flag for the rest. For
// example, 1366 x 768 gives 1.7786, which is within 0.05 of 16:9, so ratio4 decides; 2560 x 1080
// gives 2.37, matches nothing, and is left to other.
bool AllowedAspectRatios::Allows(int32_t width, int32_t height) const {
  const bool flags[4] = {ratio1, ratio2, ratio3, ratio4};
  bool matched = false;
  // A zero width or height skips the division and counts as matching no ratio, so the result is
  // then the value of other.
  if (width != 0 && height != 0) {
    float ratio = static_cast<float>(width) / static_cast<float>(height);
    for (int i = 0; i < 4; ++i) {
      if (std::fabs(ratio - kAspectRatios[i]) < kAspectTolerance) {
        if (flags[i]) return true;
        // The search goes on after a match whose flag is off, because a second ratio may still
        // permit the mode. A size of 1290 x 1000 gives 1.29 and lies near both 4:3 and 5:4: with
        // ratio1 off and ratio2 on, the second pass returns true.
        matched = true;
      }
    }
  }
  // A mode that matched only switched-off ratios is refused even when other is set; that flag
  // covers unmatched modes alone.
  return !matched && other;
}

// The logo list and the owner pointer are left as they are; only the plain values and the image
// references are reset.
void SplashSettings::SetDefaults() {
  backgroundColor = kDefaultSplashBackground;
  showSplash = true;
  splashFlag2 = true;
  backgroundContrast = 1.0f;
  splashStyle = 1;
  splashMode1 = 1;
  splashMode2 = 0;
  splashValue1 = splashValue2 = 1.0f;
  backgroundScaleLandscape = backgroundScalePortrait = 1.0f;
  landscapeRect = portraitRect = SettingsRect{};
  backgroundImage = backgroundImagePortrait = vrSplashImage = 0;
  showVrSplash = false;
}

// Called directly on the member and not through archive.Transfer, so these fields sit among those
// of ApplicationSettings, without a nested record of their own. Moving them into one would change
// the stored layout.
template <class Archive>
void SplashSettings::TransferInline(Archive& archive) {
  archive.Transfer(backgroundColor, "backgroundColor");
  archive.Transfer(showSplash, "showSplash");
  archive.Transfer(splashFlag2, "splashFlag2");
  archive.Align();
  archive.Transfer(backgroundContrast, "backgroundContrast");
  archive.Transfer(splashStyle, "splashStyle");
  archive.Transfer(splashMode1, "splashMode1");
  archive.Transfer(splashMode2, "splashMode2");
  archive.Align();
  archive.Transfer(splashValue1, "splashValue1");
  archive.Transfer(splashValue2, "splashValue2");
  archive.Transfer(backgroundScaleLandscape, "backgroundScaleLandscape");
  archive.Transfer(backgroundScalePortrait, "backgroundScalePortrait");
  archive.Transfer(landscapeRect, "landscapeRect");
  archive.Transfer(portraitRect, "portraitRect");
  TransferArrayField(logos, "logos", archive);
  // Negative scales are raised to 0 right after the transfer, so -0.5 becomes 0. The check does
  // not depend on the archive's direction, so it also corrects the members when they are being
  // written.
  if (backgroundScaleLandscape < 0.0f) backgroundScaleLandscape = 0.0f;
  if (backgroundScalePortrait < 0.0f) backgroundScalePortrait = 0.0f;
  archive.TransferReference(backgroundImage, "backgroundImage");
  archive.TransferReference(backgroundImagePortrait, "backgroundImagePortrait");
  archive.TransferReference(vrSplashImage, "vrSplashImage");
}

// Sets only the back pointer and the memory tags, so that later growth of the arrays is charged to
// the settings' tag. The default values come from ResetToDefaults.
ApplicationSettings::ApplicationSettings(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  splash.owner = this;
  splash.logos.tag = kMemoryTagSettingsArrays;
  stackTraceModes.tag = kMemoryTagSettingsArrays;
  objectList.tag = kMemoryTagSettingsArrays;
}

ApplicationSettings::~ApplicationSettings() {
  DestroyArrayElements(splash.logos);
  DestroyArrayElements(stackTraceModes);
  DestroyArrayElements(objectList);
}

// The constructor runs in place on 16-byte aligned memory obtained under the caller's tag. If the
// allocation fails, nothing is constructed and the caller gets null.
Object* ApplicationSettings::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ApplicationSettings), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ApplicationSettings(memoryTag, creationMode) : nullptr;
}

void ApplicationSettings::ResetToDefaults() {
  // The tables' defaults; the other strings, the object list, the aspect ratios and the project id
  // keep what they hold.
  boolSetting1 = false;
  intSetting1 = 4;
  intSetting2 = 2;
  boolSetting2 = false;
  intSetting3 = 60;
  defaultCursorTexture = 0;
  cursorHotspot = SettingsVector2{};
  splash.SetDefaults();
  objectSetting1 = 0;
  startWidth = 1024;
  startHeight = 768;
  intSetting4 = 960;
  intSetting5 = 600;
  stereoRenderingMode = 0;
  colorSpace = 0;
  boolSetting3 = true;
  boolSetting4 = false;
  ResizeStackTraceModes(stackTraceModes);
  intSetting6 = intSetting7 = intSetting8 = -1;
  intSetting9 = 0;
  configDialogMode = 1;
  boolSetting5 = boolSetting6 = boolSetting7 = boolSetting8 = boolSetting9 = boolSetting10 = boolSetting11 = true;
  boolSetting12 = false;
  startFullScreen = fullScreenAtNativeSize = true;
  runInBackground = boolSetting13 = boolSetting14 = boolSetting15 = false;
  usageReportingEnabled = writeLogFile = true;
  boolSetting16 = singleInstance = resizableWindow = boolSetting17 = boolSetting18 = graphicsJobs = false;
  boolSetting19 = boolSetting20 = boolSetting21 = boolSetting22 = boolSetting23 = keepFullScreenOnDeactivate = false;
  altEnterTogglesFullScreen = true;
  intSetting10 = 2;
  fullScreenWindowD3D9 = fullScreenWindowD3D11 = 1;
  uintSetting1 = 0;
  boolSetting24 = boolSetting25 = boolSetting26 = boolSetting27 = false;
  boolSetting28 = true;
  boolSetting29 = use16BitDepthBuffer = boolSetting30 = false;
  intSetting11 = intSetting12 = 0;
  intSetting13 = 1;
  intSetting14 = intSetting15 = 0;
  boolSetting31 = true;
  intSetting16 = 0;
  intSetting17 = 1;
  boolSetting32 = boolSetting33 = boolSetting34 = boolSetting35 = boolSetting36 = false;
  boolSetting37 = true;
  intSetting18 = 0;
  applicationIdentifier = kDefaultApplicationIdentifier;
  versionText = kDefaultVersionText;
  enumSetting1 = 0;
  boolSetting38 = true;
  boolSetting39 = boolSetting40 = false;
  boolSetting41 = false;
}

// Repairs values that loaded data may carry out of range: a colorSpace of 5 becomes 1 and -3
// becomes 0. The mode list is resized again because a transfer can leave it with a different
// length from the number of severities.
void ApplicationSettings::CheckConsistency() {
  if (colorSpace < 0) colorSpace = 0;
  if (colorSpace > 1) colorSpace = 1;
  ResizeStackTraceModes(stackTraceModes);
}

void ApplicationSettings::CompleteSetup(int32_t) {
  // The default cursor waits for the cursor layer and the device; the report path takes the
  // stack-trace modes and the log-file switch now.
  // A log file named on the command line is written whatever the settings say (unless -no-log).
  const bool logFileGiven = HasCommandLineOption("log-file") && !HasCommandLineOption("no-log");
  // The no-log option only cancels the request made by log-file; a true writeLogFile still passes
  // through. The modes start zeroed and the loop below fills in every severity.
  ReportSettings report = {writeLogFile || logFileGiven, {}};
  // A stack-trace mode asked for on the command line wins over the settings' modes.
  const int32_t commandLineMode = GetCommandLineStackTraceMode();
  for (int severity = 0; severity < kReportSeverityCount; ++severity) {
    // A negative mode means that the command line asked for none. Zero is a valid request, so the
    // test must include it.
    if (commandLineMode >= 0) {
      report.stackTraceModes[severity] = commandLineMode;
    } else {
      // The size check covers a list left short by a failed resize; severities beyond its end take
      // kStackTraceProvider.
      report.stackTraceModes[severity] =
          static_cast<size_t>(severity) < stackTraceModes.size ? stackTraceModes[severity] : kStackTraceProvider;
    }
  }
  InstallReportSettings(report);
}

// One body serves every archive type, so the order of calls and the places of the Align calls
// define the layout for reading and writing alike. A new field needs its place chosen with that in
// mind, and a run of flags needs an Align before wider fields follow.
template <class Archive>
void ApplicationSettings::Transfer(Archive& archive) {
  archive.Transfer(projectId, "projectId");
  archive.Transfer(boolSetting1, "boolSetting1");
  archive.Align();
  archive.Transfer(intSetting1, "intSetting1");
  archive.Transfer(intSetting2, "intSetting2");
  archive.Transfer(boolSetting2, "boolSetting2");
  archive.Align();
  archive.Transfer(intSetting3, "intSetting3");
  archive.Align();
  TransferAlignedString(organizationName, "organizationName", archive);
  TransferAlignedString(productName, "productName", archive);
  archive.TransferReference(defaultCursorTexture, "defaultCursorTexture");
  archive.Transfer(cursorHotspot, "cursorHotspot");
  splash.TransferInline(archive);
  archive.TransferReference(objectSetting1, "objectSetting1");
  archive.Transfer(startWidth, "startWidth");
  archive.Transfer(startHeight, "startHeight");
  archive.Transfer(intSetting4, "intSetting4");
  archive.Transfer(intSetting5, "intSetting5");
  archive.Transfer(stereoRenderingMode, "stereoRenderingMode");
  archive.Transfer(colorSpace, "colorSpace");
  archive.Transfer(boolSetting3, "boolSetting3");
  archive.Transfer(boolSetting4, "boolSetting4");
  archive.Align();
  TransferArrayField(stackTraceModes, "stackTraceModes", archive);
  archive.Transfer(intSetting6, "intSetting6");
  archive.Transfer(intSetting7, "intSetting7");
  archive.Transfer(intSetting8, "intSetting8");
  archive.Transfer(intSetting9, "intSetting9");
  archive.Transfer(configDialogMode, "configDialogMode");
  // The two arrays are parallel: entry i of one must belong to entry i of the other, and the
  // loop's count of 8 must match both. The flags go out back to back, with a single Align after
  // the last.
  bool* firstBools[] = {&boolSetting5, &boolSetting6, &boolSetting7, &boolSetting8,
                        &boolSetting9, &boolSetting10, &boolSetting11, &boolSetting12};
  const char* firstBoolNames[] = {"boolSetting5", "boolSetting6",  "boolSetting7",  "boolSetting8",
                                  "boolSetting9", "boolSetting10", "boolSetting11", "boolSetting12"};
  for (int i = 0; i < 8; ++i) archive.Transfer(*firstBools[i], firstBoolNames[i]);
  archive.Align();
  archive.Transfer(startFullScreen, "startFullScreen");
  archive.Transfer(fullScreenAtNativeSize, "fullScreenAtNativeSize");
  archive.Transfer(runInBackground, "runInBackground");
  archive.Transfer(boolSetting13, "boolSetting13");
  archive.Transfer(boolSetting14, "boolSetting14");
  archive.Transfer(boolSetting15, "boolSetting15");
  archive.Transfer(usageReportingEnabled, "usageReportingEnabled");
  archive.Transfer(writeLogFile, "writeLogFile");
  archive.Transfer(boolSetting16, "boolSetting16");
  archive.Transfer(singleInstance, "singleInstance");
  archive.Transfer(resizableWindow, "resizableWindow");
  archive.Transfer(boolSetting17, "boolSetting17");
  archive.Transfer(boolSetting18, "boolSetting18");
  archive.Transfer(graphicsJobs, "graphicsJobs");
  archive.Transfer(boolSetting19, "boolSetting19");
  archive.Transfer(boolSetting20, "boolSetting20");
  archive.Transfer(boolSetting21, "boolSetting21");
  archive.Transfer(boolSetting22, "boolSetting22");
  archive.Transfer(boolSetting23, "boolSetting23");
  archive.Transfer(keepFullScreenOnDeactivate, "keepFullScreenOnDeactivate");
  archive.Transfer(altEnterTogglesFullScreen, "altEnterTogglesFullScreen");
  archive.Align();
  archive.Transfer(intSetting10, "intSetting10");
  // Zero is replaced by 1 as soon as the field has passed, so code that runs after a load does not
  // see 0 here. The default from ResetToDefaults is 2.
  if (intSetting10 == 0) intSetting10 = 1;
  archive.Transfer(fullScreenWindowD3D9, "fullScreenWindowD3D9");
  archive.Transfer(fullScreenWindowD3D11, "fullScreenWindowD3D11");
  archive.Align();
  archive.Transfer(uintSetting1, "uintSetting1");
  // This flag and the next two are each followed by their own Align, whereas the five from
  // boolSetting27 on share one. Merging or splitting these groups would shift the fields after
  // them.
  archive.Transfer(boolSetting24, "boolSetting24");
  archive.Align();
  archive.Transfer(boolSetting25, "boolSetting25");
  archive.Align();
  archive.Transfer(boolSetting26, "boolSetting26");
  archive.Align();
  archive.Transfer(boolSetting27, "boolSetting27");
  archive.Transfer(boolSetting28, "boolSetting28");
  archive.Transfer(boolSetting29, "boolSetting29");
  archive.Transfer(use16BitDepthBuffer, "use16BitDepthBuffer");
  archive.Transfer(boolSetting30, "boolSetting30");
  archive.Align();
  archive.Transfer(intSetting11, "intSetting11");
  archive.Transfer(intSetting12, "intSetting12");
  archive.Transfer(intSetting13, "intSetting13");
  archive.Transfer(intSetting14, "intSetting14");
  archive.Transfer(intSetting15, "intSetting15");
  archive.Transfer(boolSetting31, "boolSetting31");
  archive.Align();
  archive.Transfer(intSetting16, "intSetting16");
  archive.Transfer(intSetting17, "intSetting17");
  archive.Transfer(boolSetting32, "boolSetting32");
  archive.Transfer(boolSetting33, "boolSetting33");
  archive.Transfer(boolSetting34, "boolSetting34");
  archive.Transfer(boolSetting35, "boolSetting35");
  archive.Transfer(boolSetting36, "boolSetting36");
  archive.Transfer(boolSetting37, "boolSetting37");
  archive.Align();
  archive.Transfer(intSetting18, "intSetting18");
  archive.Transfer(allowedAspectRatios, "allowedAspectRatios");
  TransferAlignedString(applicationIdentifier, "applicationIdentifier", archive);
  TransferAlignedString(versionText, "versionText", archive);
  // The elements are references to objects, so this list uses the reference version of the array
  // transfer, unlike stackTraceModes and the splash logos.
  TransferReferenceArrayField(objectList, "objectList", archive);
  archive.Transfer(enumSetting1, "enumSetting1");
  archive.Transfer(boolSetting38, "boolSetting38");
  archive.Transfer(boolSetting39, "boolSetting39");
  archive.Align();
  archive.Transfer(boolSetting40, "boolSetting40");
  archive.Align();
  archive.Align();
  TransferAlignedString(identifierText, "identifierText", archive);
  TransferAlignedString(textSetting1, "textSetting1", archive);
  TransferAlignedString(textSetting2, "textSetting2", archive);
  archive.Transfer(boolSetting41, "boolSetting41");
}

// The Transfer templates are defined in a source file, so other code cannot instantiate them
// itself. The macros therefore stand here, after the bodies they need.
ENGINE_DEFINE_TRANSFER_OPERATIONS(ApplicationSettings, "ApplicationSettings")
ENGINE_INSTANTIATE_TRANSFERS(ApplicationSettings);

// The cast is unchecked, so the slot must hold an ApplicationSettings or nothing. An empty slot
// yields null, which callers have to test for.
ApplicationSettings* GetApplicationSettings() {
  return static_cast<ApplicationSettings*>(GetGlobalSlot(kApplicationSettingsSlot));
}

// Without a settings object the answer is false, the same as the default.
bool IsRunInBackgroundEnabled() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr && settings->runInBackground;
}

namespace {
// Once the device exists: the settings' cursor texture becomes the default cursor. Without one the
// cursor layer's own default, the system arrow, stays.
void ApplyDefaultCursorOfSettings() {
  const ApplicationSettings* settings = GetApplicationSettings();
  // A reference of 0 means that the project names no cursor texture; this is also the default.
  if (settings == nullptr || settings->defaultCursorTexture == 0) return;
  Object* texture = ResolveObjectReference(&settings->defaultCursorTexture);
  SetDefaultCursor(texture, settings->cursorHotspot.x, settings->cursorHotspot.y);
}
}  // namespace

bool DefineApplicationSettingsClass() {
  // Both sources are installed before the class is defined and stay installed whatever
  // DefineCoreClass returns; its result alone is passed back.
  SetApplicationSettingsTextSource(&SettingsText);
  SetColorSpaceSettingSource(&ColorSpaceOfSettings);
  return DefineCoreClass(kClassIdApplicationSettings,
                         {&ApplicationSettings::typeInfo, &ApplicationSettings::Create,
                          static_cast<int32_t>(sizeof(ApplicationSettings)), &RegisterEarlierNames,
                          &ApplyDefaultCursorOfSettings, nullptr});
}
