// The engine's sound creation: checks and mode normalisation, the file the data is read through, the
// probe of the registered codecs in priority order, and the samples (split into parts when the mixer
// places fewer channels per sample) the decoded data is read into.
#include <cstring>
#include <new>

#include "audio/engine/core/async_open_worker.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/codec_trial.h"
#include "audio/engine/core/decoder_pool.h"
#include "audio/engine/core/network_file_maker.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/ring_stream_sound.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/tag_list.h"

namespace {

// Serves twice in CreateSoundWorker: as the block size handed to the file's Init, and as the
// buffer size when the record leaves fileBufferSize at zero.
constexpr uint32_t kCreateFileBlock = 2048;
// The kind passed to the engine's notification callback for both ends of a creation; the last
// argument tells them apart, 1 at the start and null at the end.
constexpr int32_t kCreationNotification = 7;
// Frames decoded at a time when the channels are spread over parts.
constexpr uint32_t kSplitReadFrames = 1024;
// Tags whose text names a sound, the first found wins.
constexpr const char* kNameTags[] = {"TITLE", "title", "Title"};

// Bytes of a copied text, with its terminator (0 for none).
size_t TextRoom(const char* text) { return text != nullptr ? std::strlen(text) + 1 : 0; }

// Settles contradicting mode bits so the creation path can test one bit at a time. The order
// decides who wins: streaming beats both in-memory forms, and keeping data compressed beats
// decoding it in full. A mode with all three bits comes out as a plain stream.
uint32_t NormaliseMode(uint32_t mode, int32_t hardwareVoices) {
  if ((mode & kSoundStreamMode) != 0) mode &= ~(kSoundDecodeFull | kSoundCompressedInMemory);
  if ((mode & kSoundCompressedInMemory) != 0) mode &= ~kSoundDecodeFull;
  // Plain 2D drops the spatial bits before the next line looks at them; in the other order those
  // bits would add 3D to a sound that asked for 2D.
  if ((mode & kSound2D) != 0) mode &= ~kSoundSpatialBits;
  if ((mode & kSoundSpatialBits) != 0) mode |= kSound3D;
  // With no hardware voices, a request for hardware, or for neither placement, becomes a software
  // one, so later tests of the software bit hold.
  if ((mode & kSoundSoftware) == 0 && hardwareVoices == 0) mode = (mode & ~kSoundHardware) | kSoundSoftware;
  return mode;
}

// Decodes the codec's current sub-sound into the sample (or, channel group by channel group, into its
// parts). The end of the data before the length leaves the rest silent.
int32_t DecodeInto(CodecInstance* codec, SoundResource* sound) {
  if (codec->descriptor.read == nullptr) return kAudioNotSupported;
  // An undivided sound is locked once over its whole data and the codec writes straight into that
  // region, with no buffer between.
  if (sound->partCount == 0) {
    void* region = nullptr;
    uint32_t bytes = 0;
    // Data kept compressed fills the bytes the codec stored, whatever the length in samples.
    uint32_t wanted = SamplesToBytes(sound->length, sound->format, sound->channels);
    SampleSound* sample = sound->AsSample();
    // The sample count says nothing about the size of compressed data, so the buffer's own byte
    // length replaces the PCM size worked out above.
    if ((sound->mode & kSoundCompressedInMemory) != 0 && sample != nullptr && sample->buffer != nullptr)
      wanted = sample->buffer->byteLength;
    int32_t result = sound->Lock(0, wanted, &region, nullptr, &bytes, nullptr);
    if (result != kAudioOk) return result;
    uint32_t done = 0;
    // A codec may deliver less than asked, so reading goes on from the bytes already filled until
    // the region is full or the data ends.
    while (done < bytes) {
      uint32_t got = 0;
      result = codec->Read(static_cast<unsigned char*>(region) + done, bytes - done, &got);
      // A reported count above the space asked for is cut to that space, which keeps done from
      // passing bytes and the next subtraction from wrapping around.
      done += got < bytes - done ? got : bytes - done;
      // A successful read of zero bytes counts as the end too; without that test a codec that has
      // run dry would keep this loop turning forever.
      if (result == kAudioEndOfData || (result == kAudioOk && got == 0)) break;
      if (result != kAudioOk) return result;
    }
    return sound->Unlock(region, nullptr, bytes, 0);
  }
  // The split below copies whole samples between interleaved layouts, so a format whose single
  // sample has no byte size cannot be spread over parts.
  const uint32_t sampleBytes = SamplesToBytes(1, sound->format, 1);
  if (sampleBytes == 0) return kAudioNotSupported;
  const uint32_t frameBytes = sampleBytes * static_cast<uint32_t>(sound->channels);
  // One chunk of interleaved frames is reused for every read. For six channels of 16-bit data a
  // frame is 12 bytes, so the chunk takes 12 * 1024 = 12288 bytes.
  unsigned char* chunk = static_cast<unsigned char*>(
      GetAudioMemory().Allocate(static_cast<size_t>(frameBytes) * kSplitReadFrames, __FILE__, __LINE__, 0, false));
  if (chunk == nullptr) return kAudioOutOfMemory;
  int32_t result = kAudioOk;
  uint32_t frame = 0;
  while (frame < sound->length && result == kAudioOk) {
    uint32_t want = sound->length - frame;
    if (want > kSplitReadFrames) want = kSplitReadFrames;
    uint32_t got = 0;
    result = codec->Read(chunk, want * frameBytes, &got);
    const uint32_t frames = (got < want * frameBytes ? got : want * frameBytes) / frameBytes;
    // Counts the channels already handed to earlier parts. With three stereo parts of 16-bit data,
    // the second part starts at channel 2, so its samples are taken from byte 4 of each 12-byte
    // frame.
    int32_t firstChannel = 0;
    for (int32_t p = 0; p < sound->partCount; ++p) {
      SoundResource* part = sound->parts[p];
      const uint32_t partFrame = sampleBytes * static_cast<uint32_t>(part->channels);
      void* region = nullptr;
      uint32_t bytes = 0;
      // Offset and size are in the part's own bytes, not the codec's: frame 1024 of a stereo
      // 16-bit part lies at byte 4096, whatever the full channel count is.
      if (frames > 0 && part->Lock(frame * partFrame, frames * partFrame, &region, nullptr, &bytes, nullptr) == kAudioOk) {
        // Picks this part's neighbouring channels out of each interleaved frame and packs them
        // together, going only as far as the bytes the lock really granted.
        for (uint32_t f = 0; f < bytes / partFrame; ++f)
          std::memcpy(static_cast<unsigned char*>(region) + f * partFrame,
                      chunk + f * frameBytes + static_cast<uint32_t>(firstChannel) * sampleBytes, partFrame);
        part->Unlock(region, nullptr, bytes, 0);
      }
      firstChannel += part->channels;
    }
    frame += frames;
    // An empty successful read is turned into the end of data so that the loop stops; the return
    // below reports that end as success, since a short file is not a failure here.
    if (result == kAudioEndOfData || (result == kAudioOk && frames == 0)) result = kAudioEndOfData;
  }
  GetAudioMemory().Free(chunk, __FILE__, __LINE__);
  return result == kAudioEndOfData ? kAudioOk : result;
}

// The first naming tag's text, the file name part of the path, or the info's default name.
// The record's read callback becomes the sound's (it sees every block the sound reads).
void TakeReadCallback(SoundResource* sound, const SoundCreateInfo* info) {
  // Without a callback in the record the sound's present one is left alone, so callers need not
  // test the record first.
  if (sound == nullptr || info == nullptr || info->readCallback == nullptr) return;
  sound->readCallback = info->readCallback;
  sound->readCallbackData = info->readCallbackData;
}

// Looks for a name in a fixed order: a naming tag, then the last part of the path, then the
// record's default. Finding none is no error, and the sound simply stays unnamed. The name is set
// in the width the caller used, so tag and default texts are widened for a wide creation.
int32_t NameSound(SoundResource* sound, const void* fileName, bool wide, const SoundCreateInfo* info) {
  char text[kSoundNameLength] = {};
  for (const char* tag : kNameTags) {
    TagRecord record{};
    if (sound->GetTag(tag, 0, &record) != kAudioOk || record.data == nullptr) continue;
    // The tag's length is used rather than a terminator, and a longer text is cut to leave room
    // for the zero written after it.
    uint32_t length = record.length < sizeof text - 1 ? record.length : static_cast<uint32_t>(sizeof text - 1);
    std::memcpy(text, record.data, length);
    text[length] = '\0';
    break;
  }
  // An empty text here means no tag was found or the one found was blank; both fall through to the
  // path. Memory sounds pass a null fileName, because their name pointer is data and must not be
  // read as text.
  if (text[0] == '\0' && fileName != nullptr) {
    // The part after the last slash or backslash, in the name's width.
    size_t start = 0, i = 0;
    for (;; ++i) {
      const uint32_t c = wide ? static_cast<const uint16_t*>(fileName)[i] : static_cast<const unsigned char*>(fileName)[i];
      if (c == 0) break;
      // Each separator moves the start on, so the last one wins: "music/a/b.ogg" ends with the
      // start at 8 and the name "b.ogg".
      if (c == '/' || c == '\\') start = i + 1;
    }
    if (wide) return sound->SetName(static_cast<const uint16_t*>(fileName) + start);
    return sound->SetName(static_cast<const char*>(fileName) + start);
  }
  if (text[0] == '\0' && info != nullptr && info->defaultName != nullptr) {
    std::strncpy(text, info->defaultName, sizeof text - 1);
  }
  if (text[0] == '\0') return kAudioOk;
  if (!wide) return sound->SetName(text);
  uint16_t wideText[kSoundNameLength] = {};
  // Widens byte by byte through unsigned char, so that bytes of 0x80 and above do not turn into
  // sign-extended 16-bit values.
  for (size_t i = 0; text[i] != '\0'; ++i) wideText[i] = static_cast<unsigned char>(text[i]);
  return sound->SetName(wideText);
}

}  // namespace

