// Parallel regions, on which the core's threaded drivers are built.
#pragma once

namespace qel::core {

/// The size of the team that a region would get here: 1 inside another region, or past the
/// levels of active regions that OpenMP allows, and no more than its thread limit. A dynamic team,
/// or one that the limit leaves short because other regions hold threads, may still get fewer. So
/// do the teams of the child of a fork, and those of the thread that forks in the atfork handlers
/// that run inside the core's (those registered before the core was loaded): they have one member,
/// but this answers there as it would outside the fork, so that what is planned there is planned
/// as in the parent.
int team_size();

/// Calls `body(member, members, frame)` on up to `wanted` threads, all running at the same time,
/// and waits for them. `members` is the true size of the team, which is 1 in a nested region, in
/// the child of a fork, and on the thread that forks while it holds the core's locks across the
/// fork (in the atfork handlers that run inside the core's).
void run_team(int wanted, void (*body)(int member, int members, void* frame), void* frame);

/// The same for a `body(member, members)`.
template <class Body>
void run_team(int wanted, Body body) {
  const auto call = [](int member, int members, void* frame) {
    (*static_cast<Body*>(frame))(member, members);
  };
  run_team(wanted, call, &body);
}

/// Returns when every member of the innermost team has arrived.
void team_barrier();

/// Whether this process is the child of a fork, from the first atfork child handler on.
bool in_forked_child();

}  // namespace qel::core
