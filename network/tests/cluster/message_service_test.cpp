// The message service's life and its command-line options: whether it exists follows the build
// settings' switch, the script queries answer without it, and the option values take their
// defaults.
#include "network/cluster/message_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "foundation/system/command_line.h"
#include "foundation/tests/report_capture.h"
#include "network/cluster/cluster_endpoints.h"
#include "objects/interfaces/global_slots.h"
#include "network/transport/transport_service.h"
#include "objects/manifest/content_manifest.h"

namespace {

// The service looks for its switch in the build settings' global slot, so the fixture puts a
// manifest of its own there and each test sets the switch before starting the service.
class MessageServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    manifest = new ContentManifest(kMemoryTagDefault, 0);
    SetGlobalSlot(kSlotBuildSettings, manifest);
  }
  // The service goes first, while the manifest it was started from still exists. The slot is
  // cleared before the delete, so it does not point at freed memory.
  void TearDown() override {
    DestroyMessageService();
    SetGlobalSlot(kSlotBuildSettings, nullptr);
    delete manifest;
    StoreCommandLine(0, nullptr);
  }
  // Puts the program's name in front, as in a real argument list: {"-batchmode"} is stored as two
  // arguments, "game" and "-batchmode". The list is taken by value, so the insertion leaves the
  // caller's untouched.
  void CommandLine(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "game");
    StoreCommandLine(static_cast<int32_t>(arguments.size()), arguments.data());
  }
  ContentManifest* manifest = nullptr;
};

TEST_F(MessageServiceTest, WithTheSwitchOffThereIsNoServiceAndTheQueriesAnswerTheirDefaults) {
  // A complete master option is given on purpose: if no service appears, the switch is the reason
  // and not a lack of options.
  CommandLine({"-master", "1", "127.0.0.1:0"});
  manifest->SetSwitch(kManifestMessageServiceSwitch, false);
  StartMessageService();
  EXPECT_EQ(GetMessageServiceInterface(), nullptr);
  EXPECT_EQ(GetFrameHook(kMessageServiceFrameHookSlot), nullptr);
  EXPECT_FALSE(MessageServiceIsMaster());
  EXPECT_TRUE(MessageServiceIsIdle());
  EXPECT_EQ(MessageServiceGetNodeId(), -1);
  // Answers 0 because there is no service to take the id. With a service the answer is 1, even
  // when there is no endpoint to keep the id.
  EXPECT_EQ(MessageServiceSetNodeId(5), 0);
  // No build settings at all: the same.
  SetGlobalSlot(kSlotBuildSettings, nullptr);
  // The fixture still holds the manifest through its own pointer, so TearDown deletes it although
  // the slot is already null.
  StartMessageService();
  EXPECT_EQ(GetMessageServiceInterface(), nullptr);
}

TEST_F(MessageServiceTest, WithTheSwitchOnAndNoOptionTheServiceIsAMasterWithoutANode) {
  CommandLine({"-batchmode"});
  manifest->SetSwitch(kManifestMessageServiceSwitch, true);
  StartMessageService();
  ASSERT_NE(GetMessageServiceInterface(), nullptr);
  EXPECT_EQ(GetFrameHook(kMessageServiceFrameHookSlot), &StepMessageService);
  EXPECT_TRUE(MessageServiceIsMaster());
  EXPECT_TRUE(MessageServiceIsIdle());
  EXPECT_EQ(MessageServiceGetNodeId(), -1);
  EXPECT_EQ(MessageServiceSetNodeId(4), 1);
  EXPECT_EQ(MessageServiceGetNodeId(), -1);  // no endpoint to keep it
  StepMessageService();                      // nothing to step
  // TearDown calls this again, so destroying has to accept that the service is already gone.
  DestroyMessageService();
  EXPECT_EQ(GetMessageServiceInterface(), nullptr);
  EXPECT_EQ(GetFrameHook(kMessageServiceFrameHookSlot), nullptr);
}