// Both NormaliseMode's caller and CreateSampleFromDescription ask this; the zero it reports is
// what moves every sample they make to software mixing.
int32_t AudioEngine::GetHardwareVoiceCount(int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  // Every built-in output mixes in software; none places voices of its own.
  *out = 0;
  return kAudioOk;
}

// Checks what both ways of creating share, then either queues the work or does it at once. The out
// pointer is cleared before the remaining checks, so a later failure leaves the caller with null.
// The blocking path relies on that as well, since CreateSoundWorker takes a non-null *out as a
// sound to complete in place.
int32_t AudioEngine::CreateSoundResource(const void* name, uint32_t mode, const SoundCreateInfo* info,
                                         SoundResource** out) {
  if (!initialised) return kAudioNotInitialised;
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  // Only a sound fed by the caller can do without a name; for memory sounds the name is the data
  // block itself.
  if (name == nullptr && (mode & kSoundOpenUser) == 0) return kAudioInvalidArgument;
  // A non-blocking request that names no placement is marked as hardware before it is queued; the
  // worker's NormaliseMode turns that into software when there are no hardware voices.
  if ((mode & kSoundNonBlocking) != 0 && (mode & (kSoundHardware | kSoundSoftware)) == 0) mode |= kSoundHardware;
  if ((mode & kSoundSoftware) == 0 && output == nullptr) return kAudioNoOutput;
  // Checked before anything is copied out of the caller's record.
  if (info != nullptr && info->size != static_cast<int32_t>(sizeof(SoundCreateInfo))) return kAudioInvalidArgument;
  if ((mode & kSoundNonBlocking) != 0) return CreateNonBlocking(name, mode, info, out);
  // The copy is shallow: the list and the texts still belong to the caller, which is enough
  // because this path finishes before returning.
  SoundCreateInfo copy;
  if (info != nullptr) copy = *info;
  const int32_t result = CreateSoundWorker(name, mode, info != nullptr ? &copy : nullptr, out);
  if (result != kAudioOk) return result;
  if (info != nullptr && info->limitGroup != nullptr) {
    // The group is joined only once the sound is complete. If that is refused, the finished sound
    // is released again and the caller gets the group's error with a null sound.
    const int32_t grouped = (*out)->SetLimitGroup(info->limitGroup);
    if (grouped != kAudioOk) {
      ReleaseSoundTree(*out);
      *out = nullptr;
      return grouped;
    }
  }
  return kAudioOk;
}

