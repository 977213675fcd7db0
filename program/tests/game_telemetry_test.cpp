// Usage reporting in a batch run of the program: with the web-service settings pointing at the
// test's loopback server (custom addresses let a run that nobody watches report), the configuration
// request comes first, then the uploads of the session-start and first-run records (each closes its
// batch, so each travels in an upload of its own); with the addresses empty nothing leaves the
// machine. Exception reports go to the report address of the same settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/wait_for.h"
#include "network/tests/telemetry/upload_test_server.h"
#include "program/tests/game_child.h"
#include "program/tests/managed_game_child.h"

namespace {

constexpr const char* kConfiguration = R"({"usage":{"enabled":true}})";

// The child's preferences and persistent data in a folder of the test: a first run every time.
class TelemetryHomes {
 public:
  explicit TelemetryHomes(const std::string& folder) {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      setenv(name, (folder + "/home/" + name).c_str(), 1);
    }
  }
  ~TelemetryHomes() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

 private:
  static constexpr const char* kVariables[4] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
  std::vector<std::optional<std::string>> saved_;
};

bool HasUploadWith(UploadTestServer& server, const std::string& text) {
  for (const RecordedRequest& request : server.Requests()) {
    if (request.path == "/events" && request.body.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(GameTelemetry, TheConfigurationIsRequestedThenTheFirstRecordsGoOutInOrder) {
  UploadTestServer server;
  ASSERT_NE(server.Port(), 0);
  const std::string configPath = "/cfg/app-com.DefaultCompany.Game/config";
  server.Answer(configPath, kConfiguration, "\"c1\"");
  const std::string folder = MakeGameFolder("game-telemetry", 2, "--usage-server " + server.Url(""));
  TelemetryHomes homes(folder);
  Child child = Spawn({folder + "/game", "-batchmode", "-capture-frame-rate", "25"});
  std::string output;
  const bool running = ReadUntil(child.output, "telemetry: core running", output);
  const bool uploaded = running && WaitFor([&] { return HasUploadWith(server, "firstRun"); });
  kill(child.pid, SIGTERM);
  const RunResult run = WaitForChild(child);
  output += run.output;
  ASSERT_TRUE(running) << output;
  ASSERT_TRUE(uploaded) << output;
  EXPECT_EQ(run.status, 0) << output;

  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, configPath);
  EXPECT_EQ(requests[0].headers.count("if-none-match"), 0u);
  EXPECT_EQ(requests[0].headers.count("x-inst"), 1u);
  // Each record once, the session start first, both under the session of the common header.
  std::vector<size_t> starts, firstRuns;
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].path, "/events");
    if (requests[i].body.find("\"type\":\"sessionStart\"") != std::string::npos) starts.push_back(i);
    if (requests[i].body.find("\"type\":\"firstRun\"") != std::string::npos) firstRuns.push_back(i);
  }
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(firstRuns.size(), 1u);
  EXPECT_LT(starts[0], firstRuns[0]);
  const std::string& startBody = requests[starts[0]].body;
  const size_t id = startBody.find("\"session_id\":");
  ASSERT_NE(id, std::string::npos) << startBody;
  const std::string session = startBody.substr(id, startBody.find(',', id) - id);
  EXPECT_NE(requests[firstRuns[0]].body.find(session), std::string::npos) << session;
  // The session as the log tells it.
  const size_t started = output.find("telemetry: session started");
  EXPECT_NE(started, std::string::npos) << output;
  EXPECT_LT(started, output.find("telemetry: core configuring")) << output;
  // The analytics session is made at the first session start, with the limits it starts with.
  EXPECT_NE(output.find("analytics: session created (100 events an hour, 10 parameters and 500 bytes an event)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("telemetry: core stopped"), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(GameTelemetry, WithTheAddressesEmptyTheServerSeesNothing) {
  UploadTestServer server;
  ASSERT_NE(server.Port(), 0);
  const std::string folder = MakeGameFolder("game-telemetry-empty", 2, "--usage-reporting");
  TelemetryHomes homes(folder);
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "20", "-capture-frame-rate", "25"});
  EXPECT_EQ(run.status, 0) << run.output;
  // The session runs with reporting on; with no address it has nowhere to send.
  EXPECT_NE(run.output.find("telemetry: session started"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("telemetry: core configuring"), std::string::npos) << run.output;
  EXPECT_EQ(server.Count(), 0u);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// Exception reports in a batch run: with the report settings at the test's server, the sample's one
// exception is posted once, as JSON, below the project's address; the quit's flush has no repeat
// to send.
TEST(GameTelemetry, AnExceptionTheProgramLogsIsPostedOnceToTheReportAddress) {
  UploadTestServer server;
  ASSERT_NE(server.Port(), 0);
  const std::string folder =
      MakeGameFolder("game-exception-report", 2, "--fault-script --exception-server " + server.Url("/reports"));
  TelemetryHomes homes(folder);
  ASSERT_TRUE(AddManagedRuntime(folder));
  Child child = SpawnWithManagedRuntime({folder + "/game", "-batchmode", "-capture-frame-rate", "25"});
  std::string output;
  const bool thrown = ReadUntil(child.output, "SampleFault: throwing", output);
  const bool posted = thrown && WaitFor([&] { return server.Count() >= 1; });
  kill(child.pid, SIGTERM);
  const RunResult run = WaitForChild(child);
  output += run.output;
  ASSERT_TRUE(thrown) << output;
  ASSERT_TRUE(posted) << output;
  EXPECT_EQ(run.status, 0) << output;
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u) << output;
  EXPECT_EQ(requests[0].path, "/reports/org.sample.game/exceptions");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_NE(requests[0].body.find("the sample's one exception"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[0].body.find("\"count\":1}"), std::string::npos) << requests[0].body;
  EXPECT_NE(output.find("exception reports: reporting to the address of the service settings"), std::string::npos)
      << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}
