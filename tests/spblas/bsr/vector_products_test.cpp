// The BSR vector products against dense operators that the tests build from the stored blocks, and
// the orders of their sums. Entries are small integers, so that every order of arithmetic gives
// the exact result; entries that a kernel must not read are NaN.
#include <cmath>
#include <string>

#include "qel/spblas.h"
#include "tests/spblas/bsr/products.h"

namespace qel::test {
namespace {

const wide nan = widen(poison<cdouble>);

/// Rows with 0, 9, 17 and 65 blocks where they fit; larger blocks in smaller matrices.
const block_sizes sizes[] = {{1, 9, 70}, {2, 7, 70}, {3, 5, 66}, {4, 5, 20},
                             {5, 4, 20}, {6, 4, 18}, {7, 3, 18}, {10, 3, 10},
                             {14, 3, 9}, {17, 2, 9}, {18, 2, 9}, {33, 2, 3}};
const std::vector<index> block_counts{0, 9, 17, 65, 1, 2};

// Both families share one table. The tests read the kind from the name: `gemvout` selects the
// signature with beta, and `nsl` selects the lower triangle. A name that breaks this pattern would
// be called through the wrong signature or compared with the wrong operator.
const kernel_row vector_kernels[] = {QEL_BSR_GEMV_MEMBERS(QEL_ROW) QEL_BSR_SYMV_MEMBERS(QEL_ROW)};

/// What the data of a comparison with the dense operator hold.
enum class special {
  none,      ///< Small integers.
  infinity,  ///< Positive entries and x, alpha an infinity: each used entry gives alpha's.
  nan_in_x,  ///< Positive entries and x, and a NaN at x[lb], the first of block column 1.
};

// Expands one random block matrix into a dense operator, computes the expected vector from it in
// `wide`, then runs the kernel slice by slice for its value and index types. General kernels write
// all slices into one y; symmetric ones get a y per slice, which are then added up.
void check_slices(const kernel_row& k, const block_sizes& size, wide beta, special data) {
  const bool general = has(k.name, "gemvout");
  const bool lower = has(k.name, "nsl");
  const int base = base_of(k.name);
  SCOPED_TRACE(std::string(k.name) + " lb " + std::to_string(size.lb) +
               (data == special::infinity   ? ", alpha inf"
                : data == special::nan_in_x ? ", NaN in x"
                                            : ""));
  // Seeding with lb alone gives a block size the same draws whichever cases ran before it, so a
  // failure can be repeated on its own.
  random_source random(size.lb);
  const data_kind kind{k.complex};
  // A symmetric operator is square, so `size.columns` counts only for the general kernels.
  const index m = size.rows, columns = general ? size.columns : size.rows, lb = size.lb;
  auto a = random_block_matrix(random, m, columns, lb, kind, block_counts, true);
  // With entries and x positive, each product with an infinite alpha is an infinity of the same
  // sign. Mixed signs would add inf to -inf and give a NaN that says nothing about the kernel.
  if (data != special::none)
    for (auto& row : a.rows)
      for (stored_block& block : row) block.entries = positive(block.entries);
  // The callback adds one stored entry to the operator and returns whether the kernel may use it.
  // It gives false for entries outside the triangle that a symmetric kernel works from.
  const auto expanded_a = expand(
      a, m * lb, columns * lb, [&](index i, index j, index r, index c, wide v, dense_operator& op) {
        // The comma makes this add first and then return true. Adding instead of assigning lets a
        // block column that occurs twice in a row count twice.
        if (general) return op(i * lb + r, j * lb + c) += v, true;
        if (i == j) {
          // Inside a diagonal block only one triangle counts: r >= c for lower, r <= c for upper.
          if (lower ? r < c : r > c) return false;
          op(i * lb + r, i * lb + c) += v;
          // The mirrored entry is skipped on the diagonal itself, which would otherwise count
          // twice.
          if (r != c) op(i * lb + c, i * lb + r) += v;
          return true;
        }
        // Off-diagonal blocks on the wrong side of the diagonal are ignored whole. For a lower
        // kernel, block (1, 2) gives j < i false, which differs from `lower`, so it is dropped.
        if ((j < i) != lower) return false;
        op(i * lb + r, j * lb + c) += v;
        op(j * lb + c, i * lb + r) += v;
        return true;
      });
  wide alpha = k.complex ? wide(2, -1) : wide(3);
  // Odd block sizes get minus infinity and even ones plus infinity, so both signs occur over the
  // table of sizes.
  if (data == special::infinity)
    alpha = std::numeric_limits<long double>::infinity() * (lb % 2 ? -1 : 1);
  auto x = random_vector(random, columns * lb, kind);
  if (data != special::none) x = positive(x);
  if (data == special::nan_in_x && columns > 1) x[lb] = nan;
  wide_vector y0 = random_vector(random, m * lb, kind);
  // A beta of 0 must overwrite y rather than scale it, because 0 times NaN is still NaN and would
  // show in the result.
  if (general && beta == wide(0)) std::ranges::fill(y0, nan);  // Never read.
  // Slices: the first and last block rows alone, the rest together.
  const std::vector<range> slices =
      m > 2 ? std::vector<range>{{0, 1}, {1, m - 1}, {m - 1, m}} : std::vector<range>{{0, m}};
  // A general product starts from zero here and takes beta * y0 separately below, so the NaN in y0
  // stays out of the expected values when beta is 0. The symmetric kernels have no beta and add
  // onto y0 directly.
  wide_vector expected =
      multiply_add({general ? wide_vector(m * lb) : y0}, alpha, expanded_a.op, {x})[0];
  if (general)
    for (index e = 0; e < m * lb; ++e)
      if (beta != wide(0)) expected[e] += beta * y0[e];
  // Where alpha meets the sum of a row without entries, it meets 0; where it meets each entry,
  // nothing. Each road has its own, so these rows go unchecked.
  std::vector<index> unchecked;
  // Entries are positive in this case and cannot cancel, so a row of the operator that is all
  // zeros has no used entry at all.
  for (index t = 0; t < m * lb && data == special::infinity; ++t) {
    bool empty = true;
    for (index s = 0; s < columns * lb; ++s) empty = empty && expanded_a.op(t, s) == wide(0);
    if (empty) unchecked.push_back(t);
  }
  // The two arguments carry only their types: the kernel's value type and its index type. The wide
  // data made above are narrowed to them, so each instantiation sees the same numbers.
  with_types(k, [&](auto t, auto integer) {
    using T = decltype(t);
    using I = decltype(integer);
    const bsr_test_arrays<T, I> arrays(expanded_a.stored,
                                       {.base = base, .origin = base == 1 ? 1 : 0});
    const auto xs = narrowed<T>(x);
    const T alpha_t = narrow<T>(alpha), beta_t = narrow<T>(beta);
    const I m_i = I(m), lb_i = I(lb);
    auto y = narrowed<T>(y0);
    wide_vector sum(m * lb);
    for (const range slice : slices) {
      // Slices are half-open from 0, while the kernels take a closed range from 1, whatever the
      // base of the matrix. With m = 5 the middle slice {1, 4} becomes first = 2, last = 4.
      const I first = I(slice.begin + 1), last = I(slice.end);
      if (general) {
        using kernel = void(const I*, const I*, const I*, const I*, const T*, const T*, const I*,
                            const I*, const I*, const T*, const T*, T*);
        // All slices share y and each must touch its own rows only. With a nonzero beta, a row
        // scaled by two slices would be scaled twice and fail the comparison.
        reinterpret_cast<kernel*>(k.address)(
            &first, &last, &m_i, &lb_i, &alpha_t, arrays.values.data(), arrays.columns.data(),
            arrays.begins.data(), arrays.ends.data(), xs.data(), &beta_t, y.data());
        continue;
      }
      // Each slice adds into a y of its own; an upper one starts at the slice's first row.
      auto own = narrowed<T>(slice.begin == 0 ? y0 : wide_vector(m * lb));
      // A lower slice also writes mirrored products into rows before its own, so its pointers
      // start at row 0. An upper slice uses nothing before its first block row, and its x and y
      // are passed from there: with lb = 3 and begin = 1, both move by 3.
      const index shift = lower ? 0 : slice.begin * lb;
      using kernel = void(const I*, const I*, const I*, const I*, const T*, const T*, const I*,
                          const I*, const I*, const T*, T*);
      reinterpret_cast<kernel*>(k.address)(
          &first, &last, &m_i, &lb_i, &alpha_t, arrays.values.data(), arrays.columns.data(),
          arrays.begins.data(), arrays.ends.data(), xs.data() + shift, own.data() + shift);
      // Only the first slice's vector began with y0, the others with zeros, so the total holds y0
      // once plus the contributions of every slice, including those mirrored into another slice's
      // rows.
      for (index e = 0; e < m * lb; ++e) sum[e] += widen(own[e]);
    }
    wide_vector result = general ? widen_all(y) : sum;
    const wide_vector want = as_given(k.complex, expected);
    // Copying the expected value over the result takes these rows out of the comparison without
    // changing the sizes of the vectors.
    for (const index t : unchecked) result[t] = want[t];
    EXPECT_TRUE(same_values(result, want));
  });
}

TEST(BsrVectorProducts, MatchTheDenseOperatorOnSlices) {
  for (const kernel_row& k : vector_kernels)
    for (const block_sizes& size : sizes)
      for (wide beta : {wide(0), wide(-2, 1)}) {
        // A real kernel takes the real part alone, so -2 + i becomes -2.
        if (!k.complex) beta = beta.real();
        // The symmetric kernels take no beta; they run once, on the pass with beta 0.
        if (!has(k.name, "gemvout") && beta != wide(0)) continue;
        check_slices(k, size, beta, special::none);
      }
}

// An infinite alpha gives infinities, and a NaN in x gives NaN only in the rows that use it: the
// lanes beyond a block or a run must carry neither into a sum. Complex products meet infinities
// in both parts: they take only the NaN.
TEST(BsrVectorProducts, InfinitiesAndNaNStayWhereTheEntriesPutThem) {
  for (const kernel_row& k : vector_kernels)
    for (const block_sizes& size : sizes) {
      // With a beta that is not 0, the general kernels read y0 and it keeps its small integers.
      // Adding those to an infinity leaves it unchanged, so the expected values stay well defined.
      const wide beta = has(k.name, "gemvout") ? wide(-2) : wide(0);
      if (!k.complex) check_slices(k, size, beta, special::infinity);
      check_slices(k, size, beta, special::nan_in_x);
    }
}

TEST(BsrVectorProducts, EmptySliceTouchesNothing) {
  // first > last describes an empty range.
  const std::int64_t first = 3, last = 2, lb = 2;
  const double alpha = 1, beta = 0;
  double y[4] = {1, 2, 3, 4};
  // The null pointers make a read of the row count, the matrix or x fail at once. As beta is 0, a
  // row that was scaled anyway would lose its values in y.
  qel_spblas_avx512_kor_dbsr0ng__c__gemvout_par(&first, &last, nullptr, &lb, &alpha, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, &beta, y);
  qel_spblas_avx512_kor_dbsr1nsunf__mvout_par(&first, &last, nullptr, &lb, &alpha, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, y);
  EXPECT_TRUE(same_values(std::vector<double>(y, y + 4), std::vector<double>{1, 2, 3, 4}));
}

TEST(BsrVectorProducts, EmptyRowGetsAlphaTimesZeroOnlyOnSizesWithTheirOwnBody) {
  const double inf = std::numeric_limits<double>::infinity();
  // Size 2 multiplies the finished sum of a row by alpha, and inf * 0 is NaN for a row without
  // blocks. Size 7 applies alpha to entries only, so an empty row never meets it.
  for (const std::int64_t lb : {2, 7}) {
    const std::int64_t first = 1, last = 1, begins[] = {0}, ends[] = {0};
    const double alpha = inf, beta = 0;
    std::vector<double> y(lb, 5);
    qel_spblas_avx512_kor_dbsr1ng__f__gemvout_par(&first, &last, nullptr, &lb, &alpha, nullptr,
                                                  nullptr, begins, ends, nullptr, &beta, y.data());
    EXPECT_EQ(std::isnan(y[0]), lb == 2) << lb;
  }
}

/// The double zero-based product with blocks of 3 takes 8 blocks at a time, one to a lane, each
/// row's products fused from the last column down; the rest of the row fills a partial group, its
/// products from column 1, then 0, then 2. The lanes fold in a fixed tree.
TEST(BsrVectorProducts, SmallBlocksFoldTheirLanesInOrder) {
  // 11 blocks: one whole group of 8, whose entries come through the transposed loads, and 3 left.
  for (const std::int64_t lb : {2, 3, 4, 5, 6}) {
    SCOPED_TRACE(lb);
    random_source random(3);
    const std::int64_t count = 11, first = 1, last = 1, begins[] = {0}, ends[] = {count};
    std::vector<std::int64_t> columns(count);
    // 5 and 11 have no common factor, so this visits each column once, out of order: 0, 5, 10, 4,
    // 9, 3, 8, 2, 7, 1, 6. A kernel that took x in storage order would fail.
    for (std::int64_t k = 0; k < count; ++k) columns[k] = (5 * k) % count;
    const auto values = random.uniforms<double>(count * lb * lb);
    const auto x = random.uniforms<double>(count * lb);
    const double alpha = 0.7, beta = 0;
    std::vector<double> y(lb, 9);
    qel_spblas_avx512_kor_dbsr0ng__c__gemvout_par(&first, &last, nullptr, &lb, &alpha,
                                                  values.data(), columns.data(), begins, ends,
                                                  x.data(), &beta, y.data());
    std::vector<double> expected(lb);
    for (std::int64_t r = 0; r < lb; ++r) {
      // Block k adds its finished row sum to lane k % 8, so blocks 8, 9 and 10 land on lanes 0, 1
      // and 2, on top of blocks 0, 1 and 2.
      double lane[8] = {};
      for (std::int64_t k = 0; k < count; ++k) {
        // Zero-based blocks are stored by rows: row r of block k starts at k * lb * lb + r * lb.
        const double* b = values.data() + k * lb * lb + r * lb;
        const double* v = x.data() + columns[k] * lb;
        double sum;
        if (k < 8) {  // The last column innermost, then falling.
          sum = b[lb - 1] * v[lb - 1];
          for (std::int64_t c = lb - 2; c >= 0; --c) sum = std::fma(b[c], v[c], sum);
        } else {  // Column 1, then 0, then rising.
          sum = std::fma(v[0], b[0], b[1] * v[1]);
          for (std::int64_t c = 2; c < lb; ++c) sum = std::fma(v[c], b[c], sum);
        }
        lane[k % 8] += sum;
      }
      double w[4];
      // The upper four lanes fold onto the lower four, and then the middle pair and the outer pair
      // are added. Alpha multiplies the total once, at the end; applying it earlier would round
      // differently.
      for (int l = 0; l < 4; ++l) w[l] = lane[l + 4] + lane[l];
      expected[r] = alpha * ((w[2] + w[1]) + (w[3] + w[0]));
    }
    // The data are random fractions, so a different grouping generally changes the last bits. Only
    // a comparison of bits shows that.
    EXPECT_TRUE(same_bits(y, expected));
  }
}

/// The zero-based sizes 10, 14 and 18 as their groupings are written out, term by term: products of
/// complex values with their first factor leading, real sums fused where the grouping says so.
template <class T>
T wide_row_model(index b, const T* row, const T* v, T alpha, index r, T y) {
  // Alpha times the entry, formed before x comes in. Some groupings use this, others sum plain
  // products and apply alpha once; the two round differently.
  const auto u = [&](index c) { return led_product(alpha, row[c]); };
  // F and G both round the product of column c first and fuse that of column a onto it, so their
  // arguments do not commute. F has alpha in its products already; a sum of G terms still has to
  // be multiplied by it.
  const auto F = [&](index a, index c) { return fused(u(a), v[a], led_product(u(c), v[c])); };
  const auto G = [&](index a, index c) { return fused(v[a], row[a], led_product(v[c], row[c])); };
  const bool single = std::is_same_v<T, float> || std::is_same_v<T, cfloat>;
  if constexpr (is_complex<T>) {
    // For size 14 the rows below this bound add each product with alpha straight to y. The rows
    // from it on, such as 12 and 13 in double precision, sum the row first and apply alpha once.
    const index vector_rows = single ? 8 : 12;
    if (b == 10 || (b == 14 && r < vector_rows)) {
      for (index c = 0; c < b; ++c) y = y + led_product(u(c), v[c]);
      return y;
    }
    if (b == 14) {
      T s = led_product(row[0], v[0]);
      for (index c = 1; c < b; ++c) s = s + led_product(row[c], v[c]);
      return y + led_product(alpha, s);
    }
    // Only size 18 gets here. Its first 16 products fold as vector lanes, eight complex values
    // wide in single precision and four in double, while the products of columns 16 and 17 go onto
    // y. The two parts meet in the last addition.
    T p[18];
    for (index c = 0; c < 18; ++c) p[c] = led_product(u(c), v[c]);
    const T folded =
        single ? (((p[0] + p[8]) + (p[4] + p[12])) + ((p[2] + p[10]) + (p[6] + p[14]))) +
                     (((p[1] + p[9]) + (p[5] + p[13])) + ((p[3] + p[11]) + (p[7] + p[15])))
               : ((((p[0] + p[4]) + p[8]) + p[12]) + (((p[2] + p[6]) + p[10]) + p[14])) +
                     ((((p[1] + p[5]) + p[9]) + p[13]) + (((p[3] + p[7]) + p[11]) + p[15]));
    return folded + ((y + p[16]) + p[17]);
  } else {
    // Columns 8 and 6 are fused onto y, in that order. The other eight form four pairs, which join
    // the sum in the order of the brackets.
    if (b == 10)
      return ((fused(u(6), v[6], fused(u(8), v[8], y)) + F(7, 9)) + (F(2, 4) + F(3, 5))) + F(0, 1);
    // Rows 0 to 7 of size 14 use products with alpha in them. Single precision chains them onto y
    // one column after another; double precision builds a tree of pairs and adds y last.
    if (b == 14 && r < 8) {
      if (single) {
        for (index c = 0; c < b; ++c) y = std::fma(v[c], u(c), y);
        return y;
      }
      return (((F(10, 12) + F(11, 13)) + (F(6, 8) + F(7, 9))) +
              (fused(u(0), v[0], F(2, 4)) + fused(u(1), v[1], F(3, 5)))) +
             y;
    }
    // Rows 8 to 13 sum plain products in a tree, then bring in alpha and y in a single fused step.
    if (b == 14) {
      const T t = ((G(13, 11) + G(12, 10)) + (G(9, 7) + G(8, 6))) +
                  (fused(v[5], row[5], G(3, 0)) + fused(v[4], row[4], G(2, 1)));
      return std::fma(alpha, t, y);
    }
    // Size 18 folds columns 0 to 15 into h. Single precision uses eight lanes of two products,
    // double precision four lanes of four.
    T h;
    if (single) {
      T q[8];
      for (index l = 0; l < 8; ++l) q[l] = u(l + 8) * v[l + 8] + u(l) * v[l];
      h = ((q[7] + q[1]) + (q[5] + q[3])) + ((q[6] + q[0]) + (q[4] + q[2]));
    } else {
      T w[4];
      for (index l = 0; l < 4; ++l) w[l] = F(l + 4, l + 12) + F(l, l + 8);
      h = (w[2] + w[1]) + (w[3] + w[0]);
    }
    // Columns 16 and 17 do not fill a lane group, so they stay apart, still without alpha.
    const T t = G(16, 17);
    // Even rows add y to h before the fused step, odd rows after it. The value is the same in
    // exact arithmetic, but not in the last bit.
    return r % 2 == 0 ? std::fma(alpha, t, h + y) : std::fma(alpha, t, h) + y;
  }
}

template <class T, class I = std::int64_t>
using gemv_kernel = void (*)(const I*, const I*, const I*, const I*, const T*, const T*, const I*,
                             const I*, const I*, const T*, const T*, T*);

/// Each of the sizes 10, 14 and 18 adds every block's rows to the scaled y in its own grouping; a
/// row without blocks is only scaled. Random data make every grouping count in the last bits.
template <class T, class I = std::int64_t>
void check_wide_rows(any_kernel address) {
  const auto kernel = reinterpret_cast<gemv_kernel<T, I>>(address);
  random_source random(10);
  for (const I lb : {10, 14, 18}) {
    const I rows = 3, first = 1, last = rows, columns = 5;
    // Row 0 has blocks 0 to 3, row 1 has none, and row 2 has blocks 4 to 6. The empty row shows
    // that y is scaled even where nothing is added.
    const I begins[] = {0, 4, 4}, ends[] = {4, 4, 7}, count = 7;
    // Column 0 occurs twice in row 0 and column 1 twice in row 2. Repeated blocks have to be added
    // one by one, in the order stored.
    const I block_columns[] = {3, 0, 4, 0, 1, 1, 2};
    const auto values = random.uniforms<T>(count * lb * lb);
    const auto x = random.uniforms<T>(columns * lb);
    const auto start = random.uniforms<T>(rows * lb);
    for (const bool with_beta : {true, false}) {
      const T alpha = random.uniform<T>(), beta = with_beta ? random.uniform<T>() : T{};
      std::vector<T> y(start.begin(), start.end()), expected(rows * lb);
      // With beta 0 the old y must not be read, and poison makes any use of it visible.
      if (!with_beta) std::fill(y.begin(), y.end(), poison<T>);
      kernel(&first, &last, nullptr, &lb, &alpha, values.data(), block_columns, begins, ends,
             x.data(), &beta, y.data());
      for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t r = 0; r < lb; ++r) {
          // The scaled y is the starting value, and each block's model takes the sum so far and
          // returns the new one. Summing the blocks apart and adding y afterwards would give other
          // last bits.
          T sum = with_beta ? led_product(beta, start[i * lb + r]) : T{};
          for (std::int64_t q = begins[i]; q < ends[i]; ++q)
            sum = wide_row_model<T>(lb, values.data() + (q * lb + r) * lb,
                                    x.data() + block_columns[q] * lb, alpha, r, sum);
          expected[i * lb + r] = sum;
        }
      EXPECT_TRUE(same_bits(y, expected)) << lb << " " << with_beta;
    }
  }
}

TEST(BsrVectorProducts, WideZeroBasedBlocksKeepTheirGroupings) {
  check_wide_rows<float>(
      reinterpret_cast<any_kernel>(qel_spblas_avx512_kor_sbsr0ng__c__gemvout_par));
  check_wide_rows<double>(
      reinterpret_cast<any_kernel>(qel_spblas_avx512_kor_dbsr0ng__c__gemvout_par));
  check_wide_rows<cfloat>(
      reinterpret_cast<any_kernel>(qel_spblas_avx512_kor_cbsr0ng__c__gemvout_par));
  check_wide_rows<cdouble>(
      reinterpret_cast<any_kernel>(qel_spblas_avx512_kor_zbsr0ng__c__gemvout_par));
  check_wide_rows<float, std::int32_t>(
      reinterpret_cast<any_kernel>(qel_spblas_lp64_avx512_kor_sbsr0ng__c__gemvout_par));
  check_wide_rows<double, std::int32_t>(
      reinterpret_cast<any_kernel>(qel_spblas_lp64_avx512_kor_dbsr0ng__c__gemvout_par));
  check_wide_rows<cfloat, std::int32_t>(
      reinterpret_cast<any_kernel>(qel_spblas_lp64_avx512_kor_cbsr0ng__c__gemvout_par));
  check_wide_rows<cdouble, std::int32_t>(
      reinterpret_cast<any_kernel>(qel_spblas_lp64_avx512_kor_zbsr0ng__c__gemvout_par));
}

/// The real symmetric product of one block, zero- or one-based, as its groupings are written out:
/// each product added to a running sum is one fused step, sums in brackets are formed first.
template <class T>
struct symmetric_block_model {
  // `check_symmetric` fills these fields by position as block, size, alpha, triangle and base.
  // Their order must stay the same here and in the complex model.
  const T* B;
  index b;
  T a;
  bool lower, one_based = false;