// Makes an empty sound and a request holding what the worker needs, links the two and queues the
// sound. The caller gets the sound straight away, and CompleteAsyncSound later fills the same
// object, so its address never changes. Texts and the sub-sound list are copied because the caller
// may drop them once this returns.
int32_t AudioEngine::CreateNonBlocking(const void* name, uint32_t mode, const SoundCreateInfo* info,
                                       SoundResource** out) {
  if (info != nullptr && (info->loaderIndex < 0 || info->loaderIndex >= kAsyncOpenWorkerCount))
    return kAudioInvalidArgument;
  // The object the worker completes in place: a stream, or a sample the mixer fills.
  SoundResource* sound = nullptr;
  int32_t result = kAudioOk;
  if ((mode & kSoundStreamMode) != 0) {
    RingStreamSound* stream = nullptr;
    result = RingStreamSound::Create(this, &stream);
    sound = stream;
  } else {
    SampleSound* sample = nullptr;
    result = SampleSound::Create(this, &sample);
    sound = sample;
  }
  if (result != kAudioOk) return result;
  // The info's sub-sound list and texts travel behind the request.
  const int32_t listCount = info != nullptr && info->subsoundList != nullptr ? info->subsoundListCount : 0;
  // Refused before the size is computed, since a negative count turned into size_t would ask for
  // an enormous block.
  if (listCount < 0) {
    sound->Release();
    return kAudioInvalidArgument;
  }
  const size_t listBytes = static_cast<size_t>(listCount) * sizeof(int32_t);
  const size_t nameRoom = info != nullptr ? TextRoom(info->defaultName) : 0;
  const size_t textRoom = info != nullptr ? TextRoom(info->codecText) : 0;
  // One block holds the request, then the sub-sound list, then the default name and the codec
  // text. A list of 3 with the default name "abc" and no codec text adds 12 + 4 bytes behind the
  // request.
  void* block = GetAudioMemory().AllocateZeroed(sizeof(AsyncOpenRequest) + listBytes + nameRoom + textRoom, __FILE__,
                                                __LINE__, 0);
  if (block == nullptr) {
    sound->Release();
    return kAudioOutOfMemory;
  }
  AsyncOpenRequest* request = new (block) AsyncOpenRequest();
  request->record.references = 1;
  request->mode = mode;
  if ((mode & (kSoundOpenMemory | kSoundMemoryInPlace)) != 0 || name == nullptr) {
    // The caller's block is read on the worker: it stays the caller's until the sound is ready.
    request->name = name;
  } else if ((mode & kSoundWideNames) != 0) {
    const uint16_t* wide = static_cast<const uint16_t*>(name);
    for (int32_t i = 0; i < kAsyncOpenNameLength && wide[i] != 0; ++i) request->nameCopy[i] = wide[i];
    request->name = request->nameCopy;
  } else {
    char* narrow = reinterpret_cast<char*>(request->nameCopy);
    std::strncpy(narrow, static_cast<const char*>(name), kAsyncOpenNameLength);
    request->name = narrow;
  }
  if (info != nullptr) {
    request->hasInfo = true;
    // Copies the caller's pointers too; the lines below redirect each one that has data behind the
    // request. A list with a count of zero keeps its pointer, but nothing reads through it.
    request->info = *info;
    unsigned char* behind = static_cast<unsigned char*>(block) + sizeof(AsyncOpenRequest);
    // The integers go first, directly behind the request where they are suitably aligned; the
    // texts after them can start at any byte.
    if (listCount > 0) {
      std::memcpy(behind, info->subsoundList, listBytes);
      request->info.subsoundList = reinterpret_cast<const int32_t*>(behind);
      behind += listBytes;
    }
    if (nameRoom > 0) {
      std::memcpy(behind, info->defaultName, nameRoom);
      request->info.defaultName = reinterpret_cast<const char*>(behind);
      behind += nameRoom;
    }
    if (textRoom > 0) {
      std::memcpy(behind, info->codecText, textRoom);
      request->info.codecText = reinterpret_cast<const char*>(behind);
    }
  }
  // The sound carries the request from here on. No return lies between the request's construction
  // and this line, so no path leaves the block without a holder.
  sound->asyncOpen = &request->record;
  sound->mode = mode;
  if (info != nullptr && info->limitGroup != nullptr) result = sound->SetLimitGroup(info->limitGroup);
  AsyncOpenWorker* worker = nullptr;
  if (result == kAudioOk) result = GetAsyncOpenWorker(this, info != nullptr ? info->loaderIndex : 0, &worker);
  // Queued last, with request, mode and limit group already in place, because the worker may start
  // on the sound before this call returns.
  if (result == kAudioOk) result = worker->Queue(sound);
  if (result != kAudioOk) {
    sound->openState = kSoundOpenFailed;
    sound->Release();
    return result;
  }
  *out = sound;
  return kAudioOk;
}

