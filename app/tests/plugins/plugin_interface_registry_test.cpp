// The interface registry plug-ins receive: the first registration under an id stays, ids are told
// apart by all four words in their (w1:w0), (w3:w2) order, and the engine's device-event interface
// reaches callbacks with the events and the remembered renderer kind.
#include <gtest/gtest.h>

#include <vector>

#include "app/plugins/device_event_interface.h"
#include "app/plugins/native_plugin_loader.h"
#include "app/plugins/plugin_interface_table.h"

namespace {

int gFirst = 1;
int gSecond = 2;

TEST(PluginInterfaceRegistry, TheFirstRegistrationStaysAndIdsUseAllFourWords) {
  PluginInterfaceTable* table = GetPluginInterfaceTable();
  ASSERT_NE(table->GetInterface, nullptr);
  const PluginGuid id = {{0x10, 0x20, 0x30, 0x40}};
  table->RegisterInterface(id, &gFirst);
  table->RegisterInterface(id, &gSecond);
  table->RegisterInterface(id, nullptr);
  EXPECT_EQ(table->GetInterface(id), &gFirst);
  const PluginGuid otherW0 = {{0x11, 0x20, 0x30, 0x40}};
  const PluginGuid otherW2 = {{0x10, 0x20, 0x31, 0x40}};
  EXPECT_EQ(table->GetInterface(otherW0), nullptr);
  table->RegisterInterface(otherW0, &gSecond);
  table->RegisterInterface(otherW2, &gSecond);
  EXPECT_EQ(table->GetInterface(otherW0), &gSecond);
  EXPECT_EQ(table->GetInterface(otherW2), &gSecond);
  EXPECT_EQ(table->GetInterface(id), &gFirst);
  EXPECT_EQ(table->GetInterface(PluginGuid{{0x99, 0, 0, 0}}), nullptr);
  // An engine publisher may take its own interface out again.
  WithdrawPluginInterface(otherW2);
  EXPECT_EQ(table->GetInterface(otherW2), nullptr);
  EXPECT_EQ(table->GetInterface(otherW0), &gSecond);
}

TEST(PluginInterfaceRegistry, IdsOrderAsTwoUnsigned64BitNumbers) {
  // w1 is the more significant word of the first number.
  EXPECT_TRUE((PluginGuid{{1, 0, 0, 0}} < PluginGuid{{0, 1, 0, 0}}));
  EXPECT_FALSE((PluginGuid{{0, 1, 0, 0}} < PluginGuid{{1, 0, 0, 0}}));
  EXPECT_TRUE((PluginGuid{{0xFFFFFFFF, 0, 0, 0}} < PluginGuid{{0, 1, 0, 0}}));
  // The second number decides only between equal first numbers, w3 above w2.
  EXPECT_TRUE((PluginGuid{{5, 5, 0xFFFFFFFF, 0}} < PluginGuid{{5, 5, 0, 1}}));
  EXPECT_TRUE((PluginGuid{{4, 5, 9, 9}} < PluginGuid{{5, 5, 0, 0}}));
  EXPECT_FALSE((PluginGuid{{5, 5, 0, 1}} < PluginGuid{{5, 5, 0, 1}}));
}

std::vector<int32_t> gEvents;
std::vector<int32_t> gKinds;
DeviceEventInterface* gInterface = nullptr;
void OnDeviceEvent(int32_t event) {
  gEvents.push_back(event);
  gKinds.push_back(gInterface->GetRendererKind());
}

TEST(PluginInterfaceRegistry, TheDeviceEventInterfaceReachesRegisteredCallbacks) {
  PublishDeviceEventInterface();
  gInterface = static_cast<DeviceEventInterface*>(GetPluginInterface(kDeviceEventInterfaceId));
  ASSERT_NE(gInterface, nullptr);
  gEvents.clear();
  gKinds.clear();
  gInterface->RegisterDeviceEventCallback(OnDeviceEvent);
  NotifyGraphicsDeviceEvent(nullptr, 17, 0);
  NotifyGraphicsDeviceEvent(nullptr, 17, 1);
  gInterface->UnregisterDeviceEventCallback(OnDeviceEvent);
  NotifyGraphicsDeviceEvent(nullptr, 4, 0);
  EXPECT_EQ(gEvents, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(gKinds, (std::vector<int32_t>{17, 17}));
  EXPECT_EQ(gInterface->GetRendererKind(), 4);
}

}  // namespace
