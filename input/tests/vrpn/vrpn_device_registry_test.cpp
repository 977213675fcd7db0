/*
 * Tests the registry of tracking devices: against a live server on the loopback address for poses,
 * and without one for lookup, editing, value snapshots and the stored form. The fixture creates
 * one registry and puts it in its global slot, because the update and transfer functions take no
 * registry argument. Tests fill the configured list directly or add devices by name, run an update
 * or a transfer, and then look at the records.
 */
#include "input/vrpn/vrpn_device_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/tracker_value_snapshot.h"
#include "platform/vrpn/tests/vrpn_test_server.h"
#include "serialization/tests/stored_object.h"

namespace {

class VrpnRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The registry's class is registered while the object system starts, so this must come before
    // the registry is created. Teardown goes through the same steps backwards.
    ASSERT_TRUE(StartObjectSystem(&RegisterVrpnDeviceRegistryClass));
    registry_ = static_cast<VrpnDeviceRegistry*>(
        CreateObjectOfType(&VrpnDeviceRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(registry_, nullptr);
    SetGlobalSlot(kSlotVrpnDeviceRegistry, registry_);
    CreateVrpnRemoteTable();
  }
  void TearDown() override {
    DestroyVrpnRemoteTable();
    SetGlobalSlot(kSlotVrpnDeviceRegistry, nullptr);
    DestroyObjectNow(registry_);
    StopObjectSystem();
  }
  // Appends straight to the configured list, which AddDevice does not do. The record's values keep
  // their defaults, and those are the start values that the tracker test expects of the untouched
  // sensor.
  void Configure(const char* name, const char* device, const char* host, int32_t kind, int32_t channel) {
    VrpnDeviceRecord record;
    record.name = CoreString(name);
    record.device = CoreString(device);
    record.host = CoreString(host);
    record.kind = kind;
    record.channel = channel;
    ASSERT_NE(registry_->ConfiguredDevices().PushBack(record), nullptr);
  }

  VrpnDeviceRegistry* registry_ = nullptr;
};

TEST_F(VrpnRegistryTest, TrackersOfOneDeviceShareARemoteAndReadTheServersPose) {
  VrpnTestServer server("Tracker0");
  // The port is known only once the server runs, so the host text is put together here.
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  Configure("head", "Tracker0", host.c_str(), kVrpnTracker, 0);
  ASSERT_TRUE(registry_->AddDevice("hand", "Tracker0", host.c_str(), 1, kVrpnTracker));
  UpdateVrpnDevices();
  // Both records name the same device and host and differ only in channel, so one remote serves
  // them.
  EXPECT_EQ(GetVrpnRemoteCount(), 1u);
  // Server and client have to be driven in turn until the connection stands; the pose is sent only
  // after that.
  ASSERT_TRUE(PumpUntil([&] { server.Pump(), UpdateVrpnDevices(); }, [&] { return registry_->IsDeviceConnected("hand"); }));
  const double position[3] = {1, 2, 3};
  const double rotation[4] = {0, 0, 0, 1};
  server.SendTracker(1, position, rotation);
  const VrpnDeviceRecord* hand = registry_->FindDevice("hand");
  // Sensor 1 feeds the record with channel 1. Its x starts at 0, so reading 1 shows that the
  // report has arrived and the other components can be compared.
  ASSERT_TRUE(PumpUntil([&] { UpdateVrpnDevices(); }, [&] { return hand->position.x == 1.0f; }));
  EXPECT_EQ(hand->position.y, 2.0f);
  EXPECT_EQ(hand->position.z, 3.0f);
  EXPECT_EQ(hand->rotation.w, 1.0f);
  EXPECT_EQ(hand->rotation.x, 0.0f);
  // The other sensor keeps its start values.
  const VrpnDeviceRecord* head = registry_->FindDevice("head");
  EXPECT_EQ(head->position.x, 0.0f);
  EXPECT_EQ(head->rotation.w, 1.0f);
}

TEST_F(VrpnRegistryTest, AnEmptyHostReadsZeroAndCreatesNothing) {
  Configure("fire", "Buttons", "", kVrpnButton, 2);
  Configure("throttle", "Dials", "", kVrpnAnalog, 0);
  VrpnDeviceRecord& button = *registry_->FindDevice("fire");
  VrpnDeviceRecord& analog = *registry_->FindDevice("throttle");
  // Nonzero values beforehand make the zeros below prove that the update wrote them, not that it
  // skipped the records.
  button.buttonState = 1;
  analog.analogValue = 0.5f;
  UpdateVrpnDevices();
  EXPECT_EQ(button.buttonState, 0);
  EXPECT_EQ(analog.analogValue, 0.0f);
  EXPECT_EQ(GetVrpnRemoteCount(), 0u);
  EXPECT_FALSE(registry_->IsDeviceConnected("fire"));
}

TEST_F(VrpnRegistryTest, AddingAndChangingFollowWhereTheNameLives) {
  Configure("fire", "Buttons", "", kVrpnButton, 2);
  // A configured name blocks an addition just as an added one does two lines on. Changing works
  // for the added "jump" alone: the configured "fire" and the unknown name are both refused.
  EXPECT_FALSE(registry_->AddDevice("fire", "Other", "host", 0, kVrpnButton));
  EXPECT_TRUE(registry_->AddDevice("jump", "Buttons", "", 3, kVrpnButton));
  EXPECT_FALSE(registry_->AddDevice("jump", "Buttons", "", 4, kVrpnButton));
  EXPECT_FALSE(registry_->ChangeDevice("fire", "Other", "", 1, kVrpnButton));
  EXPECT_TRUE(registry_->ChangeDevice("jump", "Pad", "", 5, kVrpnAnalog));
  EXPECT_FALSE(registry_->ChangeDevice("missing", "Pad", "", 5, kVrpnAnalog));
  EXPECT_EQ(registry_->FindDevice("jump")->channel, 5);
  EXPECT_STREQ(registry_->FindDevice("jump")->device.CStr(), "Pad");
  // A prefix of a stored name finds nothing, so the whole name has to match.
  EXPECT_EQ(registry_->FindDevice("jum"), nullptr);
  std::vector<uint8_t> values;
  registry_->FindDevice("jump")->analogValue = 0.75f;
  registry_->WriteValues(values);
  // Two records of 33 bytes make 66. One is a button and the other has become an analog, and both
  // take the same room.
  EXPECT_EQ(values.size(), 2u * 33u);
  registry_->FindDevice("jump")->analogValue = 0.0f;
  ASSERT_TRUE(registry_->ReadValues(values.data(), values.size()));
  EXPECT_EQ(registry_->FindDevice("jump")->analogValue, 0.75f);
  // At 65 of the 66 bytes the read is refused.
  EXPECT_FALSE(registry_->ReadValues(values.data(), values.size() - 1));
}

TEST_F(VrpnRegistryTest, TheSnapshotTransfersTakeTheValuesOfEveryRecordAndLeaveTrailingBytes) {
  Configure("head", "Tracker0", "localhost", kVrpnTracker, 3);
  ASSERT_TRUE(registry_->AddDevice("jump", "Buttons", "", 3, kVrpnButton));
  InstallVrpnValueTransfers(true);
  const TrackerValueTransfers transfers = GetTrackerValueTransfers();
  ASSERT_NE(transfers.write, nullptr);
  ASSERT_NE(transfers.read, nullptr);
  registry_->FindDevice("head")->position = {1.0f, 2.0f, 3.0f};
  registry_->FindDevice("jump")->buttonState = 1;
  std::vector<uint8_t> values;
  transfers.write(values);
  ASSERT_EQ(values.size(), registry_->ValuesSize());
  values.push_back(0xAB);  // what follows the values in a snapshot
  registry_->FindDevice("head")->position = {};
  registry_->FindDevice("jump")->buttonState = 0;
  EXPECT_EQ(transfers.read(values.data(), values.size() - 2), 0u);  // one byte short: nothing read
  EXPECT_EQ(registry_->FindDevice("head")->position.y, 0.0f);
  // With N bytes of values and one byte after them, the buffer holds N + 1. The call above offered
  // N - 1 and took nothing; this one offers N + 1 and reports N taken, so a caller knows where the
  // next data begins.
  EXPECT_EQ(transfers.read(values.data(), values.size()), values.size() - 1);
  EXPECT_EQ(registry_->FindDevice("head")->position.y, 2.0f);
  EXPECT_EQ(registry_->FindDevice("jump")->buttonState, 1);
  InstallVrpnValueTransfers(false);
  EXPECT_EQ(GetTrackerValueTransfers().read, nullptr);
}

TEST_F(VrpnRegistryTest, TheStoredListRoundTripsAndDamageKeepsTheRegistry) {
  Configure("head", "Tracker0", "localhost", kVrpnTracker, 3);
  Configure("fire", "Buttons", "", kVrpnButton, 2);
  StoredObject stored;
  stored.Store(*registry_, kVrpnDeviceRegistryTypeName);
  // Kept whole because the damaged inputs below are cut or patched from it.
  const std::vector<uint8_t> whole = stored.Bytes();
  auto* read = static_cast<VrpnDeviceRegistry*>(
      CreateObjectOfType(&VrpnDeviceRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  // Reading into a second registry means that the values checked next can only come from the
  // stored bytes.
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_FALSE(stored.failed);
  ASSERT_EQ(read->ConfiguredDevices().size, 2u);
  EXPECT_STREQ(read->FindDevice("head")->host.CStr(), "localhost");
  EXPECT_EQ(read->FindDevice("head")->channel, 3);
  EXPECT_EQ(read->FindDevice("head")->kind, kVrpnTracker);
  auto* named = static_cast<VrpnDeviceRegistry*>(
      CreateObjectOfType(&VrpnDeviceRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  stored.ReadNamed(*named, kVrpnDeviceRegistryTypeName);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(named->FindDevice("fire")->channel, 2);

  std::vector<uint8_t> hugeCount = whole;
  const uint32_t count = 0x7FFFFFFF;
  // The stored form opens with the record count, so this claims 2147483647 records where the bytes
  // hold two.
  std::memcpy(hugeCount.data(), &count, 4);
  // Three kinds of damage: an end after ten bytes, an end three bytes early, and the impossible
  // count.
  const std::vector<std::vector<uint8_t>> damaged = {std::vector<uint8_t>(whole.begin(), whole.begin() + 10),
                                                      std::vector<uint8_t>(whole.begin(), whole.end() - 3), hugeCount};
  for (const std::vector<uint8_t>& bytes : damaged) {
    stored.SetBytes(bytes);
    ReportCapture reports;
    // The target still holds the two good records from the first read. Each damaged input must
    // raise a report and leave those records as they were, so a failed read may not empty or half
    // replace the list.
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u);
    ASSERT_EQ(read->ConfiguredDevices().size, 2u);
    EXPECT_STREQ(read->FindDevice("head")->host.CStr(), "localhost");
  }
  // Both extra registries must go before the fixture stops the object system.
  DestroyObjectNow(read);
  DestroyObjectNow(named);
}

}  // namespace
