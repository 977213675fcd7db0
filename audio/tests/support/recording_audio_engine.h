// A recording audio engine for the audio integration's tests: it takes the place of the engine's
// entry-point table, logs every call with its arguments ("Name(a, b)"), answers with scripted results
// and keeps a little state of its own: named objects, a two-level effect graph, voices with user data
// and callbacks, and sounds with real sample memory that Lock hands out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/system/audio_api.h"

class RecordingAudioEngine {
 public:
  RecordingAudioEngine();
  ~RecordingAudioEngine();
  RecordingAudioEngine(const RecordingAudioEngine&) = delete;
  RecordingAudioEngine& operator=(const RecordingAudioEngine&) = delete;

  static RecordingAudioEngine* Current();

  // The next `times` calls of name answer result (before any state is changed).
  void Script(const std::string& name, int32_t result, int32_t times = 1);
  // The calls whose name is name, in order, with their arguments.
  std::vector<std::string> CallsOf(const std::string& name) const;
  // The names of the calls from index first on.
  std::vector<std::string> NamesFrom(size_t first) const;
  size_t Count(const std::string& name) const { return CallsOf(name).size(); }
  void ClearLog() { log.clear(); }

  // A sound the next creation opens (or, for async ones, holds open state `openState`).
  struct FakeSound {
    std::string name;
    int32_t openState = 0;
    int32_t format = 2;
    int32_t channels = 2;
    int32_t bits = 16;
    uint32_t lengthFrames = 1000;
    float frequency = 44100.0f;
    int32_t partCount = 0;
    // Lock splits its region here (bytes from the locked offset); 0 never splits.
    uint32_t splitAt = 0;
    // Extra bytes Lock grants past the request (to provoke oversized regions).
    uint32_t extraBytes = 0;
    std::vector<uint8_t> data;
    void* userData = nullptr;
    std::vector<std::shared_ptr<FakeSound>> parts;
  };
  FakeSound& NextSound() { return nextSound; }
  FakeSound* SoundOf(SoundResource* sound) { return reinterpret_cast<FakeSound*>(sound); }
  std::vector<FakeSound*> Sounds() const;

  // Names of objects the integration was given.
  std::string NameOf(const void* object) const;
  void* ObjectNamed(const std::string& name) const;

  // Device answers.
  int32_t deviceCount = 1;
  int32_t deviceRate = 48000;
  int32_t deviceLayout = 2;
  int32_t mixRate = 48000;
  uint32_t blockLength = 1024;
  int32_t blockCount = 4;
  uint64_t mixClock = 0;
  // Output devices' identifiers (their count follows deviceCount) and the selected index.
  std::vector<std::array<unsigned char, 16>> deviceIdentifiers;
  int32_t selectedDevice = 0;
  struct CaptureDevice {
    std::string name;
    std::array<unsigned char, 16> identifier{};
    uint32_t caps = 0;
    int32_t minimumRate = 8000;
    int32_t maximumRate = 48000;
  };
  std::vector<CaptureDevice> captureDevices;
  // The last listener attributes given, and the parameters set on units.
  float listenerPosition[3] = {};
  float listenerVelocity[3] = {};
  float listenerForward[3] = {};
  float listenerUp[3] = {};
  std::map<const void*, std::map<int32_t, float>> parameters;
  // The create record of the last sound creation that had one.
  SoundCreateInfo lastCreateInfo;
  // The 20 words of the last reverb area properties given.
  std::array<uint32_t, 20> lastReverbWords{};

  struct FakeVoice {
    void* userData = nullptr;
    VoiceCallback callback = nullptr;
    bool playing = true;
    bool paused = false;
    uint64_t delays[3] = {};
  };
  std::map<VoiceHandle, FakeVoice> voices;
  // Ends a voice as the engine does: its callback with kind 0.
  void EndVoice(VoiceHandle handle);

  std::vector<std::string> log;
  std::map<std::string, std::deque<int32_t>> scripted;

  // Used by the table's entries.
  void* MakeObject(const std::string& name);
  VoiceHandle nextVoice = 0x00010001;
  FakeSound nextSound;
  std::vector<std::unique_ptr<FakeSound>> sounds;
  std::vector<std::unique_ptr<char>> objects;
  std::map<const void*, std::string> names;
  // The effect graph: inputs and outputs by unit.
  std::map<const void*, std::vector<void*>> inputs;
  std::map<const void*, std::vector<void*>> outputs;
  std::map<const void*, void*> headUnits;
  std::map<const void*, void*> unitUserData;
  std::map<const void*, bool> bypass;
  // The units added to each group, head first (added at the head, removed by EffectUnitRemove).
  std::map<const void*, std::vector<void*>> groupChains;
  // Group parents (MixGroupAddGroup) and group volumes.
  std::map<const void*, void*> parents;
  std::map<const void*, float> groupVolumes;
  // Units made from a description keep a copy of it; their create and release callbacks run as the
  // engine runs them, with the handle word HandleOf gives (stable for the unit).
  std::map<const void*, EffectDescriptor> descriptors;
  // When set, MixGroupAddEffectUnit puts the unit at the head of the group's chain in the graph.
  bool trackGroupChains = false;
  std::map<const void*, EffectUnit*> handleWords;
  // The group tree (MixGroupAddGroup moves a child from its old parent), the voices each group
  // holds (set by tests), units' active flags (absent: active) and the engine units belong to.
  std::map<const void*, std::vector<void*>> childGroups;
  std::map<const void*, std::vector<VoiceHandle>> groupVoices;
  std::map<const void*, bool> active;
  AudioEngine* unitEngine = nullptr;
  EffectHandle HandleOf(const void* unit);
  const EffectDescriptor* DescriptorOf(const void* unit) const;

 private:
  AudioApiTable table_;
};
