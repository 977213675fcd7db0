// Several game processes in frame lockstep over loopback: a master started with -master and slaves
// with -follow, on a data folder whose build settings turn the message service on. Every node logs
// "cluster: frame <n> random <next draw> time <frame time>" every 30th frame; a slave that applies
// each snapshot before its frame logs the master's lines. The waits of the service have no limit of
// their own, so each process here is bounded by the harness and killed past it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

// The harness bound of every node: far beyond what a run takes on a loaded machine. The time-outs
// that the failure cases wait out (8 s) are far beyond a frame of a loaded machine too, so that only
// the node that is gone misses them.
constexpr auto kNodeLimit = std::chrono::seconds(420);

struct Node {
  Child child;
  std::string output;
  bool ended = false;
  int status = -1;
  bool killedByHarness = false;
};

// Reads every node's output as it comes (so that none blocks on a full pipe) until each has ended,
// or until marker appears in the output of node watch (when given). Nodes past the harness limit
// are killed.
void Pump(std::vector<Node>& nodes, std::chrono::steady_clock::time_point deadline, int watch = -1,
          const std::string& marker = "") {
  for (;;) {
    if (watch >= 0 && nodes[watch].output.find(marker) != std::string::npos) return;
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].ended) continue;
      fds.push_back({nodes[i].child.output, POLLIN, 0});
      which.push_back(i);
    }
    if (fds.empty()) return;
    if (std::chrono::steady_clock::now() > deadline) {
      for (size_t i : which) {
        kill(nodes[i].child.pid, SIGKILL);
        nodes[i].killedByHarness = true;
      }
    }
    poll(fds.data(), fds.size(), 200);
    for (size_t k = 0; k < fds.size(); ++k) {
      if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Node& node = nodes[which[k]];
      char buffer[8192];
      const ssize_t got = read(node.child.output, buffer, sizeof buffer);
      if (got > 0) {
        node.output.append(buffer, static_cast<size_t>(got));
      } else {
        node.ended = true;
        close(node.child.output);
        int status = 0;
        waitpid(node.child.pid, &status, 0);
        node.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
  }
}

struct FrameLine {
  std::string random;
  std::string time;
};

// frame -> the random value and the frame time of its cluster line.
std::map<int, FrameLine> FrameLines(const std::string& output) {
  std::map<int, FrameLine> lines;
  std::istringstream in(output);
  std::string line;
  const std::string prefix = "cluster: frame ";
  while (std::getline(in, line)) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    std::istringstream rest(line.substr(at + prefix.size()));
    int frame = 0;
    std::string word1, random, word2, time;
    rest >> frame >> word1 >> random >> word2 >> time;
    if (word1 == "random" && word2 == "time") lines[frame] = {random, time};
  }
  return lines;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class GameCluster : public testing::Test {
 protected:
  void SetUp() override {
    folder = MakeGameFolder("game-cluster", 0, "--first-frame --animation --cluster");
    port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    game = folder + "/game";
    master = "127.0.0.1:" + std::to_string(port);
  }
  Node StartMaster(int slaves, int frames, int timeoutMs) {
    Node node;
    node.child = Spawn({game, "-batchmode", "-quit-after-frames", std::to_string(frames), "-master",
                        std::to_string(slaves), master, "x", std::to_string(timeoutMs)});
    return node;
  }
  Node StartSlave(int node, int frames, int timeoutMs) {
    Node slave;
    slave.child = Spawn({game, "-batchmode", "-quit-after-frames", std::to_string(frames), "-follow",
                         std::to_string(node), master, "127.0.0.1:0", std::to_string(timeoutMs)});
    return slave;
  }
  std::string folder, game, master;
  int port = 0;
};

