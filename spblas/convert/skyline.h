// One triangle of a CSR matrix to and from skyline storage.
#pragma once

#include "spblas/convert/job.h"
#include "spblas/convert/sorting.h"
#include "spblas/skyline/profile.h"

namespace qel::spblas {

/// `status` is written only if the job asks for values.
template <class T, class I>
void csr_to_skyline(conversion_job<I> job, index n, compressed<T, I> csr, skyline<T, I> sky,
                    I* status) {
  const bool upper = job.selection() != 0, pointers_only = job.mode() != 0;
  // Visits the entries of the triangle, with their line and their distance from the diagonal.
  const auto walk = [=](auto visit) QEL_LAMBDA {
    csr.for_each_entry({0, n}, [&](index i, index j, index p) QEL_LAMBDA {
      if (upper ? j >= i : j <= i) visit(max(i, j), abs(i - j), p);
    });
  };

  I* const lengths = sky.pointers + 1;
  fill(n, I{1}, lengths);
  walk([=](index line, index distance, index)
           QEL_LAMBDA { lengths[line] = max(lengths[line], I(distance + 1)); });
  const index size =
      compressed<T, I>{nullptr, nullptr, sky.pointers, sky.base}.accumulate_lengths(n);
  if (pointers_only) return;

  constexpr index no_room = 1;
  *status = size > job.capacity() ? no_room : status_ok;
  if (*status != status_ok) return;
  clear(size, sky.values);
  walk([=](index line, index distance, index p) QEL_LAMBDA {
    const profile<T> target = sky[line];
    target.values[target.strict - distance] = csr.values[p];
  });
}

template <class T, class I>
void skyline_to_csr(conversion_job<I> job, index n, compressed<T, I> csr, skyline<T, I> sky) {
  // Visits the nonzeros of profile i, with their place along the line.
  const auto walk_line = [=](index i, auto visit) QEL_LAMBDA {
    const profile<T> line = sky[i];
    for_each_nonzero(line.strict + 1, strided<T>{line.values},
                     [&](index t) QEL_LAMBDA { visit(line.first + t, line.values[t]); });
  };

  if (const bool lower = job.selection() == 0; lower) {
    csr.set_start(0, 0);
    for (index i = 0, p = 0; i < n; ++i) {
      walk_line(i, [&](index j, T value) QEL_LAMBDA { csr.put(p++, j, value); });
      csr.set_start(i + 1, p);
    }
    return;
  }
  const auto walk = [=](auto visit) QEL_LAMBDA {
    for (index j = 0; j < n; ++j)
      walk_line(j, [&](index i, T value) QEL_LAMBDA { visit(i, j, value); });
  };
  count_by_row(n, csr, walk);
  place_by_row(n, csr, walk, [=](index p, index j, T value) QEL_LAMBDA { csr.put(p, j, value); });
}

}  // namespace qel::spblas
