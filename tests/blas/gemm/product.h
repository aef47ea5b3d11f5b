// One matrix product with its arrays, and the plain loops that say what it must give.
#pragma once

#include "qel/blas.h"
#include "support/options.h"
#include "tests/support/check.h"
#include "tests/support/complex_model.h"

/// The routine qel_blas_avx512_kor_?gemm_<stem> for the element type T.
#define GEMM_STEP(T, stem)                                                       \
  by_type<T>(qel_blas_avx512_kor_sgemm_##stem, qel_blas_avx512_kor_dgemm_##stem, \
             qel_blas_avx512_kor_cgemm_##stem, qel_blas_avx512_kor_zgemm_##stem)

namespace qel::test {

struct gemm_shape {
  const char* letters;  ///< transa and transb.
  index m, n, k;

  friend std::ostream& operator<<(std::ostream& out, const gemm_shape& s) {
    return out << s.letters << " " << s.m << " x " << s.n << " x " << s.k;
  }
};

/// Sums of products of integers are exact in any order.
enum class numbers { integers, fractions };

/// op(X). Its storage has `padding` in two spare rows, and ends with the last element.
template <class T>
struct gemm_matrix {
  char letter;
  index rows, cols, ld;
  guarded_array<T> stored;

  gemm_matrix(char letter, index rows, index cols, numbers kind, T padding, std::uint64_t seed)
      : letter(letter),
        rows(rows),
        cols(cols),
        ld((plain() ? rows : cols) + 2),
        stored(rows * cols == 0 ? 0 : place(rows - 1, cols - 1) + 1, padding) {
    random_source random(seed);
    fill([&](index, index) {
      return kind == numbers::integers ? random.small_integer<T>() : random.uniform<T>();
    });
  }

  bool plain() const { return is_letter(letter, 'N'); }
  index place(index i, index j) const { return plain() ? i + j * ld : j + i * ld; }
  T operator()(index i, index j) const {
    return is_letter(letter, 'C') ? conj(stored[place(i, j)]) : stored[place(i, j)];
  }
  void fill(const std::function<T(index, index)>& value) {
    for (index j = 0; j < cols; ++j)
      for (index i = 0; i < rows; ++i) stored[place(i, j)] = value(i, j);
  }
};

template <class T>
struct gemm_case : gemm_shape {
  T alpha, beta;
  gemm_matrix<T> a, b, c;

  gemm_case(gemm_shape shape, T alpha, T beta, numbers kind = numbers::integers)
      : gemm_shape(shape),
        alpha(alpha),
        beta(beta),
        a(letters[0], m, k, kind, poison<T>, 1),
        b(letters[1], k, n, kind, poison<T>, 2),
        c('N', m, n, kind, sentinel<T>, 3) {
    if (beta == T{}) c.fill([](index, index) { return poison<T>; });
  }

  /// The storage of C with each element replaced.
  guarded_array<T> model(const std::function<T(index, index)>& element) const {
    gemm_matrix<T> result = c;
    result.fill(element);
    return result.stored;
  }

  /// For integers.
  guarded_array<T> exact() const {
    return model([&](index i, index j) {
      T sum{};
      for (index l = 0; l < k; ++l) sum += unfused_product(a(i, l), b(l, j));
      return unfused_product(alpha, sum) + (beta == T{} ? T{} : unfused_product(beta, c(i, j)));
    });
  }

  /// The storage of C after the library's product.
  guarded_array<T> run() const {
    guarded_array<T> result = c.stored;
    by_type<T>(qel_blas_avx512_kor_xsgemm, qel_blas_avx512_kor_xdgemm, qel_blas_avx512_kor_xcgemm,
               qel_blas_avx512_kor_xzgemm)(letters, letters + 1, &m, &n, &k, &alpha,
                                           a.stored.data(), &a.ld, b.stored.data(), &b.ld, &beta,
                                           result.data(), &c.ld);
    return result;
  }

  /// The same with the pack buffers refused, which must be reported under the routine's name.
  guarded_array<T> run_without_memory() const {
    core::report_log log;
    core::refuse_allocations(1);
    guarded_array<T> result = run();
    const core::report warning{core::report::out_of_memory,
                               by_type<T>("SGEMM", "DGEMM", "CGEMM", "ZGEMM")};
    EXPECT_EQ(log.take(), std::vector(core::allow_allocations(), warning));
    return result;
  }
};

}  // namespace qel::test
