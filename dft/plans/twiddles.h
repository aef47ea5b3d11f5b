// Roots of unity, and the twiddles that come from short tables of them.
#pragma once

#include "dft/plans/plan.h"
#include "support/buffer.h"

namespace qel::dft::plans {

/// exp(-2 pi i k / n), for 0 <= k < n. The angle is reduced in integers, so no digits are lost.
cdouble root_of_unity(index k, index n);
/// exp(-2 pi i k^2 / n).
cdouble chirp_root(index k, index n);

template <class R>
complex<R> rounded(cdouble z) {
  return {R(z.re), R(z.im)};
}

/// table[i] := entry(i), for i < size, on the descriptor's threads.
template <class R, class Entry>
dft_status tabulate(const dft_descriptor& d, complex<R>* table, index size, Entry entry) {
  constexpr index entries_per_thread = 4096;
  const index threads = min<index>(d.thread_count, ceil_div(size, entries_per_thread));
  return run(d.env->parallel_run_a, max<index>(threads, 1), [&](member me) {
    const range own = me.grouped_slice(size, bundle_size<R>);
    for (index i = own.begin; i < own.end; ++i) table[i] = rounded<R>(entry(i));
    return dft_ok;
  });
}

/// The same in a table of its own.
template <class R, class Entry>
dft_status tabulate(const dft_descriptor& d, heap_buffer<complex<R>>& table, index size,
                    Entry entry) {
  table = heap_buffer<complex<R>>(size);
  return table ? tabulate(d, table.data(), size, entry) : dft_out_of_memory;
}

/// The twiddles exp(-2 pi i r k / n) of a matrix, from a table as long as its sides: with
/// g(m) = exp(-2 pi i m^2 / 4n), that of row r and column k is g(k + r) conj(g(k - r)).
template <class R>
class matrix_twiddles {
 public:
  dft_status build(const dft_descriptor& d, index n, index rows, index columns);
  /// Multiplies by the twiddles of a row, or backward by their conjugates. `out` may be `in`.
  void apply(direction way, index row, const complex<R>* in, complex<R>* out) const;

 private:
  index rows_ = 0, columns_ = 0;
  heap_buffer<complex<R>> chirp_;  ///< g(m), from m = -rows.
};

}  // namespace qel::dft::plans