  // One-based blocks are stored by columns, zero-based ones by rows. For b = 3, entry (2, 0) is
  // B[2] in the first case and B[6] in the second.
  T e(index r, index c) const { return one_based ? B[c * b + r] : B[r * b + c]; }
  static constexpr bool single = std::is_same_v<T, float>;

  /// x[k0] B(k0) rounded, then x[k] B(k) fused for the rest of `order`.
  static T chain(const std::function<T(int)>& entry, const T* x, std::initializer_list<int> order) {
    // `order` must not be empty, and its first entry matters most: that product is rounded by
    // itself, while the later ones are fused.
    T sum = entry(*order.begin()) * x[*order.begin()];
    for (auto k = order.begin() + 1; k != order.end(); ++k) sum = std::fma(entry(*k), x[*k], sum);
    return sum;
  }

  // One stored block serves twice: Y, the result of its own row, takes the block times u, and Z,
  // the result of the mirrored row, takes the transposed block times v.
  void one_based_off_diagonal(const T* u, T* Y, const T* v, T* Z) const {
    // Size 1, sizes above 6, and sizes 5 and 6 in double precision run column by column, fusing
    // each product straight onto Y[r]. The other sizes sum the row first and bring in alpha at the
    // end.
    if (b < 2 || b > 6 || (b >= 5 && !single))
      for (index c = 0; c < b; ++c)
        for (index r = 0; r < b; ++r) Y[r] = std::fma(a * u[c], e(r, c), Y[r]);
    else
      for (index r = 0; r < b; ++r) {
        const auto E = [&](int c) { return e(r, c); };
        const auto ch = [&](std::initializer_list<int> o) { return chain(E, u, o); };
        if (b == 2) Y[r] = std::fma(a, ch({1, 0}), Y[r]);
        // Column 0 goes onto Y first and columns 2 and 1 follow as a chain. In row 0 alpha is
        // multiplied into u[0], in the other rows into the entry, which rounds differently.
        if (b == 3)
          Y[r] = std::fma(
              a, ch({2, 1}),
              r == 0 ? std::fma(e(0, 0), a * u[0], Y[0]) : std::fma(u[0], a * e(r, 0), Y[r]));
        if (b == 4) Y[r] = std::fma(a, ch({1, 0, 2, 3}), Y[r]);
        if (b == 5) Y[r] = std::fma(a, std::fma(u[4], E(4), ch({2, 1}) + ch({3, 0})), Y[r]);
        if (b == 6) Y[r] = std::fma(a, ch({4, 2, 1}) + ch({5, 3, 0}), Y[r]);
      }
    // The transposed half has groupings of its own, in places different from those above: for size
    // 4, Y uses one chain and Z the sum of two. Sizes 5 and 6 pair their rows differently in the
    // two precisions.
    for (index c = 0; c < b; ++c) {
      const auto E = [&](int r) { return e(r, c); };
      const auto ch = [&](std::initializer_list<int> o) { return chain(E, v, o); };
      if (b == 2)
        Z[c] = std::fma(a, ch({1, 0}), Z[c]);
      else if (b == 3)
        Z[c] = std::fma(a, ch({1, 0}), std::fma(a, v[2] * E(2), Z[c]));
      else if (b == 4)
        Z[c] = std::fma(a, ch({2, 1}) + ch({3, 0}), Z[c]);
      else if (b == 5)
        Z[c] = std::fma(
            a, std::fma(v[4], E(4), single ? ch({2, 0}) + ch({3, 1}) : ch({2, 1}) + ch({3, 0})),
            Z[c]);
      else if (b == 6)
        Z[c] = std::fma(a, single ? ch({4, 2, 0}) + ch({5, 3, 1}) : ch({4, 2, 1}) + ch({5, 3, 0}),
                        Z[c]);
      else
        Z[c] = Z[c] + lanes_sum(
                          b, [&](index r) { return a * E(r); }, [&](index r) { return v[r]; });
    }
  }

