// Each statistic is a pass over the data into the thread's slot, and then a sum of the slots, in
// the order of the threads, by the first of the group. Divisions and roots are exact.
#include "dnn/jit/bnorm_kernel.h"

#include "dnn/jit/generator.h"

namespace qel::dnn::jit {
namespace {

using args = dnn_jit_bnorm_args;

constexpr index unrolled_points = 16, chains = 4, prefetch_distance = 4096;

class bnorm_generator : public jit_generator {
 public:
  bnorm_generator(std::uint8_t* draft, const bnorm_problem& problem)
      : jit_generator(draft),
        p(problem),
        points(p.layout.sizes[1] * p.layout.sizes[2]),
        shift_offset(p.layout.sizes[3] * line) {}

  void emit() {
    vbroadcastss(count, argument(&args::count));
    vbroadcastss(epsilon, argument(&args::epsilon));
    vbroadcastss(one, argument(&args::one));
    mov(src, argument(&args::src));
    mov(diff_dst, argument(&args::diff_dst));
    mov(output, argument(&args::output));
    if (p.way == bnorm_pass::backward_data) {
      find_parameter_gradients();
      by_alignment(output, [&](store_kind kind) { write_diff_src(kind); });
    } else {
      if (!p.statistics_given) find_mean(), find_variance();
      by_alignment(output, [&](store_kind kind) { normalize(kind); });
    }
  }

 private:
  // The passes.

  void find_mean() {
    accumulate([] {}, [&](Zmm sum, index i) { vaddps(sum, read(src, i)); });
    on_first_member([&] {
      sum_slots(total, &args::partial);
      vdivps(total, total, count);
      vmovups(of_block(&args::mean), total);
    });
  }

  void find_variance() {
    accumulate([&] { vmovups(mean, of_block(&args::mean)); },
               [&](Zmm sum, index i) {
                 vsubps(centred, mean, read(src, i));
                 vfmadd231ps(sum, centred, centred);
               });
    on_first_member([&] {
      sum_slots(total, &args::partial);
      vdivps(total, total, count);
      if (p.has_workspace) invert_deviation(total);
      vmovups(of_block(&args::spread), total);
    });
  }

  /// dst = (src - mean) x inverse deviation x scale + shift
  void normalize(store_kind kind) {
    for_each_plane([&] {
      load_statistics();
      if (p.uses_scale_shift) vmovups(shift, of_block(&args::scale, shift_offset));
      for_each_point([&](index i) {
        vmovups(value, read(src, i));
        vsubps(value, mean);
        vmulps(value, inverse);
        if (p.uses_scale_shift) vfmadd213ps(value, scale, shift);
        store(kind, at(output + position, i * line), value);
      });
    });
  }

  /// diff_scale = inverse deviation x the sum of (src - mean) diff_dst, diff_shift = the sum of
  /// diff_dst. Each is a single chain.
  void find_parameter_gradients() {
    clear_slot(&args::partial);
    clear_slot(&args::second_partial);
    for_each_plane([&] {
      vmovups(mean, of_block(&args::mean));
      vmovups(diff_scale, of_block(&args::partial));
      vmovups(diff_shift, of_block(&args::second_partial));
      for_each_point([&](index i) {
        vsubps(centred, mean, read(src, i));
        vmovups(value, read(diff_dst, i));
        vfnmadd231ps(diff_scale, centred, value);
        vaddps(diff_shift, value);
      });
      vmovups(of_block(&args::partial), diff_scale);
      vmovups(of_block(&args::second_partial), diff_shift);
    });
    on_first_member([&] {
      load_statistics();
      sum_slots(diff_scale, &args::partial);
      sum_slots(diff_shift, &args::second_partial);
      vmulps(diff_scale, inverse);
      vmovups(of_block(&args::diff_scale), diff_scale);
      vmovups(of_block(&args::diff_scale, shift_offset), diff_shift);
    });
  }

  /// diff_src = (diff_dst - (diff_shift + (src - mean) x inverse x diff_scale) / count) x inverse x
  /// scale. Statistics that were given do not depend on src, and leave diff_dst alone.
  void write_diff_src(store_kind kind) {
    for_each_plane([&] {
      load_statistics();
      vmulps(diff_scale, inverse, of_block(&args::diff_scale));
      vmovups(diff_shift, of_block(&args::diff_scale, shift_offset));
      vdivps(diff_scale, diff_scale, count);
      vdivps(diff_shift, diff_shift, count);
      for_each_point([&](index i) {
        vmovups(value, read(diff_dst, i));
        if (!p.statistics_given) {
          vsubps(value, diff_shift);
          vsubps(centred, mean, read(src, i));
          vmulps(centred, diff_scale);
          vaddps(value, centred);
        }
        vmulps(value, inverse);
        if (p.uses_scale_shift) vmulps(value, scale);
        store(kind, at(output + position, i * line), value);
      });
    });
  }

  // Values.

