// Two-dimensional transforms as a pass over the rows and a pass over the columns.
#include "dft/plans/passes.h"
#include "dft/plans/scratch.h"

namespace qel::dft::plans {
namespace {

/// Each pass is one batched descriptor. They share out a lone transform themselves; several
/// transforms go to the threads whole.
template <class T>
class complex_2d_plan {
 public:
  // The rows must be contiguous on both sides, and the shorter of the two lengths must be from 16
  // to 8192; the longer one has no limit here.
  static bool applies(const dft_descriptor& d) {
    if (!stores_complex(d) || !has_contiguous_rows(d, 2)) return false;
    const index shorter = min(d.length0, dim_of(d, 1).length);
    return 16 <= shorter && shorter <= 8192;
  }

  dft_status build(dft_descriptor& d) {
    // This may lower `d.thread_count`, so it has to come before the count is read for the passes.
    choose_threads(d);
    install_node_passes(d);
    const index threads = d.transform_count == 1 ? d.thread_count : 1;
    // Only the row pass follows the caller's placement. The column pass works in place on what the
    // rows left in the output, and it alone carries the scales, so that each value is scaled once.
    // Both builds run even if the first fails; the first failure is the answer.
    return first_failure({rows_.build({.name = "2D_C2C|row",
                                       .dim = dim_of(d, 0),
                                       .batch = dim_of(d, 1),
                                       .placement = d.placement,
                                       .threads = threads}),
                          columns_.build({.name = "2D_C2C|col",
                                          .dim = in_output(dim_of(d, 1)),
                                          .batch = dim_of(d, 0),
                                          .scales = scales_of(d),
                                          .threads = threads})});
  }

  // Each transform finishes its rows before its columns start, since the columns read the row
  // results from `plane`.
  dft_status transform(const dft_descriptor& d, direction way, const T* in, T* out) const {
    const dft_dim batch = batch_of(d);
    const auto transform_share = [&](member me) {
      return for_each_item(me.chunk(batch.length), [&](index t) {
        T* plane = out + t * batch.out_stride;
        return one_after_another([&] { return rows_(way, in + t * batch.in_stride, plane); },
                                 [&] { return columns_(way, plane); });
      });
    };
    // A lone transform gives 1 here and runs on the calling thread, where the passes use the
    // threads they were built with. Several transforms are shared out whole, to at most one thread
    // each, and their passes were built for one thread.
    const index threads = min<index>(d.thread_count, batch.length);
    return threads <= 1 ? transform_share({})
                        : run(d.env->parallel_run_b, threads, transform_share);
  }

 private:
  // Teams need at least two threads for each vector of columns, no partial vector, and a row count
  // that is a power of two or at least 1000. With 4 lanes and 64 columns that means 32 threads or
  // more.
  static void choose_threads(dft_descriptor& d) {
    constexpr index width = simd::vec<T>::lanes;
    const index columns = d.length0, rows = dim_of(d, 1).length;
    const bool forms_teams = d.thread_count >= 2 * (columns / width) && columns % width == 0 &&
                             (is_power_of_two(rows) || rows >= 1000);
    // Teams double the cap. `limit_threads` only ever lowers the count, so a smaller one stays as
    // it is.
    limit_threads(d, (forms_teams ? 2 : 1) * d.env->small_thread_count());
    // Without teams, a lone transform gets no more threads than it has column vectors or rows.
    // With 4 lanes, 18 columns and 100 rows, the limit is min(5, 100) = 5.
    if (d.transform_count == 1 && !forms_teams)
      limit_threads(d, min(ceil_div(columns, width), rows));
  }

  pass<T> rows_, columns_;
};

/// Backward, the rows are transformed within the output, in Perm order, so that they need no more
/// than their n reals: the last column is real by then, and goes to the imaginary slots of the
/// first.
template <class R>
class real_2d_plan {
  using C = complex<R>;
  static constexpr index width = bundle_size<R>;

