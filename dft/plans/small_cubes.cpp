// Squares and cubes whose side has a codelet: a single-transform codelet for each row, and bundle
// codelets along the other dimensions. Each transform is the work of one thread.
#include "dft/plans/plan.h"

namespace qel::dft::plans {
namespace {

template <class T>
struct grid {
  T* data;
  index row_stride, plane_stride;

  T* row(index r, index p) const { return data + r * row_stride + p * plane_stride; }
};

/// The first `columns` columns of a matrix of complex values.
template <class R>
class column_codelets {
 public:
  column_codelets(index side, index columns, direction way)
      : columns_(columns),
        full_(full_bundle_row<R>(way)[side - 1]),
        masked_(bundle_row<R>(way)[side - 1]) {}

  void operator()(const complex<R>* in, index in_stride, complex<R>* out, index out_stride) const {
    index j = 0;
    for (; j + bundle_size<R> <= columns_; j += bundle_size<R>)
      full_(in + j, in_stride, out + j, out_stride);
    if (j < columns_) masked_(in + j, in_stride, out + j, out_stride, int(columns_ - j));
  }

 private:
  index columns_;
  full_bundle_codelet<R> full_;
  bundle_codelet<R> masked_;
};

template <class R, int Rank>
class small_cube_plan {
  using C = complex<R>;
  static constexpr index longest = 32;

 public:
  static bool applies(const dft_descriptor& d) {
    const index n = d.length0;
    const auto is_side = [=](dft_dim dim) { return dim.length == n; };
    return stores_complex(d) && is_unscaled(d) && has_contiguous_rows(d, Rank) &&
           std::ranges::all_of(items(d.committed_dims), is_side) && (n <= 16 || n == longest) &&
           !(d.transform_count == 1 && is_worth_sharing(n, d.thread_count));
  }

  dft_status build(dft_descriptor& d) {
    n_ = d.length0;
    return dft_ok;
  }

  dft_status transform(const dft_descriptor& d, direction way, const C* in, C* out) const {
    const auto row_codelet = find_complex_codelet<R>(n_, way).unscaled;
    const column_codelets<R> columns(n_, n_, way);
    return for_each_transform(d, in, out, [&](grid<const C> x, grid<C> y) {
      from_rows(columns, y, y, [&](index r, index p) { row_codelet(x.row(r, p), y.row(r, p)); });
    });
  }

  // A real codelet has its spectrum in Perm order. For an odd side that starts one real into the
  // complex row; either way, only the real that lies in the imaginary slot of bin 0 is out of
  // place.

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    const auto row_codelet = find_real_codelet<R>(n_, direction::forward).unscaled;
    const column_codelets<R> columns(n_, bins(), direction::forward);
    if (!transforms_apart(d, 1, 2)) return dft_inconsistent_configuration;
    return for_each_transform(d, in, out, [&](grid<const R> x, grid<C> y) {
      alignas(64) C local[local_size];
      const grid<C> work = rows_within(x, y) ? y : compact(local);
      from_rows(columns, work, y, [&](index r, index p) {
        C* row = work.row(r, p);
        row_codelet(x.row(r, p), as_reals(row) + n_ % 2);
        row[displaced_bin()] = {std::exchange(row[0].im, 0), 0};
      });
    });
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    const auto row_codelet = find_real_codelet<R>(n_, direction::backward).unscaled;
    const column_codelets<R> columns(n_, bins(), direction::backward);
    if (!transforms_apart(d, 2, 1)) return dft_inconsistent_configuration;
    return for_each_transform(d, in, out, [&](grid<const C> x, grid<R> y) {
      alignas(64) C local[local_size];
      const grid<C> work = rows_within(y, x)
                               ? grid<C>{as_complex(y.data), y.row_stride / 2, y.plane_stride / 2}
                               : compact(local);
      to_rows(columns, x, work, [&](index r, index p) {
        C* row = work.row(r, p);
        row[0].im = row[displaced_bin()].re;
        row_codelet(as_reals(row) + n_ % 2, y.row(r, p));
      });
    });
  }

 private:
  static constexpr index local_size = (longest / 2 + 1) * longest * (Rank == 3 ? longest : 1);

  /// Whether a lone transform should be left to a plan that spreads it over the threads.
  static bool is_worth_sharing(index n, index threads) {
    if (Rank == 2) return n > 8 && threads >= 2;
    return (n == 16 && threads >= 4) || (n == longest && threads >= 2);
  }

