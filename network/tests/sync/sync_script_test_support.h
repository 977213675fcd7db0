// Synchronised components over the real runtime: the component class defined, the network bindings
// registered and the script manager's test assemblies loaded, undone after each test.
#pragma once

#include <gtest/gtest.h>

#include "network/sync/managed_state_stream.h"
#include "network/sync/network_manager_bindings.h"
#include "network/sync/network_sync_component.h"
#include "network/sync/remote_calls.h"
#include "network/tests/sync/sync_test_support.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity_creation.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

class SyncScriptTest : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineNetworkSyncComponentClass());
    ScriptManagerTest::SetUp();
    RegisterStateStreamBindings();
    RegisterRemoteCallBindings();
    RegisterNetworkManagerBindings();
    ListAssemblies();
    LoadAll();
  }
  void TearDown() override {
    SetGlobalSlot(kSlotNetworkManager, nullptr);
    ScriptManagerTest::TearDown();
    SetNetworkSyncHooks(NetworkSyncHooks{});
    UndefineCoreClass(kClassIdNetworkSyncComponent);
  }
  // A synchronised component of the identifier added to entity (expected to be made).
  static NetworkSyncComponent* AddSyncView(Entity* entity, const SyncObjectId& id) {
    auto* view = static_cast<NetworkSyncComponent*>(
        AddComponentWithRequirements(entity, kClassIdNetworkSyncComponent, nullptr, nullptr));
    EXPECT_NE(view, nullptr);
    if (view != nullptr) view->SetIdentifier(id);
    return view;
  }
};
