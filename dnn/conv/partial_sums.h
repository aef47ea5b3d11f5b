// The partial gradients of threads that share out the images of the same items. Each thread fills
// its own slot and raises its flag; whoever sums them first waits for the flags of the team. The
// wait has no time-out: the threads it waits for must run at the same time, or before it on the
// same thread, as `for_each_planned_thread` runs them.
#pragma once

#include <atomic>

#include "dnn/rows.h"
#include "support/buffer.h"
#include "support/range.h"

namespace qel::dnn {

class partial_sums {
 public:
  /// Without slots, for teams of one.
  partial_sums() = default;

  /// False if the memory was refused.
  [[nodiscard]] bool allocate(index threads, index slot_size) {
    if (!(slots_ = heap_buffer<float>(threads * slot_size))) return false;
    if (!(thread_done_ = heap_buffer<std::int32_t>(threads))) return false;
    threads_ = threads, slot_size_ = slot_size;
    clear_flags();
    return true;
  }

  float* slot(index thread) const { return slots_.data() + thread * slot_size_; }

  /// Says that the thread's slot is complete.
  void publish(index thread) const { flag(thread).store(1, std::memory_order_release); }

  void wait_for(range team) const {
    for (index thread = team.begin; thread < team.end; ++thread)
      while (!flag(thread).load(std::memory_order_acquire)) simd::pause();
  }

  /// Writes a part of the slots' sum, ((p0 + p1) + p2) + ... in the order of the threads, to
  /// result[0], result[1], ...
  void sum(range team, range part, float* result) const {
    sweep_aligned(result, part.size(), [&](index i, auto lanes) QEL_LAMBDA {
      simd::vec<float> total = simd::load(slot(team.begin) + part.begin + i, lanes);
      for (index thread = team.begin + 1; thread < team.end; ++thread)
        total += simd::load(slot(thread) + part.begin + i, lanes);
      simd::store(result + i, total, lanes);
    });
  }

  /// After the parallel step, to be ready for the next.
  void clear_flags() const { std::fill_n(thread_done_.data(), threads_, 0); }
  /// The same for one team, by the thread that summed it.
  void clear_flags(range team) const {
    std::fill(thread_done_.data() + team.begin, thread_done_.data() + team.end, 0);
  }

 private:
  std::atomic_ref<std::int32_t> flag(index thread) const {
    return std::atomic_ref(thread_done_[thread]);
  }

  index threads_ = 0, slot_size_ = 0;
  heap_buffer<float> slots_;
  heap_buffer<std::int32_t> thread_done_;
};

}  // namespace qel::dnn
