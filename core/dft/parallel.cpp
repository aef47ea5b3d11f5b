// The threaded drivers of the general plan. A batch is shared out over the sequential drivers, and
// a single transform pass by pass over the per-thread entries.
#include <algorithm>
#include <array>

#include "core/dft/run.h"
#include "qel/core/dft.h"
#include "qel/dft.h"
#include "support/buffer.h"
#include "support/range.h"

/// The library's export for the precision R.
#define QEL_KERNEL(for_single, for_double) \
  by_type<R>(qel_dft_avx512_kor_##for_single, qel_dft_avx512_kor_##for_double, 0, 0)

namespace qel::core {
namespace {

// What the arrays hold: `complex` has complex values on both sides, `packed` has reals on both,
// and `cce` has reals on one side and complex values on the other.
enum class kind { complex, packed, cce };
enum class direction { forward, backward };

/// One compute call. Its passes run one after the other, and none after a failure.
template <class R>
class threaded_call {
 public:
  threaded_call(const dft_descriptor& d, kind data, direction way, const void* in, void* out,
                void* work)
      : d_(d),
        kind_(data),
        forward_(way == direction::forward),
        in_(static_cast<R*>(const_cast<void*>(in))),
        out_(static_cast<R*>(out)),
        work_(work) {
    // Flattens the chain into arrays indexed by dimension, fastest first, and counts the rank on
    // the way. The chain must not be longer than `dft_max_rank`.
    for (const dft_descriptor* node = &d; node; node = node->child, ++rank_) {
      nodes_[rank_] = node;
      in_stride_[rank_] = node->in_stride0;
      // With one view the output strides are not consulted, and the input strides describe both
      // sides.
      out_stride_[rank_] = one_view() ? node->in_stride0 : node->out_stride0;
    }
  }

  /// `driver(in, out, count, work)` is the sequential one.
  template <class Driver>
  dft_status run(Driver driver) {
    // The sequential driver takes the whole call when the work can't be divided or isn't worth a
    // second thread.
    if (!is_divisible() || members() <= 1) return driver(in_, out_, d_.transform_count, work_);
    // A batch is divided by whole transforms, each thread running the sequential driver on its own
    // stretch. Distances count elements, so they are multiplied by the reals in each: transform 3
    // at a distance of 100 complex values starts 600 reals in.
    if (d_.transform_count > 1) {
      const index out_distance = one_view() ? d_.input_distance : d_.output_distance;
      share(d_.transform_count, [&](index first, index count, void* work) {
        return driver(in_ + first * d_.input_distance * in_reals(),
                      out_ + first * out_distance * out_reals(), count, work);
      });
    } else if (rank_ > 2) {
      // From three dimensions on, only the way from complex values to reals needs its own order of
      // passes, because the halved dimension has to come last.
      kind_ == kind::cce && !forward_ ? real_backward_nd() : planes_then_axes();
    } else if (kind_ == kind::complex || (kind_ == kind::cce && forward_)) {
      // Here the rows yield complex values, so every column can take the complex pass. The
      // remaining two-dimensional cases have columns that need a real transform.
      rows_then_complex_columns();
    } else {
      forward_ ? packed_forward_2d() : real_backward_2d();
    }
    return status_;
  }

 private:
  bool in_place() const { return d_.placement != dft_not_in_place; }
  // In place, both sides share one set of strides and distances, unless the element type changes
  // between them. `cce` data therefore keeps two views even on a single array.
  bool one_view() const { return in_place() && kind_ != kind::cce; }
  // Forward `cce` reads 1 real per element and writes 2; backward it is the other way round.
  int in_reals() const {
    return kind_ == kind::complex || (kind_ == kind::cce && !forward_) ? 2 : 1;
  }
  int out_reals() const {
    return kind_ == kind::complex || (kind_ == kind::cce && forward_) ? 2 : 1;
  }
  index length(int k) const { return nodes_[k]->length0; }
  // Strides count elements, while the pointers count reals, hence the last factor. Positions
  // within packed data are in reals already, as their factor is 1.
  R* in_at(int k, index i) const { return in_ + i * in_stride_[k] * in_reals(); }
  R* out_at(int k, index i) const { return out_ + i * out_stride_[k] * out_reals(); }
  dft_node_pass* complex_pass(int k) const {
    return forward_ ? nodes_[k]->node_pass_forward : nodes_[k]->node_pass_backward;
  }

  /// The threads worth waking: one for each 16 KiB of data, for below that a thread costs more to
  /// wake than its share of the work takes. No more than the plan allows, and all that it allows
  /// when the estimates are switched off.
  index members() const {
    // A 256 by 256 transform of single complex values in place is 65536 * 8 = 524288 bytes, worth
    // 32 threads. Out of place, the output counts as well and doubles that.
    constexpr double bytes_per_member = 16384;
    if (!d_.env_flag) return std::max(d_.thread_count, 1);
    // Computed as a double, so that large lengths can't overflow an integer.
    double bytes =
        double(d_.transform_count) * sizeof(R) * (in_reals() + (one_view() ? 0 : out_reals()));
    for (int k = 0; k < rank_; ++k) bytes *= double(length(k));
    return std::clamp<index>(index(bytes / bytes_per_member), 1, std::max(d_.thread_count, 1));
  }

  /// Real and complex views that overlap, but not row on row, allow no order but the sequential.
  bool is_divisible() const {
    const bool batch = d_.transform_count > 1;
    // In place, real and complex rows must start at the same address and keep the same spacing in
    // reals. In a forward batch, an input distance of 10 reals fits an output distance of 5
    // complex values.
    if (kind_ == kind::cce && in_place() &&
        (in_ != out_ || !dft_is_padded(&d_, in_reals(), out_reals()) ||
         (batch && d_.input_distance * in_reals() != d_.output_distance * out_reals())))
      return false;
    // The rank is tested before the lengths, for `nodes_[1]` is null in one dimension. A single
    // transform also needs two dimensions longer than 1, or there is nothing to share.
    return batch || (d_.transform_count == 1 && rank_ > 1 && length(0) > 1 && length(1) > 1);
  }

  /// Calls `body(first, count, work)` for each thread's share of the items.
  template <class Body>
  void share(index items, Body body) {
    // This is what stops the later passes after a failure, so they can simply be called in
    // sequence. An empty pass counts as done.
    if (status_ != dft_ok || items == 0) return;
    // The team is no larger than the number of items, so no member gets an empty share. The result
    // is assigned once the team is done, which makes `run_members` the barrier between two passes.
    status_ = run_members(std::min<index>(items, members()), [&](int member, int members) {
      work_buffer<char> own;
      // Member 0 uses the caller's workspace, and the others need one of their own, since the
      // kernels would otherwise overwrite each other's scratch data. If it can't be had, the
      // member reports that and skips its share.
      if (member > 0 && !(own = work_buffer<char>(d_.workspace_size)))
        return dft_status{dft_out_of_memory};
      const range mine = balanced_share(items, members, member);
      return body(mine.begin, mine.size(), own ? own.data() : work_);
    });
  }

  /// Rows in place on the output, or with `along` 1 its columns, starting from position `offset`.
  void share_lines(dft_line_share* entry, dft_node_pass* pass, int along, index items,
                   index offset = 0, index step = 1) {
    // Lines along one dimension are counted on the other, hence `1 - along`. With an offset of 2
    // and a step of 2, the share that begins at item 3 starts at position 8.
    share(items, [&](index first, index count, void* work) {
      dft_status status;
      entry(out_at(1 - along, offset + first * step), &out_stride_[0], &out_stride_[1], &count,
            pass, &d_, &status, work);
      return status;
    });
  }

  // The rows go first and leave their result in the output, where the columns are then transformed
  // in place.
  void rows_then_complex_columns() {
    if (one_view()) {
      share_lines(QEL_KERNEL(c2_c_dft, z2_c_dft), complex_pass(0), 0, length(1));
    } else {
      // Out of place, and for `cce` in place as well, the row kernels move the data from the input
      // view to the output view, turning reals into complex values if need be.
      const bool real = kind_ == kind::cce;
      const auto rows = real ? QEL_KERNEL(ssc2_c_out_dft, ddz2_c_out_dft)
                             : QEL_KERNEL(c2_c_out_dft, z2_c_out_dft);
      share(length(1), [&](index first, index count, void* work) {
        dft_status status;
        rows(in_at(1, first), out_at(1, first), &in_stride_[0], &in_stride_[1], &out_stride_[0],
             &out_stride_[1], &count, real ? d_.real_pass_forward : complex_pass(0), &d_, &status,
             work);
        return status;
      });
    }
    // A real transform leaves only the independent columns: with rows of 8 that is 5. For complex
    // data `half_length` is the full length.
    share_lines(QEL_KERNEL(c2_r_dft, z2_r_dft), complex_pass(1), 1, d_.half_length);
  }

  // The rows turn into packed spectra first. The columns then fall into two sorts: one or two that
  // hold purely real values, and pairs of neighbours that hold the real and imaginary parts of one
  // complex column.
  void packed_forward_2d() {
    const index n = length(0), one = 1;
    const auto rows = QEL_KERNEL(sc2_c_dft, dz2_c_dft);
    // Out of place, the input is copied first, so that the passes below can work on the output
    // alone. In place there are 0 items, which `share` skips.
    share(in_place() ? 0 : length(1), [&](index first, index count, void*) {
      for (index row = first; row < first + count; ++row) QEL_KERNEL(dft_scopy, dft_dcopy)
      (&n, in_at(1, row), &in_stride_[0], out_at(1, row), &out_stride_[0]);
      return dft_status{dft_ok};
    });
    share_lines(rows, d_.real_pass_forward, 0, length(1));
    // Column 0 is always real, and for an even n the one at the Nyquist position too. They take
    // the real pass of dimension 1; a row of 7 has only the first.
    share(2 - n % 2, [&](index first, index count, void* work) {
      dft_status status = dft_ok;
      for (index column = first; column < first + count && status == dft_ok; ++column)
        rows(out_at(0, column * dft_nyquist_position(d_.packed_format, n)), &out_stride_[1], &one,
             &one, nodes_[1]->real_pass_forward, nodes_[1], &status, work);
      return status;
    });
    // The rest are complex pairs, two reals wide: n = 8 leaves 3 pairs beside 2 real columns, n =
    // 7 leaves 3 beside 1.
    share_lines(QEL_KERNEL(sc2_r_dft, dz2_r_dft), complex_pass(1), 1, (n - 1) / 2,
                dft_first_pair(d_.packed_format, n), 2);
  }

  /// Takes a column that is the spectrum of real values back to them.
  dft_status real_column_backward(const R* in, R* out, void* work) const {
    // Gathers the column without gaps, changes it from the format given to the one the backward
    // pass wants, transforms it there and scatters the n reals over the output.
    const index n = length(1), one = 1;
    const int32_t given = dft_spectrum_format(&d_), wanted = dft_backward_format(&d_);
    const auto value = [&](index i) {
      // A complex column keeps its two parts side by side, and only whole elements are a stride
      // apart: i = 5 is the imaginary part of element 2, at 4 * stride + 1.
      return kind_ == kind::cce ? in[i / 2 * 2 * in_stride_[1] + i % 2] : in[i * in_stride_[1]];
    };
    // Room for n / 2 + 1 complex values, the longest of these layouts: 10 reals for n = 8.
    const work_buffer<R> column(n + 2);
    if (!column) return dft_out_of_memory;
    column[0] = value(0);
    // An odd length has no Nyquist value.
    if (n % 2 == 0) column[dft_nyquist_position(wanted, n)] = value(dft_nyquist_position(given, n));
    for (index i = 0; i < (n - 1) / 2 * 2; ++i)
      column[dft_first_pair(wanted, n) + i] = value(dft_first_pair(given, n) + i);
    const dft_status status =
        nodes_[1]->real_pass_backward(column.data(), column.data(), nodes_[1], work);
    QEL_KERNEL(dft_scopy, dft_dcopy)(&n, column.data(), &one, out, &out_stride_[1]);
    return status;
  }

  // Undoes the forward order: the columns first, then the rows back to reals. The rows can't start
  // earlier, as each needs a value from every column.
  void real_backward_2d() {
    const index n = length(0);
    const int32_t given = dft_spectrum_format(&d_), kept = dft_backward_format(&d_);
    // The one or two real columns run on the calling thread with its own workspace. A failure
    // lands in `status_`, so the shared passes below do nothing.
    status_ = real_column_backward(in_, out_, work_);
    if (n % 2 == 0 && status_ == dft_ok)
      status_ = real_column_backward(in_at(0, dft_nyquist_position(given, n) / in_reals()),
                                     out_at(0, dft_nyquist_position(kept, n)), work_);
    if (one_view()) {
      share_lines(QEL_KERNEL(cs2_r_dft, zd2_r_dft), complex_pass(1), 1, (n - 1) / 2,
                  dft_first_pair(kept, n), 2);
      return share_lines(QEL_KERNEL(cs2_c_dft, zd2_c_dft), d_.real_pass_backward, 0, length(1));
    }
    // With two views, the column kernels read the spectrum from the input and write to the output
    // in the layout that the row pass expects.
    const auto columns = kind_ == kind::cce ? QEL_KERNEL(ccs2_r_out_dft, zzd2_r_out_dft)
                                            : QEL_KERNEL(cs2_r_out_dft, zd2_r_out_dft);
    share((n - 1) / 2, [&](index first, index count, void* work) {
      dft_status status;
      // Input and output may place the pairs differently, so each side starts from its own format.
      // Pair number `first` lies `2 * first` reals further on.
      columns(in_at(0, (dft_first_pair(given, n) + 2 * first) / in_reals()),
              out_at(0, dft_first_pair(kept, n) + 2 * first), &count, complex_pass(1), &d_, &status,
              work);
      return status;
    });
    // By now the columns are in the output, so the rows run in place there.
    share_lines(QEL_KERNEL(ccs2_c_dft, zzd2_c_dft), d_.real_pass_backward, 0, length(1));
  }

  /// The dimension that is shared out in a pass along dimension k.
  int shared_dimension(index k) const { return k == rank_ - 1 ? rank_ - 2 : rank_ - 1; }

  // First transforms dimensions 0 and 1 together, divided along the last dimension, then each
  // further dimension in turn. After the first step the data is in the output and stays there.
  void planes_then_axes() {
    const int last = rank_ - 1;
    const bool real = kind_ == kind::cce;
    const auto planes = real ? QEL_KERNEL(ssc2_nd_out_par, ddz2_nd_out_par)
                             : QEL_KERNEL(c2_nd_out_par, z2_nd_out_par);
    share(length(last), [&](index first, index count, void* work) {
      const auto pass0 = complex_pass(0), pass1 = complex_pass(1);
      // With one view the kernel needs just the one array; otherwise the planes are carried from
      // the input to the output.
      if (one_view())
        return QEL_KERNEL(c2_nd_par, z2_nd_par)(in_at(last, first), &count, pass0, pass1, &d_,
                                                work);
      return planes(in_at(last, first), out_at(last, first), &count, pass0, pass1, &d_, work);
    });

    // The kernel follows the strides that describe the output: `cce` has its own in either
    // placement, and complex data one for each.
    const auto axis = real         ? QEL_KERNEL(ssc1_nd_out_par, ddz1_nd_out_par)
                      : in_place() ? QEL_KERNEL(c1_nd_par, z1_nd_par)
                                   : QEL_KERNEL(c1_nd_out_par, z1_nd_out_par);
    // Each axis waits for the one before, because its lines run across the shares of the other
    // threads.
    for (index k = 2; k <= last; ++k)
      share(length(shared_dimension(k)), [&](index first, index count, void* work) {
        return axis(out_at(shared_dimension(k), first), &count, &k, &d_, complex_pass(k), nodes_[k],
                    work);
      });
  }

  // Takes the last dimension first, then those between, and ends with dimensions 0 and 1, where
  // the complex values become reals.
  void real_backward_nd() {
    // The intermediate array, and a chain whose input strides describe it.
    work_buffer<R> dense;
    // Out of place, the passes between need room of their own, so that the caller's input
    // survives. In place, the input array serves.
    if (!in_place() && !(dense = work_buffer<R>(2 * d_.total_half_length))) {
      status_ = dft_out_of_memory;
      return;
    }
    std::array<dft_descriptor, dft_max_rank> chain;
    // The dense strides multiply up the half lengths: 8 by 6 by 4 has halves of 5, 6 and 4, so
    // strides of 1, 5 and 30, and 120 complex values in all.
    for (index k = 0, stride = 1; k < rank_; stride *= nodes_[k++]->half_length) {
      chain[k] = *nodes_[k];
      // The copies must point to each other. Otherwise a kernel that follows `child` from the
      // first copy would come back to the original strides.
      if (chain[k].child) chain[k].child = &chain[k] + 1;
      if (dense) chain[k].in_stride0 = stride;
    }
    // The address of item i along dimension k in the intermediate data, where each complex value
    // takes two reals.
    const auto middle = [&](int k, index i) {
      return (dense ? dense.data() : in_) + 2 * i * chain[k].in_stride0;
    };

    const int last = rank_ - 1;
    // Only the pass along the last dimension reads the input, so it gets the original descriptor
    // with the input's strides. The later ones read and write the intermediate data, which the
    // copied chain describes.
    const auto axis = [&](index k) {
      const int across = shared_dimension(k);
      share(length(across), [&](index first, index count, void* work) {
        return QEL_KERNEL(ccs1_nd_out_par, zzd1_nd_out_par)(
            k == last ? in_at(across, first) : middle(across, first), middle(across, first), &count,
            &k, complex_pass(k), k == last ? &d_ : &chain[0], nodes_[k], work);
      });
    };
    axis(last);
    // With three dimensions this loop is empty: the pass along 2 is followed directly by the
    // planes.
    for (index k = 2; k < last; ++k) axis(k);
    share(length(last), [&](index first, index count, void* work) {
      return QEL_KERNEL(ccs2_nd_out_par, zzd2_nd_out_par)(middle(last, first), out_at(last, first),
                                                          &count, &d_, nodes_[last], work);
    });
  }

  const dft_descriptor& d_;
  const kind kind_;
  const bool forward_;
  // Both count in reals, whatever the elements are. `in_` has lost its const because in-place
  // calls write through it.
  R *const in_, *const out_;
  void* const work_;
  int rank_ = 0;
  std::array<const dft_descriptor*, dft_max_rank> nodes_{};
  std::array<index, dft_max_rank> in_stride_{}, out_stride_{};
  // Set on the calling thread between passes, not by the members, so it needs no lock.
  dft_status status_ = dft_ok;
};

template <class R>
dft_status run_threaded(const dft_descriptor* d, kind data, direction way, dft_driver* driver,
                        void* array, void* work) {
  // The one array stands for both input and output, and the driver has no use for the second
  // pointer.
  return threaded_call<R>(*d, data, way, array, array, work)
      .run([=](R* in, R*, index count, void* own) { return driver(d, in, count, own); });
}

// Chosen over the overload above by the type of the driver, which here takes separate pointers.
template <class R>
dft_status run_threaded(const dft_descriptor* d, kind data, direction way, dft_driver_out* driver,
                        const void* input, void* output, void* work) {
  return threaded_call<R>(*d, data, way, input, output, work)
      .run([=](R* in, R* out, index count, void* own) { return driver(d, in, out, count, own); });
}

}  // namespace
}  // namespace qel::core

using namespace qel::core;

// `QEL_ONE_ARRAY(float, packed, forward, s)` defines `qel_dft_compute_forward_s_par` over the
// sequential `qel_dft_avx512_kor_xsforward`. The descriptor comes behind a second pointer, which
// is followed once, before any thread starts.
#define QEL_ONE_ARRAY(R, data, way, letters)                                              \
  dft_status qel_dft_compute_##way##_##letters##_par(const dft_descriptor* const* holder, \
                                                     void* array, void* work) {           \
    return run_threaded<R>(*holder, kind::data, direction::way,                           \
                           qel_dft_avx512_kor_x##letters##way, array, work);              \
  }
#define QEL_TWO_ARRAYS(R, data, way, letters, suffix)                                  \
  dft_status qel_dft_compute_##way##_##letters##suffix##_par(                          \
      const dft_descriptor* const* holder, const void* in, void* out, void* work) {    \
    return run_threaded<R>(*holder, kind::data, direction::way,                        \
                           qel_dft_avx512_kor_x##letters##way##suffix, in, out, work); \
  }
// The `cce` functions take two arrays even without the `_out` suffix, because reals and complex
// values need a pointer each. The empty argument stands for that missing suffix.
#define QEL_DRIVERS(R, way, packed_letter, complex_letter, cce_letters) \
  QEL_ONE_ARRAY(R, packed, way, packed_letter)                          \
  QEL_ONE_ARRAY(R, complex, way, complex_letter)                        \
  QEL_TWO_ARRAYS(R, packed, way, packed_letter, _out)                   \
  QEL_TWO_ARRAYS(R, complex, way, complex_letter, _out)                 \
  QEL_TWO_ARRAYS(R, cce, way, cce_letters, )                            \
  QEL_TWO_ARRAYS(R, cce, way, cce_letters, _out)
// The letters of `cce` name input and output in turn, so they swap with the direction: `sc`
// forward, `cs` backward.
QEL_DRIVERS(float, forward, s, c, sc)
QEL_DRIVERS(float, backward, s, c, cs)
QEL_DRIVERS(double, forward, d, z, dz)
QEL_DRIVERS(double, backward, d, z, zd)
