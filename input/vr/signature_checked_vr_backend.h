// The back-end of the signature-checked headset runtime: its descriptor's functions and the one
// back-end state that fills the device table with the runtime's capabilities and with callbacks that
// each turn one engine request into runtime calls. The runtime's frame is left-handed: poses are
// mirrored into the engine's frame on the way in.
#pragma once

#include <cstdint>

#include "input/vr/vr_device_layout.h"
#include "input/vr/vr_runtime_loader.h"

extern const char kSignatureCheckedVrDeviceName[];
// The plain name of the runtime library in the plug-in folder.
extern const char kSignatureCheckedRuntimeLibrary[];

struct SignatureCheckedVrBackend {
  VrDeviceTable* table;
  VrRuntimeApi api;
  int32_t rendererKind;
  float renderScale;
  float viewportScale;
  uint8_t openGlMode;
  uint8_t scalesPending;
  uint8_t meshRefused[2];  // an eye's refused hidden-area mesh was reported (once until one is accepted)
};

// Registers the descriptor through the VR plug-in interface; its name.
const char* ProvideSignatureCheckedRuntime();
const uint32_t* StartSignatureCheckedRuntime();
bool CreateSignatureCheckedBackend(VrDeviceTable* table);
bool IsSignatureCheckedHeadsetPresent();
// entry point for tests' checks: which signature-checked backend the loader installed; game has no reader.
SignatureCheckedVrBackend* GetSignatureCheckedBackend();
// The graphics API code the runtime is started with for a renderer kind; 0: not supported.
int32_t GetRuntimeGraphicsApiCode(int32_t rendererKind);
// The runtime's log line, written through one fixed format.
void LogRuntimeMessage(uint8_t level, const char* text);
