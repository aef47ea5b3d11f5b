// The order of the arithmetic in the direct product, against scalar models.
#include "tests/blas/gemm/steps.h"

namespace qel::test {
namespace {

template <class T>
constexpr index lanes = simd::vec<T>::lanes;

// Real.

double tree(const double* x) {
  // Floating-point addition is not associative, so the grouping matters: another one over the same
  // eight lanes may differ in the last bits.
  return ((x[2] + x[6]) + (x[1] + x[5])) + ((x[3] + x[7]) + (x[0] + x[4]));
}

float tree(const float* x) {
  // Sixteen lanes are first folded to eight by adding those eight apart; the pairing after that is
  // not the one used for double.
  const auto y = [&](int l) { return x[l] + x[l + 8]; };
  return ((y(7) + y(1)) + (y(5) + y(3))) + ((y(6) + y(0)) + (y(4) + y(2)));
}

template <class T>
T update_model(const gemm_case<T>& p, index i, index j) {
  // j equals n / 2 * 2 only in the last column of an odd n: j = 4 for n = 5, no column for n = 4.
  // Rows in whole blocks take eight terms at a time. With m = 51 and blocks of 16, rows 0 to 47 do
  // so and rows 48 to 50 go term by term.
  const index block = is_single<T> && j == p.n / 2 * 2 ? 32 : 16;
  T c = p.beta == 0 ? 0 : p.beta * p.c(i, j);
  index l = 0;
  const auto term = [&](index q) { return p.alpha * p.b(l + q, j) * p.a(i, l + q); };
  const auto add = [&](index q, T sum) {
    return std::fma(p.alpha * p.b(l + q, j), p.a(i, l + q), sum);
  };
  // The old c enters the chain of terms 6 and 4, and the three other chains start afresh. With k =
  // 23 this runs at l = 0 and 8, and the loop below adds terms 16 to 22.
  for (; i < p.m / block * block && l + 8 <= p.k; l += 8)
    c = (add(4, add(6, c)) + add(5, term(7))) + (add(0, term(2)) + add(1, term(3)));
  for (; l < p.k; ++l) c = add(0, c);
  return c;
}

template <class T>
T dot_model(const gemm_case<T>& p, index i, index j) {
  const bool lone_column = j == p.n / 2 * 2, lone_row = i == p.m / 2 * 2;
  const bool joined_early =
      is_single<T> && (lone_column ? i == p.m / 4 * 4 && !lone_row : lone_row && j % 2 == 0);
  const bool joined_last =
      is_single<T> ? lone_column && lone_row : !lone_column || i >= p.m / 8 * 8;
  // Joining the two vectors of sums before or after the tail changes the rounding. With 8 lanes
  // and k = 23, paired is 16 and the last 7 terms go to the first vector. If neither flag holds,
  // paired is 0 and the second vector stays zero.
  const index paired = joined_early || joined_last ? p.k - p.k % (2 * lanes<T>) : 0;

  T x[2 * lanes<T>]{};
  const auto add = [&](index l, T& sum) { sum = std::fma(p.a(i, l), p.b(l, j), sum); };
  const auto join = [&] {
    for (index t = 0; t < lanes<T>; ++t) x[t] += x[lanes<T> + t];
  };
  for (index l = 0; l < paired; ++l) add(l, x[l % (2 * lanes<T>)]);
  if (joined_early) join();
  for (index l = paired; l < p.k; ++l) add(l, x[l % lanes<T>]);
  if (joined_last) join();
  return tree(x);
}

template <class T>
T quad_model(const gemm_case<T>& p, index i, index j) {
  const bool lone = j == p.n / 2 * 2;
  const index ways = !lone ? lanes<T> : is_single<T> ? 32 : 4, quads = p.k / 4;
  const auto term = [&](index l) { return p.a(i, l) * p.b(l, j); };
  const auto add = [&](index l, T sum) { return std::fma(p.a(i, l), p.b(l, j), sum); };

  T x[32]{}, rest[16]{}, late = 0;
  // For double, k = 70 and a column that is not the lone one, there are 17 groups of four and 8
  // ways: groups 0 to 15 go round the ways, group 16 goes to late with another order inside, and
  // terms 68 and 69 go to rest.
  for (index g = 0, l = 0; g < quads; ++g, l += 4) {
    if (g < quads - quads % ways)
      x[g % ways] += add(l, add(l + 1, add(l + 2, term(l + 3))));
    else
      (is_single<T> && !lone ? x[g % ways] : late) += add(l + 3, add(l + 2, add(l, term(l + 1))));
  }
  for (index l = 4 * quads; l < p.k; ++l) rest[l % 4] = term(l);
  for (index t = 0; t < 16; ++t) x[t] += x[t + 16];
  return ((ways == 4 ? (x[0] + x[2]) + (x[1] + x[3]) : tree(x)) + late) + tree(rest);
}

template <std::floating_point T>
T direct_model(const gemm_case<T>& p, index i, index j) {
  if (p.a.plain()) return update_model(p, i, j);
  const T value = p.alpha * (p.b.plain() ? dot_model(p, i, j) : quad_model(p, i, j));
  return p.beta == 0 ? value : std::fma(p.beta, p.c(i, j), value);
}

// Complex.

template <class T>
T complex_update_model(const gemm_case<T>& p, index i, index j) {
  const auto add = [&](T sum, index first, index end) {
    for (index l = first; l < end; ++l)
      sum += led_product(led_product(p.alpha, p.b(l, j)), p.a(i, l));
    return sum;
  };
  // In double, rows past the last whole eight take the depth in eights, whose second four terms
  // are summed from zero before they join c. With m = 51 and k = 23, rows 48 to 50 do this for
  // terms 0 to 15.
  const index by_halves = !is_single<T> && p.a.plain() && i >= p.m / 8 * 8 ? p.k / 8 * 8 : 0;
  T c = p.beta == T{} ? T{} : led_product(p.c(i, j), p.beta);
  for (index l = 0; l < by_halves; l += 8) c = add(c, l, l + 4) + add(T{}, l + 4, l + 8);
  return add(c, by_halves, p.k);
}

template <class T>
T complex_dot_model(const gemm_case<T>& p, index i, index j) {
  const bool lone_row = i == p.m / 2 * 2;
  // The string_view makes this a comparison of text; letters is a pointer, and == with a literal
  // would compare addresses.
  const bool own_tail = !is_single<T> || (lone_row && p.letters == std::string_view("TT"));
  const index ways = !is_single<T> && !p.b.plain() && !lone_row ? lanes<T> : 2 * lanes<T>;
  const index paired = p.k - p.k % (2 * lanes<T>);
  T x[2 * lanes<T>]{}, tail{};
  for (index l = 0; l < p.k; ++l)
    (l < paired ? x[l % ways]
     : own_tail ? tail
                : x[l % lanes<T>]) += led_product(p.a(i, l), p.b(l, j));
  for (index half = lanes<T>; half > 0; half /= 2)
    for (index t = 0; t < half; ++t) x[t] += x[t + half];
  return x[0] + tail;
}

template <class R, class T = complex<R>>
T direct_model(const gemm_case<complex<R>>& p, index i, index j) {
  if (p.a.plain() || p.letters == std::string_view("TC")) return complex_update_model(p, i, j);
  if (!p.b.plain() && p.beta == T{}) {
    T sum{};
    for (index l = 0; l < p.k; ++l) sum += led_product(p.b(l, j), p.a(i, l));
    return led_product(sum, p.alpha);
  }
  const T value = led_product(complex_dot_model(p, i, j), p.alpha);
  return p.beta == T{} ? value : led_product(p.c(i, j), p.beta) + value;
}

template <class T>
class DirectGemm : public testing::Test {};
TYPED_TEST_SUITE(DirectGemm, element_types);

TYPED_TEST(DirectGemm, EachPlaceHasItsOrderOfSums) {
  using T = TypeParam;
  for (const char* letters : {"NN", "NC", "TN", "CN", "TT", "TC", "CT", "CC"})
    for (const auto& [m, n, k] : {std::array{51, 3, 23}, {15, 5, 155}, {3, 35, 70}})
      for (const T beta : {T{}, make<T>(0.3, 0.6)}) {
        // Fractions, because sums of small integers are exact and would hide the order. The odd m
        // and n of the three shapes give each a lone row and a lone column. The model must run
        // before the call, which overwrites the C that it reads.
        gemm_case<T> p({letters, m, n, k}, make<T>(0.7, -0.9), beta, numbers::fractions);
        const auto expected = p.model([&](index i, index j) { return direct_model(p, i, j); });
        gemm_call<T> call(p);
        call.info.direct(&call.op, &call.a, &call.b, &call.c);
        EXPECT_TRUE(same_bits(p.c.stored, expected)) << p;
      }
}

}  // namespace
}  // namespace qel::test