 public:
  // The pitches count reals on the signal side and complex values on the spectrum side, and an
  // output pitch of at least n is taken for real rows. For n = 16 there are 9 bins: an output
  // pitch of 18 with an input pitch of 9 fits, as does 9 with 16, but an output pitch of 17 is
  // refused because it is odd. Several transforms must also lie at least a row pitch apart.
  static bool applies(const dft_descriptor& d) {
    if (!is_cce(d) || !has_contiguous_rows(d, 2)) return false;
    const index n = d.length0, bins = n / 2 + 1;
    const auto [rows, in_pitch, out_pitch] = dim_of(d, 1);
    const bool apart = d.input_distance >= in_pitch && d.output_distance >= out_pitch;
    // An output that can hold real rows must also be usable as complex columns.
    const bool fits = out_pitch >= n ? out_pitch % 2 == 0 && in_pitch >= bins
                                     : out_pitch >= bins && in_pitch >= n;
    return n >= 16 && n % 2 == 0 && rows > 16 && fits && (d.transform_count == 1 || apart);
  }

  dft_status build(dft_descriptor& d) {
    n_ = d.length0;
    rows_ = dim_of(d, 1);
    batch_ = batch_of(d);
    // Per plane, the limit is the number of column bundles in the half spectrum or a quarter of
    // the rows, whichever is larger. With a width of 8, n = 64 and 40 rows, that is max(5, 10) =
    // 10 threads.
    limit_threads(d, batch_.length * max(n_ / (2 * width) + 1, ceil_div(rows_.length, 4)));
    const dft_dim row = contiguous(n_), bundle = contiguous(width);
    const scale_pair scales = scales_of(d);
    // The scales belong to the column passes, the tail included, and the row passes stay unscaled.
    // The output pitch is halved for the backward bundles because they write complex columns into
    // rows counted in reals; this is why `applies` wants it even. The tail has no block name, so
    // its pencils are transformed one at a time.
    return first_failure(
        {forward_row_.build({.name = "2D_R|f1d", .dim = row, .placement = d.placement}),
         forward_bundle_.build(
             {.name = "2D_R|f2d", .dim = in_output(rows_), .batch = bundle, .scales = scales}),
         backward_row_.build({.name = "2D_R|b1d", .dim = row, .format = dft_perm_format}),
         backward_bundle_.build({.name = "2D_R|b2d",
                                 .dim = {rows_.length, rows_.in_stride, rows_.out_stride / 2},
                                 .batch = bundle,
                                 .placement = d.placement,
                                 .scales = scales}),
         tail_.build(rows_.length, scales, "2D_R|f2dt")});
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    constexpr direction way = direction::forward;
    const auto row = [&](index t, index r) {
      return forward_row_(way, in + t * batch_.in_stride + r * rows_.in_stride,
                          out + t * batch_.out_stride + r * rows_.out_stride);
    };
    // A full bundle is transformed where it lies. A narrower one goes through the buffer of
    // `tail_`, which may read and write the same lattice because it reads each block before
    // writing it.
    const auto bundle = [&](index t, range columns) {
      C* plane = out + t * batch_.out_stride;
      const auto all = lattice_of(plane, rows_.out_stride, 1);
      return columns.size() == width ? forward_bundle_(way, plane + columns.begin)
                                     : tail_(way, all, all, columns);
    };
    // The barrier between the stages matters when threads share a plane: a column needs every row
    // of its plane, whichever thread transformed it.
    return share_planes(d, [&](member me, range planes) {
      return in_stages(
          me, [&] { return for_each_row(me, planes, row); },
          [&] { return for_each_bundle(me, planes, n_ / 2 + 1, bundle); });
    });
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    constexpr direction way = direction::backward;
    const auto bundle = [&](index t, range columns) {
      const C* from = in + t * batch_.in_stride;
      R* to = out + t * batch_.out_stride;
      // Complex column c starts at real 2 * c of the output. The tail's output lattice counts in
      // reals too, hence its distance of 2 between neighbouring columns.
      return columns.size() == width
                 ? backward_bundle_(way, from + columns.begin, to + 2 * columns.begin)
                 : tail_(way, lattice_of(from, rows_.in_stride, 1), {to, rows_.out_stride, 2},
                         columns);
    };
    // Real 1 of each row is the imaginary slot of column 0, and receives the real part of bin n /
    // 2.
    const auto last_column = [&](index t) {
      return tail_.to_real_parts(in + t * batch_.in_stride + n_ / 2, rows_.in_stride,
                                 out + t * batch_.out_stride + 1, rows_.out_stride);
    };
    const auto row = [&](index t, index r) {
      return backward_row_(way, out + t * batch_.out_stride + r * rows_.out_stride);
    };
    // The order of the stages is essential. The first transforms columns 0 to n / 2 - 1 and writes
    // reals 0 to n - 1 of each row, so in place it leaves the last column, which starts at real n,
    // unread but intact. It also fills the imaginary slots of column 0, so the last column may be
    // stored there only afterwards. The rows come last, when both parts are in position.
    return share_planes(d, [&](member me, range planes) {
      return in_stages(
          me, [&] { return for_each_bundle(me, planes, n_ / 2, bundle); },
          [&] {
            return for_each_item(me.chunk(planes.size()),
                                 [&](index t) { return last_column(planes.begin + t); });
          },
          [&] { return for_each_row(me, planes, row); });
    });
  }