// Runs the ordinary creation for a queued sound, with the sound itself as the target. The cast
// back to the request works because the record the sound points at is the request's first part,
// and that order must be kept.
int32_t CompleteAsyncSound(SoundResource* sound) {
  if (sound == nullptr || sound->asyncOpen == nullptr || sound->engine == nullptr) return kAudioInvalidArgument;
  AsyncOpenRequest* request = reinterpret_cast<AsyncOpenRequest*>(sound->asyncOpen);
  sound->openState = kSoundOpeningFile;
  SoundResource* target = sound;
  const int32_t result = sound->engine->CreateSoundWorker(request->name, request->mode,
                                                          request->hasInfo ? &request->info : nullptr, &target);
  // The result is stored before the state turns to failed, so whoever sees that state finds the
  // reason recorded. The caller's callback comes last and hears failures as well as successes.
  request->record.result = result;
  sound->openState = result == kAudioOk ? kSoundReady : kSoundOpenFailed;
  if (request->hasInfo && request->info.opened != nullptr) request->info.opened(sound, result);
  return result;
}

// Does the creation for both paths: file, codec probe, then a stream or decoded samples, and last
// the name. *out is read as well as written: null asks for a new sound, anything else is completed
// in place and, on failure, left to its holder.
int32_t AudioEngine::CreateSoundWorker(const void* name, uint32_t mode, const SoundCreateInfo* info,
                                       SoundResource** out) {
  // A non-blocking sound is completed in place.
  SoundResource* const given = *out;
  void* notifyValue = info != nullptr ? reinterpret_cast<void*>(info->notificationValue) : nullptr;
  // A start notification answered with anything but success clears the value, and then no end
  // notification follows for this creation.
  if (notifyValue != nullptr && notificationCallback != nullptr &&
      notificationCallback(nullptr, kCreationNotification, notifyValue, reinterpret_cast<void*>(1)) != kAudioOk)
    notifyValue = nullptr;
  struct Closing {
    AudioEngine* engine;
    void* value;
    // Runs on every return below, so each accepted start is matched by one end, whichever step
    // fails.
    ~Closing() {
      if (value != nullptr && engine->notificationCallback != nullptr)
        engine->notificationCallback(nullptr, kCreationNotification, value, nullptr);
    }
  } closing{this, notificationCallback != nullptr ? notifyValue : nullptr};

  if (info != nullptr && info->size != static_cast<int32_t>(sizeof(SoundCreateInfo))) return kAudioInvalidArgument;
  int32_t hardwareVoices = 0;
  int32_t result = GetHardwareVoiceCount(&hardwareVoices);
  if (result != kAudioOk) return result;
  mode = NormaliseMode(mode, hardwareVoices);
  // Raw data and caller-fed data have no header to read, so channels, rate and format must come
  // from the record.
  if ((mode & (kSoundOpenUser | kSoundOpenRaw)) != 0 &&
      (info == nullptr || info->channels < 1 || info->rate == 0 || info->format == 0))
    return kAudioInvalidArgument;
  const bool wide = (mode & kSoundWideNames) != 0;
  const bool fromMemory = (mode & (kSoundOpenMemory | kSoundMemoryInPlace)) != 0;

  // The file.
  AudioFile* file = nullptr;
  // These sounds need the record for the length of their data, which nothing else gives. A memory
  // request without a block, possible when the user bit is set too, falls to the empty file.
  if (fromMemory || (mode & kSoundOpenUser) != 0) {
    if (info == nullptr) return kAudioInvalidArgument;
    if (fromMemory && name != nullptr) file = MakeAudioFile<MemoryAudioFile>(name, info->length);
    else file = MakeAudioFile<EmptyAudioFile>(info->length);
  } else if (info != nullptr && info->fileCallbacks.open != nullptr && info->fileCallbacks.close != nullptr &&
             (info->fileCallbacks.asyncRead != nullptr ||
              (info->fileCallbacks.read != nullptr && info->fileCallbacks.seek != nullptr))) {
    CallbackAudioFile* callbackFile = MakeAudioFile<CallbackAudioFile>();
    if (callbackFile != nullptr) callbackFile->SetUserCallbacks(info->fileCallbacks);
    file = callbackFile;
  } else if (fileHooks.callbacksSet) {
    file = MakeAudioFile<CallbackAudioFile>();
  } else if (IsNetworkSoundName(name, wide)) {
    const NetworkFileMaker maker = GetNetworkFileMaker();
    if (maker == nullptr) return kAudioNotSupported;
    file = maker(this);
  } else {
    file = MakeAudioFile<OsAudioFile>();
  }
  if (file == nullptr) return kAudioOutOfMemory;
  const uint32_t bufferSize = info != nullptr && info->fileBufferSize != 0 ? info->fileBufferSize : kCreateFileBlock;
  // Init comes before Open, so that the block and buffer sizes are fixed before the first byte is
  // read.
  file->Init(this, kCreateFileBlock, bufferSize);
  const unsigned char* key = info != nullptr ? reinterpret_cast<const unsigned char*>(info->codecText) : nullptr;
  const int32_t keyLength = key != nullptr ? static_cast<int32_t>(std::strlen(info->codecText)) : 0;
  if (given != nullptr) given->openState = kSoundOpeningFile;
  // A memory file was already built around its block, so it is opened without a name. Until a
  // codec takes the file over, each failure from here has to destroy it by hand.
  result = file->Open(fromMemory ? nullptr : name, 0, wide, key, keyLength);
  if (result != kAudioOk) {
    DestroyAudioFile(file);
    return result;
  }
  if (info != nullptr && info->fileOffset != 0) {
    result = file->SetBaseOffset(info->fileOffset);
    if (result != kAudioOk) {
      DestroyAudioFile(file);
      return result;
    }
  }

  if (given != nullptr) given->openState = kSoundProbing;
  CodecInstance* codec = nullptr;
  // The mode goes in by address, so what follows must use it as the probe leaves it. Once a codec
  // comes back the file goes with it, and later failures release the codec instead of the file.
  result = RunCodecTrial(this, plugins, file, &mode, info, &codec);
  if (codec == nullptr) {
    DestroyAudioFile(file);
    return result;
  }
  if ((mode & kSoundStreamMode) != 0) return BuildStream(codec, name, mode, info, out);

  // The sound: one sample, or a parent holding one sample per sub-sound asked for.
  SoundResource* sound = given;
  const int32_t subsounds = codec->state.subsoundCount;
  // Builds and fills one sample for a sub-sound: ask the codec for the format, bound its lengths,
  // create the sample, tell the codec, then seek and decode. When *made already holds a sound,
  // that one is filled.
  auto buildSample = [&](int32_t index, SoundResource** made) -> int32_t {
    WaveFormatRecord format{};
    int32_t r = codec->descriptor.getWaveFormat(&codec->state, index, &format);
    if (r != kAudioOk) return r;
    // A header claiming more coded bytes than the file holds gets a sample for what the file can
    // give, in the codec's own ratio: a damaged length field never sizes the allocation.
    const uint32_t held = codec->state.fileSize;
    // A header claiming 4,000,000 bytes for 1,000,000 samples in a file of 1,000,000 bytes comes
    // out as 250,000 samples. The product is formed in 64 bits because it would not fit in 32.
    if (held != 0 && held != 0xFFFFFFFFu && format.lengthBytes > held) {
      if (format.lengthSamples != kSoundUnknownLength)
        format.lengthSamples =
            static_cast<uint32_t>(static_cast<uint64_t>(format.lengthSamples) * held / format.lengthBytes);
      // Data kept compressed is the file's own bytes: never more than it holds.
      format.lengthBytes = held;
    }
    // A sample is read in full now; a length nobody knows needs a stream.
    if (format.lengthSamples == kSoundUnknownLength || format.lengthSamples >= 0x7FFFFFFFu) return kAudioNotSupported;
    // Data a codec decoded after all (whatever the open asked) is PCM, played without a decoder.
    const uint32_t sampleMode = DecoderPoolKindOf(format.format) != 0 ? mode : mode & ~kSoundCompressedInMemory;
    // Data kept compressed plays through the engine's pool of decoders for its format.
    if ((sampleMode & kSoundCompressedInMemory) != 0 && (sampleMode & kSoundSoftware) != 0) {
      r = EnsureDecoderPoolFor(format.format);
      if (r != kAudioOk) return r;
    }
    r = CreateSampleFromDescription(sampleMode, &format, made);
    if (r != kAudioOk) return r;
    (*made)->kind = codec->codecKind;
    TakeReadCallback(*made, info);
    // The codec hears of each sound it fills (its sync points, and the width its reads deliver).
    if (codec->descriptor.soundCreated != nullptr) r = codec->descriptor.soundCreated(&codec->state, index, *made);
    // DecodeInto reads whichever sub-sound the codec stands on, so the right one has to be chosen
    // first. A file without sub-sounds is read from where the probe left it.
    if (r == kAudioOk && subsounds > 0) r = codec->Seek(index, 0, kAudioUnitSamples);
    if (r == kAudioOk) r = DecodeInto(codec, *made);
    return r;
  };
  if (subsounds == 0) {
    result = buildSample(0, &sound);
  } else {
    result = sound != nullptr ? kAudioOk : SoundResource::Create(this, &sound);
    if (result == kAudioOk) result = sound->SetPartTableSize(subsounds);
    for (int32_t i = 0; i < subsounds && result == kAudioOk; ++i) {
      // Walking the codec's sub-sounds rather than the list keeps their own indices and makes
      // duplicates in the list harmless. Sub-sounds not listed are skipped and get no part.
      bool wanted = info == nullptr || info->subsoundList == nullptr;
      for (int32_t k = 0; !wanted && k < info->subsoundListCount; ++k) wanted = info->subsoundList[k] == i;
      if (!wanted) continue;
      SoundResource* part = nullptr;
      result = buildSample(i, &part);
      if (result == kAudioOk) result = sound->SetPart(i, part);
      if (result != kAudioOk) {
        ReleaseSoundTree(part);
        break;
      }
      // All parts refer to the one codec; the shared mark sets them apart from the parent, which
      // receives the same codec below as its own.
      part->codec = codec;
      part->codecShared = true;
    }
  }
  // The codec has not been given to the parent yet, so it is released separately, and only after
  // the sounds whose parts may refer to it.
  if (result != kAudioOk) {
    ReleaseSoundTree(sound, given);
    CodecInstance::Release(codec);
    return result;
  }
  sound->codec = codec;
  // Only the width of the name is carried over from the request; the other bits stay as the
  // sample's creation settled them.
  sound->mode = (sound->mode & ~kSoundWideNames) | (mode & kSoundWideNames);
  // The data is decoded; a block the caller lent is not read again.
  if (fromMemory) {
    // Destroying the file is not enough: the codec lives on with the sound, and must not keep a
    // pointer to a file that is gone.
    DestroyAudioFile(codec->file);
    codec->AttachFile(nullptr);
  }
  if ((mode & kSoundKeepNoName) == 0) {
    result = NameSound(sound, fromMemory ? nullptr : name, wide, info);
    if (result != kAudioOk) {
      // The codec goes with the sound (the caller's keeps it until released).
      if (given == nullptr) ReleaseSoundTree(sound);
      return result;
    }
  }
  sound->openState = kSoundReady;
  *out = sound;
  return kAudioOk;
}

