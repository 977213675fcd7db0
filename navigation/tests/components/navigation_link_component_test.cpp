/*
 * A link component owns a point link in the navigation mesh, and these tests follow when that link
 * is made, replaced and removed. The fixture loads a mesh and places two end transforms; a test
 * then changes settings and either calls UpdatePointLink itself or runs the agents frame hook to
 * play one frame. The polygon reference tells the outcome: 0 means no link, and a changed value
 * means the link was made anew. The later tests add an agent in the crowd, whose traversal has to
 * stay tied to the link across a replacement or a closing.
 */
#include "foundation/tests/report_capture.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/tests/components/navigation_component_test_support.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

class NavigationLinkTest : public NavigationComponentTest {
 protected:
  void SetUp() override {
    NavigationComponentTest::SetUp();
    LoadWalledMesh();
    start = NewTransform({1.0f, 0.0f, 1.0f});
    end = NewTransform({13.0f, 0.0f, 1.0f});
  }
  // Without ends the link component exists but has no point link, so its reference stays 0 until
  // both ends are set and UpdatePointLink runs.
  NavigationLinkComponent* NewLink(bool withEnds = true) {
    Entity* entity = NewEntity("link", "NavigationLinkComponent");
    auto* link = static_cast<NavigationLinkComponent*>(FindComponentOfType(entity, &NavigationLinkComponent::typeInfo));
    if (withEnds) {
      link->SetStartTransform(GetGlobalObjectIdOf(start));
      link->SetEndTransform(GetGlobalObjectIdOf(end));
    }
    // Its activation came before it had ends; a stored link has them by then.
    link->UpdatePointLink();
    return link;
  }
  void RunAgentsHook() { GetFrameHook(kNavigationAgentsFrameHookSlot)(); }

  TransformComponent* start = nullptr;
  TransformComponent* end = nullptr;
};

TEST_F(NavigationLinkTest, ALinkIsMadeAtTheFirstUpdateWithItsOwnIdAndOnlyWithBothEnds) {
  NavigationLinkComponent* link = NewLink();
  EXPECT_FALSE(link->IsDirty());
  const NavigationPolygonRef ref = link->GetPointLinkRef();
  ASSERT_NE(ref, 0u);
  int32_t userId = 0;
  manager->GetMesh()->GetPointLinkUserId(ref, &userId);
  // The mesh keeps the user id as a signed 32-bit value, so it is cast back before being compared
  // with the object id.
  EXPECT_EQ(static_cast<GlobalObjectId>(userId), link->GetObjectId());
  EXPECT_EQ(link->GetCachedEnd().x, 13.0f);

  ReportCapture capture;
  NavigationLinkComponent* open = NewLink(false);
  // Losing one end removes the point link at the next update. The cached end keeps its old
  // position, and neither the update nor the hook reports anything.
  link->SetEndTransform(0);
  link->UpdatePointLink();
  RunAgentsHook();
  EXPECT_EQ(open->GetPointLinkRef(), 0u);
  EXPECT_EQ(link->GetPointLinkRef(), 0u);
  EXPECT_EQ(link->GetCachedEnd().x, 13.0f);
  EXPECT_EQ(capture.Count(), 0u);

  // Giving the end back and changing the area make no link by themselves. The frame hook makes
  // none either, because auto-update is off here.
  link->SetEndTransform(GetGlobalObjectIdOf(end));
  link->SetArea(1);
  EXPECT_EQ(link->GetPointLinkRef(), 0u);
  RunAgentsHook();
  EXPECT_EQ(link->GetPointLinkRef(), 0u);
}

TEST_F(NavigationLinkTest, TheModeFlagAndAutoUpdateDecideWhenTheLinkIsMadeAnew) {
  NavigationLinkComponent* link = NewLink();
  RunAgentsHook();
  NavigationPolygonRef ref = link->GetPointLinkRef();
  ASSERT_NE(ref, 0u);
  // Running, auto-update off: a moved end leaves the link.
  end->SetWorldPosition({13.0f, 0.0f, 5.0f});
  RunAgentsHook();
  EXPECT_EQ(link->GetPointLinkRef(), ref);
  // Auto-update on: exactly the width does not count, further does.
  link->SetAutoUpdate(true);
  // The distance counts from the end the link was made with, z = 1, not from the z = 5 set above.
  // One width away is therefore still within the limit, while one and a half widths is past it.
  end->SetWorldPosition({13.0f, 0.0f, 1.0f + link->GetWidth()});
  RunAgentsHook();
  EXPECT_EQ(link->GetPointLinkRef(), ref);
  end->SetWorldPosition({13.0f, 0.0f, 1.0f + link->GetWidth() * 1.5f});
  RunAgentsHook();
  EXPECT_NE(link->GetPointLinkRef(), ref);
  // The reference is taken again so that the next check compares against the replaced link, not
  // the first one.
  ref = link->GetPointLinkRef();
  // Not running: made anew every frame.
  SetGlobalModeFlag(false);
  RunAgentsHook();
  EXPECT_NE(link->GetPointLinkRef(), ref);
  EXPECT_NE(link->GetPointLinkRef(), 0u);
}

TEST_F(NavigationLinkTest, AreasAbove31AreRefused) {
  NavigationLinkComponent* link = NewLink();
  link->SetArea(4);
  // Capturing starts after the valid SetArea(4), so the single report belongs to the refused 40.
  ReportCapture capture;
  link->SetArea(40);
  EXPECT_EQ(link->GetArea(), 4u);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Last(), kNavigationLinkAreaError);
}

