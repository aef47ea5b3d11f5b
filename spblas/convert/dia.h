// A square CSR matrix to and from diagonal storage.
#pragma once

#include "spblas/convert/arrays.h"
#include "spblas/convert/compressed.h"
#include "spblas/convert/job.h"

namespace qel::spblas {

/// Element (i, i + distances[d]) is values(i, d), for d below `*count`.
template <class T, class I>
struct diagonal_arrays {
  matrix_view<T> values;
  I* distances;
  I* count;
};
// Spelled out for compilers that deduce no aggregate's arguments.
template <class T, class I>
diagonal_arrays(matrix_view<T>, I*, I*) -> diagonal_arrays<T, I>;

/// Lists every diagonal that holds an entry, the fullest and then the lowest first, and returns
/// their number. `tally` has room for the 2n - 1 diagonals.
template <class T, class I>
index choose_diagonals(index n, compressed<T, I> csr, I* tally, I* distances) {
  const range all{0, 2 * n - 1};
  clear(all.size(), tally);
  csr.for_each_entry({0, n}, [=](index i, index j, index) QEL_LAMBDA {
    if (all.contains(j - i + n - 1)) ++tally[j - i + n - 1];
  });
  for (index chosen = 0;; ++chosen) {
    const index fullest = largest(all.size(), tally);
    if (fullest == 0) return chosen;
    const index at = find(all.size(), tally, I(fullest));
    distances[chosen] = I(at - (n - 1));
    tally[at] = 0;
  }
}

/// False if there is no memory.
template <class T, class I>
bool csr_to_dia(conversion_job<I> job, index n, compressed<T, I> csr, diagonal_arrays<T, I> dia,
                compressed<T, I> remainder) {
  const bool choose = job.mode() / 10 != 0, keep_remainder = job.mode() % 10 != 0;
  const auto tally = work_array<I>(choose ? 2 * n - 1 : 0);
  if (!tally) return false;
  if (choose) *dia.count = I(choose_diagonals(n, csr, tally.data(), dia.distances));

  const index count = *dia.count;
  for (index d = 0; d < count; ++d) clear(dia.values.ld, dia.values.column(d));
  if (keep_remainder) remainder.set_start(0, 0);
  for (index i = 0, left_over = 0; i < n; ++i) {
    csr.for_each_in_row(i, [&](index j, index p) QEL_LAMBDA {
      if (const index d = find(count, dia.distances, I(j - i)); d < count)
        dia.values(i, d) = csr.values[p];
      else if (keep_remainder)
        remainder.put(left_over++, j, csr.values[p]);
    });
    if (keep_remainder) remainder.set_start(i + 1, left_over);
  }
  return true;
}

template <class T, class I>
void dia_to_csr(conversion_job<I> job, index n, compressed<T, I> csr, diagonal_arrays<T, I> dia) {
  const bool keep_zeros = job.mode() != 0;
  const index count = *dia.count;
  csr.set_start(0, 0);
  for (index i = 0, p = 0; i < n; ++i) {
    for (index d = 0; d < count; ++d) {
      const index j = i + dia.distances[d];
      if (range{0, n}.contains(j) && (keep_zeros || dia.values(i, d) != T{}))
        csr.put(p++, j, dia.values(i, d));
    }
    csr.set_start(i + 1, p);
  }
}

}  // namespace qel::spblas
