// A test fixture that makes controller nodes over a sketched definition with the stand-in sub-graph
// nodes installed, and checks at the end that releasing them leaves nothing in their allocator.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/controller/controller_node_fixture.h"

// Controller nodes made over the sketch, released at the end with nothing left in their allocator.
class ControllerNodeFixture : public testing::Test {
 protected:
  void SetUp() override {
    GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&nodes);
  }
  void TearDown() override {
    for (ControllerNode* node : made) node->ReleaseTree(blobs);
    SetControllerSubgraphNodes(nullptr);
    GraphStageScheduler::DestroyInstance();
    EXPECT_EQ(blobs.live, 0);
  }
  ControllerNode* MakeNode(ControllerDefinition* definition) {
    controller.definition = definition;
    auto* node = AnimationNode::NewIn<ControllerNode>(blobs);
    made.push_back(node);
    node->SetController(&controller);
    return node;
  }

  TestBlobAllocator blobs;
  PageAllocator pages;
  StandInSubgraphNodes nodes;
  SketchController controller;
  ControllerSketch sketch;
  std::vector<ControllerNode*> made;
};
