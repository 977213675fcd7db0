// The engine object's creation, initialisation with its failure guard, per-frame update, stream
// pass, close and release.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/codecs/net_audio_file.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/async_open_worker.h"
#include "audio/engine/core/audio_file_reader.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/speaker_level_matrix.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/decoder_pool.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_convert_unit.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/profiler_data_modules.h"
#include "audio/engine/core/profiling_server.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/core/stream_channel.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "foundation/reporting/report.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/frequency_analyzer.h"
#include "audio/engine/dsp/six_to_two_filter.h"
#include "audio/engine/platform/audio_clock.h"
#include "platform/audio_out/audio_device_count.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/platform/audio_os_thread.h"

namespace {

// The process-wide locks an initialisation made, so that its failure destroys only those.
struct InitGuard {
  // These three hold the engine's settings from before the attempt. The output's init gets the
  // layout, format and rate by address and may change them, and a failed Init puts the old ones
  // back.
  int32_t layout;
  int32_t format;
  int32_t rate;
  // Each flag becomes true just when this attempt made the object. One that was already there may
  // belong to another engine and must survive the failure.
  bool madeLimitLock = false;
  bool madeProcessLock = false;
  bool madeSecondLock = false;
  bool startedServer = false;
};

// Calling this without a server does nothing. The pointer is a reference into the process state,
// so clearing it here tells every engine that the server is gone.
void StopProfilingServer() {
  ProfilingServer*& server = GetAudioProcessState().profilingServer;
  if (server == nullptr) return;
  server->~ProfilingServer();
  GetAudioMemory().Free(server, __FILE__, __LINE__);
  server = nullptr;
}

// The caller must have checked that no server exists, because the stored pointer is overwritten.
// It is set before Listen so that a failed Listen can be undone by StopProfilingServer.
int32_t StartProfilingServer(uint16_t port) {
  ProfilingServer*& server = GetAudioProcessState().profilingServer;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(ProfilingServer), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  server = new (block) ProfilingServer();
  const int32_t result = server->Listen(port);
  if (result != kAudioOk) StopProfilingServer();
  return result;
}

// An existing lock is kept and made is left as it was, so a flag that starts out false still says
// that the lock came from elsewhere.
int32_t MakeLockWhenMissing(AudioLock** lock, bool* made) {
  if (*lock != nullptr) return kAudioOk;
  if (AudioLock::Create(lock, false) != kAudioOk) {
    *lock = nullptr;
    return kAudioOutOfMemory;
  }
  if (made != nullptr) *made = true;
  return kAudioOk;
}

// Clearing the pointer lets several teardown paths call this for the same lock, and lets
// MakeLockWhenMissing create it anew later.
void DestroyLock(AudioLock** lock) {
  if (*lock == nullptr) return;
  AudioLock::Destroy(*lock, false);
  *lock = nullptr;
}

// The stream thread's priority kind.
constexpr int32_t kStreamThreadPriority = 2;

// One call makes one walk over the stream channels. Update runs the same StreamPass itself when
// the engine was set up without a stream thread.
void StreamThreadProcedure(void* argument) { static_cast<AudioEngine*>(argument)->StreamPass(); }

}  // namespace

AudioEngine::AudioEngine() {
  // An empty list is a head linked to itself. Zeroed memory would not do, as the walks end on
  // reaching the head again and not on null.
  live.link.next = live.link.prev = &live.link;
  groups.next = groups.prev = &groups;
  deviceSumQuery = CountAudioPcmDevices;
  activeLimitGroups.next = activeLimitGroups.prev = &activeLimitGroups;
  idleLimitGroups.next = idleLimitGroups.prev = &idleLimitGroups;
  streamChannels.owner = nullptr;
  voiceLevelRows.Construct();
  const float L = kSpeakerLeftRear;
  // Each row gives the two coordinates of the speaker with that index, so the rows must keep the
  // order of the speaker indices: i = 3 is placed at 0, 0.
  const float spots[kSpeakerCount][2] = {{L, 1}, {1, 1}, {0, 1}, {0, 0}, {L, L}, {1, L}, {L, 0}, {1, 0}};
  for (int32_t i = 0; i < kSpeakerCount; ++i)
    speakerPlacement.Place(i, spots[i][0], spots[i][1], true, kSpeakerLayoutRaw, outputChannels);
  SetSpeakerLayout(kSpeakerLayoutStereo);
}

