// Plans that work on a square matrix in place. The engine transforms its rows, and transpositions
// turn the columns into rows.
#include "dft/plans/square.h"

#include "dft/compute/copy.h"
#include "dft/plans/engine_spec.h"
#include "dft/plans/scratch.h"
#include "dft/plans/twiddles.h"
#include "trans/kernels/square.h"

namespace qel::dft::plans {

template <class T>
void transpose_square(member me, index n, T* matrix, index pitch) {
  trans::transpose_tile_bands(n, matrix, pitch, std::int32_t(me.rank), std::int32_t(me.count));
}

template void transpose_square(member, index, cfloat*, index);
template void transpose_square(member, index, cdouble*, index);

namespace {

template <class T>
class square_rows {
 public:
  static constexpr index tile = simd::vec<T>::lanes;

  dft_status build(index side, index pitch) {
    side_ = side;
    pitch_ = pitch;
    return engine_.build(side);
  }

  /// A thread for each band of tiles at most. Rows that outgrow the first cache go to whole groups
  /// of threads; `load` is how many rows, in fractions of a group, then share a cache.
  index team_size(index threads, index group, index load) const {
    constexpr index cache_bytes = 32'768;
    if (threads >= side_ / tile) return side_ / tile;
    if (group < 1 || threads < group) return threads;
    const index row_bytes = side_ * index{sizeof(T)} * (is_power_of_two(side_) ? 1 : 2);
    return row_bytes * load / group > cache_bytes ? round_down(threads, group) : threads;
  }

  void transpose(member me, T* matrix) const { transpose_square(me, side_, matrix, pitch_); }

  /// Transforms the member's rows, each after its `twiddles`, if there are any.
  dft_status transform(member me, direction way, T* matrix,
                       const matrix_twiddles<real_t<T>>* twiddles = nullptr) const {
    const scratch<char, 32'768> work(engine_.work_bytes());
    if (!work) return dft_out_of_memory;
    const bool beyond_cache = side_ * side_ * index{sizeof(T)} >= 524'288;
    return for_each_item(me.balanced_blocks(side_, 1), [&](index r) {
      T* row = matrix + r * pitch_;
      if (beyond_cache) prefetch_vector(row, side_);
      if (twiddles) twiddles->apply(way, r, row, row);
      return engine_(way, row, row, work.data());
    });
  }

 private:
  index side_, pitch_;
  engine_spec<real_t<T>> engine_;
};

bool is_plain_in_place(const dft_descriptor& d) {
  return stores_complex(d) && is_in_place(d) && d.transform_count == 1 && is_unscaled(d);
}

index processor_threads(const dft_descriptor& d) {
  return d.env->small_thread_count() * d.env->batch_count();
}

template <class T>
class square_2d_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    return is_plain_in_place(d) && has_contiguous_rows(d, 2) && dim_of(d, 1).length == d.length0 &&
           d.length0 % square_rows<T>::tile == 0;
  }

  dft_status build(dft_descriptor& d) {
    const dft_status status = rows_.build(d.length0, dim_of(d, 1).in_stride);
    const index group = processor_threads(d);
    threads_ = rows_.team_size(d.thread_count, group, d.thread_count + group - 1);
    return status;
  }

  dft_status transform(const dft_descriptor& d, direction way, const T*, T* data) const {
    return run(d.env->parallel_run_d, threads_, [&](member me) {
      const auto transform = [&] { return rows_.transform(me, way, data); };
      const auto transpose = [&] { rows_.transpose(me, data); };
      return in_stages(me, transform, transpose, transform, transpose);
    });
  }

 private:
  square_rows<T> rows_;
  index threads_;
};

/// One long vector whose length is a square, by the six-step algorithm.
template <class T>
class six_step_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    constexpr index shortest = is_single<T> ? 65'536 : 16'384;
    const index side = side_of(d);
    return is_plain_in_place(d) && has_contiguous_rows(d, 1) && !is_inner(d) &&
           d.thread_count >= 2 && d.length0 >= shortest && side * side == d.length0 &&
           side % square_rows<T>::tile == 0;
  }

  dft_status build(dft_descriptor& d) {
    const index side = side_of(d), group = max<index>(processor_threads(d) / 4, 1);
    const dft_status status =
        first_failure({rows_.build(side, side), twiddles_.build(d, d.length0, side, side)});
    limit_threads(d, rows_.team_size(d.thread_count, group, round_up(d.thread_count, group)));
    return status;
  }

  dft_status transform(const dft_descriptor& d, direction way, const T*, T* data) const {
    return run(d.env->parallel_run_d, d.thread_count, [&](member me) {
      const auto transpose = [&] { rows_.transpose(me, data); };
      const auto first = [&] { return rows_.transform(me, way, data); };
      const auto second = [&] { return rows_.transform(me, way, data, &twiddles_); };
      return in_stages(me, transpose, first, transpose, second, transpose);
    });
  }

 private:
  static index side_of(const dft_descriptor& d) { return index(sqrt(double(d.length0))); }

  square_rows<T> rows_;
  matrix_twiddles<real_t<T>> twiddles_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::square_inplace_2d = candidate_of<T, square_2d_plan<T>>;
template const dft_plan_candidate candidates<cfloat>::square_inplace_2d;
template const dft_plan_candidate candidates<cdouble>::square_inplace_2d;

template <class T>
const dft_plan_candidate candidates<T>::large_inplace_1d = candidate_of<T, six_step_plan<T>>;
template const dft_plan_candidate candidates<cfloat>::large_inplace_1d;
template const dft_plan_candidate candidates<cdouble>::large_inplace_1d;

}  // namespace qel::dft::plans
