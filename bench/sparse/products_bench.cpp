// The sparse-sparse products against the textbook loops that they replace.
#include "bench/support/sparse_matrices.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

/// The passes of C = A B for T with 32-bit integers.
template <class T>
struct product_passes;
template <>
struct product_passes<double> {
  static constexpr auto count = qel_sparse_d_csr__g_n_spmm_notr_row_struct_i4_avx512_kor;
  static constexpr auto fill = qel_sparse_d_csr__g_n_spmm_notr_row_i4_avx512_kor;
  // Sets both the start value and the element type of the marker array below: int here, float in
  // the other specialisation.
  static constexpr int absent = -1;
};
template <>
struct product_passes<float> {
  static constexpr auto count = qel_sparse_s_csr__g_n_spmm_notr_row_struct_i4_avx512_kor;
  static constexpr auto fill = qel_sparse_s_csr__g_n_spmm_notr_row_i4_avx512_kor;
  static constexpr float absent = std::numeric_limits<float>::infinity();
};

/// The numeric pass of A A by rows, through the kernel, against Gustavson's loop with a dense
/// accumulator and a list of the row's columns.
template <class T>
void product_values(race& race, const csr_matrix<T>& a) {
  using passes = product_passes<T>;
  // Serves as row and column count alike, so a must be square.
  const int n = a.rows();
  // The structure, counted once; the race is the value pass.
  std::vector<int> stamps(n, -1), counts(n + 1, 0);
  passes::count(stamps.data(), 0, n, 0, 0, 0, a.values.data(), a.columns.data(), a.pointers.data(),
                a.pointers.data() + 1, 0, a.values.data(), a.columns.data(), a.pointers.data(),
                a.pointers.data() + 1, counts.data());
  // A running sum turns counts into offsets: 0, 3, 2, 4 becomes 0, 3, 5, 9. Row i then owns the
  // slots from counts[i] up to counts[i + 1], and counts[n] sizes the result arrays. Both value
  // passes rely on these offsets.
  for (int i = 0; i < n; ++i) counts[i + 1] += counts[i];
  // The constant is const, which a vector's element type may not be, hence the remove_const_t.
  std::vector<std::remove_const_t<decltype(passes::absent)>> marker(n, passes::absent);
  array<T> values(counts[n]), plain_values(counts[n]);
  array<int> columns(counts[n]), plain_columns(counts[n]);
  double multiplications = 0;
  // Each entry in column k of A meets the whole of row k, so the work is the sum of those row
  // lengths.
  for (int i = 0; i < n; ++i)
    for (int p = a.pointers[i]; p < a.pointers[i + 1]; ++p)
      multiplications += a.pointers[a.columns[p] + 1] - a.pointers[a.columns[p]];
  const auto ours = [&] {
    passes::fill(marker.data(), 0, n, 0, 0, 0, a.values.data(), a.columns.data(), a.pointers.data(),
                 a.pointers.data() + 1, 0, a.values.data(), a.columns.data(), a.pointers.data(),
                 a.pointers.data() + 1, 0, values.data(), columns.data(), counts.data());
  };
  std::vector<T> sums(n, 0);
  // Holds the last row that touched each column, so going on to the next row needs no clearing.
  std::vector<int> seen(n, -1);
  const auto plain = [&] {
    for (int i = 0; i < n; ++i) {
      int next = counts[i];
      for (int p = a.pointers[i]; p < a.pointers[i + 1]; ++p) {
        const int k = a.columns[p];
        for (int q = a.pointers[k]; q < a.pointers[k + 1]; ++q) {
          const int j = a.columns[q];
          // The first term in a column claims the row's next slot and resets the sum left there by
          // an earlier row.
          if (seen[j] != i) seen[j] = i, plain_columns[next++] = j, sums[j] = 0;
          sums[j] += a.values[q] * a.values[p];
        }
      }
      // Sums are final only once the whole row is done. They are stored in the order in which the
      // columns first appeared, and since agree compares by position, the kernel must produce the
      // same order.
      for (int s = counts[i]; s < next; ++s) plain_values[s] = sums[plain_columns[s]];
    }
  };
  ours();
  plain();
  race.agree(values, plain_values, std::is_same_v<T, float> ? 1e-5 : 1e-12);
  race.run({.ours = ours, .peers = {{"plain loop", plain}}, .flops = 2 * multiplications});
}

/// Many products of b x b blocks, through the kernel and through the triple loop.
template <class T>
void block_products(race& race, int b) {
  // Keeps each array near 2^20 values whatever the block size: 116,508 blocks for b = 3 and 4,096
  // for b = 16. The lower bound of 1 matters only for b above 1024.
  const index count = std::max<index>(1, (1 << 20) / (b * b));
  const array<T> a = uniforms<T>(count * b * b, 1), bb = uniforms<T>(count * b * b, 2);
  array<T> c(count * b * b), plain_c(count * b * b);
  // Picks the kernel for T; the four are called with the same arguments, so one closure serves
  // them all.
  const auto product = by_type<T>(
      qel_sparse_s_block_mult_set_i4_avx512_kor, qel_sparse_d_block_mult_set_i4_avx512_kor,
      qel_sparse_c_block_mult_set_i4_avx512_kor, qel_sparse_z_block_mult_set_i4_avx512_kor);
  const auto ours = [&] {
    for (index t = 0; t < count; ++t)
      product(b, 0, a.data() + t * b * b, 0, bb.data() + t * b * b, c.data() + t * b * b);
  };
  const auto plain = [&] {
    for (index t = 0; t < count; ++t) {
      const T *x = a.data() + t * b * b, *y = bb.data() + t * b * b;
      T* z = plain_c.data() + t * b * b;
      for (int i = 0; i < b; ++i)
        for (int j = 0; j < b; ++j) {
          T sum{};
          for (int k = 0; k < b; ++k) sum += mul_unfused(x[i * b + k], y[k * b + j]);
          // Assigned and not added, so repeated runs give the same block. The kernel must
          // overwrite too, as c is not cleared between runs.
          z[i * b + j] = sum;
        }
    }
  };
  ours();
  plain();
  race.agree(c, plain_c, is_complex<T> ? 1e-5 : 1e-12);
  // A complex multiply-add is four multiplications and four additions, hence 8 operations against
  // 2 for real types. One complex block product with b = 3 counts 8 * 27 = 216.
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}},
            .flops = (is_complex<T> ? 8.0 : 2.0) * count * b * b * b});
}

// The value races use 32^3 = 32,768 rows, and their matrices are built inside the lambdas, when
// the case runs.
const cases products([] {
  add("products/d A*A values 27-point 32^3",
      [](race& race) { product_values(race, stencil_matrix<double>(stencil::cube, 32)); });
  add("products/s A*A values 27-point 32^3",
      [](race& race) { product_values(race, stencil_matrix<float>(stencil::cube, 32)); });
  // b is captured by copy, because the lambdas outlive the loop.
  for (const int b : {3, 8, 16}) {
    add("products/d block products " + std::to_string(b),
        [=](race& race) { block_products<double>(race, b); });
    add("products/c block products " + std::to_string(b),
        [=](race& race) { block_products<cfloat>(race, b); });
    add("products/z block products " + std::to_string(b),
        [=](race& race) { block_products<cdouble>(race, b); });
  }
});

}  // namespace
}  // namespace qel::bench
