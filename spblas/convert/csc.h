// CSR to and from compressed columns: both directions are one transposition.
#pragma once

#include "spblas/convert/sorting.h"

namespace qel::spblas {

/// `out` := the transpose of the square matrix `in`, with sorted rows.
template <class T, class I>
void transpose_square(index n, compressed<T, I> in, compressed<T, I> out, bool with_values) {
  count_by_row(n, out, [=](auto visit) QEL_LAMBDA {
    for (auto [p, end] = in.entries(n); p < end; ++p) visit(in.column(p));
  });
  const auto walk = [=](auto visit) QEL_LAMBDA {
    in.for_each_entry({0, n}, [&](index i, index j, index p) QEL_LAMBDA { visit(j, i, p); });
  };
  place_by_row(n, out, walk, [=](index to, index i, index from) QEL_LAMBDA {
    out.set_column(to, i);
    if (with_values) out.values[to] = in.values[from];
  });
}

}  // namespace qel::spblas
