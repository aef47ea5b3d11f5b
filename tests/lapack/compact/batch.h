// A batch of compact packs for the factorizations, indexed here independently of the library.
#pragma once

#include "core/control.h"
#include "qel/lapack/compact.h"
#include "tests/support/check.h"
#include "tests/support/compact_index.h"

namespace qel::test::compact {

/// Formats 181 to 183 name the fills.
template <class T>
constexpr index lapack_width(std::int32_t format) {
  return pack_width<T>(std::int64_t{format} - 181);
}

/// ceil(count / P) packs of m x n matrices, ldap = the inner extent + 1, random in every lane
/// with `diagonal` added on the diagonal. The padding holds the sentinel.
template <class T>
struct compact_packs {
  using R = real_t<T>;
  std::int32_t layout, format;
  index m, n, count, p, ldap, packs;
  std::vector<R> reals;

  compact_packs(std::int32_t layout_, index m_, index n_, std::int32_t format_, index count_,
                R diagonal = 4, int seed = 1)
      : layout(layout_),
        format(format_),
        m(m_),
        n(n_),
        count(count_),
        p(lapack_width<T>(format)),
        ldap((column_major() ? m : n) + 1),
        packs((count + p - 1) / p),
        reals(packs * pack_reals(), sentinel<R>) {
    random_source random(seed);
    for (index q = 0; q < packs * p; ++q)
      for (index i = 0; i < m; ++i)
        for (index j = 0; j < n; ++j) {
          const T x = random.template uniform<T>();
          set(q, i, j, i == j ? make<T>(real_part(x) + diagonal, imag_part(x)) : x);
        }
  }

  bool column_major() const { return layout == 102; }
  pack_shape<T> shape() const { return {p, ldap, column_major() ? n : m, column_major()}; }
  index pack_reals() const { return shape().pack_reals(); }
  index offset(index q, index i, index j, int part = 0) const {
    return shape().offset(q, i, j, part);
  }
  wide get(index q, index i, index j) const {
    return {reals[offset(q, i, j)], is_complex<T> ? reals[offset(q, i, j, 1)] : R(0)};
  }
  void set(index q, index i, index j, T x) {
    reals[offset(q, i, j)] = real_part(x);
    if (is_complex<T>) reals[offset(q, i, j, 1)] = imag_part(x);
  }
  R* data() { return reals.data(); }
};

/// The same matrices in row-major packs (layout 101).
template <class T>
compact_packs<T> in_rows(const compact_packs<T>& columns) {
  compact_packs<T> rows(101, columns.m, columns.n, columns.format, columns.count);
  for (index q = 0; q < columns.packs * columns.p; ++q)
    for (index i = 0; i < columns.m; ++i)
      for (index j = 0; j < columns.n; ++j) rows.set(q, i, j, narrow<T>(columns.get(q, i, j)));
  return rows;
}

/// Every element of every lane the same to the bit, whatever the layouts.
template <class T>
testing::AssertionResult same_elements(const compact_packs<T>& a, const compact_packs<T>& b) {
  for (index q = 0; q < a.packs * a.p; ++q)
    for (index i = 0; i < a.m; ++i)
      for (index j = 0; j < a.n; ++j)
        if (auto same = same_bits(a.get(q, i, j), b.get(q, i, j)); !same)
          return same << " in lane " << q << " (" << i << ", " << j << ")";
  return testing::AssertionSuccess();
}

/// The stand-in core answers this processor path; 6 makes format 183 native.
struct processor_path {
  core::scoped_settings settings;
  explicit processor_path(std::int32_t value)
      : settings([value] {
          core::settings_type s = core::settings;
          s.cpu_path = value;
          return s;
        }()) {}
};

}  // namespace qel::test::compact
