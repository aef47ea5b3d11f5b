// The matrix product behind all three passes of a 1x1 convolution. Its loops are, from the outside:
// load (blocks of vectors), bcast (tiles of sums in registers) and reduce (unrolled runs of steps).
// A tile is summed from zero; then the stored value or the bias is added.
#include "dnn/jit/conv_kernels.h"
#include "dnn/jit/generator.h"

namespace qel::dnn::jit {
namespace {

/// All distances are in bytes. Within a run, the vectors of the steps are consecutive.
struct product_shape {
  index sums, tail_sums;  ///< Of a tile, and of the one that ends the matrix, if that is shorter.
  index steps, depth;     ///< Of a run, and of one multiply-add.
  index scalar_per_sum, scalar_per_step;
  index scalars_per_run, scalars_per_tile;
  index vectors_per_run, vectors_per_load, result_per_load;
  bool with_bias;
};

class product_generator : public jit_generator {
 public:
  product_generator(std::uint8_t* draft, const product_shape& shape)
      : jit_generator(draft), s(shape) {}

  void emit() {
    mov(scalars, argument(&product_args::scalars));
    mov(vectors, argument(&product_args::vectors));
    mov(result, argument(&product_args::result));
    mov(bias, argument(&product_args::bias));
    mov(loads_left, argument(&product_args::load_count));
    count_down(loads_left, [&] {
      if (s.with_bias) prefetcht1(at(bias, line));
      all_tiles();
      advance({vectors}, s.vectors_per_load);
      advance({result}, s.result_per_load);
      advance({bias}, line);
    });
  }

 private:
  /// What is read after a run, and so is prefetched during it.
  struct upcoming {
    RegExp scalars, vectors;
  };

  void all_tiles() {
    Label more, last;
    mov(tile_scalars, scalars);
    mov(tile_result, result);
    mov(sums_left, argument(&product_args::bcast_count));
    L(more);
    sub(sums_left, s.sums);
    jle(last);
    tile(s.sums, false);
    advance({tile_scalars}, s.scalars_per_tile);
    advance({tile_result}, s.sums * line);
    jmp(more);
    L(last);
    if (s.tail_sums == 0) return tile(s.sums, true);
    if_zero([&] { tile(s.sums, true); }, [&] { tile(s.tail_sums, true); });
  }

  void tile(index sums, bool is_last) {
    for (index j = 0; j < sums; ++j) clear(Zmm(j));
    mov(run_scalars, tile_scalars);
    mov(run_vectors, vectors);
    mov(runs_left, argument(&product_args::reduce_count));
    Label last_run;
    dec(runs_left);
    jz(last_run);
    count_down(runs_left, [&] {
      run(sums, is_last,
          {run_scalars + immediate(s.scalars_per_run), run_vectors + immediate(s.vectors_per_run)});
      advance({run_scalars}, s.scalars_per_run);
      advance({run_vectors}, s.vectors_per_run);
    });
    L(last_run);
    run(sums, is_last,
        is_last ? upcoming{scalars, vectors + immediate(s.vectors_per_load)}
                : upcoming{tile_scalars + immediate(s.scalars_per_tile), vectors});
    store_tile(sums);
  }

  void run(index sums, bool in_last_tile, const upcoming& next) {
    index products = 0;
    for_each_operand(run_vectors, 0, s.steps, s.depth, [&](index step, index depth) {
      for (index j = 0; j < sums; ++j) {
        multiply_add(Zmm(j), step, depth, run_scalars,
                     j * s.scalar_per_sum + step * s.scalar_per_step);
        for (index i = 0; i < depth; ++i) prefetch_after(products++, sums, in_last_tile, next);
      }
    });
  }

  /// The first half of a run fetches the next scalars, and the second the next vectors. The last
  /// tile also brings the same run of the next block of vectors into the second-level cache.
  void prefetch_after(index product, index sums, bool in_last_tile, const upcoming& next) {
    const index half = s.steps * sums / 2, per_line = lanes / 2;
    if (product < half) {
      if (product % per_line == 0) prefetcht0(at(next.scalars, product / per_line * line));
      return;
    }
    const index distant = in_last_tile ? s.steps : 0;
    const index spacing = max<index>(half / (distant + s.steps), 1), n = (product - half) / spacing;
    if ((product - half) % spacing != 0) return;
    if (n < distant)
      prefetcht1(at(run_vectors, s.vectors_per_load + n * line));
    else if (n < distant + s.steps)
      prefetcht0(at(next.vectors, (n - distant) * line));
  }

  void store_tile(index sums) {
    const auto add_lines = [&](Reg64 from, index spacing) {
      for (index j = 0; j < sums; ++j) vaddps(Zmm(j), at(from, j * spacing));
    };
    const auto store_all = [&](store_kind kind) {
      for (index j = 0; j < sums; ++j) store(kind, at(tile_result, j * line), Zmm(j));
    };
    cmp(argument(&product_args::accumulate), 0);
    if_zero(
        [&] {
          if (s.with_bias) add_lines(bias, 0);
        },
        [&] { add_lines(tile_result, line); });
    cmp(argument(&product_args::is_final), 0);
    if_zero([&] { store_all(store_kind::ordinary); },
            [&] { by_alignment(tile_result, store_all); });
  }

  const product_shape s;
  const Reg64 scalars = r8, vectors = r9, result = r10, bias = r12, loads_left = r11;
  const Reg64 tile_scalars = rbx, tile_result = rdi, sums_left = rsi;
  const Reg64 run_scalars = r14, run_vectors = r15, runs_left = rdx;
};

}  // namespace

dnn_jit_kernel<product_args> generate_activation_product(const dnn_jit_conv_conf& c) {
  const product_shape shape{.sums = c.pixel_block,
                            .tail_sums = c.x.out * c.y.out % c.pixel_block,
                            .steps = lanes,
                            .depth = c.later_processor ? quad : 1,
                            .scalar_per_sum = line,
                            .scalar_per_step = float_bytes,
                            .scalars_per_run = c.src_plane() * float_bytes,
                            .scalars_per_tile = c.pixel_block * line,
                            .vectors_per_run = c.filter_per_ic_block() * float_bytes,
                            .vectors_per_load = c.filter_per_oc_block() * float_bytes,
                            .result_per_load = c.dst_plane() * float_bytes,
                            .with_bias = c.with_bias};
  return {generate<product_generator>(activation_kernel_name(c), shape)};
}

dnn_jit_kernel<product_args> generate_filter_product(const dnn_jit_conv_conf& c,
                                                     index weights_block_stride) {
  const product_shape shape{.sums = lanes,
                            .tail_sums = 0,
                            .steps = c.spatial_chunk,
                            .depth = 1,
                            .scalar_per_sum = float_bytes,
                            .scalar_per_step = line,
                            .scalars_per_run = c.spatial_chunk * line,
                            .scalars_per_tile = c.src_plane() * float_bytes,
                            .vectors_per_run = c.spatial_chunk * line,
                            .vectors_per_load = c.dst_plane() * float_bytes,
                            .result_per_load = weights_block_stride * float_bytes,
                            .with_bias = false};
  return {generate<product_generator>(filter_kernel_name, shape)};
}

}  // namespace qel::dnn::jit
