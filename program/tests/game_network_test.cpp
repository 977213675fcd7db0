// Two game processes hold a session over loopback: a host with -network-host and a client with
// -network-connect on a first-frame data folder whose cube B sways under its clip player and carries
// a synchronised component. The client applies the states the host sends, and hears the host go.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

// "network: state <identifier> position x y z" lines: identifier -> the position texts.
std::map<std::string, std::vector<std::string>> StateLines(const std::string& output) {
  std::map<std::string, std::vector<std::string>> states;
  std::istringstream lines(output);
  std::string line;
  const std::string prefix = "network: state ";
  while (std::getline(lines, line)) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    std::istringstream rest(line.substr(at + prefix.size()));
    std::string identifier, word;
    rest >> identifier >> word;
    std::string position;
    std::getline(rest, position);
    if (word == "position") states[identifier].push_back(position);
  }
  return states;
}

TEST(GameNetwork, AClientAppliesTheHostsStatesAndHearsItLeave) {
  const std::string folder = MakeGameFolder("game-network", 0, "--first-frame --animation --network-sync");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string game = folder + "/game";
  Child host = Spawn({game, "-batchmode", "-network-host", std::to_string(port)});
  std::string hostText;
  ASSERT_TRUE(ReadUntil(host.output, "network: server on port " + std::to_string(port), hostText)) << hostText;

  // The first client runs its 120 frames and ends.
  const RunResult client =
      RunGame({game, "-batchmode", "-quit-after-frames", "120", "-network-connect", "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(client.status, 0) << client.output;
  EXPECT_NE(client.output.find("network: connected as player 1"), std::string::npos) << client.output;

  // A second client stays until the host has gone.
  Child second = Spawn({game, "-batchmode", "-network-connect", "127.0.0.1:" + std::to_string(port)});
  std::string secondText;
  EXPECT_TRUE(ReadUntil(second.output, "network: connected as player", secondText)) << secondText;
  kill(host.pid, SIGINT);
  const RunResult hostRun = WaitForChild(host);
  hostText += hostRun.output;
  EXPECT_TRUE(ReadUntil(second.output, "network: disconnected (", secondText)) << secondText;
  kill(second.pid, SIGINT);
  WaitForChild(second);

  EXPECT_NE(hostText.find("network: player 1 connected"), std::string::npos) << hostText;
  const auto sent = StateLines(hostText);
  const auto applied = StateLines(client.output);
  size_t count = 0;
  for (const auto& [identifier, positions] : applied) {
    const auto found = sent.find(identifier);
    ASSERT_NE(found, sent.end()) << identifier;
    const std::set<std::string> hostPositions(found->second.begin(), found->second.end());
    for (const std::string& position : positions) {
      EXPECT_TRUE(hostPositions.count(position) != 0) << identifier << position;
      ++count;
    }
  }
  EXPECT_GE(count, 10u) << client.output;
}

// With -network-secure on the host only a client that also asks for it joins; a plain client is
// refused with the key-mismatch number.
TEST(GameNetwork, ASecuredHostAdmitsOnlySecuredClients) {
  const std::string folder = MakeGameFolder("game-network-secure", 0, "--first-frame --animation --network-sync");
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string game = folder + "/game";
  const std::string target = "127.0.0.1:" + std::to_string(port);
  Child host = Spawn({game, "-batchmode", "-network-secure", "-network-host", std::to_string(port)});
  std::string hostText;
  ASSERT_TRUE(ReadUntil(host.output, "network: server on port " + std::to_string(port), hostText)) << hostText;
  EXPECT_NE(hostText.find("network: connection security on"), std::string::npos) << hostText;

  const RunResult secured =
      RunGame({game, "-batchmode", "-quit-after-frames", "120", "-network-secure", "-network-connect", target});
  EXPECT_NE(secured.output.find("network: connection security on"), std::string::npos) << secured.output;
  EXPECT_NE(secured.output.find("network: connected as player 1"), std::string::npos) << secured.output;
  EXPECT_FALSE(StateLines(secured.output).empty()) << secured.output;

  const RunResult plain = RunGame({game, "-batchmode", "-quit-after-frames", "60", "-network-connect", target});
  EXPECT_NE(plain.output.find("network: failed to connect (21)"), std::string::npos) << plain.output;
  EXPECT_EQ(plain.output.find("network: connected as player"), std::string::npos) << plain.output;
  kill(host.pid, SIGINT);
  WaitForChild(host);
}

}  // namespace
