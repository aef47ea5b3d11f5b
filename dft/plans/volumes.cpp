// One three-dimensional transform by one-dimensional passes: the rows and the columns of each
// plane while it is in the cache, and then the pencils across the planes.
#include "dft/plans/passes.h"
#include "dft/plans/scratch.h"

namespace qel::dft::plans {
namespace {

/// Calls `body(item, member)` for the member's items. With two threads or more for each item, they
/// form crews, which can meet at `barriers`, if given; otherwise each item has a lone member.
template <class Body>
dft_status share_in_crews(member me, index items, dft_team* barriers, Body body) {
  // With 10 members and 4 items, crews have 2 members: rank 5 is member 1 of the crew for item 2,
  // and ranks 8 and 9 stay idle but still report success. With 7 members the quotient is 1, so the
  // items are dealt out to lone members. If `barriers` is null, the members of a crew must not
  // wait for each other in `body`.
  const index crew = me.count / items;
  if (crew < 2) return for_each_item(me.chunk(items), [&](index i) { return body(i, member{}); });
  const index item = me.rank / crew;
  if (item >= items) return dft_ok;
  return body(item, member{me.rank % crew, crew, barriers ? barriers + item : nullptr});
}

bool is_large_volume(const dft_descriptor& d) {
  if (!stores_complex(d) || !has_contiguous_rows(d, 3) || d.transform_count != 1) return false;
  const dft_dim rows = dim_of(d, 1), planes = dim_of(d, 2);
  const auto [shortest, longest] = std::minmax({d.length0, rows.length, planes.length});
  // A single thread needs a side above 16, so it leaves 16 x 16 x 16 to other plans, while two
  // threads take it. The strides must grow from rows to planes on both sides, because the passes
  // treat a plane as the inner unit.
  return shortest > 8 && (longest > 16 || d.thread_count > 1) &&
         rows.in_stride < planes.in_stride && rows.out_stride < planes.out_stride;
}

/// From a signal of element type T to complex values: all that complex data needs.
template <class T>
class volume_plan {
  using R = real_t<T>;
  using C = complex<R>;

 public:
  static bool applies(const dft_descriptor& d) { return is_large_volume(d) && is_unscaled(d); }

  dft_status build(dft_descriptor& d) {
    static constexpr const char* names[2][5] = {
        {"3D_R|f1d", "3D_R|f2d", "3D_R|f2dt", "3D_R|f3d", "3D_R|f3db"},
        {"3D_C2C|1d", "3D_C2C|2db", "3D_C2C|2d", "3D_C2C|3d", "3D_C2C|3db"}};
    const auto [row, bundle, tail, pencil, block] = names[is_complex<T>];
    length_ = d.length0;
    // Real input has a conjugate-even spectrum, so only the first half is kept: 5 bins for 8
    // reals, and 4 for 7.
    bins_ = is_complex<T> ? length_ : length_ / 2 + 1;
    rows_ = dim_of(d, 1);
    planes_ = dim_of(d, 2);
    // The columns are described by the output strides alone, since the row pass has already moved
    // the data there. The scale goes to the pencils and to no other pass, so it is applied once;
    // the real plan relies on this in both directions, as it borrows these pencils.
    return first_failure({row_.build({.name = row, .dim = dim_of(d, 0), .placement = d.placement}),
                          columns_.build({.name = bundle, .dim = in_output(rows_)}, bins_, tail),
                          pencils_.build(planes_.length, scales_of(d), pencil, block)});
  }

  dft_status transform(const dft_descriptor& d, direction way, const T* in, C* out) const {
    const index threads = min<index>(d.thread_count, useful_threads());
    // One barrier per thread is enough: crews form only with at least two threads for each plane,
    // so there are never more crews than threads. The array has to outlive the run, as the crews
    // meet at its elements.
    const scratch<dft_team> barriers(threads);
    if (!barriers) return dft_out_of_memory;
    std::fill_n(barriers.data(), threads, dft_team{});
    const auto plane = [&](index p, member crew) {
      return transform_plane(crew, way, in + p * planes_.in_stride, out + p * planes_.out_stride);
    };
    return run(d.env->parallel_run_d, threads, [&](member me) {
      // A pencil crosses all planes, so no pencil may start before every plane is finished.
      return in_stages(
          me, [&] { return share_in_crews(me, planes_.length, barriers.data(), plane); },
          [&] { return transform_pencils(me, way, out); });
    });
  }

  const pencil_pass<R>& pencils() const { return pencils_; }

