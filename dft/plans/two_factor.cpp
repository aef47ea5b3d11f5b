// One long vector of n = P Q points, P <= Q, in two stages:
//
// 1. the P columns x[j + P k] are transformed, twiddled, and written as rows of Q points;
// 2. the Q columns of that matrix are transformed, which leaves the spectrum in natural order.
//
// Out of place the matrix is the output; in place it is a work array. The twiddle of row j and
// column k is T[j + k] conj(T[j] T[k]), with T[m] = c exp(-+pi i m^2 / n) and c^3 the scale.
#include <cmath>

#include "dft/compute/copy.h"
#include "dft/plans/factors.h"
#include "dft/plans/passes.h"
#include "dft/plans/scratch.h"
#include "dft/plans/twiddles.h"
#include "support/sweep.h"
#include "support/tiles.h"

namespace qel::dft::plans {
namespace {

/// At such a stride, the points of a column fall into few cache sets.
constexpr bool is_critical(index stride) {
  return is_power_of_two(stride) && 64 <= stride && stride <= 2048;
}

/// Bundles of a matrix's columns, each in a slot where its points are adjacent. They move several
/// at a time, because memory serves a run of lines far better than single ones.
template <class C>
class bundle_slots {
  static constexpr index width = simd::vec<C>::lanes;

 public:
  static constexpr index most_columns = 8 * width;

  bundle_slots(index length, index stride)
      : length_(length), stride_(stride), storage_((most_columns + width) * (length + 1)) {}

  explicit operator bool() const { return bool(storage_); }

  /// The slot of the bundle that starts at a column; there is a spare one before the first.
  C* operator[](index column) const { return storage_.data() + (column + width) * (length_ + 1); }

  void gather(const C* matrix, index columns) const {
    for_each_line(matrix, columns, 0, [](const C* line, C* held, auto lanes) QEL_LAMBDA {
      simd::store(held, simd::load(line, lanes));
    });
  }

  /// Each bundle comes from the slot before its own.
  void scatter(C* matrix, index columns) const {
    for_each_line(matrix, columns, -width, [](C* line, const C* held, auto lanes) QEL_LAMBDA {
      simd::store(line, simd::load(held), lanes);
    });
  }

 private:
  template <class Move>
  void for_each_line(auto* row, index columns, index first_slot, Move move) const {
    constexpr index rows_ahead = 16;
    const index ahead = rows_ahead * stride_ * index{sizeof(C)}, pitch = length_ + 1;
    C* held = (*this)[first_slot];
    for (index k = 0; k < length_; ++k, row += stride_, held += width)
      sweep<C>(0, columns, [=](index j, auto lanes) QEL_LAMBDA {
        simd::prefetch<simd::cache::l2>(row + j, ahead);
        move(row + j, held + j * pitch, lanes);
      });
  }

  index length_, stride_;
  work_buffer<C> storage_;  ///< A line of padding keeps the slots in different cache sets.
};

template <class R>
class two_factor_plan {
  using C = complex<R>;
  static constexpr index width = bundle_size<R>;

 public:
  static bool applies(const dft_descriptor& d) {
    const index n = d.length0;
    const bool engine_is_faster = d.thread_count == 1 && n <= 16'384 && is_power_of_two(n);
    return stores_complex(d) && is_one_vector(d) && n >= 4096 && !engine_is_faster &&
           divisor_near_root(n) >= width;
  }

  dft_status build(dft_descriptor& d) {
    p_ = divisor_near_root(d.length0);
    q_ = d.length0 / p_;
    choose_threads(d);
    return first_failure({build_chirp(d, direction::forward), build_chirp(d, direction::backward),
                          build_first_stage(), build_second_stage(is_in_place(d))});
  }

  dft_status transform(const dft_descriptor& d, direction way, const C* in, C* out) const {
    const scratch<C> work(is_in_place(d) ? p_ * q_ : 0);
    if (!work) return dft_out_of_memory;
    C* matrix = is_in_place(d) ? work.data() : out;
    return run(d.env->parallel_run_d, d.thread_count, [&](member me) {
      const range rows = me.grouped_slice(p_, width);
      return in_stages(
          me,
          [&] {
            return has_long_rows() ? first_stage_in_rows(way, in, matrix, rows)
                                   : first_stage_in_bundles(way, in, matrix, rows);
          },
          [&] { return second_stage(way, matrix, out, me.grouped_slice(q_, width)); });
    });
  }

 private:
  bool has_long_rows() const { return q_ % 4096 == 0; }

  /// If the bundles of all threads outgrow the cache, only those that share it are kept.
  void choose_threads(dft_descriptor& d) const {
    limit_threads(d, ceil_div(p_, width));
    const index neighbours = d.env->small_thread_count();
    const index bytes = simd::vector_bytes * q_ * (is_in_place(d) ? 2 : 3);
    if (bytes * ceil_div(d.thread_count, neighbours) > assumed_cache_bytes)
      limit_threads(d, neighbours);
  }