  void one_based_diagonal(const T* v, T* Y) const {
    // S reads either half of the symmetric block from the triangle that is stored.
    // `check_symmetric` poisons the other one, so reading e directly on the wrong side would turn
    // the expected values into NaN.
    const auto S = [&](index r, index c) {
      const index lo = std::min(r, c), hi = std::max(r, c);
      return lower ? e(hi, lo) : e(lo, hi);
    };
    const auto ch = [&](index r, std::initializer_list<int> o) {
      return chain([&](int c) { return S(r, c); }, v, o);
    };
    const index last = b - 1;
    if (b == 2) {
      Y[1] = std::fma(a, ch(1, {1, 0}), Y[1]);
      Y[0] = std::fma(a, ch(0, {0, 1}), Y[0]);
    } else if (b == 3) {
      for (index r = 0; r < 2; ++r)
        Y[r] = std::fma(a, ch(r, {0, 2}), std::fma(v[1], a * S(r, 1), Y[r]));
      Y[2] = std::fma(a, ch(2, {1, 2}), std::fma(S(2, 0), a * v[0], Y[2]));
    } else if (b == 4) {
      for (index r = 0; r < 4; ++r) Y[r] = std::fma(a, ch(r, {2, 1}) + ch(r, {3, 0}), Y[r]);
    } else if ((b == 5 || b == 6) && lower) {
      // Each column c updates the rows below it and, from the same entries, its own row. The
      // mirrored product of the last row is held back and joined with the diagonal in one step.
      // For b = 5 and c = 0, rows 1 to 3 go into Y[0] singly and row 4 goes with the diagonal.
      for (index c = 0; c < last; ++c) {
        const T t = a * v[c];
        for (index r = c + 1; r < last; ++r) {
          Y[r] = std::fma(t, e(r, c), Y[r]);
          Y[c] = std::fma(v[r], a * e(r, c), Y[c]);
        }
        Y[last] = std::fma(t, e(last, c), Y[last]);
        Y[c] = std::fma(a, std::fma(v[last], e(last, c), e(c, c) * v[c]), Y[c]);
      }
      // The last column has nothing below its diagonal, so only that product is left.
      Y[last] = std::fma(v[last], a * e(last, last), Y[last]);
    } else if (b == 5 || b == 6) {
      // A chain down column c of the upper triangle, which is also row c of the symmetric block.
      // It may only name rows up to c.
      const auto col = [&](index c, std::initializer_list<int> o) {
        return chain([&](int r) { return e(r, c); }, v, o);
      };
      Y[0] = std::fma(v[0], a * e(0, 0), Y[0]);
      Y[0] = std::fma(e(0, 1), a * v[1], Y[0]);
      Y[1] = std::fma(a, col(1, {1, 0}), Y[1]);
      for (index r = 0; r < 2; ++r) Y[r] = std::fma(a * v[2], e(r, 2), Y[r]);
      // Column 2 adds its diagonal in a step of its own, while the chain of column 3 contains the
      // diagonal as its entry 3. That is why no separate step follows for Y[3].
      Y[2] = std::fma(a * e(2, 2), v[2], std::fma(a, col(2, {1, 0}), Y[2]));
      for (index r = 0; r < 3; ++r) Y[r] = std::fma(a * v[3], e(r, 3), Y[r]);
      Y[3] = std::fma(a, col(3, {1, 0, 3, 2}), Y[3]);
      // P holds the mirrored products of columns 4 and 5. Unlike in the columns before, each is
      // rounded by itself, and they are added as a tree rather than fused.
      T P[5];
      for (index r = 0; r < 4; ++r) {
        Y[r] = std::fma(e(r, 4), a * v[4], Y[r]);
        P[r] = (a * e(r, 4)) * v[r];
      }
      Y[4] = std::fma(a * e(4, 4), v[4], Y[4] + ((P[0] + P[2]) + (P[1] + P[3])));
      if (b == 6) {
        for (index r = 0; r < 5; ++r) {
          Y[r] = std::fma(e(r, 5), a * v[5], Y[r]);
          P[r] = (a * e(r, 5)) * v[r];
        }
        const T zero{};
        // The zeros stand for lanes without a product. They change no nonzero term but keep the
        // shape of the fold, in which P[4] meets P[0] first.
        const T R = single ? ((P[0] + P[4]) + (P[2] + zero)) + ((P[1] + zero) + (P[3] + zero))
                           : ((zero + P[2]) + (zero + P[1])) + ((zero + P[3]) + (P[4] + P[0]));
        Y[5] = std::fma(a * e(5, 5), v[5], Y[5] + R);
      }
    } else {
      for (index c = 0; c < b; ++c) {
        // The stored entries of column c beside the diagonal: rows c + 1 to b - 1 for lower, rows
        // 0 to c - 1 for upper. Their direct products come first, then their mirrored sum, then
        // the diagonal.
        const index from = lower ? c + 1 : 0, n = lower ? b - 1 - c : c;
        for (index r = from; r < from + n; ++r) Y[r] = std::fma(a * v[c], e(r, c), Y[r]);
        if (n > 0)
          Y[c] = Y[c] + lanes_sum(
                            n, [&](index k) { return a * e(from + k, c); },
                            [&](index k) { return v[from + k]; });
        Y[c] = std::fma(a * e(c, c), v[c], Y[c]);
      }
    }
  }

