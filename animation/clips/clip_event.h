// A clip's event: a point in clip time at which a named script method of the animated entity is
// called with one argument taken from the event. The stored fields come first; the three run-time
// fields are set only while the event is dispatched.
#pragma once

#include <cstdint>

#include "animation/clips/clip_curve_records.h"
#include "foundation/text/core_string.h"

class ClipState;

struct ClipEvent {
  float time = 0;
  CoreString functionName;
  CoreString stringParameter;
  GlobalObjectId objectReferenceParameter = 0;
  float floatParameter = 0;
  int32_t intParameter = 0;
  int32_t messageOptions = 0;  // passed to scripts, not read here
  ClipState* playbackState = nullptr;  // the clip player's record that fired the event
  const void* stateInfo = nullptr;     // 36 bytes, from the controller path
  const void* clipInfo = nullptr;      // 8 bytes, from the controller path

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(time, "time");
    TransferAlignedString(functionName, "functionName", archive);
    TransferAlignedString(stringParameter, "data", archive);
    archive.TransferReference(objectReferenceParameter, "objectReferenceParameter");
    archive.Transfer(floatParameter, "floatParameter");
    archive.Transfer(intParameter, "intParameter");
    archive.Transfer(messageOptions, "messageOptions");
  }
};

constexpr uint32_t kClipStateInfoSize = 36;
constexpr uint32_t kClipInfoSize = 8;