AudioEngine::~AudioEngine() {
  // After Release this finds the engine closed and its owned objects already null, so the repeated
  // calls have nothing left to free.
  if (initialised) Close(false);
  ReleaseOwned();
  ReleaseEffectGraph();
}

int32_t AudioEngineCreate(AudioEngine** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  int32_t index = 0;
  int32_t result = AssignEngineIndex(&index);
  if (result != kAudioOk) return result;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(AudioEngine), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  AudioEngine* engine = new (block) AudioEngine();
  engine->engineIndex = index;
  // The engine joins the live list once it is fully constructed and has its index; the earlier
  // returns therefore have no link to undo.
  LinkLiveEngine(&engine->live, engine, index);
  *out = engine;
  return kAudioOk;
}

int32_t AudioEngine::Release() {
  if (initialised) {
    // If the close fails, the engine stays allocated and linked, and the caller still owns it.
    int32_t result = Close(false);
    if (result != kAudioOk) return result;
  }
  // Also what a never initialised engine made: its output, plug-ins and converter.
  ReleaseOwned();
  // The link is a member of the engine, so it must leave the list before the memory holding it is
  // freed.
  UnlinkLiveEngine(&live);
  this->~AudioEngine();
  GetAudioMemory().Free(this, __FILE__, __LINE__);
  return kAudioOk;
}

// Close, the destructor and Release all come through here. Each pointer is cleared after its
// object goes, which makes a second call harmless.
void AudioEngine::ReleaseOwned() {
  ReleaseReverbs();
  if (output != nullptr) {
    PluginRegistry::DestroyOutputInstance(output);
    output = nullptr;
  }
  if (downmix != nullptr) {
    downmix->~SixToTwoFilter();
    GetAudioMemory().Free(downmix, __FILE__, __LINE__);
    downmix = nullptr;
  }
  if (plugins != nullptr && pluginsRegistered) {
    plugins->Release();
    plugins->~PluginRegistry();
    GetAudioMemory().Free(plugins, __FILE__, __LINE__);
    plugins = nullptr;
    pluginsRegistered = false;
  }
}

// Opens the device on the output that SelectOutputKind has put in place; output must not be null
// here.
int32_t AudioEngine::InitOutput(void* deviceData) {
  const OutputDescriptor& descriptor = output->descriptor;
  output->engine = this;
  // The engine and the callback are set before any of the driver's init code runs, so the driver
  // finds them in place.
  output->mixCallback = &AudioEngine::MixIntoOutput;
  int32_t channels = 0;
  ::GetLayoutChannelCount(speakerLayout, outputChannels, &channels);
  // A remainder is dropped: a total of 4500 with blocks of 1024 gives 4 blocks.
  const int32_t blockCount = static_cast<int32_t>(mixBufferTotal / static_cast<uint32_t>(mixBlockLength));
  int32_t result = kAudioOk;
  if (descriptor.initEx != nullptr) {
    int32_t layout = speakerLayout;
    void* startWord = nullptr;
    // The rate, format and layout are passed by address, so the driver can answer with what the
    // device really uses.
    result = descriptor.initEx(output->PrepareState(), selectedDevice, initFlags, &mixRate, channels, &mixFormat,
                               &layout, static_cast<uint32_t>(mixBlockLength), blockCount, &startWord, deviceData);
    outputStart = static_cast<int32_t>(reinterpret_cast<intptr_t>(startWord));
    if (result == kAudioOk && layout != speakerLayout) result = SetSpeakerLayout(layout);
  } else if (descriptor.init != nullptr) {
    result = descriptor.init(output->PrepareState(), selectedDevice, initFlags, &mixRate, channels, &mixFormat,
                             static_cast<uint32_t>(mixBlockLength), blockCount, deviceData);
  }
  if (result != kAudioOk) return result;
  // The feed values are copied after the init so that they carry the rate and format the driver
  // settled on.
  output->feedFormat = mixFormat;
  output->feedChannels = channels;
  output->feedBlockLength = static_cast<uint32_t>(mixBlockLength);
  output->feedBlockCount = static_cast<uint32_t>(blockCount);
  output->feedRate = mixRate;
  return kAudioOk;
}