  // Sums p(t) * q(t) the way a vector loop does, with two accumulators of W lanes. The callers put
  // alpha into p or q, and that choice is part of the grouping.
  T lanes_sum(index n, const std::function<T(index)>& p, const std::function<T(index)>& q) const {
    // `whole` counts the terms taken in full double steps. In double precision n = 33 gives W = 8
    // and whole = 32; in single precision n = 17 gives W = 16 and whole = 0.
    const index W = single ? 16 : 8, whole = n - n % (2 * W);
    std::vector<T> g1(W), g2(W);
    index t = 0;
    for (; t < whole; t += 2 * W)
      for (index l = 0; l < W; ++l) {
        g1[l] = std::fma(p(t + l), q(t + l), g1[l]);
        g2[l] = std::fma(p(t + W + l), q(t + W + l), g2[l]);
      }
    // All remaining terms go to the first accumulator, wrapping after W. For n = 17 in single
    // precision, term 16 is fused onto lane 0 after term 0.
    for (; t < n; ++t) g1[(t - whole) % W] = std::fma(p(t), q(t), g1[(t - whole) % W]);
    std::vector<T> g(W);
    for (index l = 0; l < W; ++l) g[l] = g1[l] + g2[l];
    if (!single) {
      T s[4];
      for (int m = 0; m < 4; ++m) s[m] = g[m] + g[m + 4];
      return (s[2] + s[1]) + (s[3] + s[0]);
    }
    T s[8];
    for (int m = 0; m < 8; ++m) s[m] = g[m] + g[m + 8];
    return ((s[7] + s[1]) + (s[5] + s[3])) + ((s[6] + s[0]) + (s[4] + s[2]));
  }