 private:
  index useful_threads() const {
    if (!is_complex<T>) return 2 * max(rows_.length, planes_.length);
    // The first bound comes from the planes, where a crew shares out rows and then bundles of
    // columns; the second comes from the pencils. With 64 points each way and bundles of 8 there
    // are 8 bundles, so the bounds are 8 * 64 = 512 and 64 * 4 = 256, and 256 threads are useful.
    const index bundles = bins_ / bundle_size<R>;
    return min(min(bundles, rows_.length) * planes_.length,
               rows_.length * max<index>(bundles / 2, 1));
  }

  dft_status transform_plane(member crew, direction way, const T* in, C* out) const {
    const auto row = [&](index r) {
      const T* from = in + r * rows_.in_stride;
      C* to = out + r * rows_.out_stride;
      prefetch_vector(to, bins_);
      // In place both pointers are the same row, which needs one prefetch only. The cast allows
      // the comparison when the input is real and the output complex.
      if (static_cast<const void*>(from) != to) prefetch_vector(from, length_);
      return row_(way, from, to);
    };
    // The columns run through all rows of the plane, so the crew must meet after the rows. This is
    // what the barrier of each crew is for.
    return in_stages(
        crew, [&] { return for_each_item(crew.chunk(rows_.length), row); },
        [&] { return columns_(way, out, out, crew.grouped_slice(bins_, bundle_size<R>)); });
  }

  /// Rows without gaps count as one long row.
  dft_status transform_pencils(member me, direction way, C* data) const {
    // With 65 bins, 64 rows and an output stride of 65, this gives one row of 4160 pencils, which
    // all members share as a single crew. With a stride of 66 there are 64 rows of 65 pencils, and
    // the gaps are never touched. The members work on separate pencils, so they need no barrier.
    const index rows = rows_.out_stride == bins_ ? 1 : rows_.length;
    const index pencils = bins_ * rows_.length / rows;
    return share_in_crews(me, rows, nullptr, [&](index r, member crew) {
      const auto row = lattice_of(data + r * rows_.out_stride, planes_.out_stride, 1);
      return pencils_(way, row, row, crew.balanced_blocks(pencils, pencil_pass<R>::width));
    });
  }

  index length_, bins_;  ///< The elements in a row of the input, and of the output.
  dft_dim rows_, planes_;
  pass<T> row_;
  column_pass<R> columns_;
  pencil_pass<R> pencils_;
};

/// Backward, the order is reversed, and the rows are transformed within the output, in Perm order.
/// An output row cannot hold the last complex column, which waits in a work array until then.
template <class R>
class real_volume_plan {
  using C = complex<R>;

 public:
  static bool applies(const dft_descriptor& d) {
    if (!is_large_volume(d)) return false;
    const index n = d.length0, bins = n / 2 + 1;
    const auto [rows, in_row, out_row] = dim_of(d, 1);
    const index in_plane = dim_of(d, 2).in_stride, out_plane = dim_of(d, 2).out_stride;
    // Lengths and strides count reals on the real side and complex values on the other, hence n
    // for one and bins for the other.
    const auto holds = [rows = rows](index row, index plane, index length) {
      return row >= length && plane >= length * rows;
    };
    const bool forward = holds(in_row, in_plane, n) && holds(out_row, out_plane, bins);
    // This adds only odd lengths: with an even n, the same strides already pass the backward test
    // below.
    const bool dense =
        out_row == n && out_plane == n * rows && in_row == bins && in_plane == bins * rows;
    const bool backward = holds(in_row, in_plane, bins) && holds(out_row, out_plane, n) &&
                          out_row % 2 == 0 && out_plane % 2 == 0;
    // With an even n, an output that can hold real rows must also be usable as complex columns.
    const bool misaligned = n % 2 == 0 && out_row >= n && out_row % 2 != 0;
    return (forward || dense || backward) && !misaligned;
  }