// Takes over the codec from the probe and turns it into a playing source without decoding it all.
// Until the codec is attached to the stream each failure releases it here; after that, releasing
// the stream is what lets it go.
int32_t AudioEngine::BuildStream(CodecInstance* codec, const void* name, uint32_t mode, const SoundCreateInfo* info,
                                 SoundResource** out) {
  // A non-blocking sound completed in place must be the stream made for it (a sample asked for
  // becomes no stream on the codec's word).
  SoundResource* const given = *out;
  RingStreamSound* stream = nullptr;
  int32_t result = kAudioOk;
  if (given != nullptr) {
    // Checked before the cast below, which would otherwise treat a sample as a stream when the
    // mode became a stream one only during the probe.
    if (!given->IsStream() || static_cast<StreamSound*>(given)->channelRecord == nullptr) {
      CodecInstance::Release(codec);
      return kAudioNotSupported;
    }
    stream = static_cast<RingStreamSound*>(given);
  } else {
    result = RingStreamSound::Create(this, &stream);
    if (result != kAudioOk) {
      CodecInstance::Release(codec);
      return result;
    }
  }
  const int32_t subsounds = codec->state.subsoundCount;
  // An initial sub-sound out of range falls back to the first: with 5 sub-sounds, 4 is kept, while
  // 5 and -1 both give 0.
  const int32_t index =
      info != nullptr && info->initialSubsound > 0 && info->initialSubsound < subsounds ? info->initialSubsound : 0;
  // The codec must stand on the chosen sub-sound before SetUp, because the stream's first fill
  // reads from that position.
  if (subsounds > 0) result = codec->Seek(index, 0, kAudioUnitSamples);
  // The caller's read callback sees the first fill already.
  TakeReadCallback(stream, info);
  // From here the codec (and its file) goes with the stream.
  if (result == kAudioOk) result = stream->SetUp(codec, index, mode);
  else stream->codec = codec;
  if (result == kAudioOk && (mode & kSoundKeepNoName) == 0) {
    const bool fromMemory = (mode & (kSoundOpenMemory | kSoundMemoryInPlace)) != 0;
    result = NameSound(stream, fromMemory ? nullptr : name, (mode & kSoundWideNames) != 0, info);
  }
  if (result != kAudioOk) {
    // A stream made here is dropped with its codec; one that was handed in belongs to its holder,
    // who learns of the failure from the result.
    if (given == nullptr) stream->Release();
    return result;
  }
  stream->openState = kSoundReady;
  *out = stream;
  return kAudioOk;
}