  /// Whether each real row lies at the start of its complex row, so that the rows can be
  /// transformed where they lie. Otherwise a transform goes through a compact copy, which reads
  /// every value of the input before it writes the first of the output.
  template <class Reals, class Values>
  static bool rows_within(grid<Reals> reals, grid<Values> values) {
    return reals.data == as_reals(values.data) && reals.row_stride == 2 * values.row_stride &&
           reals.plane_stride == 2 * values.plane_stride;
  }

  /// Whether, in place, each transform's output lies on its own input, elements of `in_reals`
  /// and `out_reals` reals: a layout that holds the real rows within the complex ones for the
  /// other direction would have one transform write over the input of another. A single
  /// transform goes through a compact copy.
  static bool transforms_apart(const dft_descriptor& d, index in_reals, index out_reals) {
    const dft_dim batch = batch_of(d);
    return !is_in_place(d) || batch.length <= 1 ||
           batch.in_stride * in_reals == batch.out_stride * out_reals;
  }

  index bins() const { return n_ / 2 + 1; }
  index displaced_bin() const { return n_ % 2 ? 0 : n_ / 2; }
  grid<C> compact(C* data) const { return {data, bins(), n_ * bins()}; }

  template <class In, class Out, class Body>
  static dft_status for_each_transform(const dft_descriptor& d, const In* in, Out* out, Body body) {
    const dft_dim batch = batch_of(d), rows = dim_of(d, 1), planes = dim_of(d, Rank - 1);
    const auto transform_share = [&](member me) -> dft_status {
      const range own = me.balanced_blocks(batch.length, 1);
      for (index t = own.begin; t < own.end; ++t)
        body({in + t * batch.in_stride, rows.in_stride, planes.in_stride},
             {out + t * batch.out_stride, rows.out_stride, planes.out_stride});
      return dft_ok;
    };
    const index threads = min<index>(d.thread_count, batch.length);
    return threads <= 1 ? transform_share({})
                        : run(d.env->parallel_run_a, threads, transform_share);
  }

  /// `make_row(r, p)` fills a row of `work`; the last pass goes from there to `out`.
  template <class MakeRow>
  void from_rows(const column_codelets<R>& columns, grid<C> work, grid<C> out,
                 MakeRow make_row) const {
    const grid<C> planes = Rank == 3 ? work : out;
    for (index p = 0; p < (Rank == 3 ? n_ : 1); ++p) {
      for (index r = 0; r < n_; ++r) make_row(r, p);
      columns(work.row(0, p), work.row_stride, planes.row(0, p), planes.row_stride);
    }
    for (index r = 0; Rank == 3 && r < n_; ++r)
      columns(work.row(r, 0), work.plane_stride, out.row(r, 0), out.plane_stride);
  }

  /// The mirror image: the first pass goes from `in` to `work`, whose rows `finish_row` takes.
  template <class FinishRow>
  void to_rows(const column_codelets<R>& columns, grid<const C> in, grid<C> work,
               FinishRow finish_row) const {
    for (index r = 0; Rank == 3 && r < n_; ++r)
      columns(in.row(r, 0), in.plane_stride, work.row(r, 0), work.plane_stride);
    const auto planes =
        Rank == 3 ? grid<const C>{work.data, work.row_stride, work.plane_stride} : in;
    for (index p = 0; p < (Rank == 3 ? n_ : 1); ++p) {
      columns(planes.row(0, p), planes.row_stride, work.row(0, p), work.row_stride);
      for (index r = 0; r < n_; ++r) finish_row(r, p);
    }
  }

  index n_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::small_2d = candidate_of<T, small_cube_plan<real_t<T>, 2>>;
template const dft_plan_candidate candidates<float>::small_2d;
template const dft_plan_candidate candidates<double>::small_2d;
template const dft_plan_candidate candidates<cfloat>::small_2d;
template const dft_plan_candidate candidates<cdouble>::small_2d;

template <class T>
const dft_plan_candidate candidates<T>::small_3d = candidate_of<T, small_cube_plan<real_t<T>, 3>>;
template const dft_plan_candidate candidates<float>::small_3d;
template const dft_plan_candidate candidates<double>::small_3d;
template const dft_plan_candidate candidates<cfloat>::small_3d;
template const dft_plan_candidate candidates<cdouble>::small_3d;

}  // namespace qel::dft::plans
