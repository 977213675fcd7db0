// A project whose VR device list the tests choose: a content manifest in its global slot while the
// fixture lives, and an empty descriptor registry before and after.
#pragma once

#include <initializer_list>
#include <vector>

#include "app/queries/audio_module_interface.h"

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

class RenderDevice;

// What the device's rendering side needs in a test: the object system with the texture and camera
// classes, the device as main and current render device, and capabilities that take any eye
// texture; false when a part did not start. Stop undoes it all, the device services included.
bool StartVrRenderingWorld(RenderDevice& device);
void StopVrRenderingWorld();

// A cleared descriptor of the name.
VrDeviceDescriptor MakeVrDescriptor(const char* name);

// The audio module as the device sees it: the output selections and capture ids it is handed.
class RecordingAudio : public AudioModuleInterface {
 public:
  bool SelectOutputDevice(const unsigned char* id) override {
    outputs.push_back(id != nullptr ? id[0] : -1);
    return accept;
  }
  void SetCaptureDeviceIdentifier(const unsigned char* id) override { inputs.push_back(id != nullptr ? id[0] : -1); }
  bool IsAudioDisabled() override { return disabled; }
  std::vector<int> outputs;
  std::vector<int> inputs;
  bool accept = true;
  bool disabled = false;
};