  void off_diagonal(const T* u, T* Y, const T* v, T* Z) const {
    if (one_based) return one_based_off_diagonal(u, Y, v, Z);
    for (index r = 0; r < b; ++r) {
      const auto m = [&](int c) { return e(r, c) * u[c]; };
      const auto f = [&](int c, T s) { return std::fma(e(r, c), u[c], s); };
      if (b == 2) Y[r] = std::fma(a, f(1, m(0)), Y[r]);
      if (b == 3)
        Y[r] = std::fma(
            a, f(2, m(1)),
            r == 0 ? std::fma(e(0, 0), a * u[0], Y[0]) : std::fma(a * e(r, 0), u[0], Y[r]));
      if (b == 4 || (b == 5 && single))
        Y[r] = std::fma(a, b == 4 ? f(2, m(1)) + f(3, m(0)) : f(4, f(2, m(1)) + f(3, m(0))), Y[r]);
      if (b == 6 && single) Y[r] = std::fma(a, f(1, f(2, m(4))) + f(0, f(3, m(5))), Y[r]);
    }
    // Here alpha is multiplied into the entry, whereas the one-based product multiplies it into
    // u[c]. Otherwise the two loops are alike.
    if (b < 2 || b > 6 || (b >= 5 && !single))
      for (index c = 0; c < b; ++c)
        for (index r = 0; r < b; ++r) Y[r] = std::fma(a * e(r, c), u[c], Y[r]);
    for (index c = 0; c < b; ++c) {
      const auto m = [&](int r) { return e(r, c) * v[r]; };
      const auto f = [&](int r, T s) { return std::fma(e(r, c), v[r], s); };
      // Alpha goes into v[r] here and the product is fused onto s, so a nest of g calls threads
      // its products one after another onto its starting value.
      const auto g = [&](int r, T s) { return std::fma(e(r, c), a * v[r], s); };
      if (b == 2)
        Z[c] = std::fma(a, f(1, m(0)), Z[c]);
      else if (b == 3)
        Z[c] = std::fma(a, f(1, m(0)), std::fma(a, m(2), Z[c]));
      else if (b == 4)
        Z[c] = std::fma(a, f(3, f(2, f(0, m(1)))), Z[c]);
      else if (b == 5)
        Z[c] = g(4, g(3, g(2, g(1, g(0, Z[c])))));
      else if (b == 6 && !single)
        Z[c] = g(5, g(3, e(1, c) * (a * v[1]))) + g(4, g(2, g(0, Z[c])));
      else if (b == 6)
        Z[c] = g(0, g(2, e(4, c) * (a * v[4]))) + g(1, g(3, g(5, Z[c])));
      else
        Z[c] = lanes_sum(
                   b, [&](index r) { return e(r, c); }, [&](index r) { return a * v[r]; }) +
               Z[c];
    }
  }

