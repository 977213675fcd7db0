/*
 * Passes script calls on to the current VR device and turns its answers into managed strings,
 * arrays and float buffers. Functions that read or change device state look the device up through
 * Current() at the time of the call and keep nothing afterwards, so a device that comes or goes is
 * noticed at the next call. Enabling goes through SetVrEnabled and the device names through
 * VrDeviceManager, so neither depends on a current device.
 */
#include "input/vr/vr_script_bindings.h"

#include <cstring>
#include <vector>

#include "input/vr/vr_device.h"
#include "input/vr/vr_device_manager.h"
#include "input/vr/vr_node_tracker.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"

namespace {

// Where a node is without a device: at the origin.
constexpr float kDefaultNodePosition[3] = {0.0f, 0.0f, 0.0f};

// The cast gives null both when there is no module interface and when it is of another class, so
// callers need a single null test.
VrDevice* Current() { return dynamic_cast<VrDevice*>(GetVrModuleInterface()); }

}  // namespace

bool VrGetEnabled() {
  VrDevice* device = Current();
  return device != nullptr && device->IsEnabled();
}
void VrSetEnabled(bool enable) { SetVrEnabled(enable); }
bool VrIsActive() {
  VrDevice* device = Current();
  return device != nullptr && device->IsActive();
}
bool VrGetShowDeviceView() {
  VrDevice* device = Current();
  return device != nullptr && device->GetShowDeviceView();
}
void VrSetShowDeviceView(bool show) {
  if (VrDevice* device = Current()) device->SetShowDeviceView(show);
}
float VrGetRenderScale() {
  VrDevice* device = Current();
  return device != nullptr ? device->GetRenderScale() : 0.0f;
}
void VrSetRenderScale(float scale) {
  if (VrDevice* device = Current()) device->SetRenderScale(scale);
}
int32_t VrGetEyeTextureWidth() {
  VrDevice* device = Current();
  return device != nullptr ? device->GetEyeTextureWidth() : 0;
}
int32_t VrGetEyeTextureHeight() {
  VrDevice* device = Current();
  return device != nullptr ? device->GetEyeTextureHeight() : 0;
}
float VrGetViewportScale() {
  VrDevice* device = Current();
  return device != nullptr ? device->GetViewportScale() : 0.0f;
}
void VrSetViewportScale(float scale) {
  if (VrDevice* device = Current()) device->SetViewportScale(scale);
}
bool VrIsPresent() {
  VrDevice* device = Current();
  return device != nullptr && device->IsPresent();
}
float VrGetReportedFloatA() {
  VrDevice* device = Current();
  return device != nullptr ? device->GetScriptFloatA() : 0.0f;
}
// The pointer goes out twice, as the result and through out when that is not null. Without a
// device a null is written too, so out does not keep an old value.
void* VrGetNativePointer(void** out) {
  VrDevice* device = Current();
  void* pointer = device != nullptr ? device->GetNativeDevice() : nullptr;
  if (out != nullptr) *out = pointer;
  return pointer;
}
float VrGetReportedFloatB() {
  VrDevice* device = Current();
  return device != nullptr ? device->GetScriptFloatB() : 0.0f;
}
void VrRecenter() {
  if (VrDevice* device = Current()) device->Recenter();
}
ManagedObject* VrGetFamilyName() {
  VrDevice* device = Current();
  if (device == nullptr) return NewManagedStringFromCString("");
  const char* family = device->GetDescriptor()->familyName;
  // The length is bounded by kVrNameCapacity, so a name without an end is not read past that many
  // bytes.
  return NewManagedString(family, static_cast<uint32_t>(strnlen(family, kVrNameCapacity)));
}
ManagedObject* VrGetModelName() {
  VrDevice* device = Current();
  if (device == nullptr) return NewManagedStringFromCString("");
  // The model text may fill its whole field without an end.
  const char* model = device->GetTable().model;
  return NewManagedString(model, static_cast<uint32_t>(strnlen(model, sizeof(device->GetTable().model))));
}
void VrGetNodePosition(int32_t kind, float* out) {
  if (out == nullptr) return;
  VrDevice* device = Current();
  if (device == nullptr) {
    std::memcpy(out, kDefaultNodePosition, sizeof(kDefaultNodePosition));
    return;
  }
  const Float3 position = device->GetNodeLocalPosition(GetVrNodeName(kind));
  out[0] = position.x;
  out[1] = position.y;
  out[2] = position.z;
}
void VrGetNodeRotation(int32_t kind, float* out) {
  if (out == nullptr) return;
  VrDevice* device = Current();
  // Without a device the answer is the identity quaternion, since four zeros would not be a
  // rotation.
  const Quat rotation = device != nullptr ? device->GetNodeLocalRotation(GetVrNodeName(kind)) : Quat{0.0f, 0.0f, 0.0f, 1.0f};
  out[0] = rotation.x;
  out[1] = rotation.y;
  out[2] = rotation.z;
  out[3] = rotation.w;
}
ManagedObject* VrGetConfiguredDeviceNames() {
  std::vector<CoreString> names;
  VrDeviceManager::GetConfiguredDeviceNames(names);
  ScriptManager* manager = GetScriptManager();
  // Null tells the script that no array could be made. An empty list is no failure: it still asks
  // for an array, of length 0.
  if (manager == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(manager->coreScriptClasses.stringClass,
                                         sizeof(void*), names.size());
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < names.size(); ++i) ManagedArraySetReference(array, i, NewManagedStringFromCString(names[i].CStr()));
  return array;
}
void VrLoadDevicesByName(ManagedObject* array) {
  std::vector<CoreString> names;
  const uintptr_t count = GetManagedArrayLength(array);
  for (uintptr_t i = 0; i < count; ++i) {
    CoreString name;
    ManagedStringToCoreString(name, static_cast<ManagedObject*>(ManagedArrayGetPointer(array, i)));
    names.push_back(name);
  }
  // The names go on in array order with duplicates kept, together with the enabled state as it is
  // now, which is false without a device.
  VrDeviceManager::RequestDevices(names, VrGetEnabled());
}
