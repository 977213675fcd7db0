/*
 * Plays and records through ALSA: one object holds one handle, which is either a playback or a
 * capture stream. Open and OpenCapture both go through OpenStream, which closes the previous
 * stream, negotiates the hardware parameters and reports what the device settled on. Write and
 * Read then move interleaved frames and recover once from a broken stream before giving the error
 * to the caller. Listing and probing use handles of their own and leave the open stream alone.
 * They silence the library's error output while they run, and that handler is process-wide.
 */
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/audio_out/audio_device_probe.h"
#include "platform/audio_out/pcm_device.h"

namespace {

void Quiet(const char*, int, const char*, int, const char*, ...) {}

// Little-endian formats whatever the host is; the 24-bit kind is the packed three-byte form,
// matching the 3 bytes PcmKindBytes gives for it.
snd_pcm_format_t AlsaFormatOf(int32_t kind) {
  switch (kind) {
    case kPcmSigned8: return SND_PCM_FORMAT_S8;
    case kPcmSigned16: return SND_PCM_FORMAT_S16_LE;
    case kPcmSigned24: return SND_PCM_FORMAT_S24_3LE;
    case kPcmSigned32: return SND_PCM_FORMAT_S32_LE;
    case kPcmFloat: return SND_PCM_FORMAT_FLOAT_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

bool DefaultCaptureOpens();

class AlsaPcmDevice final : public PcmDevice {
 public:
  ~AlsaPcmDevice() override { Close(); }

  int32_t ListPlayback(char (*names)[kPcmNameLength], int32_t capacity) override { return List(names, capacity, false); }
  int32_t ListCapture(char (*names)[kPcmNameLength], int32_t capacity) override { return List(names, capacity, true); }

  int32_t List(char (*names)[kPcmNameLength], int32_t capacity, bool capture) {
    snd_lib_error_set_handler(Quiet);
    int32_t count = 0;
    auto add = [&](const char* name) {
      // The length test leaves room for the closing zero byte: 127 characters fit, 128 are skipped
      // rather than cut, since a shortened name would not lead to the device.
      if (count >= capacity || std::strlen(name) >= static_cast<size_t>(kPcmNameLength)) return;
      for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return;
      std::strcpy(names[count++], name);
    };
    // The default device first whenever it opens, hinted or not.
    if (capture ? DefaultCaptureOpens() : AudioDefaultPlaybackDeviceOpens()) add("default");
    // The probe above may have put the default handler back on its way out, so the quiet one is
    // set again before the hints are read.
    snd_lib_error_set_handler(Quiet);
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints != nullptr) {
      for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        if (name != nullptr && (direction == nullptr || std::strcmp(direction, capture ? "Input" : "Output") == 0)) add(name);
        std::free(name);
        std::free(direction);
      }
      snd_device_name_free_hint(hints);
    }
    snd_lib_error_set_handler(nullptr);
    return count;
  }

  // The hardware parameters are tested, never set: the device stays closed.
  int Probe(const char* name, bool capture, const PcmStreamFormat& format) override {
    snd_lib_error_set_handler(Quiet);
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a device in use answers with an error instead of holding up the
    // caller.
    int result = snd_pcm_open(&pcm, name, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result >= 0) {
      snd_pcm_hw_params_t* parameters = nullptr;
      snd_pcm_hw_params_alloca(&parameters);
      result = snd_pcm_hw_params_any(pcm, parameters);
      if (result >= 0) result = snd_pcm_hw_params_test_access(pcm, parameters, SND_PCM_ACCESS_RW_INTERLEAVED);
      if (result >= 0) result = snd_pcm_hw_params_test_format(pcm, parameters, AlsaFormatOf(format.kind));
      if (result >= 0)
        result = snd_pcm_hw_params_test_channels(pcm, parameters, static_cast<unsigned int>(format.channels));
      if (result >= 0) result = snd_pcm_hw_params_test_rate(pcm, parameters, static_cast<unsigned int>(format.rate), 0);
      snd_pcm_close(pcm);
    }
    snd_lib_error_set_handler(nullptr);
    return result < 0 ? result : 0;
  }

  int Open(const char* name, bool exclusive, const PcmStreamFormat& wished, uint32_t bufferFrames,
           uint32_t periodFrames, PcmStreamFormat* opened) override {
    return OpenStream(name, false, exclusive, wished, bufferFrames, periodFrames, opened);
  }

  int OpenCapture(const char* name, const PcmStreamFormat& wished, uint32_t bufferFrames, uint32_t periodFrames,
                  PcmStreamFormat* opened) override {
    const int result = OpenStream(name, true, false, wished, bufferFrames, periodFrames, opened);
    // OpenStream sets a start threshold for playback only, so recording is set going here, before
    // the first Read.
    if (result >= 0) snd_pcm_start(pcm_);
    return result;
  }

  int64_t Read(void* frames, uint32_t count) override {
    if (pcm_ == nullptr || !capture_) return -EBADFD;
    snd_pcm_sframes_t read = snd_pcm_readi(pcm_, frames, count);
    if (read == -EPIPE || read == -ESTRPIPE) {
      // An overrun loses what the device could not keep; recording goes on.
      if (snd_pcm_recover(pcm_, static_cast<int>(read), 1) < 0) return read;
      // Recovering from an overrun leaves the stream prepared but not running, so it is started
      // again before the single retry.
      snd_pcm_start(pcm_);
      read = snd_pcm_readi(pcm_, frames, count);
    }
    // Nothing recorded yet is no error in a non-blocking stream; the caller sees 0 frames.
    if (read == -EAGAIN) return 0;
    return read;
  }

  int OpenStream(const char* name, bool capture, bool exclusive, const PcmStreamFormat& wished, uint32_t bufferFrames,
                 uint32_t periodFrames, PcmStreamFormat* opened) {
    // The old stream goes first, so a failed opening leaves the object closed, not on its former
    // device.
    Close();
    capture_ = capture;
    int result = snd_pcm_open(&pcm_, name, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                              capture ? SND_PCM_NONBLOCK : 0);
    if (result < 0) {
      pcm_ = nullptr;
      return result;
    }
    snd_pcm_hw_params_t* parameters = nullptr;
    snd_pcm_hw_params_alloca(&parameters);
    snd_pcm_hw_params_any(pcm_, parameters);
    result = snd_pcm_hw_params_set_access(pcm_, parameters, SND_PCM_ACCESS_RW_INTERLEAVED);
    unsigned int channels = static_cast<unsigned int>(wished.channels);
    // The near calls write the value the device chose back into their argument, and those values
    // end up in *opened.
    if (result >= 0) result = snd_pcm_hw_params_set_channels_near(pcm_, parameters, &channels);
    int32_t kind = wished.kind;
    unsigned int rate = static_cast<unsigned int>(wished.rate);
    if (result >= 0 && exclusive) {
      // The candidates in order; the first the device takes is used.
      const int32_t kinds[] = {kPcmFloat, kPcmSigned32, kPcmSigned24, kPcmSigned16, kPcmSigned8};
      // Kinds form the outer loop, so a better kind beats a nearer rate. With 96000 wished, a
      // device taking float only at 44100 and 16-bit at 96000 fails float at 96000 and 48000, then
      // settles on float at 44100.
      const unsigned int rates[] = {static_cast<unsigned int>(wished.rate), 48000u, 44100u};
      bool found = false;
      for (int32_t candidate : kinds) {
        for (unsigned int candidateRate : rates) {
          if (snd_pcm_hw_params_test_format(pcm_, parameters, AlsaFormatOf(candidate)) == 0 &&
              snd_pcm_hw_params_test_rate(pcm_, parameters, candidateRate, 0) == 0) {
            kind = candidate;
            rate = candidateRate;
            found = true;
            break;
          }
        }
        if (found) break;
      }
    } else if (result >= 0 && snd_pcm_hw_params_test_format(pcm_, parameters, AlsaFormatOf(kind)) != 0) {
      // If the device refuses 16-bit too, set_format below fails and the opening ends with its
      // error.
      kind = kPcmSigned16;
    }
    if (result >= 0) result = snd_pcm_hw_params_set_format(pcm_, parameters, AlsaFormatOf(kind));
    if (result >= 0) result = snd_pcm_hw_params_set_rate_near(pcm_, parameters, &rate, nullptr);
    snd_pcm_uframes_t period = periodFrames;
    snd_pcm_uframes_t buffer = bufferFrames;
    // These two results are ignored because the sizes are only wishes; the period goes first, and
    // the sizes in force are read back once the parameters are installed.
    if (result >= 0) snd_pcm_hw_params_set_period_size_near(pcm_, parameters, &period, nullptr);
    if (result >= 0) snd_pcm_hw_params_set_buffer_size_near(pcm_, parameters, &buffer);
    if (result >= 0) result = snd_pcm_hw_params(pcm_, parameters);
    if (result >= 0) {
      snd_pcm_hw_params_get_period_size(parameters, &period, nullptr);
      snd_pcm_hw_params_get_buffer_size(parameters, &buffer);
      snd_pcm_sw_params_t* software = nullptr;
      snd_pcm_sw_params_alloca(&software);
      snd_pcm_sw_params_current(pcm_, software);
      // Playing starts with the first frames written; capture is started by its opening.
      if (!capture) snd_pcm_sw_params_set_start_threshold(pcm_, software, 1);
      result = snd_pcm_sw_params(pcm_, software);
    }
    if (result < 0) {
      Close();
      return result;
    }
    // Stored on success only, so after a failed opening BufferFrames and PeriodFrames still tell
    // of the stream before it.
    periodFrames_ = static_cast<uint32_t>(period);
    bufferFrames_ = static_cast<uint32_t>(buffer);
    frameBytes_ = PcmKindBytes(kind) * static_cast<int32_t>(channels);
    opened->rate = static_cast<int32_t>(rate);
    opened->channels = static_cast<int32_t>(channels);
    opened->kind = kind;
    return 0;
  }

  int64_t Write(const void* frames, uint32_t count) override {
    if (pcm_ == nullptr || capture_) return -EBADFD;
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames, count);
    if (written == -EPIPE || written == -ESTRPIPE) {
      // An underrun or a suspend is recovered; a device that is gone is not.
      if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return written;
      // Playback restarts by itself here, since the start threshold is one frame.
      written = snd_pcm_writei(pcm_, frames, count);
    }
    if (written == -EAGAIN) return 0;
    return written;
  }

