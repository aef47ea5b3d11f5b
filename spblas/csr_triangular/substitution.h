// The kernels of the solves. Those of operations n and s subtract a finished sum from each unknown;
// the transposed ones finish an unknown and take it out of all that depend on it.
#pragma once

#include "spblas/csr_triangular/system.h"

namespace qel::spblas {

/// For a value of the lower triangle times an unknown.
template <class T, bool Conjugate>
inline constexpr lead lower_lead = Conjugate && !is_single<T> ? lead::second : lead::first;

/// Lower triangle, one column after the other. The sum ends where the search for the diagonal does.
template <bool Conjugate, class T, class I>
void substitute_columns(csr_system<T, I> s, division how) {
  constexpr lead leader = lower_lead<T, Conjugate>;
  // A contiguous column is addressed without its step.
  const auto solve_column = [&](auto x) QEL_LAMBDA {
    for (index i = 0; i < s.order; ++i) {
      const auto row = s.a.row(i);
      prefetch_beyond(row.values, row.columns);
      const index pivot = i + s.base;
      T sum{};
      index k = 0;
      for (; k < row.size && row.columns[k] < pivot; ++k)
        sum = add_product_led<leader>(conj_if<Conjugate>(row.values[k]), x[row.columns[k]], sum);
      x[pivot] = row_divisor(s.divisor_at(row, k), how).divide(x[pivot] - sum, one_column{});
    }
  };
  for (index j = 0; j < s.x.width; ++j) {
    const strided<T> x = s.x.column(j);
    if (x.contiguous())
      solve_column(x.data);
    else
      solve_column(x);
  }
}

/// Lower triangle, all columns at once. `work` has room for one sum for each of them.
template <bool Conjugate, class T, class I>
void substitute_forwards(csr_system<T, I> s, division how, T* work) {
  // In single precision the unknowns lead here, and not in `substitute_columns`.
  constexpr lead reciprocal_lead = is_single<T> ? lead::second : lead::first;
  constexpr dot_order order{.sum = one_by_one,
                            .conjugate = Conjugate,
                            .in_rest = is_single<T> ? lead::second : lower_lead<T, Conjugate>};
  const dense_slice<T> sums{work, 0, 1, s.x.width};
  const auto walk = [&](auto strips) QEL_LAMBDA {
    for (index i = 0; i < s.order; ++i) {
      const auto row = s.split_forwards(i, triangle::lower);
      const row_divisor divisor(row.divisor, how);
      strips([&](index j, auto strip) QEL_LAMBDA {
        sums.store(0, j, strip, strip_dot<order>(row.others, s.x, j, strip, spread(T{}, strip)));
      });
      strips([&](index j, auto strip) QEL_LAMBDA {
        const auto rest = s.x.load(i + s.base, j, strip) - sums.load(0, j, strip);
        s.x.store(i + s.base, j, strip, divisor.template divide<reciprocal_lead>(rest, strip));
      });
    }
  };
  with_strips(walk, s.x);
}

/// Upper triangle.
template <dot_order Order, class T, class I>
void substitute_backwards(csr_system<T, I> s, division how) {
  const auto walk = [&](auto strips) QEL_LAMBDA {
    for (index i = s.order - 1; i >= 0; --i) {
      const auto row = s.split_forwards(i, triangle::upper);
      const row_divisor divisor(row.divisor, how);
      strips([&](index j, auto strip) QEL_LAMBDA {
        const auto sum = strip_dot<Order>(row.others, s.x, j, strip, spread(T{}, strip));
        s.x.store(i + s.base, j, strip,
                  divisor.divide(s.x.load(i + s.base, j, strip) - sum, strip));
      });
    }
  };
  with_strips(walk, s.x);
}

/// Transposed. `Lead` is for a value times the negated unknown.
template <triangle Part, bool Conjugate, lead Lead, class T, class I>
void eliminate(csr_system<T, I> s, division how) {
  constexpr bool lower = Part == triangle::lower;
  const auto walk = [&](auto strips) QEL_LAMBDA {
    for (index step = 0; step < s.order; ++step) {
      const index i = lower ? s.order - 1 - step : step;
      const auto row = lower ? s.split_backwards(i) : s.split_forwards(i, Part);
      const row_divisor divisor(row.divisor, how);
      strips([&](index j, auto strip) QEL_LAMBDA {
        const auto unknown = divisor.divide(s.x.load(i + s.base, j, strip), strip);
        s.x.store(i + s.base, j, strip, unknown);
        // Outwards from the diagonal: the next rows wait for the nearest entries.
        for (index taken = 0; taken < row.others.size; ++taken) {
          const index k = lower ? row.others.size - 1 - taken : taken;
          add_to_strip<Lead>(s.x, row.others.columns[k], j, strip,
                             conj_if<Conjugate>(row.others.values[k]), -unknown);
        }
      });
    }
  };
  with_strips(walk, s.x);
}

/// x := (alpha / diagonal) x. `leader` is for that product.
template <class T, class I>
void divide_by_diagonal(csr_system<T, I> s, const T* alpha, lead leader) {
  const auto walk = [&](auto strips) QEL_LAMBDA {
    for (index i = 0; i < s.order; ++i) {
      const T factor = wide_quotient(*alpha, s.split_forwards(i, triangle::lower).divisor);
      strips([&](index j, auto strip) QEL_LAMBDA {
        const auto x = s.x.load(i + s.base, j, strip);
        s.x.store(i + s.base, j, strip, mul_led(leader, spread(factor, strip), x));
      });
    }
  };
  with_strips(walk, s.x);
}

}  // namespace qel::spblas