TEST_F(GameCluster, TwoSlavesLogTheMastersFramesRandomValuesAndClock) {
  std::vector<Node> nodes;
  nodes.push_back(StartMaster(2, 95, 120000));
  nodes.push_back(StartSlave(0, 95, 120000));
  nodes.push_back(StartSlave(1, 95, 120000));
  Pump(nodes, std::chrono::steady_clock::now() + kNodeLimit);
  for (const Node& node : nodes) {
    EXPECT_FALSE(node.killedByHarness) << node.output;
    EXPECT_EQ(node.status, 0) << node.output;
  }
  EXPECT_NE(nodes[0].output.find("cluster: started as master, node -1"), std::string::npos) << nodes[0].output;
  EXPECT_NE(nodes[1].output.find("cluster: started as slave, node 0"), std::string::npos) << nodes[1].output;
  EXPECT_NE(nodes[2].output.find("cluster: started as slave, node 1"), std::string::npos) << nodes[2].output;
  const std::map<int, FrameLine> lead = FrameLines(nodes[0].output);
  ASSERT_EQ(lead.size(), 3u) << nodes[0].output;  // frames 30, 60 and 90
  for (size_t i = 1; i < nodes.size(); ++i) {
    const std::map<int, FrameLine> follower = FrameLines(nodes[i].output);
    ASSERT_EQ(follower.size(), lead.size()) << nodes[i].output;
    for (const auto& [frame, line] : lead) {
      ASSERT_EQ(follower.count(frame), 1u) << frame;
      EXPECT_EQ(follower.at(frame).random, line.random) << "node " << i << " frame " << frame;
      EXPECT_EQ(follower.at(frame).time, line.time) << "node " << i << " frame " << frame;
    }
    EXPECT_EQ(Count(nodes[i].output, "no snapshot from the master"), 0u) << nodes[i].output;
  }
  EXPECT_EQ(Count(nodes[0].output, "slaves acknowledged"), 0u) << nodes[0].output;
}

TEST_F(GameCluster, ASlaveWhoseMasterStopsRunsOnAloneAfterItsTimeOut) {
  std::vector<Node> nodes;
  nodes.push_back(StartMaster(1, 40, 120000));
  nodes.push_back(StartSlave(0, 100, 8000));
  Pump(nodes, std::chrono::steady_clock::now() + kNodeLimit);
  for (const Node& node : nodes) {
    EXPECT_FALSE(node.killedByHarness) << node.output;
    EXPECT_EQ(node.status, 0) << node.output;
  }
  const std::string& slave = nodes[1].output;
  EXPECT_EQ(Count(slave, "no snapshot from the master for"), 1u) << slave;
  EXPECT_NE(slave.find("cluster: node 0 runs on its own from now on"), std::string::npos) << slave;
  // Frame 30 came from the master; the slave went on to its own frame count after it stopped.
  const std::map<int, FrameLine> lead = FrameLines(nodes[0].output);
  const std::map<int, FrameLine> follower = FrameLines(slave);
  ASSERT_EQ(lead.count(30), 1u) << nodes[0].output;
  ASSERT_EQ(follower.count(30), 1u) << slave;
  EXPECT_EQ(follower.at(30).random, lead.at(30).random);
  EXPECT_GE(follower.rbegin()->first, 60) << slave;
}

TEST_F(GameCluster, AMasterDropsAKilledSlaveAndTheOtherStaysInLockstep) {
  std::vector<Node> nodes;
  nodes.push_back(StartMaster(2, 150, 8000));
  nodes.push_back(StartSlave(0, 150, 120000));
  nodes.push_back(StartSlave(1, 150, 120000));
  const auto deadline = std::chrono::steady_clock::now() + kNodeLimit;
  Pump(nodes, deadline, 1, "cluster: frame 30 ");
  ASSERT_FALSE(nodes[1].ended) << nodes[1].output;
  kill(nodes[1].child.pid, SIGKILL);
  Pump(nodes, deadline);
  for (size_t i : {size_t{0}, size_t{2}}) {
    EXPECT_FALSE(nodes[i].killedByHarness) << nodes[i].output;
    EXPECT_EQ(nodes[i].status, 0) << nodes[i].output;
  }
  EXPECT_EQ(Count(nodes[0].output, "1 of 2 slaves acknowledged the frame within"), 1u) << nodes[0].output;
  const std::map<int, FrameLine> lead = FrameLines(nodes[0].output);
  const std::map<int, FrameLine> follower = FrameLines(nodes[2].output);
  ASSERT_EQ(lead.size(), 5u) << nodes[0].output;
  ASSERT_EQ(follower.size(), lead.size()) << nodes[2].output;
  for (const auto& [frame, line] : lead) {
    EXPECT_EQ(follower.at(frame).random, line.random) << frame;
    EXPECT_EQ(follower.at(frame).time, line.time) << frame;
  }
}

}  // namespace