// A driver with its own start runs itself. A polled one without it gets the engine's mixer thread,
// and for the remaining kinds there is nothing to start.
int32_t AudioEngine::StartOutput() {
  const OutputDescriptor& descriptor = output->descriptor;
  if (descriptor.start != nullptr) return descriptor.start(output->PrepareState());
  if (descriptor.polled != 0) return output->StartMixerThread(mixerThreadStackSize);
  return kAudioOk;
}

void AudioEngine::StopOutput() {
  if (output == nullptr) return;
  if (output->descriptor.stop != nullptr)
    output->descriptor.stop(output->PrepareState());
  else
    output->StopMixerThread();
}

int32_t AudioEngine::Init(int32_t maxVoices, uint32_t flags, void* deviceData) {
  if (maxVoices < 0 || maxVoices > kAudioMaxVoices) return kAudioInvalidArgument;
  if (initialised) return kAudioAlreadyInitialised;
  // Anything left from an earlier attempt is cleared first, while the output instance is kept so
  // that a selection made before Init survives.
  int32_t result = Close(true);
  if (result != kAudioOk) return result;
  InitGuard guard{speakerLayout, mixFormat, mixRate};
  AudioProcessState& process = GetAudioProcessState();
  initFlags = flags;
  GetCurrentThreadIdentity(&initThread);
  const bool software = (flags & kAudioInitNoSoftwareMixing) == 0;

  // From here each step runs just when result is still kAudioOk. The first failure skips the rest
  // and reaches the single cleanup block below, so a new step must follow the same pattern and not
  // return early.
  result = SelectOutputKind(outputKind);
  if (result == kAudioOk) result = InitOutput(deviceData);
  if (result == kAudioOk && downmix != nullptr) {
    // The fold buffer holds two channels of one mix block: 1024 frames take 2048 floats.
    foldBuffer = static_cast<float*>(GetAudioMemory().AllocateZeroed(
        sizeof(float) * 2u * static_cast<size_t>(mixBlockLength), __FILE__, __LINE__, 0));
    if (foldBuffer == nullptr) result = kAudioOutOfMemory;
  }
  if (result == kAudioOk && software) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(SoftwareMixer), __FILE__, __LINE__, 0);
    result = block != nullptr ? kAudioOk : kAudioOutOfMemory;
    if (block != nullptr) softwareMixer = new (block) SoftwareMixer(this);
  }
  if (result == kAudioOk && software) {
    // The inputs must be at least as wide as the output: a limit of 2 with 6 output channels
    // becomes 6.
    if (maxInputChannels < outputChannels) maxInputChannels = outputChannels;
    AudioEngineMixSettings settings;
    settings.mixBlockLength = mixBlockLength;
    settings.outputChannels = outputChannels;
    settings.maxInputChannels = maxInputChannels;
    settings.mixRate = mixRate;
    settings.speakerLayout = speakerLayout;
    settings.resampler = resampler;
    settings.initFlags = flags;
    // Two connections for each mixer channel and one more: 64 channels give 2 * 64 + 1 = 129.
    settings.connectionCount = 2 * mixerChannelCount + 1;
    result = InitEffectGraph(settings);
  }
  if (result == kAudioOk && software) {
    result = OutputConvertUnit::Create(this, mixFormat, &outputUnit);
    if (result == kAudioOk) {
      outputUnit->flags |= kUnitActive;
      result = CreateEffectUnitByType(kEffectTypeMixPoint, &masterUnit);
    }
    if (result == kAudioOk) {
      masterUnit->SetDefaults(static_cast<float>(mixRate), kSpeakerLeftRear, kSpeakerLeftRear, -1);
      masterUnit->flags |= kUnitActive;
      // The master unit feeds the output unit, which converts to the format that the device
      // accepted; hence InitOutput has to come earlier.
      result = outputUnit->AddInput(masterUnit, nullptr);
    }
  }
  if (result == kAudioOk) result = CreateMixGroup(kMasterGroupName, &masterGroup);
  // The limit groups' lists are guarded by this lock, so it must exist before the first group is
  // created.
  if (result == kAudioOk) result = MakeLockWhenMissing(&process.limitGroupLock, &guard.madeLimitLock);
  if (result == kAudioOk) result = SoundLimitGroup::Create(this, kMasterGroupName, &masterLimitGroup);
  if (result == kAudioOk && software) result = softwareMixer->Init(mixerChannelCount);
  // The output may ask for mixed blocks as soon as it starts, so the graph, the master unit and
  // the mixer's channels are finished first.
  if (result == kAudioOk && software) result = StartOutput();
  if (result == kAudioOk && maxVoices >= 1) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(VirtualVoicePool), __FILE__, __LINE__, 0);
    result = block != nullptr ? kAudioOk : kAudioOutOfMemory;
    if (block != nullptr) {
      virtualPool = new (block) VirtualVoicePool(this);
      result = virtualPool->Init(maxVoices);
    }
  }
  if (result == kAudioOk) result = InitVoices(maxVoices);
  if (result == kAudioOk) result = MakeLockWhenMissing(&limitGroupLock, nullptr);
  if (result == kAudioOk && (flags & kAudioInitNoStreamThread) == 0 && !streamThreadRunning) {
    // Both locks must exist before the thread starts, since StreamPass enters them at once. If the
    // start fails they are destroyed here, because Close destroys them just when
    // streamThreadRunning is set.
    for (AudioLock*& lock : streamLocks)
      if (result == kAudioOk) result = MakeLockWhenMissing(&lock, nullptr);
    if (result == kAudioOk)
      result = streamThread.Start(kStreamThreadName, StreamThreadProcedure, this, kStreamThreadPriority, 0,
                                  streamThreadStackSize, false, 10, this);
    if (result != kAudioOk)
      for (AudioLock*& lock : streamLocks) DestroyLock(&lock);
    else
      streamThreadRunning = true;
  }
  if (result == kAudioOk && software) result = CreateConfiguredDecoderPools();
  if (result == kAudioOk) result = MakeLockWhenMissing(&process.processLock, &guard.madeProcessLock);
  if (result == kAudioOk) result = MakeLockWhenMissing(&process.secondProcessLock, &guard.madeSecondLock);
  // A server that another engine started is shared: it is not started again, but this engine still
  // adds its data modules to it below.
  if (result == kAudioOk && (flags & kAudioInitProfiling) != 0 && process.profilingServer == nullptr) {
    result = StartProfilingServer(profilingPort);
    guard.startedServer = result == kAudioOk;
  }
  if (result == kAudioOk && (flags & kAudioInitProfiling) != 0 && process.profilingServer != nullptr)
    result = CreateProfilerDataModules(this, process.profilingServer);
  if (result == kAudioOk) result = voiceLevelRows.Init(maxVoices, outputChannels, maxInputChannels);
  if (result != kAudioOk) {
    if (guard.startedServer) StopProfilingServer();
    // The old settings return before Close, which runs with initialised still false. It therefore
    // skips the voice updates and leaves the count of engines and the process-wide locks alone.
    SetSpeakerLayout(guard.layout);
    mixFormat = guard.format;
    mixRate = guard.rate;
    Close(false);
    // The locks this attempt made go after Close, because Close still frees groups whose lists
    // they guard.
    if (guard.madeProcessLock) DestroyLock(&process.processLock);
    if (guard.madeSecondLock) DestroyLock(&process.secondProcessLock);
    if (guard.madeLimitLock) DestroyLock(&process.limitGroupLock);
    return result;
  }
  // This is set last: Update refuses to run and Close does not lower the engine count until every
  // step has succeeded.
  initialised = true;
  ++process.initialisedEngines;
  return kAudioOk;
}

