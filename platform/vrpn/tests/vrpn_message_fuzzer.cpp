// Received bytes of any shape through the remotes' parser: a cookie, then messages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vrpn/vrpn_remote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VrpnTrackerRemote tracker("Tracker0@");
  VrpnButtonRemote button("Tracker0@");
  VrpnAnalogRemote analog("Tracker0@");
  std::vector<uint8_t> stream;
  WriteVrpnCookie(stream);
  stream.insert(stream.end(), data, data + size);
  for (VrpnRemote* remote : {static_cast<VrpnRemote*>(&tracker), static_cast<VrpnRemote*>(&button),
                             static_cast<VrpnRemote*>(&analog)}) {
    // Split in two, as the socket may hand it over.
    const size_t half = stream.size() / 2;
    if (remote->ReceiveForTests(stream.data(), half)) remote->ReceiveForTests(stream.data() + half, stream.size() - half);
  }
  return 0;
}
