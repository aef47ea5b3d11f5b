// Which road each call takes, and what each road makes of the option letters.
#include "blas/gemm/road.h"
#include "tests/blas/gemm/product.h"

namespace qel::blas {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// gemm_road.
void PrintTo(gemm_road road, std::ostream* out) {
  // Indexed by the value of the enumerator, so the list must keep the order of the enumeration and
  // grow with it.
  constexpr const char* names[] = {"none",      "tn_small_n", "nn_n2",  "tiny",
                                   "beta_only", "selfpack",   "direct", "blocked"};
  *out << names[int(road)];
}

}  // namespace qel::blas

namespace qel::test {
namespace {

using blas::gemm_road;
using enum blas::gemm_road;

template <class T>
class GemmRoadChoice : public testing::Test {};
TYPED_TEST_SUITE(GemmRoadChoice, element_types);

template <class T>
blas::gemm_call<T> call_of(gemm_shape shape, T alpha, T beta, const T* a = nullptr, index lda = 1,
                           const T* b = nullptr, index ldb = 1, T* c = nullptr, index ldc = 1) {
  // The letter pointers go into the caller's string, not into the shape parameter, which ends with
  // this function. That string must outlive the returned call.
  return {&shape.letters[0], &shape.letters[1], shape.m, shape.n, shape.k, alpha,
          {a, lda},          {b, ldb},          beta,    {c, ldc}};
}

template <class T>
gemm_road road_of(gemm_shape shape, T alpha = one<T>, T beta = one<T>) {
  // The arrays stay null, so the choice has to come from the letters, the sizes and the scalars
  // alone.
  return blas::choose_road(call_of(shape, alpha, beta));
}

/// In the order float, double, complex float, complex double.
using roads = std::array<gemm_road, 4>;

TYPED_TEST(GemmRoadChoice, EachShapeAroundTheThresholds) {
  using T = TypeParam;
  const std::size_t type = by_type<T>(0, 1, 2, 3);
  struct row {
    gemm_shape shape;
    roads expected;
  };
  // The first entry names its type so that the type of the list can be deduced. Many rows bracket
  // a limit by changing one thing. For real types, TN with n = 7 takes tn_small_n and with n = 8
  // selfpack; in double, NN with n = 2 takes nn_n2 at m = 501 and k = 99, but not at m = 500 or k
  // = 100. For complex types 3 x 3 x 10 is tiny, while k = 11, m = 2, n = 11 or k = 0 makes it
  // direct.
  for (const auto& [shape, expected] :
       {row{{"NN", 0, 5, 5}, {none, none, none, none}},
        {{"NN", 5, -1, 5}, {none, none, none, none}},
        {{"TN", 20, 7, 1}, {tn_small_n, tn_small_n, blocked, blocked}},
        {{"tn", 20, 2, 1}, {tn_small_n, tn_small_n, blocked, blocked}},
        {{"TN", 20, 8, 1}, {selfpack, selfpack, blocked, blocked}},
        {{"TN", 20, 7, 0}, {selfpack, selfpack, blocked, blocked}},
        {{"CN", 20, 7, 1}, {selfpack, selfpack, blocked, blocked}},
        {{"XN", 20, 7, 1}, {selfpack, selfpack, blocked, blocked}},
        {{"TT", 20, 7, 1}, {selfpack, selfpack, direct, direct}},
        {{"NN", 501, 2, 99}, {selfpack, nn_n2, direct, direct}},
        {{"nn", 501, 2, 99}, {selfpack, nn_n2, direct, direct}},
        {{"NN", 500, 2, 99}, {selfpack, selfpack, direct, direct}},
        {{"NN", 501, 2, 100}, {selfpack, selfpack, direct, direct}},
        {{"NT", 501, 2, 99}, {selfpack, selfpack, direct, direct}},
        {{"NT", 50, 200, 10}, {selfpack, blocked, blocked, blocked}},
        {{"NX", 50, 200, 10}, {selfpack, blocked, blocked, blocked}},
        {{"NN", 50, 200, 10}, {selfpack, selfpack, blocked, blocked}},
        {{"NN", 96, 96, 1}, {blocked, blocked, blocked, blocked}},
        {{"NN", 95, 96, 1}, {selfpack, selfpack, blocked, blocked}},
        {{"TN", 40, 100, 100}, {blocked, blocked, blocked, blocked}},
        {{"TN", 47, 100, 47}, {selfpack, selfpack, blocked, blocked}},
        {{"TN", 48, 20, 20}, {blocked, blocked, blocked, blocked}},
        {{"TN", 5, 100, 100}, {direct, direct, direct, blocked}},
        {{"TN", 11, 100, 100}, {direct, blocked, blocked, blocked}},
        {{"TN", 7, 100, 100}, {direct, direct, direct, blocked}},
        {{"TT", 100, 27, 100}, {direct, direct, blocked, blocked}},
        {{"TT", 100, 13, 100}, {direct, direct, direct, direct}},
        {{"NN", 3, 3, 10}, {selfpack, selfpack, tiny, tiny}},
        {{"XX", 10, 10, 10}, {selfpack, selfpack, tiny, tiny}},
        {{"NN", 3, 3, 11}, {selfpack, selfpack, direct, direct}},
        {{"NN", 2, 3, 10}, {selfpack, selfpack, direct, direct}},
        {{"NN", 3, 11, 10}, {selfpack, selfpack, direct, direct}},
        {{"NN", 3, 3, 0}, {selfpack, selfpack, direct, direct}}})
    EXPECT_EQ(road_of<T>(shape), expected[type]) << shape;
}

TYPED_TEST(GemmRoadChoice, AlphaAndBeta) {
  using T = TypeParam;
  const std::size_t type = by_type<T>(0, 1, 2, 3);
  // NaN compares unequal to zero, so as alpha it must not pass for zero and skip the product. As
  // beta it does not keep a zero alpha from giving beta_only.
  const T nan = make<T>(std::numeric_limits<double>::quiet_NaN(), 0);
  struct row {
    gemm_shape shape;
    T alpha, beta;
    roads expected;
  };
  // One shape recurs with different scalars to separate the tests: for complex types 3 x 3 x 10 is
  // tiny with beta one even though alpha is zero, and direct with a beta of 0.5 or NaN.
  for (const auto& [shape, alpha, beta, expected] :
       {row{{"NN", 200, 200, 5}, T{}, one<T>, {beta_only, beta_only, beta_only, beta_only}},
        {{"NN", 200, 200, 5}, nan, one<T>, {blocked, blocked, blocked, blocked}},
        {{"NN", 5, 5, 5}, T{}, nan, {beta_only, beta_only, beta_only, beta_only}},
        {{"NN", 20, 5, 5}, nan, T{}, {selfpack, selfpack, direct, direct}},
        // The shortcuts come before the test of alpha.
        {{"TN", 20, 7, 1}, T{}, T{}, {tn_small_n, tn_small_n, beta_only, beta_only}},
        {{"NN", 501, 2, 99}, T{}, T{}, {beta_only, nn_n2, beta_only, beta_only}},
        // The tiny products need a beta of exactly one, whose imaginary part may be -0.
        {{"NN", 3, 3, 10}, T{}, make<T>(1, -0.0), {beta_only, beta_only, tiny, tiny}},
        {{"NN", 3, 3, 10}, one<T>, make<T>(0.5, 0), {selfpack, selfpack, direct, direct}},
        {{"NN", 3, 3, 10}, one<T>, nan, {selfpack, selfpack, direct, direct}}})
    EXPECT_EQ(road_of<T>(shape, alpha, beta), expected[type]) << shape;
}

/// op(X) as the letter `reading` takes it, from a column-major X.
template <class T>
T element(char reading, const std::vector<T>& stored, index ld, index i, index j) {
  // The reading must be a capital, as case is not folded here. For T and C, the element (i, j) of
  // op(X) sits at row j and column i of the storage.
  if (reading == 'N') return stored[i + j * ld];
  const T x = stored[j + i * ld];
  return reading == 'C' ? conj(x) : x;
}

/// Each letter, through a road that it takes, gives the product of the letter that the road reads
/// it as. The arrays are square, so that every reading stays inside them. The blocked road packs an
/// unknown letter as its view's addresses read it, transposed and not conjugated, over any number
/// of micro-panels and blocks, and reads nothing outside op(X).
TYPED_TEST(GemmRoadChoice, EachRoadReadsTheLetters) {
  using T = TypeParam;
  struct row {
    gemm_road road;
    bool on_a;   ///< The letters are transa's, else transb's.
    char other;  ///< The letter of the other factor.
    index m, n, k;
    // The two strings run in parallel: the letter at position l of the first must act as the
    // letter at position l of the second. The unknown X is expected to act as N on selfpack, as C
    // on direct and as T on blocked. Selfpack takes C as T, which is the same thing for real data.
    std::string_view letters, read_as;
    std::string_view types;  ///< Those that have the road.
  };
  const index rows_of_a_panel = blas::packing_min_m<T>;
  for (const row& r : {
           row{tn_small_n, true, 'N', 20, 5, 9, "Tt", "TT", "sd"},
           {tn_small_n, false, 'T', 20, 5, 9, "Nn", "NN", "sd"},
           {nn_n2, true, 'N', 600, 2, 9, "Nn", "NN", "d"},
           {tiny, true, 'N', 4, 5, 6, "NnTtCcX", "NNTTCCT", "cz"},
           {tiny, false, 'C', 4, 5, 6, "NnTtCcX", "NNTTCCT", "cz"},
           {selfpack, true, 'N', 20, 30, 20, "NnTtCcX", "NNTTTTN", "sd"},
           {selfpack, false, 'N', 30, 20, 20, "NnTtCcX", "NNTTTTN", "sd"},
           {direct, true, 'N', 3, 100, 100, "TtCcX", "TTCCC", "sdcz"},
           {direct, false, 'T', 100, 5, 100, "TtCcX", "TTCCC", "sdcz"},
           {blocked, true, 'N', 100, 100, 100, "NnTtCcXx", "NNTTCCTT", "sdcz"},
           {blocked, true, 'N', rows_of_a_panel, 100, 100, "TtCcX", "TTCCT", "sdcz"},
           {blocked, true, 'T', 100, 100, 700, "X", "T", "sdcz"},
           {blocked, false, 'T', 100, 40, 100, "NnTtCcX", "NNTTCCT", "sdcz"},
           {blocked, false, 'N', 100, 700, 600, "X", "T", "sdcz"},
       }) {
    // A type that is not listed has no such road: nn_n2 is listed for d alone, so the three other
    // types skip its row.
    if (r.types.find(by_type<T>('s', 'd', 'c', 'z')) == r.types.npos) continue;
    // The largest size plus 2: 20 x 5 x 9 gives 22, so A and B are 22 x 22 and either reading of
    // them fits.
    const index ld = max(max(r.m, r.n), r.k) + 2;
    random_source random(7);
    std::vector<T> a(ld * ld), b(ld * ld), c0(ld * r.n);
    // Small integers keep products and sums exact, so the results can be compared for equality
    // whatever order a road adds in.
    for (auto* x : {&a, &b, &c0})
      for (T& value : *x) value = random.small_integer<T>();
    const T alpha = make<T>(2, -1), beta = one<T>;
    for (std::size_t l = 0; l < r.letters.size(); ++l) {
      // The closing 0 is needed because a failure message prints the letters of the shape as a
      // string.
      const char letters[] = {r.on_a ? r.letters[l] : r.other, r.on_a ? r.other : r.letters[l], 0};
      const char read_a = r.on_a ? r.read_as[l] : r.other, read_b = r.on_a ? r.other : r.read_as[l];
      const gemm_shape shape{letters, r.m, r.n, r.k};
      // The product adds onto C, so each letter has to start from a fresh copy.
      std::vector<T> c = c0;
      const auto call = call_of(shape, alpha, beta, a.data(), ld, b.data(), ld, c.data(), ld);
      // Checked before the product, so that a row whose road has moved fails here instead of
      // quietly testing another road.
      ASSERT_EQ(blas::choose_road(call), r.road) << shape;
      by_type<T>(qel_blas_avx512_kor_xsgemm, qel_blas_avx512_kor_xdgemm, qel_blas_avx512_kor_xcgemm,
                 qel_blas_avx512_kor_xzgemm)(&letters[0], &letters[1], &r.m, &r.n, &r.k, &alpha,
                                             a.data(), &ld, b.data(), &ld, &beta, c.data(), &ld);
      for (index j = 0; j < r.n; ++j)
        for (index i = 0; i < r.m; ++i) {
          T sum{};
          for (index t = 0; t < r.k; ++t)
            sum += unfused_product(element(read_a, a, ld, i, t), element(read_b, b, ld, t, j));
          // beta is one, so the old C is added unscaled.
          ASSERT_EQ(c[i + j * ld], unfused_product(alpha, sum) + c0[i + j * ld])
              << shape << " read as " << read_a << read_b << " at " << i << ", " << j;
        }
    }
  }
}

}  // namespace
}  // namespace qel::test