namespace {

// The order matters: entry i names the kind whose count is decoderPoolCounts[i] and whose pool is
// decoderPools[i].
constexpr int32_t kPoolKinds[kDecoderPoolKinds] = {kDecoderPoolMpeg, kDecoderPoolImaAdpcm, kDecoderPoolVorbisPackets};

}  // namespace

EngineDecoderPools* AudioEngine::PublishedDecoderPools() {
  // The acquire load ensures that a thread which sees a pointer stored with release order also
  // sees the contents written before that store.
  return std::atomic_ref<EngineDecoderPools*>(decoderPoolSource).load(std::memory_order_acquire);
}

int32_t AudioEngine::CreateConfiguredDecoderPools() {
  for (int32_t i = 0; i < kDecoderPoolKinds; ++i) {
    // A count of zero makes no pool here; EnsureDecoderPoolFor can still ask for that kind when a
    // format needs it.
    if (decoderPoolCounts[i] == 0) continue;
    const int32_t result = EnsureDecoderPool(this, kPoolKinds[i]);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

// entry point for tests' checks: the decoder pool of a codec kind; game has no reader.
int32_t AudioEngine::GetCodecPool(int32_t codecKind, DecoderPool** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  // A kind of 0 means that the codec has no pool. For a known kind whose pool was not made, the
  // call succeeds with a null pointer.
  const int32_t kind = DecoderPoolKindOf(codecKind);
  for (int32_t i = 0; i < kDecoderPoolKinds; ++i)
    if (kind != 0 && kPoolKinds[i] == kind) {
      *out = decoderPools[i];
      return kAudioOk;
    }
  return kAudioUnsupported;
}

int32_t AudioEngine::EnsureDecoderPoolFor(int32_t format) {
  const int32_t kind = DecoderPoolKindOf(format);
  for (int32_t i = 0; i < kDecoderPoolKinds; ++i)
    if (kPoolKinds[i] == kind) return EnsureDecoderPool(this, kind);
  // A format whose codec uses no pool needs no preparation, so this is success.
  return kAudioOk;
}

int32_t AudioEngine::Update() {
  if (!initialised) return kAudioNotInitialised;
  updateTimer.Start();
  uint32_t now = 0;
  GetAudioClockMs(&now);
  // The first update takes its own time as the start, so it sees 0 ms elapsed and not the whole
  // clock value.
  if (!updatedOnce) {
    lastUpdateTime = now;
    updatedOnce = true;
  }
  // When the millisecond clock has wrapped, the time since its zero is used: from 4294967290 to 20
  // the elapsed time is 20.
  const uint32_t elapsed = now >= lastUpdateTime ? now - lastUpdateTime : now;
  lastUpdateTime = now;
  if (softwareMixer == nullptr) {
    // Without a software mixer the sample clock follows real time: 20 ms at 48000 Hz add 960. The
    // product is made in 64 bits so that it cannot overflow 32.
    mixClock += static_cast<uint64_t>(mixRate) * elapsed / 1000u;
    clockTime = now;
  }
  if (output != nullptr && output->descriptor.update != nullptr) {
    // The driver's own update is kept out of the measured load by pausing the timer around it.
    updateTimer.Pause(true);
    int32_t result = output->descriptor.update(output->PrepareState());
    updateTimer.Pause(false);
    if (result != kAudioOk) {
      // This early return must stop the timer too; the voices and streams are not updated in this
      // call.
      updateTimer.Stop(0.0f);
      return result;
    }
  }
  if (notificationCallback != nullptr) PollDeviceChange(true);
  // Captures that filled their sounds end here, on the engine's thread.
  if (output != nullptr) output->StopRecordings(true);
  UpdateVoices(elapsed);
  // A blend that cannot reach its unit leaves the voices' update standing; the next update tries
  // again, and each new failure is reported once.
  const int32_t blended = UpdateReverbAreas();
  // The comparison with the last result limits the reports: after a success, the codes 5, 5, 0, 5
  // are reported at the first and the last 5.
  if (blended != kAudioOk && blended != lastBlendResult) {
    char text[96];
    std::snprintf(text, sizeof(text), "audio engine: the reverb area blend failed (%d)", blended);
    ReportMessage(text, 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0);
  }
  lastBlendResult = blended;
  updateTimer.Stop(0.0f);
  // The server's error is the update's, after the stream pass and the mixer's wake-up still ran.
  int32_t served = kAudioOk;
  if (GetAudioProcessState().profilingServer != nullptr)
    served = GetAudioProcessState().profilingServer->Update(this, elapsed);
  if ((initFlags & kAudioInitNoStreamThread) != 0) StreamPass();
  if ((initFlags & kAudioInitMixerWokenByUpdate) != 0 && output != nullptr && output->mixerThread != nullptr)
    output->WakeMixerThread();
  return served;
}

int32_t AudioEngine::PollDeviceChange(bool notify) {
  // With notify false the devices are queried at once, whatever the interval, but a call without a
  // callback returns before that.
  if (!notify && notificationCallback == nullptr) return kAudioOk;
  uint32_t now = 0;
  GetAudioClockMs(&now);
  // The unsigned difference stays right when the clock wraps: now = 5 and a last poll at
  // 4294967290 give 11 ms.
  if (!notify || !devicePolled || now - lastDevicePoll >= kAudioDevicePollMs) {
    const int32_t sum = deviceSumQuery != nullptr ? deviceSumQuery() : 0;
    // The first poll merely stores the sum to compare with. A later difference also invalidates
    // both driver lists.
    if (devicePolled && sum != deviceSum) {
      deviceListChanged = true;
      if (output != nullptr) output->driversValid = output->recordDriversValid = false;
    }
    deviceSum = sum;
    devicePolled = true;
    lastDevicePoll = now;
  }
  if (notify && deviceListChanged && notificationCallback != nullptr) {
    // A change found with notify false stays pending until a notifying call. The flag is cleared
    // before the callback, so a poll made from inside it does not report the same change again.
    deviceListChanged = false;
    notificationCallback(this, kAudioNotifyDevicesChanged, nullptr, nullptr);
  }
  return kAudioOk;
}

void AudioEngine::StreamPass() {
  streamTimer.Start();
  // The cursor moves on when the channel it names leaves the list meanwhile; each update runs under
  // the stream lock alone (a stop waits for it there).
  AudioLock::Enter(streamLocks[1]);
  streamCursor = streamChannels.next;
  while (streamCursor != &streamChannels) {
    StreamChannel* channel = static_cast<StreamChannel*>(streamCursor->owner);
    // The cursor moves on while the list lock is held, because the current channel may leave the
    // list once it is released.
    streamCursor = streamCursor->next;
    AudioLock::Leave(streamLocks[1]);
    // The list lock was released before this one is entered. StreamPass thus never waits for the
    // stream lock while holding the list lock, and that order must be kept to avoid a deadlock.
    AudioLock::Enter(streamLocks[0]);
    // A stop may have taken the channel from the list between the two locks (a stop unlists it
    // under the stream lock): its voice hands it back to the pool without a lock.
    AudioLock::Enter(streamLocks[1]);
    const bool listed = channel->IsStreamListed();
    AudioLock::Leave(streamLocks[1]);
    // The channel is updated without the list lock, so other threads can add or remove channels
    // meanwhile.
    if (listed) channel->UpdateStream();
    AudioLock::Leave(streamLocks[0]);
    AudioLock::Enter(streamLocks[1]);
  }
  streamCursor = nullptr;
  AudioLock::Leave(streamLocks[1]);
  streamTimer.Stop(0.0f);
}

int32_t AudioEngine::Close(bool keepOutput) {
  AudioProcessState& process = GetAudioProcessState();
  // Creations still running would reach the mixer that goes below.
  ShutdownAsyncOpenWorkers(this);
  // Captures end before the threads their devices are read on stop.
  if (output != nullptr) output->StopRecordings(false);
  // The second update lets the output and the mixer see every voice stopped before they go.
  if (initialised) {
    Update();
    StopVoicesForClose();
    Update();
  }
  // The profiling modules of this engine leave the server (which may serve other engines).
  if (process.profilingServer != nullptr) ReleaseProfilerDataModules(this, process.profilingServer);
  if (streamThreadRunning) {
    // The thread must have ended before its locks are destroyed, as a pass may still be holding
    // them.
    streamThread.Stop();
    for (AudioLock*& lock : streamLocks) DestroyLock(&lock);
    streamThreadRunning = false;
  }
  bool lastEngine = false;
  if (initialised) {
    if (--process.initialisedEngines < 0) {
      process.initialisedEngines = 0;
      return kAudioInternal;
    }
    // The decision is made here but applied further down, after this engine's groups are gone. A
    // failed Init leaves it false.
    lastEngine = process.initialisedEngines == 0;
  }
  // Voices leave their groups and hand their channels (and decoders) back first; their sends
  // leave the reverbs before those go.
  ReleaseVoices();
  ReleaseReverbs();
  // The pools go after the voices, which have handed their decoders back by now.
  for (DecoderPool*& pool : decoderPools) {
    if (pool != nullptr) pool->Release();
    pool = nullptr;
  }
  if (decoderPoolSource != nullptr) {
    decoderPoolSource->~EngineDecoderPools();
    GetAudioMemory().Free(decoderPoolSource, __FILE__, __LINE__);
    decoderPoolSource = nullptr;
  }
  // The groups go before the process-wide locks their lists are guarded by.
  if (masterGroup != nullptr) masterGroup->ReleaseWithChildren();
  // The master group takes its children with it; the loop after it frees groups that hang
  // elsewhere. It relies on each release taking the group off the list.
  masterGroup = nullptr;
  while (!AudioList::IsEmpty(&groups)) MixGroup::FromLink(groups.next)->ReleaseWithChildren();
  if (masterLimitGroup != nullptr) masterLimitGroup->Free();
  masterLimitGroup = nullptr;
  while (!AudioList::IsEmpty(&idleLimitGroups)) static_cast<SoundLimitGroup*>(idleLimitGroups.next->owner)->Free();
  while (!AudioList::IsEmpty(&activeLimitGroups))
    static_cast<SoundLimitGroup*>(activeLimitGroups.next->owner)->Free();
  // These objects are shared by the whole process, so they go with the last initialised engine.
  if (lastEngine) {
    FreeProcessSpectrumAnalyzer();
    StopProfilingServer();
    AudioFileReader::DestroyAll();
    // The file system's shutdown lets the network streams' socket layer go.
    ReleaseSocketLayer();
    AudioThread::StopAll();
    DestroyLock(&process.processLock);
    DestroyLock(&process.limitGroupLock);
    DestroyLock(&process.secondProcessLock);
  }
  // The output stops before the units and the mixer are freed, since its thread or driver could
  // otherwise still be mixing through them.
  StopOutput();
  if (masterUnit != nullptr) masterUnit->Release(false);
  masterUnit = nullptr;
  if (output != nullptr) {
    if (!keepOutput) {
      if (output->descriptor.close != nullptr) output->descriptor.close(output->PrepareState());
      PluginRegistry::DestroyOutputInstance(output);
      output = nullptr;
    } else if (output->descriptor.close != nullptr) {
      // A kept output has its device closed, but the instance stays for the following InitOutput
      // to open again.
      output->descriptor.close(output->PrepareState());
    }
  }
  if (softwareMixer != nullptr) {
    softwareMixer->~SoftwareMixer();
    GetAudioMemory().Free(softwareMixer, __FILE__, __LINE__);
    softwareMixer = nullptr;
  }
  if (virtualPool != nullptr) {
    virtualPool->~VirtualVoicePool();
    GetAudioMemory().Free(virtualPool, __FILE__, __LINE__);
    virtualPool = nullptr;
  }
  if (outputUnit != nullptr) outputUnit->Release(false);
  outputUnit = nullptr;
  ReleaseEffectGraph();
  GetAudioMemory().Free(foldBuffer, __FILE__, __LINE__);
  foldBuffer = nullptr;
  voiceLevelRows.FreeAll();
  DestroyLock(&limitGroupLock);
  // With keepOutput the converter and the plug-ins stay as well, because ReleaseOwned would free
  // them along with the output.
  if (!keepOutput) ReleaseOwned();
  initialised = false;
  return kAudioOk;
}