  int Delay(uint32_t* frames) override {
    if (pcm_ == nullptr) return -EBADFD;
    // Signed, as ALSA can report a negative delay after an underrun; the caller gets 0 for it.
    snd_pcm_sframes_t delay = 0;
    int result = snd_pcm_delay(pcm_, &delay);
    if (result == -EPIPE || result == -ESTRPIPE) {
      // A stream that ran dry has nothing waiting, so after a successful recovery the answer is 0
      // frames, not an error.
      result = snd_pcm_recover(pcm_, result, 1);
      delay = 0;
    }
    if (result < 0) return result;
    *frames = delay > 0 ? static_cast<uint32_t>(delay) : 0;
    return 0;
  }

  uint32_t BufferFrames() const override { return bufferFrames_; }
  uint32_t PeriodFrames() const override { return periodFrames_; }

  void Close() override {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  snd_pcm_t* pcm_ = nullptr;
  uint32_t bufferFrames_ = 0;
  uint32_t periodFrames_ = 0;
  int32_t frameBytes_ = 0;
  bool capture_ = false;
};

bool DefaultCaptureOpens() {
  snd_lib_error_set_handler(Quiet);
  snd_pcm_t* pcm = nullptr;
  const bool opens = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) == 0;
  if (opens) snd_pcm_close(pcm);
  snd_lib_error_set_handler(nullptr);
  return opens;
}

}  // namespace

// Gives the packed size: a stereo frame of 24-bit samples takes 2 * 3 = 6 bytes. Buffer sizes
// built on an unknown kind come out as 0.
int32_t PcmKindBytes(int32_t kind) {
  switch (kind) {
    case kPcmSigned8: return 1;
    case kPcmSigned16: return 2;
    case kPcmSigned24: return 3;
    case kPcmSigned32:
    case kPcmFloat: return 4;
    default: return 0;
  }
}

PcmDevice* CreateAlsaPcmDevice() { return new (std::nothrow) AlsaPcmDevice(); }
