// Test helper: waits for a condition that another thread makes true, with a generous limit (a
// loaded machine may be slow), never a fixed wait.
#pragma once

#include <chrono>
#include <thread>

// True once condition() holds; false when it still does not after a minute.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
