/*
 * Runs each kind of remote against a loopback server, or feeds it bytes directly, and checks what
 * reaches the change handlers. The server and the remotes share one thread, so PumpUntil has to
 * step both sides until the connection stands. After that the server's Send methods write straight
 * to the accepted sockets and only the remotes need stepping. The handlers are captureless
 * lambdas, so the vector they fill travels as the user data pointer.
 */
#include "platform/vrpn/vrpn_remote.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vrpn/tests/vrpn_test_server.h"

namespace {

TEST(VrpnRemote, ATrackerReadsThePoseTheServerSends) {
  VrpnTestServer server("Tracker0");
  // The port stays 0 when the server could not bind or listen.
  ASSERT_NE(server.Port(), 0);
  VrpnTrackerRemote remote(server.ConnectionName().c_str());
  std::vector<VrpnTrackerChange> changes;
  remote.RegisterChangeHandler(&changes, [](void* data, const VrpnTrackerChange& change) {
    static_cast<std::vector<VrpnTrackerChange>*>(data)->push_back(change);
  });
  ASSERT_TRUE(PumpUntil([&] { server.Pump(), remote.Mainloop(); }, [&] { return remote.Connected(); }));
  const double position[3] = {1, 2, 3};
  const double rotation[4] = {0, 0, 0, 1};
  server.SendTracker(4, position, rotation);
  // The names were queued on the same TCP stream when the client was accepted, so they arrive
  // before the pose and its ids can be resolved.
  ASSERT_TRUE(PumpUntil([&] { remote.Mainloop(); }, [&] { return !changes.empty(); }));
  EXPECT_EQ(changes[0].sensor, 4);
  EXPECT_EQ(changes[0].position[2], 3.0);
  EXPECT_EQ(changes[0].rotation[3], 1.0);
}

TEST(VrpnRemote, PosesComeAsDatagramsFromTheServerOnly) {
  VrpnTestServer server("Tracker0");
  VrpnTrackerRemote remote(server.ConnectionName().c_str());
  std::vector<VrpnTrackerChange> changes;
  remote.RegisterChangeHandler(&changes, [](void* data, const VrpnTrackerChange& change) {
    static_cast<std::vector<VrpnTrackerChange>*>(data)->push_back(change);
  });
  // Being connected is not enough here: the server must also have read the remote's port offer, or
  // SendTrackerDatagram would have no one to send to.
  ASSERT_TRUE(PumpUntil([&] { server.Pump(), remote.Mainloop(); },
                        [&] { return remote.Connected() && server.DatagramClients() == 1; }));
  EXPECT_NE(remote.DatagramPort(), 0);
  const double rotation[4] = {0, 0, 0, 1};
  // Another address of this machine is not the server.
  const double spoofed[3] = {9, 9, 9};
  server.SendTrackerDatagram(1, spoofed, rotation, "127.0.0.2");
  const double position[3] = {1, 2, 3};
  server.SendTrackerDatagram(1, position, rotation);
  ASSERT_TRUE(PumpUntil([&] { remote.Mainloop(); }, [&] { return !changes.empty(); }));
  // The extra rounds give a second datagram time to show up, so that the size check below would
  // notice it. Both poses use sensor 1, so the position tells which one was heard.
  for (int i = 0; i < 20; ++i) remote.Mainloop();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].sensor, 1);
  EXPECT_EQ(changes[0].position[0], 1.0);
  EXPECT_EQ(changes[0].position[2], 3.0);
}

TEST(VrpnRemote, ButtonsAndAnalogsReadTheirChanges) {
  VrpnTestServer server("Device0");
  VrpnButtonRemote buttons(server.ConnectionName().c_str());
  VrpnAnalogRemote analogs(server.ConnectionName().c_str());
  std::vector<VrpnButtonChange> pressed;
  std::vector<double> values;
  buttons.RegisterChangeHandler(&pressed, [](void* data, const VrpnButtonChange& change) {
    static_cast<std::vector<VrpnButtonChange>*>(data)->push_back(change);
  });
  analogs.RegisterChangeHandler(&values, [](void* data, const VrpnAnalogChange& change) {
    static_cast<std::vector<double>*>(data)->assign(change.channels, change.channels + change.channelCount);
  });
  ASSERT_TRUE(PumpUntil([&] { server.Pump(), buttons.Mainloop(), analogs.Mainloop(); },
                        [&] { return buttons.Connected() && analogs.Connected(); }));
  // Both remotes get both messages, and each drops the one whose type name is not its own.
  server.SendButton(3, 1);
  server.SendAnalog({0.5, -0.25});
  ASSERT_TRUE(PumpUntil([&] { buttons.Mainloop(), analogs.Mainloop(); },
                        [&] { return !pressed.empty() && !values.empty(); }));
  EXPECT_EQ(pressed[0].button, 3);
  EXPECT_EQ(pressed[0].state, 1);
  EXPECT_EQ(values, (std::vector<double>{0.5, -0.25}));
}

TEST(VrpnRemote, ABrokenStreamIsRefusedAndAnUnreachableServerStaysDisconnected) {
  VrpnTrackerRemote remote("Tracker0@127.0.0.1:1");
  remote.Mainloop();
  remote.Mainloop();
  EXPECT_FALSE(remote.Connected());
  std::vector<uint8_t> stream;
  WriteVrpnCookie(stream);
  ASSERT_TRUE(remote.ReceiveForTests(stream.data(), stream.size()));
  // A length shorter than the header.
  const uint8_t broken[24] = {0, 0, 0, 4};
  EXPECT_FALSE(remote.ReceiveForTests(broken, sizeof(broken)));
  VrpnTrackerRemote other("Tracker0@127.0.0.1:1");
  // A full 24 bytes are needed, since a shorter input would just be kept until the rest of the
  // cookie came.
  const uint8_t wrongCookie[24] = {'x'};
  EXPECT_FALSE(other.ReceiveForTests(wrongCookie, sizeof(wrongCookie)));
}

}  // namespace
