// The managed object that stands for a clip player's playback record in scripts. The record holds
// it by its handle word; the object's first field points back at the record until the record goes.
// Main thread only.
#pragma once

class ClipState;
struct ManagedObject;

// The record's managed object, made on first demand; null without a runtime or when the managed
// class lacks the record field (reported once).
ManagedObject* GetClipStateWrapper(ClipState* state);
// The record a managed object stands for; null once the record is gone or for another object.
ClipState* GetClipStateOfWrapper(ManagedObject* wrapper);
// The record is going: its managed object (when still alive) no longer points at it, and the
// handle is released.
void ReleaseClipStateWrapper(ClipState& state);
