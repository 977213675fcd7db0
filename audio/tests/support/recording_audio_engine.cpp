/*
 * Stands in for the audio engine behind the entry-point table: a call is logged as text, then
 * answered by the next scripted result for its name or, failing that, by a Behave overload working
 * on small fake state. ENGINE_AUDIO_API is expanded once for a tag type per entry point, once for
 * the recorders and once to fill the table. The constructor installs that table and makes its
 * instance the current one, which the free functions reach through E(), so an instance must be
 * alive during every call. Engine objects are mostly bare addresses that serve as keys into the
 * maps of names, links and settings; sounds are real records.
 */
#include "audio/tests/support/recording_audio_engine.h"

#include <cstdio>
#include <cstring>

namespace {

// The table holds plain functions without an object argument, so they find their recorder here. A
// later instance takes the place of an earlier one.
RecordingAudioEngine* gCurrent = nullptr;

// Writes the name the object was made with, or "*" for an address without one, so that log lines
// never hold addresses that change from run to run.
std::string Format(RecordingAudioEngine& engine, const void* pointer) {
  if (pointer == nullptr) return "null";
  const std::string name = engine.NameOf(pointer);
  return name.empty() ? "*" : name;
}
std::string Format(RecordingAudioEngine& engine, void* pointer) { return Format(engine, static_cast<const void*>(pointer)); }
// A writable char* lands here and not in the const char* overload, which would need a conversion.
// An output buffer is therefore logged as a pointer and its unfilled contents are not read.
template <class T>
std::string Format(RecordingAudioEngine& engine, T* pointer) {
  return Format(engine, static_cast<const void*>(pointer));
}
template <class T>
std::string Format(RecordingAudioEngine& engine, const T* pointer) {
  return Format(engine, static_cast<const void*>(pointer));
}
// A function pointer does not convert to const void*, so it needs this more specialised overload;
// the log tells only whether one was given.
template <class R, class... A>
std::string Format(RecordingAudioEngine&, R (*function)(A...)) {
  return function != nullptr ? "fn" : "null";
}
std::string Format(RecordingAudioEngine&, bool value) { return value ? "true" : "false"; }
std::string Format(RecordingAudioEngine&, float value) {
  char text[32];
  // %g drops trailing zeros: 1.0f is logged as 1 and 0.5f as 0.5, which is how expected log lines
  // must spell them.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}
std::string Format(RecordingAudioEngine&, int32_t value) { return std::to_string(value); }
std::string Format(RecordingAudioEngine&, uint32_t value) { return std::to_string(value); }
// The quotes keep the text "null" apart from a null pointer, which is logged bare.
std::string Format(RecordingAudioEngine& engine, const char* text) {
  return text != nullptr ? std::string("\"") + text + "\"" : Format(engine, static_cast<const void*>(nullptr));
}

// No Format result is empty, so an empty text means that the first argument is still to come and
// needs no separator. The arguments null, 0.5f and true give "null, 0.5, true"; no arguments give
// an empty string.
template <class... A>
std::string Join(RecordingAudioEngine& engine, const A&... args) {
  std::string text;
  ((text += (text.empty() ? "" : ", ") + Format(engine, args)), ...);
  return text;
}

// An empty type for each entry point, so that overload resolution can tell apart entry points with
// the same parameter list.
#define DECLARE_TAG(name, params, args) \
  struct Tag##name {};
ENGINE_AUDIO_API(DECLARE_TAG)
#undef DECLARE_TAG

RecordingAudioEngine& E() { return *RecordingAudioEngine::Current(); }

// The answer of an entry point without its own overload: success, with the output arguments left
// untouched. An overload below wins only if its parameter types match the table's exactly; one
// that needs a conversion loses to this template without a diagnostic. Overloads must also stand
// above the expansion of DEFINE_RECORDER to be found.
template <class Tag, class... A>
int32_t Behave(Tag, A...) {
  return kAudioOk;
}

int32_t Behave(TagAudioEngineCreate, AudioEngine** out) {
  *out = static_cast<AudioEngine*>(E().MakeObject("engine"));
  return kAudioOk;
}
int32_t Behave(TagEngineGetDeviceCount, AudioEngine*, int32_t* count) {
  *count = E().deviceCount;
  return kAudioOk;
}
// The device index is ignored: all devices report the same rate and layout. Each output may be
// null.
int32_t Behave(TagEngineGetDeviceCaps, AudioEngine*, int32_t, uint32_t* caps, int32_t* rate, int32_t* layout) {
  if (caps != nullptr) *caps = 0;
  if (rate != nullptr) *rate = E().deviceRate;
  if (layout != nullptr) *layout = E().deviceLayout;
  return kAudioOk;
}
int32_t Behave(TagEngineGetSelectedDevice, AudioEngine*, int32_t* index) {
  *index = E().selectedDevice;
  return kAudioOk;
}
int32_t Behave(TagEngineSelectDevice, AudioEngine*, int32_t index) {
  // A refused index leaves the selection as it was, while a negative one selects device 0. With
  // two devices, 2 is refused and -1 gives 0.
  if (index >= E().deviceCount) return kAudioInvalidArgument;
  E().selectedDevice = index < 0 ? 0 : index;
  return kAudioOk;
}
int32_t Behave(TagEngineGetDeviceInfo, AudioEngine*, int32_t index, char* name, int32_t length,
               unsigned char* identifier) {
  if (index < 0 || index >= E().deviceCount) return kAudioInvalidArgument;
  if (name != nullptr && length > 0) std::snprintf(name, static_cast<size_t>(length), "Device %d", index);
  if (identifier != nullptr) {
    // Identifiers are 16 bytes. Zeros go in first, so deviceIdentifiers may be shorter than
    // deviceCount and the remaining devices still get a defined value.
    std::memset(identifier, 0, 16);
    if (static_cast<size_t>(index) < E().deviceIdentifiers.size()) {
      std::memcpy(identifier, E().deviceIdentifiers[index].data(), 16);
    }
  }
  return kAudioOk;
}
int32_t Behave(TagEngineGetRecordDriverCount, AudioEngine*, int32_t* count) {
  *count = static_cast<int32_t>(E().captureDevices.size());
  return kAudioOk;
}
int32_t Behave(TagEngineGetRecordDriverInfo, AudioEngine*, int32_t index, char* name, int32_t length,
               unsigned char* identifier) {
  auto& devices = E().captureDevices;
  if (index < 0 || static_cast<size_t>(index) >= devices.size()) return kAudioInvalidArgument;
  // snprintf cuts a long name to the caller's length and still terminates it.
  if (name != nullptr && length > 0) std::snprintf(name, static_cast<size_t>(length), "%s", devices[index].name.c_str());
  if (identifier != nullptr) std::memcpy(identifier, devices[index].identifier.data(), 16);
  return kAudioOk;
}
int32_t Behave(TagEngineGetRecordDriverCaps, AudioEngine*, int32_t index, uint32_t* caps, int32_t* minimum,
               int32_t* maximum) {
  auto& devices = E().captureDevices;
  if (index < 0 || static_cast<size_t>(index) >= devices.size()) return kAudioInvalidArgument;
  if (caps != nullptr) *caps = devices[index].caps;
  if (minimum != nullptr) *minimum = devices[index].minimumRate;
  if (maximum != nullptr) *maximum = devices[index].maximumRate;
  return kAudioOk;
}
// Keeps only the latest attributes, whatever the listener index. All four pointers are read for
// three floats each, so none may be null.
int32_t Behave(TagEngineSet3DListenerAttributes, AudioEngine*, int32_t, const float* position, const float* velocity,
               const float* forward, const float* up) {
  for (int32_t i = 0; i < 3; ++i) {
    E().listenerPosition[i] = position[i];
    E().listenerVelocity[i] = velocity[i];
    E().listenerForward[i] = forward[i];
    E().listenerUp[i] = up[i];
  }
  return kAudioOk;
}
// The type number goes into the name, so a unit of type 3 appears in the log as effect3.
int32_t Behave(TagEngineCreateEffectUnitByType, AudioEngine*, int32_t type, EffectUnit** out) {
  *out = static_cast<EffectUnit*>(E().MakeObject("effect" + std::to_string(type)));
  return kAudioOk;
}
int32_t Behave(TagEffectUnitSetParameter, EffectUnit* unit, int32_t index, float value) {
  E().parameters[unit][index] = value;
  return kAudioOk;
}
int32_t Behave(TagReverbAreaSetProperties, ReverbArea*, const ReverbProperties* properties) {
  // Copies as many bytes as lastReverbWords holds, so that array must not be larger than
  // ReverbProperties.
  std::memcpy(E().lastReverbWords.data(), static_cast<const void*>(properties), sizeof E().lastReverbWords);
  return kAudioOk;
}
int32_t Behave(TagEngineCreateReverbArea, AudioEngine*, ReverbArea** out) {
  *out = static_cast<ReverbArea*>(E().MakeObject("area"));
  return kAudioOk;
}
int32_t Behave(TagEngineGetMixFormat, AudioEngine*, int32_t* rate, int32_t* format, int32_t* outputs,
               int32_t* maxInputs, int32_t* resampler, int32_t* bits) {
  if (rate != nullptr) *rate = E().mixRate;
  if (format != nullptr) *format = 2;
  if (outputs != nullptr) *outputs = 2;
  if (maxInputs != nullptr) *maxInputs = 8;
  if (resampler != nullptr) *resampler = 1;
  if (bits != nullptr) *bits = 16;
  return kAudioOk;
}
int32_t Behave(TagEngineSetMixFormat, AudioEngine*, int32_t rate, int32_t, int32_t, int32_t, int32_t) {
  // Both bounds are accepted. A refused rate leaves mixRate, and so the next EngineGetMixFormat,
  // unchanged.
  if (rate < 8000 || rate > 192000) return kAudioInvalidArgument;
  E().mixRate = rate;
  return kAudioOk;
}
int32_t Behave(TagEngineGetMixBufferSize, AudioEngine*, uint32_t* length, int32_t* count) {
  if (length != nullptr) *length = E().blockLength;
  if (count != nullptr) *count = E().blockCount;
  return kAudioOk;
}
int32_t Behave(TagEngineGetVersion, AudioEngine*, uint32_t* version) {
  *version = 0x10000;
  return kAudioOk;
}
int32_t Behave(TagEngineGetMasterGroup, AudioEngine*, MixGroup** out) {
  // The name is the lookup key: the first request builds the group and its chain, and later ones
  // find the same pointer.
  void* master = E().ObjectNamed("master");
  if (master == nullptr) {
    master = E().MakeObject("master");
    // The master group's chain: head <- mix <- below, and the head feeds the output, which also
    // takes the engine's 3D reverb directly.
    void* head = E().MakeObject("head");
    void* mix = E().MakeObject("mix");
    void* below = E().MakeObject("below");
    void* output = E().MakeObject("output");
    void* reverb = E().MakeObject("reverb");
    E().headUnits[master] = head;
    // Links are held in two maps, and neither is derived from the other. Code that changes a link
    // has to update both where both directions are read.
    E().inputs[head] = {mix};
    E().inputs[mix] = {below};
    E().outputs[head] = {output};
    E().inputs[output] = {head, reverb};
    E().outputs[reverb] = {output};
  }
  *out = static_cast<MixGroup*>(master);
  return kAudioOk;
}
// The 64-bit clock is handed out as two words: 0x100000002 gives high 1 and low 2.
int32_t Behave(TagEngineGetMixClock, AudioEngine*, uint32_t* high, uint32_t* low) {
  if (high != nullptr) *high = static_cast<uint32_t>(E().mixClock >> 32);
  if (low != nullptr) *low = static_cast<uint32_t>(E().mixClock);
  return kAudioOk;
}
int32_t Behave(TagEngineCreateMixGroup, AudioEngine*, const char* name, MixGroup** out) {
  *out = static_cast<MixGroup*>(E().MakeObject(name));
  return kAudioOk;
}
int32_t Behave(TagEngineCreateEffectUnit, AudioEngine*, const EffectDescriptor* description, EffectUnit** out) {
  auto* unit = static_cast<EffectUnit*>(E().MakeObject(description->name));
  // The descriptor and user data are stored before the create callback runs, so the callback can
  // already ask for its unit's user data through the table.
  E().descriptors[unit] = *description;
  E().unitUserData[unit] = description->userData;
  if (description->create != nullptr) {
    const int32_t result = description->create(E().HandleOf(unit));
    // A failed create takes the unit's records out again, so a later release does not call back
    // into it. The caller gets the callback's own result and no unit.
    if (result != kAudioOk) {
      E().descriptors.erase(unit);
      E().unitUserData.erase(unit);
      return result;
    }
  }
  *out = unit;
  return kAudioOk;
}
int32_t Behave(TagMixGroupAddEffectUnit, MixGroup* group, EffectUnit* unit, Connection**) {
  auto& chain = E().groupChains[group];
  // The chain lists the newest unit first, since a unit is added at the head.
  chain.insert(chain.begin(), unit);
  if (!E().trackGroupChains || unit == nullptr) return kAudioOk;
  // The unit becomes the head: it takes the old head as its input and the old head's outputs.
  void* head = E().headUnits[group];
  // A group other than the master has no head until now. It gets a plain one feeding an output of
  // its own: group music gets "music mix" and "music out".
  if (head == nullptr) {
    head = E().MakeObject(E().NameOf(group) + " mix");
    void* output = E().MakeObject(E().NameOf(group) + " out");
    E().outputs[head] = {output};
    E().inputs[output] = {head};
  }
  // The unit must take over the old head's outputs before the old head is pointed at the unit
  // below, or that list would be lost.
  E().outputs[unit] = E().outputs[head];
  for (void* output : E().outputs[unit]) {
    // The input is replaced in place to keep its index among the others: with the master chain,
    // {head, reverb} becomes {unit, reverb}.
    for (void*& input : E().inputs[output]) {
      if (input == head) input = unit;
    }
  }
  E().outputs[head] = {unit};
  E().inputs[unit] = {head};
  E().headUnits[group] = unit;
  return kAudioOk;
}
int32_t Behave(TagEffectUnitRelease, EffectUnit* unit) {
  auto found = E().descriptors.find(unit);
  if (found != E().descriptors.end()) {
    // The descriptor is copied out because erasing ends the stored one. Erasing before the
    // callback means that a second release of the same unit does not call it again. The user data
    // stays, so the callback can still read it.
    const EffectDescriptor description = found->second;
    E().descriptors.erase(found);
    if (description.release != nullptr) return description.release(E().HandleOf(unit));
  }
  return kAudioOk;
}
int32_t Behave(TagEffectUnitGetUserData, EffectUnit* unit, void** out) {
  auto found = E().unitUserData.find(unit);
  *out = found != E().unitUserData.end() ? found->second : nullptr;
  return kAudioOk;
}
int32_t Behave(TagMixGroupGetParent, MixGroup* group, MixGroup** out) {
  auto found = E().parents.find(group);
  *out = found != E().parents.end() ? static_cast<MixGroup*>(found->second) : nullptr;
  return kAudioOk;
}
int32_t Behave(TagMixGroupSetVolume, MixGroup* group, float volume) {
  E().groupVolumes[group] = volume;
  return kAudioOk;
}
int32_t Behave(TagEnginePlayEffectUnit, AudioEngine*, int32_t, EffectUnit*, bool, VoiceHandle* voice) {
  *voice = E().nextVoice++;
  E().voices[*voice] = {};
  // The voice number is also entered as an address, so NameOf gives "voice" for a handle cast to a
  // pointer.
  E().names[reinterpret_cast<void*>(static_cast<uintptr_t>(*voice))] = "voice";
  return kAudioOk;
}
int32_t Behave(TagEffectUnitSetUserData, EffectUnit* unit, void* value) {
  E().unitUserData[unit] = value;
  return kAudioOk;
}
int32_t Behave(TagEngineCreateSoundResource, AudioEngine*, const void* name, uint32_t mode, SoundCreateInfo* info,
               SoundResource** out) {
  if (info != nullptr) E().lastCreateInfo = *info;
  // nextSound is the template: a test sets its length, format, state or parts before the sound is
  // created, and this sound gets its own copy.
  auto sound = std::make_unique<RecordingAudioEngine::FakeSound>(E().nextSound);
  sound->name = name != nullptr ? static_cast<const char*>(name) : "";
  // Without this mode bit the sound is open at once, so a pending state in nextSound takes effect
  // only with the bit. State 2 is kept in either case.
  if ((mode & 0x10000) == 0 && sound->openState != 2) sound->openState = 0;
  // 1000 frames of 2 channels at 16 bits make 4000 bytes. The buffer is filled before the parts
  // are made because they copy it.
  const size_t bytes = static_cast<size_t>(sound->lengthFrames) * sound->channels * (sound->bits / 8);
  sound->data.assign(bytes, 0);
  for (int32_t i = 0; i < sound->partCount; ++i) {
    auto part = std::make_shared<RecordingAudioEngine::FakeSound>(*sound);
    part->partCount = 0;
    // The parts of a sound named music are music#0, music#1 and so on, in index order.
    part->name = sound->name + "#" + std::to_string(i);
    sound->parts.push_back(std::move(part));
  }
  // The handle given out is the record's own heap address, which does not change when the owning
  // pointer moves into sounds, so this name stays valid for the handle.
  E().names[sound.get()] = sound->name;
  for (auto& part : sound->parts) E().names[part.get()] = part->name;
  *out = reinterpret_cast<SoundResource*>(sound.get());
  E().sounds.push_back(std::move(sound));
  return kAudioOk;
}
int32_t Behave(TagEnginePlaySoundResource, AudioEngine*, int32_t, SoundResource* sound, bool, VoiceHandle* voice) {
  if (sound == nullptr) return kAudioInvalidArgument;
  // State 0 is the open one. A sound still pending is refused before a voice number is used up.
  if (E().SoundOf(sound)->openState != 0) return kAudioNotReady;
  *voice = E().nextVoice++;
  E().voices[*voice] = {};
  E().names[reinterpret_cast<void*>(static_cast<uintptr_t>(*voice))] = "voice";
  return kAudioOk;
}
// The master group has a head from its creation, another group once a unit is added to it with
// trackGroupChains set. Without a head the output is null and the call fails.
int32_t Behave(TagMixGroupGetHeadUnit, MixGroup* group, EffectUnit** out) {
  auto found = E().headUnits.find(group);
  *out = found != E().headUnits.end() ? static_cast<EffectUnit*>(found->second) : nullptr;
  return *out != nullptr ? kAudioOk : kAudioNoSuchPart;
}
int32_t Behave(TagEffectUnitGetInputCount, EffectUnit* unit, int32_t* count) {
  *count = static_cast<int32_t>(E().inputs[unit].size());
  return kAudioOk;
}
int32_t Behave(TagEffectUnitGetInput, EffectUnit* unit, int32_t index, EffectUnit** input, Connection**) {
  auto& list = E().inputs[unit];
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return kAudioInvalidArgument;
  if (input != nullptr) *input = static_cast<EffectUnit*>(list[index]);
  return kAudioOk;
}
int32_t Behave(TagEffectUnitGetOutput, EffectUnit* unit, int32_t index, EffectUnit** output, Connection**) {
  auto& list = E().outputs[unit];
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return kAudioInvalidArgument;
  if (output != nullptr) *output = static_cast<EffectUnit*>(list[index]);
  return kAudioOk;
}
int32_t Behave(TagEffectUnitDisconnectAll, EffectUnit* unit, bool inputs, bool outputs) {
  if (outputs) {
    for (void* output : E().outputs[unit]) {
      auto& list = E().inputs[output];
      for (size_t i = 0; i < list.size(); ++i) {
        // The post-decrement offsets the loop's increment, so the element that moved into this
        // place is checked too. At index 0 the unsigned value wraps and the increment brings it
        // back to 0.
        if (list[i] == unit) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i--));
      }
    }
    E().outputs[unit].clear();
  }
  if (inputs) E().inputs[unit].clear();
  return kAudioOk;
}
// Records the link in both directions. Adding the same input twice lists it twice.
int32_t Behave(TagEffectUnitAddInput, EffectUnit* unit, EffectUnit* input, Connection**) {
  E().inputs[unit].push_back(input);
  E().outputs[input].push_back(unit);
  return kAudioOk;
}
int32_t Behave(TagEffectUnitGetInfo, EffectUnit* unit, char* name, uint32_t*, int32_t*, int32_t*, int32_t*) {
  if (name != nullptr) {
    // The whole fixed length is cleared, so the caller's buffer must hold kEffectNameLength
    // characters. Copying one fewer leaves the last as terminator.
    std::memset(name, 0, kEffectNameLength);
    std::string text = E().NameOf(unit);
    // Callers that look for the reverb by its reported name see ZoneReverb, while the log still
    // calls the object reverb.
    if (text == "reverb") text = "ZoneReverb";
    std::strncpy(name, text.c_str(), kEffectNameLength - 1);
  }
  return kAudioOk;
}
// The unit's group is not passed, so every chain is searched. Only the chain lists change; the
// input and output links are kept apart from them.
int32_t Behave(TagEffectUnitRemove, EffectUnit* unit) {
  for (auto& [group, chain] : E().groupChains) {
    for (size_t i = 0; i < chain.size(); ++i) {
      if (chain[i] == unit) chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i--));
    }
  }
  return kAudioOk;
}
// A unit whose bypass was never set reads as not bypassed.
int32_t Behave(TagEffectUnitGetBypass, EffectUnit* unit, bool* value) {
  *value = E().bypass[unit];
  return kAudioOk;
}
int32_t Behave(TagEffectUnitSetBypass, EffectUnit* unit, bool value) {
  E().bypass[unit] = value;
  return kAudioOk;
}
int32_t Behave(TagSoundGetLoadState, SoundResource* sound, int32_t* state, uint32_t*, bool*, bool*) {
  *state = E().SoundOf(sound)->openState;
  return kAudioOk;
}
int32_t Behave(TagSoundGetPartCount, SoundResource* sound, int32_t* count) {
  *count = static_cast<int32_t>(E().SoundOf(sound)->parts.size());
  return kAudioOk;
}
int32_t Behave(TagSoundGetPart, SoundResource* sound, int32_t index, SoundResource** out) {
  auto& parts = E().SoundOf(sound)->parts;
  if (index < 0 || index >= static_cast<int32_t>(parts.size())) return kAudioInvalidArgument;
  *out = reinterpret_cast<SoundResource*>(parts[index].get());
  return kAudioOk;
}
int32_t Behave(TagSoundGetFormat, SoundResource* sound, int32_t* kind, int32_t* format, int32_t* channels,
               int32_t* bits) {
  auto* fake = E().SoundOf(sound);
  if (kind != nullptr) *kind = 0;
  if (format != nullptr) *format = fake->format;
  if (channels != nullptr) *channels = fake->channels;
  if (bits != nullptr) *bits = fake->bits;
  return kAudioOk;
}
// Unit 1 asks for milliseconds, rounded down: 22050 frames at 44100 Hz give 500. Any other unit is
// answered in frames.
int32_t Behave(TagSoundGetLength, SoundResource* sound, uint32_t* length, uint32_t unit) {
  auto* fake = E().SoundOf(sound);
  *length = unit == 1 ? static_cast<uint32_t>(fake->lengthFrames * 1000.0 / fake->frequency) : fake->lengthFrames;
  return kAudioOk;
}
int32_t Behave(TagSoundGetDefaults, SoundResource* sound, float* frequency, float*, float*, int32_t*) {
  if (frequency != nullptr) *frequency = E().SoundOf(sound)->frequency;
  return kAudioOk;
}
int32_t Behave(TagSoundSetUserData, SoundResource* sound, void* value) {
  E().SoundOf(sound)->userData = value;
  return kAudioOk;
}
int32_t Behave(TagSoundGetUserData, SoundResource* sound, void** value) {
  if (value == nullptr) return kAudioInvalidArgument;
  *value = sound != nullptr ? E().SoundOf(sound)->userData : nullptr;
  // A null sound still writes null to the output but reports an invalid handle, so callers can be
  // tested on both.
  return sound != nullptr ? kAudioOk : kAudioInvalidHandle;
}
int32_t Behave(TagSoundLock, SoundResource* sound, uint32_t offset, uint32_t length, void** first, void** second,
               uint32_t* firstLength, uint32_t* secondLength) {
  auto* fake = E().SoundOf(sound);
  const size_t size = fake->data.size();
  if (size == 0 || offset >= size) return kAudioInvalidArgument;
  // extraBytes makes the region longer than was asked for, to exercise callers that must go by the
  // returned lengths.
  length += fake->extraBytes;
  // The cap is the whole buffer and not what is left after the offset, because a region may wrap
  // round to the start.
  if (length > size) length = static_cast<uint32_t>(size);
  // splitAt forces a second region before the end of the buffer. Zero, or a value not below the
  // length, means no forced split.
  const uint32_t split = fake->splitAt != 0 && fake->splitAt < length ? fake->splitAt : length;
  // Past the end a region continues at the start, as the engine's does.
  const uint32_t toEnd = static_cast<uint32_t>(size - offset);
  const uint32_t firstBytes = split < toEnd ? split : toEnd;
  *first = fake->data.data() + offset;
  *firstLength = firstBytes;
  // With 100 bytes, offset 80 and length 50, the first region is 20 bytes at 80 and the second 30
  // bytes at (80 + 20) % 100 = 0. With offset 0 and splitAt 10, the same length gives 10 bytes at
  // 0 and 40 at 10.
  if (firstBytes < length) {
    *second = fake->data.data() + (offset + firstBytes) % size;
    *secondLength = length - firstBytes;
  } else {
    *second = nullptr;
    *secondLength = 0;
  }
  return kAudioOk;
}
int32_t Behave(TagVoiceGetFrequency, VoiceHandle, float* frequency) {
  *frequency = 44100.0f;
  return kAudioOk;
}
int32_t Behave(TagVoiceSetUserData, VoiceHandle voice, void* value) {
  E().voices[voice].userData = value;
  return kAudioOk;
}
int32_t Behave(TagVoiceGetUserData, VoiceHandle voice, void** value) {
  *value = E().voices[voice].userData;
  return kAudioOk;
}
int32_t Behave(TagVoiceSetCallback, VoiceHandle voice, VoiceCallback callback) {
  E().voices[voice].callback = callback;
  return kAudioOk;
}
// Checks the range, ends included, and keeps nothing; a NaN fails both comparisons and is refused.
int32_t Behave(TagVoiceSet3DBlend, VoiceHandle, float level) {
  return level >= 0.0f && level <= 1.0f ? kAudioOk : kAudioInvalidArgument;
}
// The voice's callback runs inside this call, before it returns. An unknown or already ended voice
// is still a success.
int32_t Behave(TagVoiceStop, VoiceHandle voice) {
  E().EndVoice(voice);
  return kAudioOk;
}
int32_t Behave(TagVoiceIsPlaying, VoiceHandle voice, bool* playing) {
  *playing = E().voices[voice].playing;
  return kAudioOk;
}
int32_t Behave(TagVoiceSetDelay, VoiceHandle voice, int32_t kind, uint32_t high, uint32_t low) {
  // Kinds 1 to 3 go to slots 0 to 2, and other kinds are accepted without effect. High 1 and low 5
  // join to 0x100000005.
  if (kind >= 1 && kind <= 3) E().voices[voice].delays[kind - 1] = (static_cast<uint64_t>(high) << 32) | low;
  return kAudioOk;
}
int32_t Behave(TagVoiceSetPaused, VoiceHandle voice, bool paused) {
  E().voices[voice].paused = paused;
  return kAudioOk;
}