// Creates the sample buffers for a format, without any data in them. One sample is enough while
// the channels fit what the mixer places per part; otherwise a parent sound holds several. On
// entry *sound may be null or a sound to fill, and it is written only on success.
int32_t AudioEngine::CreateSampleFromDescription(uint32_t mode, const WaveFormatRecord* description,
                                                 SoundResource** sound) {
  if (description == nullptr || sound == nullptr) return kAudioInvalidArgument;
  if (description->lengthSamples == kSoundUnknownLength) return kAudioOutOfMemory;
  if (description->channels < 1) return kAudioInvalidArgument;
  // The description's own placement counts only when the caller chose none.
  if ((mode & (kSoundHardware | kSoundSoftware)) == 0) mode |= description->mode & 0x78;
  int32_t hardwareVoices = 0;
  const int32_t counted = GetHardwareVoiceCount(&hardwareVoices);
  if (counted != kAudioOk) return counted;
  if (hardwareVoices == 0) mode = (mode & ~kSoundHardware) | kSoundSoftware;
  // Only the software mixer makes samples here.
  if (softwareMixer == nullptr) return kAudioNeedsSoftware;
  mode &= ~kSoundHardware;
  if ((mode & (kSound2D | kSound3D)) == 0) mode |= description->mode & (kSound2D | kSound3D);
  // Leaves exactly one of the two set: 3D wins when both are present, and 2D is the choice when
  // neither is.
  if ((mode & kSound3D) != 0) mode &= ~kSound2D;
  else mode |= kSound2D;
  if ((mode & 0x7) == 0) mode |= description->mode & 0x7;
  // Reduces the loop bits to a single one, with normal looping ahead of bidirectional and no
  // looping when neither is set.
  const uint32_t loop = (mode & kSoundLoopNormal) != 0          ? kSoundLoopNormal
                        : (mode & kSoundLoopBidirectional) != 0 ? kSoundLoopBidirectional
                                                                : kSoundLoopOff;
  mode = (mode & ~0x7u) | loop;
  // A codec that describes its data as kept compressed overrides a request for full decoding, so
  // the buffer below is made for the compressed form.
  if ((description->mode & kSoundCompressedInMemory) != 0 && (mode & kSoundDecodeFull) != 0)
    mode = (mode & ~kSoundDecodeFull) | kSoundCompressedInMemory;

  const int32_t perPart = softwareMixer->channelsPerPart;
  if (perPart < 1 || description->channels > perPart * kSampleMaxParts) return kAudioTooManyChannels;
  // Rounds up so that left-over channels get a part of their own: 5 channels at 2 per part give (5
  // + 2 - 1) / 2 = 3 parts.
  const int32_t partCount = (description->channels + perPart - 1) / perPart;
  // One part fills a given sample; a given sound of another kind cannot hold the data.
  SampleSound* givenSample = *sound != nullptr ? (*sound)->AsSample() : nullptr;
  // A sample that already has a buffer is refused as well, since makePart would overwrite that
  // pointer.
  if (partCount < 2 && *sound != nullptr && (givenSample == nullptr || givenSample->buffer != nullptr))
    return kAudioInvalidArgument;

  // Shared by parts and parent: both describe the same length, rate and mode and differ only in
  // their channel count.
  auto fill = [&](SoundResource* made, int32_t channels) -> int32_t {
    made->format = description->format;
    made->channels = channels;
    made->length = description->lengthSamples;
    made->defaultFrequency = static_cast<float>(description->rate);
    made->mode = mode;
    return description->name[0] != '\0' ? made->SetName(description->name) : kAudioOk;
  };
  auto makePart = [&](int32_t channels, SoundResource** made) -> int32_t {
    // The given sample is used only when it will hold everything; with several parts it becomes
    // the parent and each part is a new sample.
    SampleSound* sample = partCount < 2 ? givenSample : nullptr;
    int32_t r = sample != nullptr ? kAudioOk : SampleSound::Create(this, &sample);
    if (r != kAudioOk) return r;
    SampleDescription data;
    data.format = description->format;
    data.frames = description->lengthSamples;
    data.channels = channels;
    // The description's byte length covers all channels together, so it is passed on only for an
    // undivided sample; a part gets zero and is described by its frames and channels.
    data.byteLength = partCount < 2 ? description->lengthBytes : 0;
    r = softwareMixer->CreateSampleBuffer(kSampleModeSoftware, &data, &sample->buffer);
    if (r == kAudioOk) r = fill(sample, channels);
    if (r != kAudioOk) {
      // A sample handed in by the caller is not released here, even when filling it fails.
      if (sample != givenSample) sample->Release();
      return r;
    }
    *made = sample;
    return kAudioOk;
  };

  SoundResource* first = nullptr;
  if (partCount < 2) {
    const int32_t r = makePart(description->channels, &first);
    if (r != kAudioOk) return r;
    *sound = first;
  } else {
    SoundResource* parent = *sound;
    const bool madeParent = parent == nullptr;
    int32_t r = madeParent ? SoundResource::Create(this, &parent) : kAudioOk;
    if (r == kAudioOk) r = fill(parent, description->channels);
    if (r == kAudioOk) parent->kind = kSoundKindParentOfParts;
    if (r == kAudioOk && parent->parts == nullptr) r = parent->SetPartTableSize(partCount);
    for (int32_t p = 0; p < partCount && r == kAudioOk; ++p) {
      // The last part takes what remains: with 5 channels at 2 per part, the parts get 2, 2 and 1.
      const int32_t left = description->channels - p * perPart;
      SoundResource* part = nullptr;
      r = makePart(left < perPart ? left : perPart, &part);
      if (r != kAudioOk) break;
      part->kind = kSoundKindParentOfParts;
      r = parent->SetPart(p, part);
      // A part the parent did not accept is in no table, so releasing the parent would not reach
      // it.
      if (r != kAudioOk) part->Release();
    }
    if (r != kAudioOk) {
      if (madeParent) {
        ReleaseSoundTree(parent);
      } else {
        for (int32_t p = 0; p < parent->partCount; ++p)
          if (parent->parts[p] != nullptr) parent->parts[p]->Release();
      }
      return r;
    }
    first = parent->parts[0];
    *sound = parent;
  }
  // With fewer than two samples there is no start below an end, and the subtraction below would
  // wrap around for an empty sound.
  if (description->lengthSamples > 1) {
    // A loop end of zero stands for the last sample: a length of 1000 gives an end of 999.
    const uint32_t end = description->loopEnd != 0 ? description->loopEnd : description->lengthSamples - 1;
    if (description->loopStart < end) {
      // Checked above: start below end, and an end past the length is the last sample.
      static_cast<void>(first->SetLoopRange(description->loopStart, kAudioUnitSamples, end, kAudioUnitSamples));
      if (first != *sound)
        static_cast<void>((*sound)->SetLoopRange(description->loopStart, kAudioUnitSamples, end, kAudioUnitSamples));
    }
  }
  return kAudioOk;
}
