// A batch of small matrices and its compact array, indexed here independently of the library.
#pragma once

#include "qel/blas.h"
#include "tests/support/check.h"
#include "tests/support/compact_index.h"

namespace qel::test::compact {

/// The exports of one element type, of which the compact array holds the reals (or, in double
/// complex, the elements).
template <class T>
struct exports;

#define QEL_EXPORTS(T, prefix, Packs)                                               \
  template <>                                                                       \
  struct exports<T> {                                                               \
    using packs = Packs;                                                            \
    static constexpr auto pack = qel_blas_avx512_kor_x##prefix##gepack_compact;     \
    static constexpr auto unpack = qel_blas_avx512_kor_x##prefix##geunpack_compact; \
    static constexpr auto gemm = qel_blas_avx512_kor_x##prefix##gemm_compact;       \
    static constexpr auto trsm = qel_blas_avx512_kor_x##prefix##trsm_compact;       \
  };
QEL_EXPORTS(float, s, float)
QEL_EXPORTS(double, d, double)
QEL_EXPORTS(cfloat, c, float)
QEL_EXPORTS(cdouble, z, cdouble)
#undef QEL_EXPORTS

/// `count` matrices of `rows` x `cols` in their own storage order, each with `ld` = the inner
/// extent + 1, and the compact array of the same matrices. `rows` and `cols` are those of the
/// matrix, whatever the layout.
template <class T>
struct batch {
  using R = real_t<T>;
  char layout;
  index rows, cols, count, p, ld, ldp;
  std::vector<std::vector<T>> matrices;
  guarded_array<R> packs;

  batch(char layout_, index rows_, index cols_, index count_, std::int64_t format, int seed = 1)
      : layout(layout_),
        rows(rows_),
        cols(cols_),
        count(count_),
        p(pack_width<T>(format)),
        ld(inner() + 1),
        ldp(inner() + 2),
        packs(pack_count() * pack_reals(), sentinel<R>) {
    random_source random(seed);
    for (index b = 0; b < count; ++b) {
      matrices.emplace_back(ld * outer(), sentinel<T>);
      for (index i = 0; i < rows; ++i)
        for (index j = 0; j < cols; ++j) element(b, i, j) = random.template uniform<T>();
    }
  }

  /// As pack and unpack read the letter.
  bool column_major() const { return (layout & ~0x20) == 'C'; }
  index inner() const { return column_major() ? rows : cols; }
  index outer() const { return column_major() ? cols : rows; }
  index pack_count() const { return (count + p - 1) / p; }
  pack_shape<T> shape() const { return {p, ldp, outer(), column_major()}; }
  index pack_reals() const { return shape().pack_reals(); }

  T& element(index b, index i, index j) {
    return matrices[b][column_major() ? i + j * ld : i * ld + j];
  }
  /// Real part 0 or imaginary part 1 of element (i, j) of matrix b in the compact array.
  index offset(index b, index i, index j, int part = 0) const {
    return shape().offset(b, i, j, part);
  }
  R compact(index b, index i, index j, int part = 0) const { return packs[offset(b, i, j, part)]; }

  std::vector<const T*> sources() const {
    std::vector<const T*> all;
    for (const auto& x : matrices) all.push_back(x.data());
    return all;
  }
  std::vector<T*> targets() {
    std::vector<T*> all;
    for (auto& x : matrices) all.push_back(x.data());
    return all;
  }
  auto* packed() { return reinterpret_cast<typename exports<T>::packs*>(packs.data()); }
};

/// Packs with `layout`, as it stands, and a format.
template <class T>
void pack(batch<T>& x, std::int64_t format, char layout) {
  const auto sources = x.sources();
  exports<T>::pack(&layout, &x.rows, &x.cols, sources.data(), &x.ld, x.packed(), &x.ldp, &format,
                   &x.count);
}

template <class T>
void unpack(batch<T>& x, std::int64_t format, char layout) {
  auto targets = x.targets();
  exports<T>::unpack(&layout, &x.rows, &x.cols, targets.data(), &x.ld, x.packed(), &x.ldp, &format,
                     &x.count);
}

}  // namespace qel::test::compact
