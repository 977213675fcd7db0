// The session soak's short form: the host in this process, the clients leaving and joining every
// half second for a quarter of a minute.
#include <gtest/gtest.h>

#include "tools/soak/session_soak.h"

namespace {

void FinishSoakHost(void* host) { static_cast<SessionSoakHost*>(host)->Finish(); }
void StopSoakHost(void* host) { static_cast<SessionSoakHost*>(host)->Stop(); }

TEST(SessionSoakStressTest, SecuredHostAndClientsKeepEveryReliableMessageWhileClientsComeAndGo) {
  SessionSoakOptions options;
  options.seconds = 15;
  options.leaveIntervalMs = 500;
  options.rejoinDelayMs = 200;
  SessionSoakHost host(options);
  ASSERT_TRUE(host.Start()) << (host.report.errors.empty() ? "" : host.report.errors[0]);
  SessionSoakHooks hooks;
  hooks.finishHost = &FinishSoakHost;
  hooks.stopHost = &StopSoakHost;
  hooks.userData = &host;
  const SessionSoakResult result = RunSessionSoakClients(options, host.Port(), hooks);
  const std::string figures = DescribeSessionSoak(result, host.report);
  for (const std::string& problem : JudgeSessionSoak(result, host.report)) ADD_FAILURE() << problem << "\n" << figures;
  EXPECT_GT(result.leaves, 10u);
  EXPECT_GT(result.joins, static_cast<uint64_t>(options.clients) + 10u);
  EXPECT_GT(host.report.received.reliableDelivered, 0u);
  EXPECT_GT(result.clientsReceived.unreliableDelivered, 0u);
  std::printf("%s", figures.c_str());
}

}  // namespace
