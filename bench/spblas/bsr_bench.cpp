// The BSR kernels against a plain loop with a run-time block size, and against the read bandwidth.
// The matrices have 10 blocks in each block row, near the diagonal, and about 64 MB of values; the
// cases "in cache" have about 384 KB, which the second-level cache holds.
#include "bench/support/race.h"
#include "bench/support/sparse_matrices.h"
#include "qel/spblas.h"

namespace qel::bench {
namespace {

template <class T, class I = std::int32_t>
struct bsr_matrix {
  // Each block has lb x lb values, stored together: block p starts at p * lb * lb in `values`, and
  // its block column is columns[p].
  index lb;
  // The leading 0 makes an empty matrix valid with zero rows; each finished block row then appends
  // its end. Both arrays are zero-based.
  array<I> pointers{0}, columns;
  array<T> values;

  I rows() const { return I(pointers.size() - 1); }
  index order() const { return rows() * lb; }
  // Besides the values and block columns this counts two vectors of the matrix's order, the x and
  // y of a product. The row pointers are left out.
  index bytes() const {
    return values.size() * sizeof(T) + columns.size() * sizeof(I) + 2 * order() * sizeof(T);
  }
  // A real entry costs one multiplication and one addition; a complex one costs four of each.
  double flops() const { return (is_complex<T> ? 8.0 : 2.0) * values.size(); }
};

/// Block row i has 10 block columns among the 40 around i, sorted; `lower` keeps those up to i.
template <class T, class I = std::int32_t>
bsr_matrix<T, I> block_matrix(index lb, bool lower = false, bool with_diagonal = false,
                              index bytes = index{64} << 20) {
  // The row count follows from ten full blocks per row. For doubles with lb = 5 a block row takes
  // 2000 bytes, so 64 MB gives 33,554 rows. The floor of 16 takes effect for large blocks in the
  // small cases: with lb = 18 and doubles, 393,216 / 25,920 would give only 15.
  const index rows = max<index>(16, bytes / (10 * lb * lb * index(sizeof(T))));
  bsr_matrix<T, I> a;
  a.lb = lb;
  random_source random;
  for (index i = 0; i < rows; ++i) {
    const index begin = a.columns.size();
    for (index k = 0; k < 10; ++k) {
      // In the general case each k draws from its own stretch of four columns, from i - 20 up to i
      // + 19, so no column repeats. In the lower case the columns are fixed at i, i - 4, down to i
      // - 36, and k = 0 supplies the diagonal block.
      const index j = lower ? i - 4 * k : i - 20 + 4 * k + random.between(0, 3);
      // Columns outside the matrix are dropped, so rows near the edges have fewer than ten blocks.
      // With `with_diagonal` a drawn diagonal is skipped too, because it is appended once below
      // and would otherwise appear twice.
      if (0 <= j && j < rows && (!with_diagonal || j != i)) a.columns.push_back(I(j));
    }
    if (with_diagonal) a.columns.push_back(I(i));
    // The lower case produces its columns in descending order and the diagonal is appended last,
    // so the row has to be sorted before it is closed.
    std::sort(a.columns.begin() + begin, a.columns.end());
    a.pointers.push_back(I(a.columns.size()));
  }
  a.values = uniforms<T>(a.columns.size() * lb * lb);
  if (with_diagonal)  // Dominant, so that the sweeps stay finite.
    for (index p = 0; p < index(a.columns.size()); ++p)
      for (index t = 0; t < lb; ++t) a.values[p * lb * lb + t * (lb + 1)] += make<T>(40.0 * lb);
  return a;
}

/// y := A x with blocks by rows (zero-based) or by columns, in the plainest form.
template <int Base, class T, class I>
void plain_bsr_product(const bsr_matrix<T, I>& a, const T* x, T* y) {
  const index lb = a.lb;
  for (index i = 0; i < a.rows(); ++i)
    for (index r = 0; r < lb; ++r) {
      // One scalar row is summed across all blocks of the block row before the next begins. For lb
      // = 2, r = 1 and c = 0 the value is at offset 2 in a block stored by rows and at offset 1 in
      // one stored by columns.
      T sum{};
      for (index p = a.pointers[i]; p < a.pointers[i + 1]; ++p) {
        const T* block = a.values.data() + p * lb * lb;
        const T* segment = x + a.columns[p] * lb;
        for (index c = 0; c < lb; ++c)
          sum = add_product(Base == 0 ? block[r * lb + c] : block[c * lb + r], segment[c], sum);
      }
      y[i * lb + r] = sum;
    }
}

template <int Base, class T, class I>
void general(race& race, auto* kernel, bsr_matrix<T, I> a) {
  // The matrix is taken by value, so its columns can be shifted here for the one-based kernel. The
  // row pointers are passed as they are for either base.
  if (Base == 1)
    for (I& j : a.columns) ++j;
  // The block rows are given as a range that starts at 1 and includes its end, whichever base the
  // columns have.
  const I first = 1, last = a.rows(), lb = I(a.lb);
  const T beta{};
  const array<T> x = uniforms<T>(a.order(), 2);
  array<T> y(a.order()), expected(a.order());
  const auto ours = [&] {
    kernel(&first, &last, &last, &lb, &one<T>, a.values.data(), a.columns.data(), a.pointers.data(),
           a.pointers.data() + 1, x.data(), &beta, y.data());
  };
  // The plain loop multiplies the column by lb to find its segment of x, so it needs zero-based
  // columns. It gets its own copy, shifted back, while the kernel keeps the other.
  auto plain_a = a;
  if (Base == 1)
    for (I& j : plain_a.columns) --j;
  const auto plain = [&] { plain_bsr_product<Base>(plain_a, x.data(), expected.data()); };
  ours();
  plain();
  race.agree(y, expected, 64 * epsilon<T>);
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes())},
            .flops = a.flops()});
}