TEST_F(NavigationLinkTest, AStoredAreaAbove31LoadsAsZeroWithOneReport) {
  NavigationLinkComponent stored(kMemoryTagDefault, 0);
  stored.SetArea(27);
  // SetArea refuses 40, so the bad value has to be patched into bytes written with a valid area.
  // The search steps byte by byte for 27 followed by two zero bytes, the low end of a
  // little-endian word.
  DynamicArray<uint8_t> bytes = WriteTransferredForm(stored);
  // The area is the first field after the base's owner and switch.
  size_t at = 0;
  while (at + 4 <= bytes.size && !(bytes.data[at] == 27 && bytes.data[at + 1] == 0 && bytes.data[at + 2] == 0)) ++at;
  ASSERT_LT(at + 4, bytes.size);
  // Only the low byte changes, which turns the stored word 27 into 40.
  bytes.data[at] = 40;
  NavigationLinkComponent* link = NewLink();
  ReportCapture capture;
  ReadFromFuzzBytes<BinaryReader>(*link, bytes.data, bytes.size);
  bytes.FreeStorage();
  EXPECT_EQ(link->GetArea(), 0u);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Last(), kNavigationLinkAreaError);
  // The stored component never had ends, so they are set again after the read before a point link
  // can be made.
  link->SetStartTransform(GetGlobalObjectIdOf(start));
  link->SetEndTransform(GetGlobalObjectIdOf(end));
  link->UpdatePointLink();
  ASSERT_NE(link->GetPointLinkRef(), 0u);
  EXPECT_EQ(manager->GetMesh()->GetPointLink(link->GetPointLinkRef())->Area, 0);
}

TEST_F(NavigationLinkTest, SettingsWithoutALinkAreOnlyStoredAndApplyWhenItIsMade) {
  NavigationLinkComponent* link = NewLink(false);
  link->SetActivated(false);
  link->SetCostOverride(3.0f);
  EXPECT_EQ(link->GetPointLinkRef(), 0u);
  link->SetStartTransform(GetGlobalObjectIdOf(start));
  link->SetEndTransform(GetGlobalObjectIdOf(end));
  link->UpdatePointLink();
  const NavigationPointLink* made = manager->GetMesh()->GetPointLink(link->GetPointLinkRef());
  ASSERT_NE(made, nullptr);
  // The settings made before the link existed arrive with it: deactivated gives flags 0, and the
  // cost override gives 3.
  EXPECT_EQ(made->Flags, 0u);
  EXPECT_EQ(made->Cost, 3.0f);
  link->SetActivated(true);
  // Activation sets the flag bit of the link's area; for area 0 that is 1 << 0 = 1.
  EXPECT_EQ(manager->GetMesh()->GetPolygonFlags(link->GetPointLinkRef()), 1u);
  // Releasing the mesh takes its point links along, so the component must drop its reference and
  // answer the occupied query without one.
  manager->ReleaseMesh();
  EXPECT_EQ(link->GetPointLinkRef(), 0u);
  EXPECT_FALSE(link->IsOccupied());
}

TEST_F(NavigationLinkTest, AnAgentOnAReplacedLinkFollowsItsNewReference) {
  NavigationLinkComponent* link = NewLink();
  RunAgentsHook();
  const NavigationPolygonRef old = link->GetPointLinkRef();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->InCrowd());
  // The traversal is written straight into the crowd, so the agent need not walk to the link
  // first.
  Crowd().SetPointLinkTraversalRef(agent->crowdHandle, old);
  link->SetAutoUpdate(true);
  // Three units from the end the link was made with, far enough for auto-update to replace it.
  end->SetWorldPosition({13.0f, 0.0f, 4.0f});
  // A paused frame: the crowd, which would end this made-up traversal, does not run.
  clock->current.delta = kNoTimeStep;
  RunAgentsHook();
  EXPECT_NE(link->GetPointLinkRef(), old);
  EXPECT_EQ(agent->GetTraversalLinkRef(), link->GetPointLinkRef());
}

TEST_F(NavigationLinkTest, ClosingThenReopeningAfterTheTraversalRestoresTheLink) {
  NavigationLinkComponent* link = NewLink();
  RunAgentsHook();
  const NavigationPolygonRef ref = link->GetPointLinkRef();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->InCrowd());
  SimulatedAgent& crowdAgent = CrowdAgentOf(agent);
  // SetCurrentPointLinkOpen acts on the link under traversal, so both the state and the reference
  // are set by hand.
  crowdAgent.State = kAgentOnPointLink;
  Crowd().SetPointLinkTraversalRef(agent->crowdHandle, ref);
  agent->SetCurrentPointLinkOpen(false);
  EXPECT_FALSE(link->GetActivated());
  EXPECT_EQ(manager->GetMesh()->GetPolygonFlags(ref), 0u);
  // The agent remembers the owner's object id, which lets it find the link again once the
  // traversal is over.
  EXPECT_EQ(agent->GetHeldLinkOwner(), link->GetObjectId());
  // The traversal ends; the remembered link is reopened all the same.
  crowdAgent.State = kAgentMoving;
  agent->SetCurrentPointLinkOpen(true);
  EXPECT_TRUE(link->GetActivated());
  EXPECT_EQ(manager->GetMesh()->GetPolygonFlags(ref), 1u);
  // Reopening also clears what was remembered, so the close below has neither a traversal nor a
  // held link to act on.
  EXPECT_EQ(agent->GetHeldLinkRef(), 0u);
  // Closing still needs a traversal.
  agent->SetCurrentPointLinkOpen(false);
  EXPECT_TRUE(link->GetActivated());
}

}  // namespace
