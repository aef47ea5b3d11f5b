#ifndef _WIN32

#include <dlfcn.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <type_traits>
#include <vector>

#include "qel/core.h"
#include "support/sanitizer.h"
#include "tests/support/check.h"
#include "tests/support/child_process.h"

namespace qel::test {
namespace {

/// Keeps the calling thread, and the threads that it starts, on its first CPU for its life: then a
/// thread is often preempted while it holds one of the core's locks.
class pinned_to_one_cpu {
 public:
  pinned_to_one_cpu() {
    if (pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~pinned_to_one_cpu() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
  }
  pinned_to_one_cpu(const pinned_to_one_cpu&) = delete;
  pinned_to_one_cpu& operator=(const pinned_to_one_cpu&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

/// What takes each of the core's locks: a small block, a large one (which the region pool keeps),
/// both allocators, and a report.
void use_the_core(bool report) {
  void* small = qel_serv_malloc(64, 64);
  void* large = qel_serv_allocate(std::size_t{256} << 10, 4096);
  if (report) qel_serv_check_ptr(nullptr, "FORKED");
  qel_serv_deallocate(large);
  qel_serv_free(small);
}

/// A child forked while other threads allocate and report through the core returns: it does not
/// inherit a lock that a thread of the parent held. Under AddressSanitizer, whose own allocator
/// keeps no lock across a fork, the child's blocks come from the kernel; its report, which takes
/// strings from malloc, is left out there.
TEST(Fork, AChildForkedWhileOtherThreadsAllocateReturns) {
  core::report_log reports;
  const pinned_to_one_cpu pinned;
  std::atomic<bool> stop = false;
  std::vector<std::thread> churn;
  for (int i = 0; i < 2; ++i)
    churn.emplace_back([&] {
      for (unsigned turn = 0; !stop.load(std::memory_order_relaxed); ++turn)
        use_the_core(turn % 64 == 0);
    });
  for (int child = 0; child < 100; ++child) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const testing::AssertionResult returned =
        exits_with_zero_in_child([] { return use_the_core(!QEL_ADDRESS_SANITIZER), 0; }, 5);
    reports.take();
    if (!returned) {
      ADD_FAILURE() << "child " << child << ": " << returned.message();
      break;
    }
  }
  stop = true;
  for (std::thread& thread : churn) thread.join();
}

/// The entries of the core as a program reaches them that loads it as a plug-in.
struct loaded_core {
  decltype(&qel_serv_malloc) malloc = nullptr;
  decltype(&qel_serv_free) free = nullptr;
  decltype(&qel_serv_allocate) allocate = nullptr;
  decltype(&qel_serv_deallocate) deallocate = nullptr;
  decltype(&qel_serv_check_ptr) check_ptr = nullptr;
  decltype(&qel_dnn_getTtl_F64) threading_table = nullptr;
};
loaded_core plugin;

/// Loads the plug-in and finds its entries; prints why not if it cannot.
bool load_the_plugin() {
  void* const library = dlopen(QEL_CORE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::fprintf(stderr, "%s\n", dlerror()), false;
  const auto find = [library](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
    return entry != nullptr;
  };
  if (!find(plugin.malloc, "qel_serv_malloc") || !find(plugin.free, "qel_serv_free") ||
      !find(plugin.allocate, "qel_serv_allocate") ||
      !find(plugin.deallocate, "qel_serv_deallocate") ||
      !find(plugin.check_ptr, "qel_serv_check_ptr") ||
      !find(plugin.threading_table, "qel_dnn_getTtl_F64"))
    return std::fputs("the plug-in lacks an entry\n", stderr), false;
  return true;
}

enum handler_kind { prepare, parent, child };
enum registered { before_the_load, after_the_load };

/// The times that each handler got and gave back its blocks: atfork handlers take no argument.
std::array<std::array<int, 3>, 2> served{};

/// As use_the_core, through the plug-in. Whether it got its blocks.
bool use_the_plugin() {
  void* small = plugin.malloc(64, 64);
  void* large = plugin.allocate(std::size_t{256} << 10, 4096);
  plugin.check_ptr(nullptr, "FORKED");
  plugin.deallocate(large);
  plugin.free(small);
  return small && large;
}

template <registered when, handler_kind kind>
void handler() {
  served[when][kind] += use_the_plugin();
}

template <registered when>
void register_handlers() {
  pthread_atfork(handler<when, prepare>, handler<when, parent>, handler<when, child>);
}

/// A program may call the core from its own atfork handlers, prepare, parent and child, in the
/// thread that forks, whether it registered them before it loaded the core, so that they run
/// inside the core's, or after. This runs in a child of the test, with its own handlers and fork.
TEST(Fork, AtforkHandlersRegisteredBeforeOrAfterTheCoreLoadsMayUseIt) {
  const auto forks_with_handlers = [] {
    register_handlers<before_the_load>();
    if (!load_the_plugin()) return 2;
    register_handlers<after_the_load>();

    const testing::AssertionResult grandchild = exits_with_zero_in_child(
        [] {
          const bool served_both =
              served[before_the_load][child] == 1 && served[after_the_load][child] == 1;
          return served_both && use_the_plugin() ? 0 : 3;
        },
        5);
    if (!grandchild) return std::fprintf(stderr, "grandchild: %s\n", grandchild.message()), 4;
    for (const registered when : {before_the_load, after_the_load})
      if (served[when][prepare] != 1 || served[when][parent] != 1 || served[when][child] != 0)
        return std::fprintf(stderr, "handlers registered %s the load served %d, %d, %d times\n",
                            when == before_the_load ? "before" : "after", served[when][prepare],
                            served[when][parent], served[when][child]),
               5;
    return 0;
  };
  EXPECT_TRUE(exits_with_zero_in_child(forks_with_handlers, 10));
}

/// What one team of the plug-in's core did.
struct team_record {
  int members = 0;
  std::atomic<int> served = 0;  ///< Members that got their blocks and passed the barrier.
};

/// A team of the plug-in's core in which each member takes blocks, which are then in use across
/// a barrier: while another member waits for a lock of the core, the team cannot end.
void run_a_team_of_the_plugin(team_record& record) {
  plugin.threading_table()->run(
      [](std::int32_t member, std::int32_t members, void* frame) {
        team_record& record = *static_cast<team_record*>(frame);
        if (member == 0) record.members = members;
        void* small = plugin.malloc(64, 64);
        void* large = plugin.allocate(std::size_t{256} << 10, 4096);
        plugin.threading_table()->barrier();
        record.served += small && large;
        plugin.deallocate(large);
        plugin.free(small);
      },
      &record);
}

/// The handler that runs a team, and what its team did; a handler that ran none has 0 members.
handler_kind team_handler_kind;
std::array<team_record, 3> teams_run;

template <handler_kind kind>
void team_handler() {
  if (kind == team_handler_kind) run_a_team_of_the_plugin(teams_run[kind]);
}

/// Whether a team ran whole, and alone where the core must run it so.
bool ran_whole(const team_record& record, bool alone) {
  return record.members >= 1 && record.served == record.members && (!alone || record.members == 1);
}

/// A program may run a team of the core from an atfork handler of the thread that forks, in a
/// team of 4. Those registered before the core was loaded run inside its handlers, while the
/// forking thread holds the core's locks, which the other members would wait for; and their child
/// handler runs before the core's, in a child where OpenMP's threads are gone. So there the team
/// runs on the forking thread alone, as every team does in the child. Each case runs in a child of
/// the test, on a fresh thread, whose OpenMP threads are its own.
TEST(Fork, AnAtforkHandlerMayRunATeamOfTheCore) {
  for (const registered when : {before_the_load, after_the_load})
    for (const handler_kind kind : {prepare, parent, child}) {
      static constexpr const char* names[] = {"prepare", "parent", "child"};
      SCOPED_TRACE(testing::Message()
                   << "a team in the " << names[kind] << " handler, registered "
                   << (when == before_the_load ? "before" : "after") << " the load");
      team_handler_kind = kind;
      const bool before = when == before_the_load;
      const auto forks_with_a_team_in_a_handler = [before] {
        int answer = 0;
        std::thread([&answer, before] {
          omp_set_num_threads(4);
          const auto register_team_handlers = [] {
            pthread_atfork(team_handler<prepare>, team_handler<parent>, team_handler<child>);
          };
          if (before) register_team_handlers();
          if (!load_the_plugin()) return void(answer = 2);
          if (!before) register_team_handlers();
          team_record first;
          run_a_team_of_the_plugin(first);
          if (!ran_whole(first, false)) return void(answer = 3);

          const testing::AssertionResult grandchild = exits_with_zero_in_child(
              [] {
                if (team_handler_kind == child && !ran_whole(teams_run[child], true)) return 4;
                team_record own;
                run_a_team_of_the_plugin(own);
                return ran_whole(own, true) ? 0 : 5;
              },
              5);
          if (!grandchild) {
            std::fprintf(stderr, "grandchild: %s\n", grandchild.message());
            return void(answer = 6);
          }
          // In the parent, the prepare or parent handler's team; the child's is checked there.
          const team_record& ran = teams_run[team_handler_kind];
          if (team_handler_kind != child && !ran_whole(ran, before)) {
            std::fprintf(stderr, "the handler's team: %d members, %d served\n", ran.members,
                         ran.served.load());
            answer = 7;
          }
        }).join();
        return answer;
      };
      EXPECT_TRUE(exits_with_zero_in_child(forks_with_a_team_in_a_handler, 10));
    }
}

}  // namespace
}  // namespace qel::test

#endif