/// y += A x with the lower triangle stored.
template <class T>
void symmetric(race& race, auto* kernel, const bsr_matrix<T>& a) {
  const int first = 1, last = a.rows(), lb = int(a.lb);
  const array<T> x = uniforms<T>(a.order(), 2);
  array<T> y(a.order()), expected(a.order());
  const auto ours = [&] {
    // The kernel adds to y, so y is cleared before every run; the plain loop does the same, which
    // keeps the two timings comparable.
    std::ranges::fill(y, T{});
    kernel(&first, &last, &last, &lb, &one<T>, a.values.data(), a.columns.data(), a.pointers.data(),
           a.pointers.data() + 1, x.data(), y.data());
  };
  const auto plain = [&] {
    std::ranges::fill(expected, T{});
    for (index i = 0; i < a.rows(); ++i)
      for (index p = a.pointers[i]; p < a.pointers[i + 1]; ++p) {
        const index j = a.columns[p];
        const T* block = a.values.data() + p * a.lb * a.lb;
        for (index r = 0; r < a.lb; ++r)
          for (index c = 0; c < a.lb; ++c) {
            // In a diagonal block only the entries on or below the scalar diagonal count; whatever
            // is stored above it is ignored.
            if (j == i && c > r) continue;
            const T v = block[r * a.lb + c];
            expected[i * a.lb + r] = add_product(v, x[j * a.lb + c], expected[i * a.lb + r]);
            // Each stored entry also stands for its mirror image, except on the scalar diagonal,
            // which would be added twice. In a diagonal block, r = 1 and c = 0 updates y[1] from
            // x[0] and y[0] from x[1]. There is no conjugation, since the matrix is symmetric and
            // not Hermitian.
            if (j != i || c != r)
              expected[j * a.lb + c] = add_product(v, x[i * a.lb + r], expected[j * a.lb + c]);
          }
      }
  };
  ours();
  plain();
  race.agree(y, expected, 256 * epsilon<T>);
  // The work is twice that of a plain product because each stored entry is applied in both
  // triangles; the bytes read from the matrix stay the same.
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes())},
            .flops = 2 * a.flops()});
}

/// C += A B for n columns by rows, zero-based.
template <class T>
void general_columns(race& race, auto* kernel, const bsr_matrix<T>& a, int n) {
  const int op = 1, m = a.rows(), lb = int(a.lb), zero = 0;
  const array<T> b = uniforms<T>(a.order() * n, 2);
  array<T> c(a.order() * n), expected(a.order() * n);
  // Neither this nor the plain loop clears its result, so both keep accumulating. The check below
  // holds because each has run exactly once by then; a further run on one side before it would
  // break the agreement.
  const auto ours = [&] {
    kernel(&op, &m, &n, &lb, &one<T>, a.values.data(), a.columns.data(), a.pointers.data(),
           a.pointers.data() + 1, b.data(), &n, c.data(), &n, &zero);
  };
  const auto plain = [&] {
    for (index i = 0; i < m; ++i)
      for (index p = a.pointers[i]; p < a.pointers[i + 1]; ++p)
        for (index r = 0; r < lb; ++r)
          for (index k = 0; k < lb; ++k) {
            // The block is stored by rows. With lb = 4, block 2, r = 1 and k = 3 this reads entry
            // (2 * 4 + 1) * 4 + 3 = 39.
            const T v = a.values[(p * lb + r) * lb + k];
            // B and C are stored by rows with n values each, so one entry of A scales a whole row
            // of B onto a row of C.
            const T* from = b.data() + (a.columns[p] * lb + k) * n;
            T* to = expected.data() + (i * lb + r) * n;
            for (index t = 0; t < n; ++t) to[t] = add_product(v, from[t], to[t]);
          }
  };
  ours();
  plain();
  race.agree(c, expected, 64 * epsilon<T>);
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes() * n)},
            .flops = a.flops() * n});
}

