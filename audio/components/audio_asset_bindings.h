// What the sound asset, reverb volume and audio filter bindings share: a reverb property store that
// keeps every property in range and updates the engine area, and the filters' parameter slots,
// reached only on the filter kinds that have them.
#pragma once

#include <cstdint>

#include "audio/components/reverb_volume.h"

struct ManagedObject;

class AudioFilterBase;
class SoundAsset;

// A sound asset's length, sample frames and channels: from its engine sound when one is loaded,
// else the stored values.
float SoundAssetLength(const SoundAsset& asset);
int32_t SoundAssetSampleCount(const SoundAsset& asset);
int32_t SoundAssetChannels(const SoundAsset& asset);
// The stored length in seconds as its unconverted 32-bit word, and its store: a word that is not a
// finite length of 0 or more, or one whose sample frames at the asset's frequency would not fit 32
// bits, changes nothing and is reported.
int32_t SoundAssetLengthWord(const SoundAsset& asset);
void SetSoundAssetLengthWord(SoundAsset& asset, int32_t word);

template <class T>
void StoreReverbProperty(ReverbVolume& volume, T ReverbVolume::*property, T value) {
  volume.*property = value;
  volume.ClampProperties();
  volume.UpdateArea();
}

// Parameter slot k of a filter kind: its k-th 32-bit field after the common part, in field order.
// Null when the kind has no such slot.
uint32_t* FilterSlotAddress(AudioFilterBase& filter, int32_t slot);
float ReadFilterSlot(AudioFilterBase& filter, int32_t slot);
float ReadFilterSlotAsUnsigned(AudioFilterBase& filter, int32_t slot);
// Stores the value's bits (or, FromFloat, the value truncated to an integer) and applies the
// parameters; on a kind without the slot nothing changes and one report is made per kind and slot.
void WriteFilterSlot(AudioFilterBase& filter, int32_t slot, float value);
// Forgets which kinds and slots were reported, so that each is reported once again.
void ForgetReportedFilterSlots();
void WriteFilterSlotFromFloat(AudioFilterBase& filter, int32_t slot, float value);
// The reverb kind keeps any index; only the 27 presets copy their record into the slots.
void SetFilterPreset(AudioFilterBase& filter, int32_t preset);
// The low-pass kind's cutoff in hertz, from or into the first key of its cutoff curve (which keeps
// the cutoff's place in its range).
float ReadFilterCurveCutoff(AudioFilterBase& filter);
void WriteFilterCurveCutoff(AudioFilterBase& filter, float value);
// The low-pass kind's cutoff curve: handed out as a new script curve holding a copy (null on any
// other kind, with the one report), and taken from a script curve (a null or released one clears
// it to no keys).
ManagedObject* ReadFilterCutoffCurve(AudioFilterBase& filter);
void WriteFilterCutoffCurve(AudioFilterBase& filter, ManagedObject* curve);