  dft_status build(dft_descriptor& d) {
    n_ = d.length0;
    rows_ = dim_of(d, 1);
    planes_ = dim_of(d, 2);
    // The stride counts reals, but the even columns are transformed as complex values, so it is
    // halved. This is why an odd stride is refused for even n.
    const index pitch = rows_.out_stride / 2;
    return first_failure(
        {forward_.build(d),
         row_.build({.name = "3D_R|b1d", .dim = contiguous(n_), .format = dft_perm_format}),
         buffered_columns_.build(rows_.length, {}, "3D_R|b2dt", n_ % 2 ? "3D_R|b2do" : nullptr),
         n_ % 2 ? dft_ok
                : columns_.build({.name = "3D_R|b2de",
                                  .dim = {rows_.length, pitch, pitch},
                                  .batch = contiguous(n_ / 2)})});
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    return forward_.transform(d, direction::forward, in, out);
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    // One value for each row of each plane. The pencils fill the array in the first stage, and
    // plane p reads its part from p * rows on in the second.
    const scratch<C> last_columns(rows_.length * planes_.length);
    if (!last_columns) return dft_out_of_memory;
    const auto plane = [&](index p) {
      return backward_plane(out + p * planes_.out_stride, last_columns.data() + p * rows_.length);
    };
    const index threads = min<index>(d.thread_count, max(rows_.length, planes_.length));
    return run(d.env->parallel_run_d, threads, [&](member me) {
      return in_stages(
          me, [&] { return backward_pencils(me, in, out, last_columns.data()); },
          [&] { return for_each_item(me.chunk(planes_.length), plane); });
    });
  }

 private:
  static constexpr direction way = direction::backward;
  static constexpr index block = pencil_pass<R>::width;

  dft_status backward_pencils(member me, const C* in, R* out, C* last_columns) const {
    const pencil_pass<R>& pencils = forward_.pencils();
    const auto row = [&](index r, member crew) {
      // Only n / 2 columns go to the output, as pairs of reals 2 apart. For n = 8 they fill the
      // row, where all 5 bins would need 10 reals; for n = 7 they take 6 of the 7.
      return pencils(way, lattice_of(in + r * rows_.in_stride, planes_.in_stride, 1),
                     {out + r * rows_.out_stride, planes_.out_stride, 2},
                     crew.balanced_blocks(n_ / 2, block));
    };
    return first_failure({share_in_crews(me, rows_.length, nullptr, row),
                          pencils(way, lattice_of(in + n_ / 2, planes_.in_stride, rows_.in_stride),
                                  lattice_of(last_columns, rows_.length, 1),
                                  me.balanced_blocks(rows_.length, block))});
  }

  dft_status backward_plane(R* plane, const C* last_column) const {
    const auto row = [&](index r) { return row_(way, plane + r * rows_.out_stride); };
    // The order is fixed: a row can be transformed only when all its columns, the last one
    // included, are in their Perm places.
    return one_after_another(
        [&] { return n_ % 2 ? odd_columns(plane, last_column) : even_columns(plane, last_column); },
        [&] {
          return for_each_item({0, rows_.length}, row);
        });
  }

  /// The last column, real by now, takes the imaginary slots of the first.
  dft_status even_columns(R* plane, const C* last_column) const {
    // The complex columns must come first, as they still use the imaginary slots that the last
    // column then overwrites. For n = 8 a row ends as R0 R4 R1 I1 R2 I2 R3 I3.
    return first_failure({columns_(way, plane), buffered_columns_.to_real_parts(
                                                    last_column, 1, plane + 1, rows_.out_stride)});
  }

  /// The other columns move one real to the left, over the imaginary slots of the first.
  dft_status odd_columns(R* plane, const C* last_column) const {
    const auto from = [&](index real) { return lattice<R>{plane + real, rows_.out_stride, 2}; };
    // Each step frees the slot that the next one writes. For n = 7, column 0 shrinks to real 0,
    // columns 1 and 2 move from reals 2 to 5 down to 1 to 4, and the last column takes reals 5 and
    // 6. In another order, values would be overwritten before they are read.
    return first_failure(
        {buffered_columns_(way, from(0), from(0), {0, 1}),
         buffered_columns_(way, from(2), from(1), {0, n_ / 2 - 1}),
         buffered_columns_(way, lattice_of(last_column, 1, 0), from(n_ - 2), {0, 1})});
  }

  index n_;
  dft_dim rows_, planes_;
  // Does the whole forward transform, and its pencils also serve backward, so it is built in
  // either case.
  volume_plan<R> forward_;
  pass<R> row_;
  // Built for even n only; with an odd n the buffered columns do all the work.
  pass<C> columns_;
  pencil_pass<R> buffered_columns_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::volume_by_1d =
    candidate_of<T, std::conditional_t<is_complex<T>, volume_plan<T>, real_volume_plan<T>>>;
template const dft_plan_candidate candidates<float>::volume_by_1d;
template const dft_plan_candidate candidates<double>::volume_by_1d;
template const dft_plan_candidate candidates<cfloat>::volume_by_1d;
template const dft_plan_candidate candidates<cdouble>::volume_by_1d;

}  // namespace qel::dft::plans
