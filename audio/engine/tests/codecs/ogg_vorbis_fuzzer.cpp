// Arbitrary bytes as an Ogg Vorbis file in a memory AudioFile, seekable or not and double-buffered
// or not (the first byte decides), opened, read, sought to a position the input names and read again
// through the codec: every answer is an engine result code, nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/engine/codecs/ogg_vorbis_codec.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_reader.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"

// The Vorbis file library loses an 8-byte serial-number list of its own when it refuses some damaged
// chained streams: it clears the rest of the file state and hands nothing back for the caller to free,
// so that leak is the library's and not the codec's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

// The shared reader thread serves every input's buffered file: started once, before the first
// input, and stopped at exit, rather than started and stopped again for each input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AudioFileReader* reader = nullptr;
  if (AudioFileReader::GetShared(&reader) != kAudioOk) std::abort();
  std::atexit(&AudioFileReader::DestroyAll);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  PluginRegistry registry;
  CodecInstance* instance = nullptr;
  if (registry.CreateCodecInstance(GetOggVorbisCodecDescriptor(), &instance) != kAudioOk) std::abort();
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes + 1, static_cast<uint32_t>(size - 1));
  if (file == nullptr) std::abort();
  file->Init(nullptr, 2048, 2048);
  if (file->Open(nullptr, 0, false, nullptr, 0) != kAudioOk) std::abort();
  if ((bytes[0] & 1) != 0) file->SetFlags(0, kAudioFileSeekable);
  if ((bytes[0] & 2) != 0 && file->EnableBuffering(2048, true) != kAudioOk) std::abort();
  instance->AttachFile(file);
  if ((bytes[0] & 1) != 0) {
    // A stream: no seek callback, no known size.
    instance->state.seekFile = nullptr;
    instance->state.fileSize = 0xFFFFFFFFu;
  }
  const CodecDescriptor& codec = instance->descriptor;
  int32_t result = codec.open(&instance->state, 0, nullptr);
  if (result < 0 || result >= kAudioResultCodeCount) std::abort();
  if (result == kAudioOk) {
    std::vector<unsigned char> buffer(4096);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 64; ++i) {
        uint32_t got = 0;
        result = codec.read(&instance->state, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
        if (result < 0 || result >= kAudioResultCodeCount || got > buffer.size()) std::abort();
        if (result != kAudioOk) break;
      }
      const uint32_t target = static_cast<uint32_t>(bytes[0]) * 997u;
      result = codec.setPosition(&instance->state, 0, target, 2);
      if (result < 0 || result >= kAudioResultCodeCount) std::abort();
    }
  }
  CodecInstance::Release(instance);
  return 0;
}
