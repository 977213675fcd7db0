// The field names of the light's stored form. The animation binding's property paths are made of
// them (a compound's name, a full stop, the member's name), so both use this one list.
#pragma once

constexpr char kLightFieldType[] = "type";
constexpr char kLightFieldColor[] = "color";
constexpr char kLightFieldIntensity[] = "intensity";
constexpr char kLightFieldRange[] = "range";
constexpr char kLightFieldSpotAngle[] = "spotAngle";
constexpr char kLightFieldCookieSize[] = "cookieSize";
constexpr char kLightFieldShadows[] = "shadows";
constexpr char kLightFieldShadowResolution[] = "resolution";
constexpr char kLightFieldShadowCustomSize[] = "customResolution";
constexpr char kLightFieldShadowStrength[] = "strength";
constexpr char kLightFieldShadowOffsetA[] = "bias";
constexpr char kLightFieldShadowOffsetB[] = "normalBias";
constexpr char kLightFieldShadowNear[] = "nearPlane";
constexpr char kLightFieldCookie[] = "cookie";
constexpr char kLightFieldHalo[] = "drawHalo";
constexpr char kLightFieldBakeIndex[] = "bakeIndex";
constexpr char kLightFieldFlare[] = "flare";
constexpr char kLightFieldRenderMode[] = "renderMode";
constexpr char kLightFieldCullingMask[] = "cullingMask";
constexpr char kLightFieldBakingMode[] = "bakingMode";
constexpr char kLightFieldAreaSize[] = "areaSize";

// The secondary intensity's name now and before, and the older stores' baked flag.
extern const char* const kLightSecondaryIntensityFieldName;
extern const char* const kLightSecondaryIntensityFormerName;
extern const char* const kLightFormerBakedFieldName;