  void diagonal(const T* v, T* Y) const {
    if (one_based) return one_based_diagonal(v, Y);
    const auto S = [&](index r, index c) {
      const index lo = std::min(r, c), hi = std::max(r, c);
      return lower ? e(hi, lo) : e(lo, hi);
    };
    const auto f = [&](index r, int c, T s) { return std::fma(S(r, c), v[c], s); };
    const auto m = [&](index r, int c) { return S(r, c) * v[c]; };
    if (b == 2)
      for (index r = 0; r < 2; ++r) Y[r] = std::fma(a, f(r, 1, m(r, 0)), Y[r]);
    else if (b == 3) {
      // Rows 0 and 1 take column 1 onto Y first, then columns 0 and 2 as a chain. Row 2 takes
      // column 0 first and then columns 1 and 2.
      for (index r = 0; r < 2; ++r)
        Y[r] = std::fma(a, f(r, 2, m(r, 0)), std::fma(a * S(r, 1), v[1], Y[r]));
      Y[2] = std::fma(a, f(2, 2, m(2, 1)), std::fma(S(2, 0), a * v[0], Y[2]));
    } else if (b == 4) {
      for (index r = 0; r < 4; ++r) Y[r] = std::fma(a, f(r, 2, m(r, 1)) + f(r, 3, m(r, 0)), Y[r]);
    } else {
      for (index r = 0; r < b; ++r) {
        // The entries of row r beside the diagonal: columns 0 to r - 1 for lower, r + 1 to b - 1
        // for upper. Each is used twice, for Y[k] and in the sum for Y[r], so for lower blocks a
        // row that had its diagonal already still gains terms from later rows.
        const index from = lower ? 0 : r + 1, n = lower ? r : b - 1 - r;
        for (index k = from; k < from + n; ++k) Y[k] = std::fma(a * v[r], e(r, k), Y[k]);
        if (n > 0)
          Y[r] = lanes_sum(
                     n, [&](index k) { return a * e(r, from + k); },
                     [&](index k) { return v[from + k]; }) +
                 Y[r];
        Y[r] = std::fma(a * e(r, r), v[r], Y[r]);
      }
    }
  }
};

template <class T>
using symv_kernel = void (*)(const std::int64_t*, const std::int64_t*, const std::int64_t*,
                             const std::int64_t*, const T*, const T*, const std::int64_t*,
                             const std::int64_t*, const std::int64_t*, const T*, T*);

/// Diagonal, mirrored and ignored blocks of every size path, against `Model` block by block, for
/// the block sizes `sizes` and data drawn from `seed`.
template <template <class> class Model, class T>
void check_symmetric(symv_kernel<T> kernel, bool lower, bool one_based, std::uint64_t seed,
                     std::initializer_list<std::int64_t> sizes) {
  random_source random(seed);
  for (const std::int64_t lb : sizes) {
    // Block row 1 holds a diagonal block, an ignored one and two of the stored triangle, one of
    // them repeated; rows 0 and 2 hold a diagonal block each.
    const std::int64_t rows = 3, first = 1, last = rows;
    const std::int64_t begins[] = {0, 1, 6}, ends[] = {1, 6, 7};
    // `side` is the neighbour of block row 1 in the stored triangle: column 0 for lower, column 2
    // for upper. `other` is the one across the diagonal.
    const std::int64_t side = lower ? 0 : 2, other = 2 - side;
    const std::int64_t columns[] = {0, side, 1, other, side, side, 2};
    auto values = random.uniforms<T>(7 * lb * lb);
    // Uses the storage order of the models' `e`. If the two disagreed, the poison below would land
    // in the triangle that is read.
    const auto at = [&](std::int64_t q, std::int64_t r, std::int64_t c) -> T& {
      return values[q * lb * lb + (one_based ? c * lb + r : r * lb + c)];
    };
    // Block 3 lies in column `other`, the triangle that is not stored, so a kernel that read it
    // would bring NaN into y.
    for (std::int64_t k = 0; k < lb * lb; ++k) values[3 * lb * lb + k] = poison<T>;
    // Blocks 0, 2 and 6 are the diagonal ones; the half that the kernel must not read is poisoned.
    for (const std::int64_t q : {0, 2, 6})
      for (std::int64_t r = 0; r < lb; ++r)
        for (std::int64_t c = 0; c < lb; ++c)
          if (lower ? c > r : c < r) at(q, r, c) = poison<T>;
    const auto x = random.uniforms<T>(rows * lb);
    const auto start = random.uniforms<T>(rows * lb);
    const T alpha = random.uniform<T>();
    std::vector<T> y(start.begin(), start.end()), expected(start.begin(), start.end());
    std::int64_t stored[7], b0[3], e0[3];
    // `one_based` counts as 0 or 1 here, which moves the columns, and below the row bounds, to the
    // base of the kernel.
    for (int q = 0; q < 7; ++q) stored[q] = columns[q] + one_based;
    for (int i = 0; i < 3; ++i) b0[i] = begins[i] + one_based, e0[i] = ends[i] + one_based;
    kernel(&first, &last, nullptr, &lb, &alpha, values.data(), stored, b0, e0, x.data(), y.data());
    // Replays the blocks in the order stored. An off-diagonal block of row 1 also changes the
    // result of row 0 or 2, so for upper matrices row 2 receives mirrored terms before its own
    // diagonal block. Another order would round differently.
    for (std::int64_t i = 0; i < rows; ++i)
      for (std::int64_t q = begins[i]; q < ends[i]; ++q) {
        const Model<T> model{values.data() + q * lb * lb, lb, alpha, lower, one_based};
        const std::int64_t j = columns[q];
        if (j == i)
          model.diagonal(x.data() + i * lb, expected.data() + i * lb);
        else if ((j < i) == lower)
          model.off_diagonal(x.data() + j * lb, expected.data() + i * lb, x.data() + i * lb,
                             expected.data() + j * lb);
      }
    EXPECT_TRUE(same_bits(y, expected)) << lb << " " << lower;
  }
}

template <class T>
void check_real_symmetric(symv_kernel<T> kernel, bool lower, bool one_based) {
  // Sizes 1 to 6 reach the branches for single sizes, 7 stays below one double step of lanes, and
  // 17 and 33 go one term past a double step of 8 or 16 lanes.
  check_symmetric<symmetric_block_model>(kernel, lower, one_based, 11,
                                         {1, 2, 3, 4, 5, 6, 7, 17, 33});
}

TEST(BsrVectorProducts, RealSymmetricBlocksKeepTheirGroupings) {
  // The flags must match the name: the first says which triangle is stored and so which is
  // poisoned, the second sets both the index base and the storage order inside a block.
  check_real_symmetric<float>(qel_spblas_avx512_kor_sbsr0nslnc__mvout_par, true, false);
  check_real_symmetric<float>(qel_spblas_avx512_kor_sbsr0nsunc__mvout_par, false, false);
  check_real_symmetric<double>(qel_spblas_avx512_kor_dbsr0nslnc__mvout_par, true, false);
  check_real_symmetric<double>(qel_spblas_avx512_kor_dbsr0nsunc__mvout_par, false, false);
  check_real_symmetric<float>(qel_spblas_avx512_kor_sbsr1nslnf__mvout_par, true, true);
  check_real_symmetric<float>(qel_spblas_avx512_kor_sbsr1nsunf__mvout_par, false, true);
  check_real_symmetric<double>(qel_spblas_avx512_kor_dbsr1nslnf__mvout_par, true, true);
  check_real_symmetric<double>(qel_spblas_avx512_kor_dbsr1nsunf__mvout_par, false, true);
}

/// The complex zero-based symmetric product of one block as it is written out, each product with
/// its first factor leading.
template <class T>
struct complex_symmetric_model {
  const T* B;
  index b;
  T a;
  bool lower, one_based = false;
  static constexpr bool single = std::is_same_v<T, cfloat>;
  static constexpr index W = single ? 8 : 4;

