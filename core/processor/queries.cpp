#include <unistd.h>

#include <atomic>

#include "core/control.h"
#include "qel/core/services.h"

constinit qel::core::settings_type qel::core::settings;

namespace {
std::atomic<std::int64_t> queries_of_later_processor{0};
}

std::int64_t qel::core::later_processor_queries() {
  return queries_of_later_processor.load(std::memory_order_relaxed);
}

int32_t qel_serv_cpu_detect() { return qel::core::settings.cpu_path; }
int32_t qel_serv_cpuisvog() {
  queries_of_later_processor.fetch_add(1, std::memory_order_relaxed);
  return qel::core::settings.later_processor;
}

int64_t qel_serv_get_cache_size(int32_t level) {
  if (level == 0) level = 2;
  if (level < 1 || level > 3) return 0;
#ifdef _SC_LEVEL1_DCACHE_SIZE
  constexpr int names[] = {_SC_LEVEL1_DCACHE_SIZE, _SC_LEVEL2_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE};
  if (const int64_t size = sysconf(names[level - 1]); size > 0) return size;
#endif
  constexpr int64_t typical[] = {32 << 10, 1 << 20, 32 << 20};
  return typical[level - 1];
}
