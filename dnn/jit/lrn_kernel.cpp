// A window's sum starts with its own channel c, and goes on with c - 2, c - 1, c + 1 and c + 2.
#include "dnn/jit/lrn_kernel.h"

#include <bit>

#include "dnn/jit/generator.h"

namespace qel::dnn::jit {
namespace {

using args = dnn_jit_lrn_args;

// Emits the kernel of one direction. The body of forward() or backward() is emitted for each pixel
// of a turn, and both slide the five-channel window over the vectors that load_blocks() leaves in
// previous, own and next.
class lrn_generator : public jit_generator {
 public:
  lrn_generator(std::uint8_t* draft, const dnn_jit_lrn_conf& conf, neighbours blocks)
      : jit_generator(draft), c(conf), has(blocks), step(c.way == direction::forward ? 4 : 3) {}

  void emit() {
    mov(src, argument(&args::src));
    mov(diff_dst, argument(&args::diff_dst));
    mov(output, argument(&args::output));
    mov(scale_beta, argument(&args::scale_beta));
    mov(dst_by_scale, argument(&args::dst_by_scale));
    // Zeroed once, ahead of the loop: no pixel writes a neighbour that does not exist, so its
    // channels add nothing to the window.
    clear(previous);
    clear(next);
    if (c.way == direction::forward) {
      set(factor, c.alpha_over_n);
      set(k, c.k);
      for_each_pixel([&](index offset) { forward(offset); });
    } else {
      set(factor, -2 * c.alpha_over_n * c.beta);
      // The factor comes from the derivative of s^-beta, which brings down -beta, and of src^2,
      // which brings the 2. backward() does not use k, so it is not set here.
      by_alignment(output, [&](store_kind kind) {
        for_each_pixel([&](index offset) { backward(offset, kind); });
      });
    }
  }

 private:
  void forward(index offset) {
    load_blocks(
        [&](Zmm to, index side) { vmovups(to, stream(src, offset + side * data_block())); });
    vmulps(sum, own, own);
    for_each_neighbour([&](Zmm channel) { vfmadd231ps(sum, channel, channel); });
    // sum = sum x factor + k, which is s.
    vfmadd132ps(sum, k, factor);
    // s^0.75 is the fourth root of s^3, so it takes two products and two square roots. For s = 16:
    // 4096, then 64, then 8.
    vmulps(power, sum, sum);
    vmulps(power, sum);
    vsqrtps(power, power);
    vsqrtps(power, power);
    vmovups(stream(scale_beta, offset), power);
    vdivps(value, own, power);
    vmovups(stream(output, offset), value);
    vdivps(value, value, sum);
    vmovups(stream(dst_by_scale, offset), value);
  }

  /// diff_src = diff_dst / s^0.75 + factor x src x (the sum of diff_dst x dst / s over the window)
  void backward(index offset, store_kind kind) {
    load_blocks([&](Zmm to, index side) {
      // Each block is turned into diff_dst x dst / s before the window slides. The two streams may
      // have different distances between blocks, so each offset has its own stride.
      vmovups(to, stream(diff_dst, offset + side * data_block()));
      vmulps(to, stream(dst_by_scale, offset + side * c.workspace_block_stride * float_bytes));
    });
    // The sum needs a register of its own, because the shifts for the neighbours still read own.
    vmovaps(sum, own);
    for_each_neighbour([&](Zmm channel) { vaddps(sum, channel); });
    vmovups(power, at(diff_dst, offset));
    vdivps(power, power, stream(scale_beta, offset));
    vmulps(value, factor, stream(src, offset));
    // sum = sum x value + power.
    vfmadd213ps(sum, value, power);
    store(kind, at(output, offset), sum);
  }

  index data_block() const { return c.data_block_stride * float_bytes; }

  /// `load(register, -1, 0 or 1)` for the blocks that exist. The others stay zero.
  template <class Load>
  void load_blocks(Load load) {
    if (has.previous) load(previous, -1);
    load(own, 0);
    if (has.next) load(next, 1);
  }

  template <class Use>
  void for_each_neighbour(Use use) {
    for (const int distance : {-2, -1, 1, 2}) {
      // The pair of vectors is shifted right by whole channels. With 16 lanes, distance -1 shifts
      // by 15, so lane 0 gets the last channel of previous and lane 1 gets channel 0 of own. The
      // result lies in value, which the next distance overwrites.
      distance < 0 ? valignd(value, own, previous, lanes + distance)
                   : valignd(value, next, own, distance);
      use(value);
    }
  }

  /// A line of a stream, which is prefetched one step and eight steps ahead.
  Address stream(const Reg64& base, index offset) {
    // Near the end of a run these addresses lie past the data, which is harmless because a
    // prefetch does not fault.
    prefetcht0(at(base, offset + step * line));
    prefetcht2(at(base, offset + 8 * step * line));
    return at(base, offset);
  }

  template <class Body>
  void for_each_pixel(Body body) {
    const auto straight = [&](index pixels) {
      for (index j = 0; j < pixels; ++j) body(j * line);
    };
    repeat(steps_left, c.pixels / step, [&] {
      straight(step);
      advance({src, diff_dst, output, scale_beta, dst_by_scale}, step * line);
    });
    // The pointers have moved past the full turns, so the offsets start from 0 again. With 14
    // pixels and a step of 4, three turns leave 2 pixels.
    straight(c.pixels % step);
  }

  void set(const Zmm& vector, float constant) {
    // A vector register cannot be loaded from an immediate, so the bits pass through ebx, which
    // holds none of the pointers or the count.
    mov(ebx, std::bit_cast<std::uint32_t>(constant));
    vpbroadcastd(vector, ebx);
  }

  // Declared before step, whose initializer reads it. It is a reference, so the configuration must
  // outlive the generator.
  const dnn_jit_lrn_conf& c;
  const neighbours has;
  const index step;  ///< The pixels of one turn of the loop.
  const Reg64 src = rax, diff_dst = r9, output = r8, scale_beta = rdx, dst_by_scale = rsi;
  const Reg64 steps_left = r10;
  const Zmm factor = zmm0, k = zmm1, previous = zmm2, own = zmm3, next = zmm4;
  const Zmm sum = zmm5, power = zmm6, value = zmm7;
};

}  // namespace

dnn_jit_kernel<args> generate_lrn_kernel(const dnn_jit_lrn_conf& conf, neighbours has) {
  return {generate<lrn_generator>("qel_dnn_jit_lrn", conf, has)};
}

}  // namespace qel::dnn::jit
