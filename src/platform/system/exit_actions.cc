#include "platform/system/exit_actions.h"

#include <atomic>

namespace tandem::platform {
namespace {

constexpr int kMaxActions = 16;
std::atomic<ExitAction> actions[kMaxActions];

}  // namespace

int RegisterExitAction(ExitAction action) {
  for (int slot = 0; slot < kMaxActions; ++slot) {
    ExitAction empty = nullptr;
    if (actions[slot].compare_exchange_strong(empty, action)) return slot;
  }
  return -1;
}

void UnregisterExitAction(int slot) {
  if (slot >= 0 && slot < kMaxActions) actions[slot].store(nullptr);
}

void RunExitActions(ExitReason reason) {
  // Each action is taken out of its slot before it runs, so a second way out
  // (a signal during the first) never runs it again.
  for (int slot = kMaxActions - 1; slot >= 0; --slot) {
    ExitAction action = actions[slot].exchange(nullptr);
    if (action != nullptr) action(reason);
  }
}

}  // namespace tandem::platform