 private:
  /// Fewer planes than threads are worked on by all together; otherwise each by one thread.
  template <class Body>
  dft_status share_planes(const dft_descriptor& d, Body body) const {
    // The size of the team that runs decides. With 3 planes and 8 threads, all 8 enter `body`
    // together and meet at its barriers; with 8 planes and 3 threads, each plane gets a lone
    // member, which has nobody to wait for.
    return run(d.env->parallel_run_c, d.thread_count, [&](member me) {
      if (batch_.length < me.count) return body(me, range{0, batch_.length});
      return for_each_item(me.balanced_blocks(batch_.length, 1), [&](index t) {
        return body(member{}, range{t, t + 1});
      });
    });
  }

  template <class Step>
  dft_status for_each_row(member me, range planes, Step step) const {
    // One index runs over the rows of all planes, so that a share may cross from one plane to the
    // next. With 20 rows per plane, i = 25 is row 5 of the second plane.
    return for_each_item(me.chunk(planes.size() * rows_.length), [&](index i) {
      return step(planes.begin + i / rows_.length, i % rows_.length);
    });
  }

  template <class Step>
  static dft_status for_each_bundle(member me, range planes, index columns, Step step) {
    // Bundles never span two planes, and the last one of a plane may be narrow. With 33 columns
    // and a width of 8 there are 5 per plane; i = 9 is the last of the second plane and covers
    // only column 32.
    const index bundles = ceil_div(columns, width);
    return for_each_item(me.balanced_blocks(planes.size() * bundles, 1), [&](index i) {
      const index first = i % bundles * width;
      return step(planes.begin + i / bundles, range{first, min(first + width, columns)});
    });
  }

  index n_;
  dft_dim rows_, batch_;
  pass<R> forward_row_, backward_row_;
  pass<C> forward_bundle_, backward_bundle_;
  pencil_pass<R> tail_;
};

/// Real transforms that lie side by side, a vector of them at a time.
template <class R>
class interleaved_2d_plan {
  using C = complex<R>;
  static constexpr index width = simd::vec<R>::lanes;

 public:
  // The transform count must be a multiple of the vector width, because the passes are built for
  // full vectors only and there is no tail.
  static bool applies(const dft_descriptor& d) {
    return is_cce(d) && d.committed_rank == 2 && d.length0 <= 512 && d.length0 % 2 == 0 &&
           is_interleaved_batch(d) && d.transform_count % width == 0 && !is_in_place(d);
  }

