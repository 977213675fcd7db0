// The project-wide application settings: start-up resolution and full-screen behaviour, window
// style, background running and single instance, the configuration dialog, the colour space, logging,
// the default cursor, the splash screen, the product's identifying texts and a long tail of switches.
// A global manager in slot 0, loaded from the global-managers file at start-up and read, not written,
// afterwards (four run-time writes excepted).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"

constexpr ClassId kClassIdApplicationSettings = 129;
constexpr int32_t kApplicationSettingsSlot = 0;
constexpr int16_t kApplicationSettingsVersion = 10;
constexpr MemoryTag kMemoryTagSettingsArrays = 68;
constexpr const char* kDefaultApplicationIdentifier = "com.DefaultCompany.Game";  // 23 characters
constexpr const char* kDefaultVersionText = "1.0";

struct SettingsId128 {
  uint32_t words[4] = {0, 0, 0, 0};
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
struct SettingsVector2 {
  float x = 0, y = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
struct SettingsColor {
  float r = 0, g = 0, b = 0, a = 1;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
struct SettingsRect {
  float x = 0, y = 0, width = 1, height = 1;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
struct SplashLogo {
  GlobalObjectId logo = 0;
  float duration = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
struct AllowedAspectRatios {
  bool ratio1 = true, ratio2 = true, ratio3 = true, ratio4 = true, other = true;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
  // Whether a display mode of width x height passes (0 sizes count as another ratio).
  bool Allows(int32_t width, int32_t height) const;
};

class ApplicationSettings;

struct SplashSettings {
  ApplicationSettings* owner = nullptr;  // not stored
  SettingsColor backgroundColor;
  bool showSplash = true;
  bool splashFlag2 = true;
  float backgroundContrast = 1.0f;
  int32_t splashStyle = 1;
  int32_t splashMode1 = 1;
  int32_t splashMode2 = 0;
  float splashValue1 = 1.0f;
  float splashValue2 = 1.0f;
  float backgroundScaleLandscape = 1.0f;
  float backgroundScalePortrait = 1.0f;
  SettingsRect landscapeRect;
  SettingsRect portraitRect;
  DynamicArray<SplashLogo> logos;
  GlobalObjectId backgroundImage = 0;
  GlobalObjectId backgroundImagePortrait = 0;
  GlobalObjectId vrSplashImage = 0;
  // The headset shows its start-up splash even without an image of it. Not stored: the stored
  // splash fields have no such flag, so only the program sets it.
  bool showVrSplash = false;

  void SetDefaults();  // everything but the logos
  bool IsSplashShown() const { return showSplash; }
  float GetBackgroundContrast() const { return backgroundContrast > 0.0f ? backgroundContrast : 0.0f; }
  GlobalObjectId GetBackgroundImage() const { return backgroundImage; }
  GlobalObjectId GetBackgroundImagePortrait() const { return backgroundImagePortrait; }
  float GetPortraitScale() const { return backgroundScalePortrait; }
  const SettingsRect* GetLandscapeRect() const { return &landscapeRect; }
  // Inline in the owner's field list (no node of its own).
  template <class Archive>
  void TransferInline(Archive& archive);
};

class ApplicationSettings : public GlobalManager {
 public:
  ApplicationSettings(MemoryTag memoryTag, int32_t creationMode);
  ~ApplicationSettings() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override;
  void CheckConsistency() override;
  void CompleteSetup(int32_t mode) override;  // after load: the report stack-trace modes
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  bool IsUsageReportingEnabled() const { return usageReportingEnabled; }
  // Whether the display-mode list offers a mode of width x height (the allowed-ratio flags).
  bool IsAspectRatioAllowed(int32_t width, int32_t height) const { return allowedAspectRatios.Allows(width, height); }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = kApplicationSettingsVersion;

  SettingsId128 projectId;
  bool boolSetting1 = false;
  int32_t intSetting1 = 4, intSetting2 = 2;
  bool boolSetting2 = false;
  int32_t intSetting3 = 60;
  CoreString organizationName;
  CoreString productName;
  GlobalObjectId defaultCursorTexture = 0;
  SettingsVector2 cursorHotspot;
  SplashSettings splash;
  GlobalObjectId objectSetting1 = 0;
  int32_t startWidth = 1024, startHeight = 768;
  int32_t intSetting4 = 960, intSetting5 = 600;
  int32_t stereoRenderingMode = 0;
  int32_t colorSpace = 0;
  bool boolSetting3 = true, boolSetting4 = false;
  DynamicArray<int32_t> stackTraceModes;
  int32_t intSetting6 = -1, intSetting7 = -1, intSetting8 = -1, intSetting9 = 0;
  int32_t configDialogMode = 1;
  bool boolSetting5 = true, boolSetting6 = true, boolSetting7 = true, boolSetting8 = true, boolSetting9 = true,
       boolSetting10 = true, boolSetting11 = true, boolSetting12 = false;
  bool startFullScreen = true, fullScreenAtNativeSize = true, runInBackground = false;
  bool boolSetting13 = false, boolSetting14 = false, boolSetting15 = false;
  bool usageReportingEnabled = true, writeLogFile = true, boolSetting16 = false, singleInstance = false,
       resizableWindow = false, boolSetting17 = false, boolSetting18 = false, graphicsJobs = false;
  bool boolSetting19 = false, boolSetting20 = false, boolSetting21 = false, boolSetting22 = false,
       boolSetting23 = false, keepFullScreenOnDeactivate = false, altEnterTogglesFullScreen = true;
  int32_t intSetting10 = 2, fullScreenWindowD3D9 = 1, fullScreenWindowD3D11 = 1;
  uint32_t uintSetting1 = 0;
  bool boolSetting24 = false, boolSetting25 = false, boolSetting26 = false, boolSetting27 = false,
       boolSetting28 = true, boolSetting29 = false, use16BitDepthBuffer = false, boolSetting30 = false;
  int32_t intSetting11 = 0, intSetting12 = 0, intSetting13 = 1, intSetting14 = 0, intSetting15 = 0;
  bool boolSetting31 = true;
  int32_t intSetting16 = 0, intSetting17 = 1;
  bool boolSetting32 = false, boolSetting33 = false, boolSetting34 = false, boolSetting35 = false,
       boolSetting36 = false, boolSetting37 = true;
  int32_t intSetting18 = 0;
  AllowedAspectRatios allowedAspectRatios;
  CoreString applicationIdentifier;
  CoreString versionText;
  DynamicArray<GlobalObjectId> objectList;
  int32_t enumSetting1 = 0;
  bool boolSetting38 = true, boolSetting39 = false, boolSetting40 = false;
  CoreString identifierText;
  CoreString textSetting1;
  CoreString textSetting2;
  bool boolSetting41 = false;
  CoreString runtimeTexts[7];  // not stored; nothing fills them
};

// The settings of global slot 0, or null before the global managers are loaded.
ApplicationSettings* GetApplicationSettings();
bool IsRunInBackgroundEnabled();
// Supplies the class to the object model and the settings' texts to the lower layers.
bool DefineApplicationSettingsClass();