/// C += A B for one column of a Hermitian matrix, the lower triangle stored, one-based.
void hermitian(race& race, const bsr_matrix<cfloat>& a) {
  const index order = a.order(), lb = a.lb;
  const array<cfloat> b = uniforms<cfloat>(order, 2);
  array<cfloat> c(order), expected(order);
  const auto plain = [&] {
    std::ranges::fill(expected, cfloat{});
    for (index i = 0; i < a.rows(); ++i)
      for (index p = a.pointers[i]; p < a.pointers[i + 1]; ++p) {
        const index j = a.columns[p];
        for (index k = 0; k < lb; ++k)
          for (index r = 0; r < lb; ++r) {
            // Here blocks are stored by columns, k being the column and r the row, so the lower
            // triangle of a diagonal block is r >= k.
            if (j == i && r < k) continue;
            const cfloat v = a.values[(p * lb + k) * lb + r];
            expected[i * lb + r] = add_product(v, b[j * lb + k], expected[i * lb + r]);
            // The mirrored entry above the diagonal is the conjugate of the stored one; the scalar
            // diagonal is applied once only.
            if (j != i || r != k)
              expected[j * lb + k] = add_product(conj(v), b[i * lb + r], expected[j * lb + k]);
          }
      }
  };
  // The caller's matrix is const and zero-based, so just the columns are copied and shifted;
  // values and pointers are shared with the plain loop.
  array<int> columns = a.columns;  // One-based.
  for (int& j : columns) ++j;
  const int op = 0, lower = 1, diag = 1, m = a.rows(), n = 1, lb_i = int(lb), zero = 0;
  const auto ours = [&] {
    std::ranges::fill(c, cfloat{});
    qel_spblas_lp64_avx512_kor_cbsrmmher(&op, &lower, &diag, &m, &n, &lb_i, &one<cfloat>,
                                         a.values.data(), columns.data(), a.pointers.data(),
                                         a.pointers.data() + 1, b.data(), &n, c.data(), &n, &zero);
  };
  ours();
  plain();
  race.agree(c, expected, 512 * epsilon<cfloat>);
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes())},
            .flops = 2 * a.flops()});
}

/// A forward sweep, one-based, on `nrhs` vectors one after another.
void sweep(race& race, const bsr_matrix<double>& a, int nrhs) {
  const index order = a.order(), lb = a.lb;
  const array<double> x0 = uniforms<double>(order * nrhs, 2);
  array<double> x = x0, expected = x0;
  const auto plain = [&] {
    // The sweep overwrites its vectors, so every run starts again from x0. Otherwise each run
    // would work on the previous one's result.
    std::ranges::copy(x0, expected.begin());
    for (index v = 0; v < nrhs; ++v) {
      double* xv = expected.data() + v * order;
      for (index i = 0; i < a.rows(); ++i)
        for (index r = 0; r < lb; ++r) {
          double sum = 0, pivot = 1;
          for (index p = a.pointers[i]; p < a.pointers[i + 1]; ++p) {
            const index j = a.columns[p];
            const double* block = a.values.data() + p * lb * lb;
            // Only unknowns already updated in this sweep take part: whole blocks left of the
            // diagonal, and within the diagonal block the columns before r. For r = 2 that is k =
            // 0 and 1. Blocks to the right contribute nothing.
            for (index k = 0; k < (j == i ? r : j < i ? lb : 0); ++k)
              sum = fma(block[k * lb + r], xv[j * lb + k], sum);
            if (j == i) pivot = block[r * lb + r];
          }
          // The old value serves as right-hand side and is replaced at once, so rows must be
          // visited in ascending order.
          xv[i * lb + r] = (xv[i * lb + r] - sum) / pivot;
        }
    }
  };
  array<int> columns = a.columns;  // One-based.
  for (int& j : columns) ++j;
  // The vectors lie one after another, so the distance between them is the matrix's order.
  const int forward = 1, nonunit = 1, m = a.rows(), lb_i = int(lb), ld = int(order), zero = 0;
  const auto ours = [&] {
    std::ranges::copy(x0, x.begin());
    qel_spblas_lp64_avx512_kor_dbsr_gauss(&forward, &nonunit, &m, &nrhs, &lb_i, a.values.data(),
                                          columns.data(), a.pointers.data(), a.pointers.data() + 1,
                                          x.data(), &ld, &zero);
  };
  ours();
  plain();
  race.agree(x, expected, 1e-10);
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes() / 2 * nrhs)},
            .flops = a.flops() / 2 * nrhs});
}

