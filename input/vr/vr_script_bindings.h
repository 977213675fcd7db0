// What managed game code calls on the headset device: each binding finds the current device, forwards
// to one of its operations and converts the result; without a device every getter answers a neutral
// value (false, 0, null, an empty string) and every setter does nothing harmful, so scripts run
// unchanged without a headset. The VR module's binding callback registers them. Main thread.
#pragma once

#include <cstdint>

#include "objects/interfaces/managed_string_ref.h"

// The headset's binding block (generated from its table): what the VR module's callback calls.
void RegisterHeadsetBindings();

bool VrGetEnabled();
void VrSetEnabled(bool enable);
bool VrIsActive();
bool VrGetShowDeviceView();
void VrSetShowDeviceView(bool show);
float VrGetRenderScale();
void VrSetRenderScale(float scale);
int32_t VrGetEyeTextureWidth();
int32_t VrGetEyeTextureHeight();
float VrGetViewportScale();
void VrSetViewportScale(float scale);
bool VrIsPresent();
float VrGetReportedFloatA();
void* VrGetNativePointer(void** out);
float VrGetReportedFloatB();
void VrRecenter();
ManagedObject* VrGetFamilyName();
ManagedObject* VrGetModelName();
void VrGetNodePosition(int32_t kind, float* out);
void VrGetNodeRotation(int32_t kind, float* out);
ManagedObject* VrGetConfiguredDeviceNames();
void VrLoadDevicesByName(ManagedObject* names);
