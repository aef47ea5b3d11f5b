// The double products with alpha 1 at the nine block sizes with sums of their own, bit for bit
// against a row-at-a-time oracle that adds in each size's association.
#include "qel/sparse/bsr_mv.h"
#include "tests/sparse/bsr_mv/problem.h"

namespace qel::test {
namespace {

/// The new y of row r of one block of size b: c(q) = A(r, q) x[q], and y the old value (beta y,
/// or zero, for a row's first block).
double oracle_row(index b, index r, const double* line, const double* s, double y, bool first) {
  const auto c = [&](index q) { return line[q] * s[q]; };
  const auto t = [&] { return (c(0) + c(1)) + (c(2) + c(3)); };
  switch (b) {
    case 3: return (c(2) + (c(0) + c(1))) + y;
    case 4: return t() + y;
    case 5: return c(4) + (t() + y);
    case 6: return t() + ((y + c(4)) + c(5));
    case 7: return t() + ((y + c(6)) + (c(4) + c(5)));
    case 8:
      if (first) return (t() + ((c(4) + y) + (c(5) + c(6)))) + c(7);
      return (((c(0) + y) + c(1)) + (c(2) + c(3))) + ((c(4) + c(5)) + (c(6) + c(7)));
    default: break;
  }
  // A chain over the chunks of four columns in each lane, and the last two columns apart.
  double l[4];
  for (index m = 0; m < 4; ++m) {
    l[m] = c(m);
    for (index q = m + 4; q < b - 2; q += 4) l[m] = std::fma(line[q], s[q], l[m]);
  }
  const double last = c(b - 1) + c(b - 2);
  if (r < b - 2) return (((l[0] + l[2]) + (l[1] + l[3])) + y) + last;
  return (((l[2] + l[3]) + (l[0] + l[1])) + y) + last;
}

template <class I>
constexpr auto kernel = qel_sparse_d_bsr0ng_n_mv_ker_i4_avx512_kor;
template <>
constexpr auto kernel<index> = qel_sparse_d_bsr0ng_n_mv_ker_i8_avx512_kor;

template <class I>
class BsrFixedSizeProduct : public testing::Test {};
using widths = testing::Types<std::int32_t, index>;
TYPED_TEST_SUITE(BsrFixedSizeProduct, widths);

// Real data, so that every association rounds differently; repeated columns and an empty row.
TYPED_TEST(BsrFixedSizeProduct, AddsInTheOrderOfEachBlockSize) {
  using I = TypeParam;
  for (index b : {3, 4, 5, 6, 7, 8, 10, 14, 18})
    for (double beta : {0.0, -0.0, 0.625})
      for (unsigned seed : {3u, 5u}) {
        SCOPED_TRACE(testing::Message() << "size " << b << ", beta " << beta << ", seed " << seed);
        const bsr_problem p(b, false, false, seed);
        const auto a = p.stored<double, I>(layout::row_major, 0);
        const auto values = narrow_all<double>(a.values);
        const auto x = narrow_all<double>(p.x);
        std::vector<double> old(p.rows * b);
        for (index e = 0; e < index(old.size()); ++e)
          old[e] = beta == 0 ? NAN : 0.1 * (e % 7) - 0.3;
        const range slice{1, p.rows};
        std::vector<double> expected = old;
        for (index i = slice.begin; i < slice.end; ++i)
          for (index r = 0; r < b; ++r) {
            double& e = expected[i * b + r];
            e = beta == 0 ? 0.0 : beta * e;
            for (index k = p.pointers[i]; k < p.pointers[i + 1]; ++k)
              e = oracle_row(b, r, values.data() + k * b * b + r * b,
                             x.data() + p.block_columns[k] * b, e, k == p.pointers[i]);
          }
        auto y = narrow_all<double>(widen_all(old));
        kernel<I>(I(slice.begin), I(slice.end), I(b), 0, beta, 1.0, y.data(), x.data(),
                  values.data(), a.pointers.data(), a.columns.data());
        EXPECT_TRUE(same_bits(std::vector<double>(y.data(), y.data() + old.size()), expected));
      }
}

}  // namespace
}  // namespace qel::test