// Values are read by position: 0 is the first number, 1 the address, 3 the time-out, 4 the packet
// size and 5 the fragment size; position 2 reaches none of the checked fields. A default stands in
// only for a missing value. One that is present but has no leading digits reads as 0, so "x" and
// "" give 0 while "12ms" gives 12.
TEST_F(MessageServiceTest, OptionValuesTakeTheDefaultsAndReadNumbersAsTheRunTimeDoes) {
  struct Case {
    std::vector<const char*> values;
    int32_t first, timeout, packet, fragment;
    const char* address;
  };
  const Case cases[] = {
      {{"2", "*:7000"}, 2, 1000, 3500, 3000, "*:7000"},
      {{"3", "127.0.0.1:1", "-", "250", "1400", "1200"}, 3, 250, 1400, 1200, "127.0.0.1:1"},
      {{"x", "a", "b", "12ms", "", "9"}, 0, 12, 0, 9, "a"},
      {{}, 0, 1000, 3500, 3000, ""},
  };
  for (const Case& c : cases) {
    DynamicArray<CoreString> values;
    for (const char* v : c.values) values.PushBack(CoreString(v));
    const ClusterParameters p = ReadClusterParameters(values);
    EXPECT_EQ(p.first, c.first);
    EXPECT_EQ(p.timeoutMs, c.timeout);
    EXPECT_EQ(p.packetSize, c.packet);
    EXPECT_EQ(p.fragmentSize, c.fragment);
    EXPECT_STREQ(p.address.CStr(), c.address);
    // The values are freed on each pass, after the last check that needs them.
    FreeCommandLineValues(values);
  }
}

TEST_F(MessageServiceTest, AMasterOptionWithTwoValuesMakesAMasterWithTheDefaults) {
  CommandLine({"-batchmode", "-master", "2", "127.0.0.1:0", "-other"});
  manifest->SetSwitch(kManifestMessageServiceSwitch, true);
  StartMessageService();
  // A static_cast keeps a null pointer null, so the assertion after it still catches a missing
  // service.
  auto* service = static_cast<MessageService*>(GetMessageServiceInterface());
  ASSERT_NE(service, nullptr);
  // The cast is not checked at run time; isMaster below is what confirms the kind of endpoint.
  auto* master = static_cast<ClusterMaster*>(service->Endpoint());
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(master->isMaster);
  EXPECT_TRUE(MessageServiceIsMaster());
  EXPECT_FALSE(MessageServiceIsIdle());
  EXPECT_EQ(master->expectedSlaves, 2);
  // The option carries only the count and the address, so this and the packet size below are the
  // defaults that ReadClusterParameters gives for missing values.
  EXPECT_EQ(master->acknowledgeTimeoutMs, 1000);
  EXPECT_GE(master->Host().HostId(), 0);
  EXPECT_EQ(master->Host().Service()->GetMaxPacketSize(), 3500u);
  EXPECT_EQ(master->Host().Service()->Settings().wakeIntervalMs, 1u);
  // The quit request takes the endpoint; the service stays until the module stops.
  ShutdownMessageServiceEndpoint();
  EXPECT_EQ(service->Endpoint(), nullptr);
  EXPECT_EQ(GetMessageServiceInterface(), service);
}

TEST_F(MessageServiceTest, ASlaveOptionMakesASlaveWithItsNodeAndTimeOut) {
  // The values are the node id, the master's address, the slave's own address and the time-out.
  // The time-out is at position 3, as for a master, and the own address takes position 2, which
  // the table above leaves out of its checks.
  CommandLine({"-follow", "7", "127.0.0.1:9", "127.0.0.1:0", "4000"});
  manifest->SetSwitch(kManifestMessageServiceSwitch, true);
  StartMessageService();
  auto* service = static_cast<MessageService*>(GetMessageServiceInterface());
  ASSERT_NE(service, nullptr);
  auto* slave = static_cast<ClusterSlave*>(service->Endpoint());
  ASSERT_NE(slave, nullptr);
  EXPECT_FALSE(MessageServiceIsMaster());
  EXPECT_FALSE(MessageServiceIsIdle());
  EXPECT_EQ(MessageServiceGetNodeId(), 7);
  EXPECT_EQ(slave->frameTimeoutMs, 4000);
  EXPECT_STREQ(slave->Host().masterAddress, "127.0.0.1:9");
  EXPECT_EQ(slave->Host().receiveCapacity, 64u);
  // Unlike the master without an endpoint, which also answers 1, the slave keeps the new id, and
  // the next query returns it.
  EXPECT_EQ(MessageServiceSetNodeId(3), 1);
  EXPECT_EQ(MessageServiceGetNodeId(), 3);
}

}  // namespace