  dft_status build(dft_descriptor& d) {
    // `bins()` reads `row_`, so both dimensions are set before the passes are described.
    row_ = dim_of(d, 0);
    column_ = dim_of(d, 1);
    const auto moving = [](const char* name, dft_dim dim, scale_pair scales) {
      return pass_shape{name, dim, contiguous(width), dft_not_in_place, scales};
    };
    // In both directions the scales go with the row pass, and the column pass is unscaled.
    // Backward, the strides between the two passes are those of the scratch array, not of the
    // caller's.
    return first_failure(
        {forward_row_.build(moving("2D_Rd|frb", row_, scales_of(d))),
         forward_column_.build(
             {.name = "2D_Rd|fcb", .dim = in_output(column_), .batch = contiguous(width)}),
         backward_column_.build(
             moving("2D_Rd|bcb", {column_.length, column_.in_stride, bins() * width}, {})),
         backward_row_.build(
             moving("2D_Rd|brb", {row_.length, width, row_.out_stride}, scales_of(d)))});
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    constexpr direction way = direction::forward;
    return run(d.env->parallel_run_a, d.thread_count, [&](member me) {
      // The step ignores the count of its block and transforms `width` neighbours each time, so
      // shares must begin and end at multiples of `width`.
      return for_each_block(me.balanced_blocks(d.transform_count, width), width,
                            [&](index t, index) {
                              const auto row = [&](index y) {
                                return forward_row_(way, in + t + y * column_.in_stride,
                                                    out + t + y * column_.out_stride);
                              };
                              // The columns run within the output, over the n / 2 + 1 bins that
                              // the rows have just written there.
                              const auto column = [&](index x) {
                                return forward_column_(way, out + t + x * row_.out_stride);
                              };
                              return one_after_another(
                                  [&] {
                                    return for_each_item({0, column_.length}, row);
                                  },
                                  [&] {
                                    return for_each_item({0, bins()}, column);
                                  });
                            });
    });
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    constexpr direction way = direction::backward;
    return run(d.env->parallel_run_a, d.thread_count, [&](member me) -> dft_status {
      // Each thread has its own array, big enough for the half spectra of one vector of
      // transforms, and uses it again for every block. The columns write there, so the caller's
      // input is not modified.
      const scratch<C> work(column_.length * bins() * width);
      if (!work) return dft_out_of_memory;
      return for_each_block(
          me.balanced_blocks(d.transform_count, width), width, [&](index t, index) {
            // Bin x of row y for transform v of the block lies at (y * bins() + x) * width + v.
            // With 5 bins and a width of 4, bin 2 of row 1 for transform 3 is element 31.
            const auto column = [&](index x) {
              return backward_column_(way, in + t + x * row_.in_stride, work.data() + x * width);
            };
            const auto row = [&](index y) {
              return backward_row_(way, work.data() + y * bins() * width,
                                   out + t + y * column_.out_stride);
            };
            return one_after_another(
                [&] {
                  return for_each_item({0, bins()}, column);
                },
                [&] {
                  return for_each_item({0, column_.length}, row);
                });
          });
    });
  }

 private:
  // Half spectrum of an even row length, with both real end bins counted: 8 reals give 5 bins.
  index bins() const { return row_.length / 2 + 1; }

  dft_dim row_, column_;
  pass<R> forward_row_, backward_row_;
  pass<C> forward_column_, backward_column_;
};

}  // namespace

// A descriptor that `applies` turns down is answered with `dft_not_applicable`, the default
// refusal of `candidate_of`. The explicit instantiations emit the definitions here, since the plan
// classes are local to this file.
template <class T>
const dft_plan_candidate candidates<T>::complex_2d_by_1d = candidate_of<T, complex_2d_plan<T>>;
template const dft_plan_candidate candidates<cfloat>::complex_2d_by_1d;
template const dft_plan_candidate candidates<cdouble>::complex_2d_by_1d;

template <class T>
const dft_plan_candidate candidates<T>::real_2d_by_1d = candidate_of<T, real_2d_plan<T>>;
template const dft_plan_candidate candidates<float>::real_2d_by_1d;
template const dft_plan_candidate candidates<double>::real_2d_by_1d;

template <class T>
const dft_plan_candidate candidates<T>::interleaved_batch_2d =
    candidate_of<T, interleaved_2d_plan<T>>;
template const dft_plan_candidate candidates<float>::interleaved_batch_2d;
template const dft_plan_candidate candidates<double>::interleaved_batch_2d;

}  // namespace qel::dft::plans