const cases bsr([] {
  // The block size is captured by value because the loop variable is gone after its iteration. The
  // matrix is built inside the body, so the registered case holds only the size.
  for (const int lb : {2, 3, 4, 5, 6, 8, 10, 14, 18})
    add("bsr/d zero-based general product, blocks of " + std::to_string(lb), [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_dbsr0ng__c__gemvout_par,
                 block_matrix<double>(lb));
    });
  for (const int lb : {2, 3, 4, 5, 6, 10, 14, 18}) {
    add("bsr/s zero-based general product, blocks of " + std::to_string(lb), [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_sbsr0ng__c__gemvout_par, block_matrix<float>(lb));
    });
    // The complex kernels are raced for blocks of 10, 14 and 18 only.
    if (lb < 10) continue;
    add("bsr/c zero-based general product, blocks of " + std::to_string(lb), [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_cbsr0ng__c__gemvout_par,
                 block_matrix<cfloat>(lb));
    });
    add("bsr/z zero-based general product, blocks of " + std::to_string(lb), [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_zbsr0ng__c__gemvout_par,
                 block_matrix<cdouble>(lb));
    });
  }
  for (const int lb : {2, 3, 4, 5, 6}) {
    const std::string name = "zero-based general product, blocks of " + std::to_string(lb);
    add("bsr/d " + name + ", in cache", [=](race& race) {
      // The last argument is 393,216 bytes of values. For doubles it gives 1228 block rows with
      // blocks of 2 and 136 with blocks of 6.
      general<0>(race, qel_spblas_lp64_avx512_kor_dbsr0ng__c__gemvout_par,
                 block_matrix<double>(lb, false, false, 384 << 10));
    });
    add("bsr/s " + name + ", in cache", [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_sbsr0ng__c__gemvout_par,
                 block_matrix<float>(lb, false, false, 384 << 10));
    });
  }
  for (const int lb : {10, 14, 18}) {
    const std::string name = "zero-based general product, blocks of " + std::to_string(lb);
    add("bsr/d " + name + ", in cache", [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_dbsr0ng__c__gemvout_par,
                 block_matrix<double>(lb, false, false, 384 << 10));
    });
    add("bsr/s " + name + ", in cache", [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_sbsr0ng__c__gemvout_par,
                 block_matrix<float>(lb, false, false, 384 << 10));
    });
    add("bsr/c " + name + ", in cache", [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_cbsr0ng__c__gemvout_par,
                 block_matrix<cfloat>(lb, false, false, 384 << 10));
    });
    add("bsr/z " + name + ", in cache", [=](race& race) {
      general<0>(race, qel_spblas_lp64_avx512_kor_zbsr0ng__c__gemvout_par,
                 block_matrix<cdouble>(lb, false, false, 384 << 10));
    });
  }
  add("bsr/d one-based general product, blocks of 5", [](race& race) {
    general<1>(race, qel_spblas_lp64_avx512_kor_dbsr1ng__f__gemvout_par, block_matrix<double>(5));
  });
  // No separate diagonal is requested, since the lower pattern already includes it.
  add("bsr/z symmetric product, blocks of 4", [](race& race) {
    symmetric(race, qel_spblas_lp64_avx512_kor_zbsr0nslnc__mvout_par,
              block_matrix<cdouble>(4, true));
  });
  add("bsr/s zero-based bsrmmgen, blocks of 4, 32 columns", [](race& race) {
    general_columns(race, qel_spblas_lp64_avx512_kor_cspblas_sbsrmmgen, block_matrix<float>(4), 32);
  });
  add("bsr/c bsrmmher, blocks of 16, one column",
      [](race& race) { hermitian(race, block_matrix<cfloat>(16, true)); });
  // The sweep divides by the diagonal, so the matrix is built with both `lower` and
  // `with_diagonal` set.
  for (const int nrhs : {1, 16})
    add("bsr/d sweep, blocks of 5, " + std::to_string(nrhs) + " vectors",
        [=](race& race) { sweep(race, block_matrix<double>(5, true, true), nrhs); });
});

}  // namespace
}  // namespace qel::bench
