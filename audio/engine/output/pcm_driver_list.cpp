#include "audio/engine/output/pcm_driver_list.h"

#include "audio/engine/output/core_audio_output.h"

const char* PcmDriverName(const PcmDriverNames& list, int32_t driver, unsigned char identifier[16], int32_t* result) {
  *result = kAudioOk;
  if (driver < 0 || driver >= list.count) {
    *result = kAudioInvalidArgument;
    return nullptr;
  }
  if (identifier != nullptr) CoreAudioDeviceId(list.names[driver], identifier);
  return list.names[driver];
}