int32_t Behave(TagMixGroupAddGroup, MixGroup* group, MixGroup* child) {
  if (group == nullptr || child == nullptr) return kAudioOk;
  // A group has one parent, so the child leaves its old list before it joins the new one. Adding
  // it again to the same parent moves it to the end.
  for (auto& [parent, children] : E().childGroups) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i] == child) children.erase(children.begin() + static_cast<std::ptrdiff_t>(i--));
    }
  }
  E().childGroups[group].push_back(child);
  E().parents[child] = group;
  return kAudioOk;
}
int32_t Behave(TagMixGroupGetChildCount, MixGroup* group, int32_t* count) {
  *count = static_cast<int32_t>(E().childGroups[group].size());
  return kAudioOk;
}
int32_t Behave(TagMixGroupGetChild, MixGroup* group, int32_t index, MixGroup** child) {
  auto& list = E().childGroups[group];
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return kAudioInvalidArgument;
  *child = static_cast<MixGroup*>(list[index]);
  return kAudioOk;
}
// The play calls do not put their voices into groupVoices, so a test fills in those it wants
// counted.
int32_t Behave(TagMixGroupGetVoiceCount, MixGroup* group, int32_t* count) {
  *count = static_cast<int32_t>(E().groupVoices[group].size());
  return kAudioOk;
}
int32_t Behave(TagMixGroupGetVoice, MixGroup* group, int32_t index, VoiceHandle* voice) {
  auto& list = E().groupVoices[group];
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return kAudioInvalidArgument;
  *voice = list[index];
  return kAudioOk;
}
// Unlike bypass, a unit that was never set counts as active.
int32_t Behave(TagEffectUnitGetActive, EffectUnit* unit, bool* value) {
  auto found = E().active.find(unit);
  *value = found == E().active.end() || found->second;
  return kAudioOk;
}
int32_t Behave(TagEffectUnitSetActive, EffectUnit* unit, bool value) {
  E().active[unit] = value;
  return kAudioOk;
}
// With unitEngine left null the call fails, which lets a test take a unit's engine away.
int32_t Behave(TagEffectUnitGetEngine, EffectUnit*, AudioEngine** engine) {
  *engine = E().unitEngine;
  return *engine != nullptr ? kAudioOk : kAudioNotInitialised;
}