  T e(index r, index c) const { return one_based ? B[c * b + r] : B[r * b + c]; }

  void one_based_off_diagonal(const T* u, T* Y, const T* v, T* Z) const {
    // Alpha is multiplied into u[c] here, but into the entry in the zero-based loop of
    // `off_diagonal`.
    for (index c = 0; c < b; ++c)
      for (index r = 0; r < b; ++r) Y[r] = Y[r] + led_product(e(r, c), led_product(a, u[c]));
    for (index c = 0; c < b; ++c) {
      if (b == 5 || b == 6) {
        T t = led_product(e(0, c), v[0]);
        for (index r = 1; r < b; ++r) t = t + led_product(e(r, c), v[r]);
        Z[c] = Z[c] + led_product(a, t);
      } else {
        // In single precision `lanes` keeps its remaining terms in the lanes and leaves this
        // argument alone. The one-based model is run for cfloat only, so nothing is lost by not
        // adding it.
        T unused{};
        Z[c] = Z[c] + lanes(
                          b, [&](index r) { return v[r]; },
                          [&](index r) { return led_product(e(r, c), a); }, unused);
      }
    }
  }

  void one_based_diagonal(const T* v, T* Y) const {
    const auto own = [&](index k) { return led_product(led_product(a, e(k, k)), v[k]); };
    const auto w = [&](index k) { return led_product(a, v[k]); };
    if ((b == 5 || b == 6) && lower) {
      for (index k = 0; k < b; ++k) {
        for (index r = k + 1; r < b; ++r) {
          Y[r] = Y[r] + led_product(e(r, k), w(k));
          // For k > 0 the mirrored product of the last row is left out here and joins the diagonal
          // in the step below. For k = 0 it is added like the others, and the diagonal follows
          // alone.
          if (r < b - 1 || k == 0) Y[k] = Y[k] + led_product(led_product(a, e(r, k)), v[r]);
        }
        Y[k] = k == 0 || k == b - 1 ? Y[k] + own(k)
                                    : Y[k] + led_product(a, led_product(e(b - 1, k), v[b - 1]) +
                                                                led_product(e(k, k), v[k]));
      }
    } else if (b == 5 || b == 6) {
      const auto above = [&](index k) {
        for (index r = 0; r < k; ++r) Y[r] = Y[r] + led_product(e(r, k), w(k));
      };
      // Two products of column k are added before alpha multiplies them, so alpha rounds once for
      // the pair.
      const auto two = [&](index p, index q, index k) {
        return led_product(a, led_product(e(p, k), v[p]) + led_product(e(q, k), v[q]));
      };
      Y[0] = Y[0] + own(0);
      above(1);
      Y[1] = Y[1] + led_product(led_product(a, e(0, 1)), v[0]);
      Y[1] = Y[1] + own(1);
      above(2);
      Y[2] = Y[2] + two(0, 1, 2);
      Y[2] = Y[2] + own(2);
      above(3);
      Y[3] = Y[3] + two(0, 1, 3);
      // This pair contains the diagonal, e(3, 3) * v[3], so no `own(3)` may follow.
      Y[3] = Y[3] + two(2, 3, 3);
      above(4);
      T P[5];
      // P[4] is the diagonal's product in this column and stays out of the sum below, because
      // `own(4)` adds it. For column 5 the same slot holds a fifth mirrored term.
      for (index r = 0; r < 5; ++r) P[r] = led_product(v[r], led_product(a, e(r, 4)));
      Y[4] = Y[4] + ((P[0] + P[2]) + (P[1] + P[3]));
      Y[4] = Y[4] + own(4);
      if (b == 6) {
        above(5);
        for (index r = 0; r < 5; ++r) P[r] = led_product(v[r], led_product(a, e(r, 5)));
        const T zero{};
        Y[5] = Y[5] + (((P[0] + P[4]) + (P[2] + zero)) + ((P[1] + zero) + (P[3] + zero)));
        Y[5] = Y[5] + own(5);
      }
    } else {
      for (index k = 0; k < b; ++k) {
        const index from = lower ? k + 1 : 0, n = lower ? b - 1 - k : k;
        const T own_k = led_product(v[k], led_product(a, e(k, k)));
        // The last column of a lower block and the first of an upper one have only their diagonal.
        if (n == 0) {
          Y[k] = Y[k] + own_k;
          continue;
        }
        for (index r = from; r < from + n; ++r) Y[r] = Y[r] + led_product(e(r, k), w(k));
        T unused{};
        Y[k] = (Y[k] + lanes(
                           n, [&](index o) { return v[from + o]; },
                           [&](index o) { return led_product(e(from + o, k), a); }, unused)) +
               own_k;
      }
    }
  }

