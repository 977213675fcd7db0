// A project whose VR device list the tests choose: a content manifest in its global slot while the
// fixture lives, and an empty descriptor registry before and after.
#pragma once

#include <initializer_list>

#include "input/vr/vr_device_layout.h"
#include "objects/manifest/content_manifest.h"

class VrProject {
 public:
  explicit VrProject(std::initializer_list<const char*> deviceNames);
  ~VrProject();
  VrProject(const VrProject&) = delete;
  VrProject& operator=(const VrProject&) = delete;

  ContentManifest& Manifest() { return manifest_; }

 private:
  ContentManifest manifest_;
};

// A cleared descriptor of the name.
VrDeviceDescriptor MakeVrDescriptor(const char* name);
