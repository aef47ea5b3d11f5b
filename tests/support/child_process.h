// Running a piece of a test in the child of a fork, with a time limit: a child that waits for a
// lock or a thread that the fork did not copy would otherwise hang the whole suite.
#pragma once

#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::test {

/// Forks, runs `body()` in the child, which exits with the number it returns, and waits for the
/// child up to `seconds`, then kills it. Succeeds if the child exited with 0.
template <class Body>
testing::AssertionResult exits_with_zero_in_child(Body body, int seconds = 60) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  if (child < 0) return testing::AssertionFailure() << "fork failed";
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 1000 * seconds && (ended = waitpid(child, &status, WNOHANG)) == 0;
       ++waited)
    usleep(1000);
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return testing::AssertionFailure() << "the child did not return within " << seconds << " s";
  }
  if (!WIFEXITED(status)) return testing::AssertionFailure() << "child status " << status;
  if (WEXITSTATUS(status) != 0)
    return testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status);
  return testing::AssertionSuccess();
}

}  // namespace qel::test

#endif
