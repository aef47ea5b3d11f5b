#include <random>

#include "qel/sparse/bsr_mv.h"
#include "support/range.h"
#include "tests/sparse/forms.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

template <class T, class I>
struct gather_kernel;
#define QEL_GATHER_KERNEL(p, T, w, I)                                     \
  template <>                                                             \
  struct gather_kernel<T, I> {                                            \
    static constexpr auto call = QEL_SPARSE_NAME(p##_gather_sym_part, w); \
  }
QEL_SPARSE_FORMS(QEL_GATHER_KERNEL, ;)

template <class Form>
class GatherSymmetricParts : public testing::Test {};
TYPED_TEST_SUITE(GatherSymmetricParts, all_forms);

constexpr index length = 23;

template <class T>
struct partials {
  std::vector<std::vector<T>> vectors;
  std::vector<T*> pointers;

  partials(index count, bool integers) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> real(-1, 1);
    std::uniform_int_distribution<int> small(-9, 9);
    const auto part = [&]() -> long double { return integers ? small(random) : real(random); };
    for (index t = 0; t < count; ++t) {
      vectors.emplace_back();
      for (index e = 0; e < length; ++e) {
        const long double re = part();
        vectors.back().push_back(narrow<T>(wide(re, is_complex<T> ? part() : 0)));
      }
    }
    for (auto& v : vectors) pointers.push_back(v.data());
  }

  template <class I>
  std::vector<T> gathered(range elements, std::vector<T> y, T beta) {
    gather_kernel<T, I>::call(nullptr, I(vectors.size()), I(elements.begin), I(elements.end),
                              pointers.data(), y.data(), beta);
    return y;
  }
};

TYPED_TEST(GatherSymmetricParts, SumsThePartsIntoTheRange) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const T betas[] = {narrow<T>(wide(-2, is_complex<T> ? 3 : 0)), T{}, make<T>(-0.0)};
  for (index count : {1, 2, 17, 40})
    for (range elements : {range{3, 3}, range{3, 5}, range{2, 13}, range{0, length}})
      for (T beta : betas) {
        SCOPED_TRACE(testing::Message() << count << " parts, " << elements.begin << " to "
                                        << elements.end << ", beta " << widen(beta));
        partials<T> p(count, true);
        const bool zero = widen(beta) == wide(0);
        std::vector<T> y(length, poison<T>);
        for (index e = elements.begin; e < elements.end && !zero; ++e) y[e] = make<T>(e % 7 - 3);
        std::vector<wide> expected = widen_all(y);
        for (index e = elements.begin; e < elements.end; ++e) {
          wide sum = zero ? 0 : widen(beta) * expected[e];
          for (const auto& v : p.vectors) sum += widen(v[e]);
          expected[e] = sum;
        }
        EXPECT_TRUE(same_values(p.template gathered<I>(elements, y, beta), expected));
      }
}

// The order of the additions: strictly by part, except in the last (end - first) mod 4 complex
// elements, and for z only from 17 parts on.
TYPED_TEST(GatherSymmetricParts, AddsThePartsInOrder) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const T beta = narrow<T>(wide(0.75, is_complex<T> ? -0.5 : 0));
  for (index count : {2, 5, 17}) {
    partials<T> p(count, false);
    const range elements{1, 22};
    const std::vector<T> y(length, narrow<T>(wide(0.375, is_complex<T> ? 0.25 : 0)));
    const auto actual = p.template gathered<I>(elements, y, beta);
    const index sequential_end =
        !is_complex<T> || (!is_single<T> && count < 17) ? elements.end : elements.end - 1;
    for (index e = elements.begin; e < sequential_end; ++e) {
      T sum;
      if constexpr (std::is_same_v<T, cfloat>)
        sum = led_product(beta, y[e]) + p.vectors[0][e];
      else if constexpr (is_complex<T>)
        sum = led_product(y[e], beta) + p.vectors[0][e];
      else
        sum = std::fma(y[e], beta, p.vectors[0][e]);
      for (index t = 1; t < count; ++t) sum = sum + p.vectors[t][e];
      EXPECT_TRUE(same_bits(actual[e], sum)) << count << " parts, element " << e;
    }
  }
}

}  // namespace
}  // namespace qel::test