  /// Two accumulators over steps of 2 W terms; single precision puts the rest into the first one,
  /// double precision into `tail`, from zero. Returns the folded lanes.
  T lanes(index n, const std::function<T(index)>& p, const std::function<T(index)>& q,
          T& tail) const {
    std::vector<T> g1(W), g2(W);
    // For n = 19 single precision has W = 8 and puts terms 16 to 18 into lanes 0 to 2. Double
    // precision has W = 4, also takes 16 terms in lanes, and sends the last three to `tail`, which
    // the caller must add itself.
    const index whole = n - n % (2 * W);
    for (index t = 0; t < whole; t += 2 * W)
      for (index l = 0; l < W; ++l) {
        g1[l] = g1[l] + led_product(p(t + l), q(t + l));
        g2[l] = g2[l] + led_product(p(t + W + l), q(t + W + l));
      }
    for (index t = whole; t < n; ++t) {
      if (single)
        g1[(t - whole) % W] = g1[(t - whole) % W] + led_product(p(t), q(t));
      else
        tail = tail + led_product(p(t), q(t));
    }
    std::vector<T> g(W);
    for (index l = 0; l < W; ++l) g[l] = g1[l] + g2[l];
    return single ? ((g[0] + g[4]) + (g[2] + g[6])) + ((g[1] + g[5]) + (g[3] + g[7]))
                  : (g[0] + g[2]) + (g[1] + g[3]);
  }

  void off_diagonal(const T* u, T* Y, const T* v, T* Z) const {
    // One-based blocks of sizes 2 to 4 follow the same formulas as zero-based ones, since `e`
    // hides the storage order. The other sizes have groupings of their own.
    if (one_based && (b < 2 || b > 4)) return one_based_off_diagonal(u, Y, v, Z);
    if (b >= 2 && b <= 4) {
      for (index r = 0; r < b; ++r) {
        // Sizes 2 to 4 finish the sum of a row or column before alpha multiplies it, once.
        T t = led_product(e(r, 0), u[0]);
        for (index c = 1; c < b; ++c) t = t + led_product(e(r, c), u[c]);
        Y[r] = Y[r] + led_product(a, t);
      }
      for (index c = 0; c < b; ++c) {
        T t = led_product(e(0, c), v[0]);
        for (index r = 1; r < b; ++r) t = t + led_product(e(r, c), v[r]);
        Z[c] = Z[c] + led_product(a, t);
      }
      return;
    }
    for (index c = 0; c < b; ++c)
      for (index r = 0; r < b; ++r) Y[r] = Y[r] + led_product(led_product(a, e(r, c)), u[c]);
    for (index c = 0; c < b; ++c) {
      const auto E = [&](index r) { return e(r, c); };
      const auto ax = [&](index r) { return led_product(a, v[r]); };
      if (b == 5 || b == 6) {
        for (index r = 0; r < b; ++r) Z[c] = Z[c] + led_product(E(r), ax(r));
      } else if (single) {
        T unused{};
        Z[c] = Z[c] + lanes(b, E, ax, unused);
      } else {
        // `lanes` gets a multiple of 8 terms, so it adds nothing to `rest`. The remaining terms
        // follow onto Z[c]: for b = 19, rows 16 to 18. For b = 7 the lanes stay zero and all seven
        // go this way.
        T rest = Z[c];
        const T folded = lanes(b - b % 8, E, ax, rest);
        for (index r = b - b % 8; r < b; ++r) rest = rest + led_product(E(r), ax(r));
        Z[c] = folded + rest;
      }
    }
  }

  void diagonal(const T* v, T* Y) const {
    if (one_based && (b < 2 || b > 4)) return one_based_diagonal(v, Y);
    if (b >= 2 && b <= 4) {
      for (index r = 0; r < b; ++r) {
        const auto S = [&](index c) {
          return lower ? e(std::max(r, c), std::min(r, c)) : e(std::min(r, c), std::max(r, c));
        };
        T t = led_product(S(0), v[0]);
        for (index c = 1; c < b; ++c) t = t + led_product(S(c), v[c]);
        // One-based size 3 adds the two products beside the diagonal first and the diagonal last.
        // For r = 1 that is columns 0 and 2, then 1, instead of the rising order formed above.
        if (one_based && b == 3) {
          const index p = r == 0 ? 1 : 0, q = r == 2 ? 1 : 2;
          t = (led_product(S(p), v[p]) + led_product(S(q), v[q])) + led_product(S(r), v[r]);
        }
        Y[r] = Y[r] + led_product(a, t);
      }
      return;
    }
    for (index r = 0; r < b; ++r) {
      const index from = lower ? 0 : r + 1, n = lower ? r : b - 1 - r;
      const T own = led_product(led_product(a, e(r, r)), v[r]);
      if (n == 0) {
        Y[r] = Y[r] + own;
        continue;
      }
      for (index k = from; k < from + n; ++k)
        Y[k] = Y[k] + led_product(e(r, k), led_product(a, v[r]));
      T tail{};
      const T folded = lanes(
          n, [&](index k) { return led_product(a, e(r, from + k)); },
          [&](index k) { return v[from + k]; }, tail);
      // Single precision adds the lanes to Y[r]; double precision adds the tail to the lanes first
      // and then Y[r]. The diagonal comes last in both.
      Y[r] = single ? (Y[r] + folded) + own : ((folded + tail) + Y[r]) + own;
    }
  }
};

template <class T>
void check_complex_symmetric(symv_kernel<T> kernel, bool lower, bool one_based = false) {
  // Beyond the branches for single sizes, 9 leaves one term after a double step of 4 lanes, and 17
  // and 19 leave one and three after a double step of 8.
  check_symmetric<complex_symmetric_model>(kernel, lower, one_based, 12,
                                           {1, 2, 3, 4, 5, 6, 7, 9, 17, 19});
}

TEST(BsrVectorProducts, ComplexSymmetricBlocksKeepTheirGroupings) {
  // Gives a kernel the signature that uses the tests' own complex type. The second argument serves
  // for its type only.
  const auto as = [](auto kernel, auto t) {
    return reinterpret_cast<symv_kernel<decltype(t)>>(reinterpret_cast<any_kernel>(kernel));
  };
  check_complex_symmetric(as(qel_spblas_avx512_kor_cbsr0nslnc__mvout_par, cfloat{}), true);
  check_complex_symmetric(as(qel_spblas_avx512_kor_cbsr0nsunc__mvout_par, cfloat{}), false);
  check_complex_symmetric(as(qel_spblas_avx512_kor_zbsr0nslnc__mvout_par, cdouble{}), true);
  check_complex_symmetric(as(qel_spblas_avx512_kor_zbsr0nsunc__mvout_par, cdouble{}), false);
  check_complex_symmetric(as(qel_spblas_avx512_kor_cbsr1nslnf__mvout_par, cfloat{}), true, true);
  check_complex_symmetric(as(qel_spblas_avx512_kor_cbsr1nsunf__mvout_par, cfloat{}), false, true);
}

}  // namespace
}  // namespace qel::test