  dft_status build_chirp(const dft_descriptor& d, direction way) {
    const double modulus = std::cbrt(double(committed_scale<R>(d, way)));
    return tabulate(d, chirps_[int(way)], p_ + q_, [&](index m) {
      const cdouble root = chirp_root(m, 2 * d.length0);
      return modulus * (way == direction::forward ? root : conj(root));
    });
  }

  dft_status build_first_stage() {
    if (has_long_rows()) return row_.build({.name = "1D_LRG|r", .dim = contiguous(q_)});
    const bool buffered = is_critical(p_);
    return first_columns_.build({.name = buffered ? "1D_LRG|cb" : "1D_LRG|ce",
                                 .dim = {q_, buffered ? width : p_, width},
                                 .placement = dft_not_in_place},
                                p_, buffered ? "1D_LRG|ctb" : "1D_LRG|cte");
  }

  dft_status build_second_stage(bool from_work_array) {
    const index stride = is_critical(q_) ? width : q_;
    const bool moves = from_work_array || is_critical(q_);
    return second_columns_.build({.name = "1D_LRG|c",
                                  .dim = {p_, stride, stride},
                                  .placement = moves ? dft_not_in_place : dft_in_place},
                                 q_, "1D_LRG|ct");
  }

  /// Stores the values at column k of row j, times their twiddles.
  QEL_INLINE auto twiddling_store(direction way, C* matrix) const {
    return [=, q = q_, chirp = chirps_[int(way)].data()](index k, index j, interleaved<R> values,
                                                         auto lanes) QEL_LAMBDA {
      const auto squares = mul(simd::broadcast(chirp[j]), simd::load(chirp + k, lanes));
      const auto twiddles = mul(simd::load(chirp + j + k, lanes), conj(squares));
      simd::store(matrix + j * q + k, mul(values, twiddles), lanes);
    };
  }

  dft_status first_stage_in_rows(direction way, const C* in, C* matrix, range rows) const {
    const auto store = twiddling_store(way, matrix);
    return for_each_block(rows, width, [&](index first, index count) {
      gather_strided(q_, count, matrix + first * q_, q_, in + first, p_, 1);
      return for_each_item({first, first + count}, [&](index j) {
        C* row = matrix + j * q_;
        const dft_status status = row_(way, row);
        sweep<C>(0, q_, [=](index k, auto lanes) QEL_LAMBDA {
          store(k, j, simd::load(row + k, lanes), lanes);
        });
        return status;
      });
    });
  }

  dft_status first_stage_in_bundles(direction way, const C* in, C* matrix, range rows) const {
    const bundle_slots<C> slots(q_, p_);
    if (!slots) return dft_out_of_memory;
    return for_each_block(rows, slots.most_columns, [&](index first, index columns) {
      if (is_critical(p_)) slots.gather(in + first, columns);
      return for_each_block({0, columns}, width, [&](index j, index count) {
        const C* bundle = is_critical(p_) ? slots[j] : in + first + j;
        const dft_status status = first_columns_(way, bundle, slots[-width], {0, count});
        store_as_rows(way, slots[-width], matrix, first + j, count);
        return status;
      });
    });
  }

  void store_as_rows(direction way, const C* bundle, C* matrix, index first, index count) const {
    const auto store = twiddling_store(way, matrix);
    transpose_tiles<C>(
        count, q_,
        [=](index, index k, auto lanes)
            QEL_LAMBDA { return simd::load(bundle + k * width, lanes); },
        [=](index k, index j, auto values, auto lanes)
            QEL_LAMBDA { store(k, first + j, values, lanes); });
  }

  dft_status second_stage(direction way, const C* matrix, C* out, range own) const {
    if (!is_critical(q_)) return second_columns_(way, matrix, out, own);
    const bundle_slots<C> slots(p_, q_);
    if (!slots) return dft_out_of_memory;
    return for_each_block(own, slots.most_columns, [&](index first, index columns) {
      slots.gather(matrix + first, columns);
      const dft_status status = for_each_block({0, columns}, width, [&](index k, index count) {
        return second_columns_(way, slots[k], slots[k - width], {0, count});
      });
      slots.scatter(out + first, columns);
      return status;
    });
  }

  index p_, q_;
  heap_buffer<C> chirps_[2];  ///< By direction.
  pass<C> row_;
  column_pass<R> first_columns_, second_columns_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::two_factor_1d = candidate_of<T, two_factor_plan<real_t<T>>>;
template const dft_plan_candidate candidates<cfloat>::two_factor_1d;
template const dft_plan_candidate candidates<cdouble>::two_factor_1d;

}  // namespace qel::dft::plans
