// ZoneComponent (class 182): a zone that pushes vegetation and other responders, directionally
// (mode 0) or away from its centre within a radius. Every active zone is linked into the global
// zone list. This holds its settings, its stored form and its list membership; the responders that
// read the list come with terrain and vegetation.
#pragma once

#include <cstdint>

#include "objects/entities/enableable_component.h"
#include "render/lighting/lazy_list_head.h"

constexpr ClassId kClassIdZoneComponent = 182;
constexpr int32_t kZoneModeDirectional = 0;
constexpr int32_t kZoneModeSpherical = 1;
// Defaults of a new zone (ours): a 10-unit sphere, unit strengths, a gentle pulse.
constexpr float kZoneDefaultRadius = 10.0f;
constexpr float kZoneDefaultPulseAmplitude = 0.5f;
constexpr float kZoneDefaultPulseRate = 1.0f;

class ZoneComponent;

struct ZoneListNode {
  LazyListNode links;  // first: the list's walker reads the owner from the node
  ZoneComponent* owner;
};

class ZoneComponent : public EnableableComponent {
 public:
  ZoneComponent(MemoryTag memoryTag, int32_t creationMode);
  ~ZoneComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void ResetToDefaults() override;
  void BecameActive() override;
  void BecameInactive() override;
  bool IsListed() const { return node.links.next != nullptr; }

  int32_t mode = kZoneModeDirectional;
  float radius = kZoneDefaultRadius;
  float strength = 1.0f;
  float auxiliaryStrength = 1.0f;
  float pulseAmplitude = kZoneDefaultPulseAmplitude;
  float pulseRate = kZoneDefaultPulseRate;
  ZoneListNode node;
};

// The global zone list (its head made on first use).
LazyListHead& GetZoneList();
// The zones in the list from the front.
// Entry point for tests' checks: the first live zone; game has no reader.
ZoneComponent* FirstZone();
// Entry point for tests' checks: the zone after a zone; game has no reader.
ZoneComponent* NextZone(const ZoneComponent& zone);

bool DefineZoneComponentClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineZoneComponentClass();