// The call is logged first, so failed calls appear too, and calls made from within callbacks
// follow the one that caused them. A scripted result is used up in order and skips Behave: outputs
// are not written and no fake state changes. When the queue is empty, the normal behaviour
// returns. A line reads like MixGroupSetVolume(music, 0.5).
#define DEFINE_RECORDER(name, params, args)                                    \
  int32_t Record##name params {                                                \
    RecordingAudioEngine& recorder = E();                                      \
    recorder.log.push_back(std::string(#name) + "(" + Join(recorder, ENGINE_UNPACK args) + ")"); \
    auto found = recorder.scripted.find(#name);                                \
    if (found != recorder.scripted.end() && !found->second.empty()) {          \
      const int32_t result = found->second.front();                            \
      found->second.pop_front();                                               \
      return result;                                                           \
    }                                                                          \
    return Behave(Tag##name{}, ENGINE_UNPACK args);                            \
  }
// The argument list arrives in parentheses as one macro argument; this strips them. It may follow
// DEFINE_RECORDER because macros are expanded where they are used.
#define ENGINE_UNPACK(...) __VA_ARGS__
ENGINE_AUDIO_API(DEFINE_RECORDER)
#undef DEFINE_RECORDER

}  // namespace

RecordingAudioEngine::RecordingAudioEngine() {
  gCurrent = this;
#define FILL(name, params, args) table_.name = &Record##name;
  ENGINE_AUDIO_API(FILL)
#undef FILL
  SetAudioApiTable(&table_);
}

RecordingAudioEngine::~RecordingAudioEngine() {
  // The table is a member of this object, so it is withdrawn before its storage ends. Code that
  // still calls the engine must be shut down first, as the fixture does in TearDown.
  SetAudioApiTable(nullptr);
  gCurrent = nullptr;
}

RecordingAudioEngine* RecordingAudioEngine::Current() { return gCurrent; }

// Queues the result for the next calls of that name, after those already queued. The name is the
// table's entry name; a count of zero or less queues nothing.
void RecordingAudioEngine::Script(const std::string& name, int32_t result, int32_t times) {
  for (int32_t i = 0; i < times; ++i) scripted[name].push_back(result);
}

std::vector<std::string> RecordingAudioEngine::CallsOf(const std::string& name) const {
  std::vector<std::string> found;
  for (const std::string& call : log) {
    // The parenthesis is part of the comparison, so EffectUnitGetInput does not also match
    // EffectUnitGetInputCount.
    if (call.compare(0, name.size() + 1, name + "(") == 0) found.push_back(call);
  }
  return found;
}

// A test can note log.size() before a step and pass it here to get the order of the calls that
// step made. A start at or past the end gives an empty list.
std::vector<std::string> RecordingAudioEngine::NamesFrom(size_t first) const {
  std::vector<std::string> found;
  for (size_t i = first; i < log.size(); ++i) found.push_back(log[i].substr(0, log[i].find('(')));
  return found;
}

// The engine keeps ownership of the records. Parts are not listed; they are reached through their
// sound.
std::vector<RecordingAudioEngine::FakeSound*> RecordingAudioEngine::Sounds() const {
  std::vector<FakeSound*> found;
  for (const auto& sound : sounds) found.push_back(sound.get());
  return found;
}

std::string RecordingAudioEngine::NameOf(const void* object) const {
  auto found = names.find(object);
  return found != names.end() ? found->second : std::string();
}

// If several objects share the name, the first in the map's order is returned, which need not be
// the first made.
void* RecordingAudioEngine::ObjectNamed(const std::string& name) const {
  for (const auto& [object, text] : names) {
    if (text == name) return const_cast<void*>(object);
  }
  return nullptr;
}

void* RecordingAudioEngine::MakeObject(const std::string& name) {
  // One allocated byte gives the object a unique address. Holding it in objects keeps that address
  // from being reused for another object, which would mix up their map entries.
  objects.push_back(std::make_unique<char>(0));
  void* object = objects.back().get();
  names[object] = name;
  return object;
}

// A handle is the address of a word that holds the unit. The word lives in handleWords so that it
// outlasts this call, and a unit gets the same word each time.
EffectHandle RecordingAudioEngine::HandleOf(const void* unit) {
  EffectUnit*& word = handleWords[unit];
  word = static_cast<EffectUnit*>(const_cast<void*>(unit));
  return &word;
}

// Null for a unit made by type or already released. The pointer leads into the map and ends with
// the unit's entry.
const EffectDescriptor* RecordingAudioEngine::DescriptorOf(const void* unit) const {
  auto found = descriptors.find(unit);
  return found != descriptors.end() ? &found->second : nullptr;
}

void RecordingAudioEngine::EndVoice(VoiceHandle handle) {
  auto found = voices.find(handle);
  if (found == voices.end() || !found->second.playing) return;
  // Cleared before the callback, so a callback that stops its own voice returns at the check above
  // and does not run again.
  found->second.playing = false;
  if (found->second.callback != nullptr) found->second.callback(handle, 0, 0, 0);
}