  /// The current block of a per-channel array; valid until the next call.
  template <class Pointer>
  Address of_block(Pointer args::*array, index offset = 0) {
    mov(scratch, argument(array));
    return at(scratch + block, offset);
  }

  /// A point of an activation, with the prefetch that goes with it.
  Address read(const Reg64& stream, index point) {
    prefetcht0(at(stream + position, point * line + prefetch_distance));
    return at(stream + position, point * line);
  }

  void invert_deviation(const Zmm& variance) {
    vaddps(variance, epsilon);
    vsqrtps(variance, variance);
    vdivps(variance, one, variance);
  }

  void load_statistics() {
    vmovups(mean, of_block(&args::mean));
    vmovups(inverse, of_block(&args::spread));
    if (!p.has_workspace) invert_deviation(inverse);
    if (p.uses_scale_shift) vmovups(scale, of_block(&args::scale));
  }

  // Loops.

  template <class Body>
  void for_each_channel_block(Body body) {
    xor_(block, block);
    const Label top = L();
    body();
    add(block, line);
    cmp(block, argument(&args::chunk_bytes));
    jne(top);
  }

  /// The body passes over its plane with `for_each_point`.
  template <class Body>
  void for_each_plane(Body body) {
    xor_(position, position);
    mov(images_left, argument(&args::images));
    count_down(images_left, [&] {
      for_each_channel_block(body);
      add(position, argument(&args::skip_bytes));
    });
  }

  template <class Body>
  void for_each_point(Body body) {
    const auto straight = [&](index length) {
      for (index i = 0; i < length; ++i) body(i);
      advance({position}, length * line);
    };
    repeat(counter, points / unrolled_points, [&] { straight(unrolled_points); });
    straight(points % unrolled_points);
  }

  /// Sums `add_point(sum, point)` into the thread's slot. The points of a plane go to four chains
  /// in turn, of which the first carries on from the previous image.
  template <class Prepare, class AddPoint>
  void accumulate(Prepare prepare, AddPoint add_point) {
    const index used = min(points, chains);
    clear_slot(&args::partial);
    for_each_plane([&] {
      prepare();
      vmovups(zmm0, of_block(&args::partial));
      for (index k = 1; k < used; ++k) clear(Zmm(k));
      for_each_point([&](index i) { add_point(Zmm(i % chains), i); });
      for (index k = 1; k < used; ++k) vaddps(zmm0, Zmm(k));
      vmovups(of_block(&args::partial), zmm0);
    });
  }

  // The group.

  void clear_slot(float* args::*slot) {
    clear(total);
    for_each_channel_block([&] { vmovups(of_block(slot), total); });
  }

  void sum_slots(const Zmm& sum, float* args::*first_slot) {
    clear(sum);
    const Address slot = of_block(first_slot);
    mov(counter, argument(&args::members));
    count_down(counter, [&] {
      vaddps(sum, slot);
      add(scratch, argument(&args::chunk_bytes));
    });
  }

  /// Runs a body for each block of the chunk, while the other members wait.
  template <class Body>
  void on_first_member(Body body) {
    barrier();
    cmp(argument(&args::member), 0);
    if_zero([&] { for_each_channel_block(body); }, [] {});
    barrier();
  }

  /// The last to arrive resets the count, and then flips the sense that the others watch.
  void barrier() {
    const Address arrivals = qword[scratch + offsetof(dnn_jit_bnorm_barrier, arrivals)];
    const Address sense = qword[scratch + offsetof(dnn_jit_bnorm_barrier, sense)];
    Label done;
    cmp(argument(&args::members), 1);
    je(done);
    mov(scratch, argument(&args::barrier));
    mov(old_sense, sense);
    prefetchw(arrivals);
    mov(counter, 1);
    lock(), xadd(arrivals, counter);
    inc(counter);
    cmp(counter, argument(&args::members));
    if_zero(
        [&] {
          mov(arrivals, 0);
          not_(old_sense);
          mov(sense, old_sense);
        },
        [&] {
          const Label spin = L();
          pause();
          cmp(old_sense, sense);
          je(spin);
        });
    L(done);
  }

  const bnorm_problem& p;
  const index points, shift_offset;
  const Reg64 src = r15, diff_dst = rsi, output = rdi, position = r10, block = r8;
  const Reg64 images_left = r11, counter = r12, scratch = rax, old_sense = rdx;
  const Zmm value = zmm4, centred = zmm5, total = zmm6, diff_scale = zmm22, diff_shift = zmm21;
  const Zmm mean = zmm25, inverse = zmm23, scale = zmm27, shift = zmm28;
  const Zmm count = zmm31, epsilon = zmm29, one = zmm24;
};

}  // namespace

dnn_jit_kernel<args> generate_bnorm_kernel(const bnorm_problem& problem) {
  const bool forward = problem.way == bnorm_pass::forward;
  return {generate<bnorm_generator>(forward ? "qel_dnn_jit_bnorm_fwd" : "qel_dnn_jit_bnorm_bwd",
                                    problem)};
}

}  // namespace qel::dnn::jit
