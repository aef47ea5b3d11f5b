#include <cmath>

#include "qel/sparse.h"
#include "tests/sparse/forms.h"
#include "tests/support/check.h"
#include "tests/support/guarded_array.h"

namespace qel::test {
namespace {

template <class T, class I>
struct blocks;

// clang-format off
#define QEL_BLOCKS(p, T, w, I)                                               \
  template <>                                                                \
  struct blocks<T, I> {                                                      \
    using element = T;                                                       \
    using integer = I;                                                       \
    static constexpr auto add = QEL_SPARSE_NAME(p##_block_mult_add, w);      \
    static constexpr auto set = QEL_SPARSE_NAME(p##_block_mult_set, w);      \
    static constexpr auto copy = QEL_SPARSE_NAME(p##_copy_blocks_0t, w);     \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_BLOCKS, ;)

template <class Form>
class BlockKernels : public testing::Test {};
TYPED_TEST_SUITE(BlockKernels, each_form<blocks>);

/// Flags that must all read as "transposed": any bit set, beyond 32 bits in the wide forms.
template <class I>
std::vector<I> transposing_flags() {
  std::vector<I> flags{1, -1, 2};
  if constexpr (sizeof(I) == 8) flags.push_back(I{1} << 32);
  return flags;
}

/// op(M)(r, u) of a block of size b.
template <class T>
T entry(const guarded_array<T>& m, index b, bool transposed, index r, index u) {
  return transposed ? m[u * b + r] : m[r * b + u];
}

/// C + op(A) op(B) (or the product alone), exactly.
template <class T>
std::vector<wide> product_oracle(index b, bool ta, const guarded_array<T>& a, bool tb,
                                 const guarded_array<T>& bb, const guarded_array<T>* c) {
  std::vector<wide> result(b * b);
  for (index i = 0; i < b; ++i)
    for (index j = 0; j < b; ++j) {
      wide sum = c ? widen((*c)[i * b + j]) : wide{};
      for (index k = 0; k < b; ++k)
        sum += widen(entry(a, b, ta, i, k)) * widen(entry(bb, b, tb, k, j));
      result[i * b + j] = sum;
    }
  return result;
}

// Small integers make every order of summation exact, so that both paths, every vector step and
// every masked tail must give the true product. The sizes straddle the closed forms and the
// steps of one and two vectors of every element type.
TYPED_TEST(BlockKernels, ProductsEqualTheDenseProduct) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random;
  const std::vector<I> flags = transposing_flags<I>();
  for (const index b : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 25, 31, 32, 33, 40, 65}) {
    const auto a = random.small_integers<T>(b * b), bb = random.small_integers<T>(b * b);
    const auto old = random.small_integers<T>(b * b);
    for (int form = 0; form < 4; ++form) {
      const bool ta = form & 1, tb = form & 2;
      const I fa = ta ? flags[b % flags.size()] : 0, fb = tb ? flags[(b + 1) % flags.size()] : 0;
      SCOPED_TRACE(testing::Message() << "b " << b << " flags " << fa << ", " << fb);
      guarded_array<T> c = old;
      TypeParam::add(I(b), fa, a.data(), fb, bb.data(), c.data());
      EXPECT_TRUE(same_values(c, product_oracle(b, ta, a, tb, bb, &old)));
      // A set never reads C.
      guarded_array<T> fresh(b * b, poison<T>, guard::before);
      TypeParam::set(I(b), fa, a.data(), fb, bb.data(), fresh.data());
      EXPECT_TRUE(same_values(fresh, product_oracle<T>(b, ta, a, tb, bb, nullptr)));
    }
  }
}

/// The copy of a form; the real ones have no conjugation flag.
template <class Form, class T, class I>
void copy_block(I b, const T* source, T* destination, I conjugate) {
  if constexpr (is_complex<T>)
    Form::copy(b, source, destination, conjugate);
  else
    Form::copy(b, source, destination);
}

TYPED_TEST(BlockKernels, EmptyBlocksAreNotTouched) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  const guarded_array<T> nothing(0);
  for (const I b : {I{0}, I{-3}}) {
    guarded_array<T> c(1, sentinel<T>);
    TypeParam::add(b, 0, nothing.data(), 1, nothing.data(), c.data());
    TypeParam::set(b, 1, nothing.data(), 0, nothing.data(), c.data());
    copy_block<TypeParam>(b, nothing.data(), c.data(), I{1});
    EXPECT_TRUE(same_bits(c[0], sentinel<T>));
  }
}

TYPED_TEST(BlockKernels, OneBlockCanBeBothOperands) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(7);
  for (const index b : {3, 6}) {
    const auto a = random.small_integers<T>(b * b);
    guarded_array<T> c(b * b, poison<T>);
    TypeParam::set(I(b), 0, a.data(), 1, a.data(), c.data());
    EXPECT_TRUE(same_values(c, product_oracle<T>(b, false, a, true, a, nullptr)));
  }
}

/// The fused chain that a real closed-form element is, in the named order of k.
template <class T>
T chain(T start, std::initializer_list<std::pair<T, T>> terms) {
  for (auto [x, y] : terms) start = std::fma(x, y, start);
  return start;
}

// In real data the closed forms fuse each product onto the element: with all digits in use, only
// the stated order gives these bits.
TYPED_TEST(BlockKernels, RealClosedFormsKeepTheirOrder) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  if constexpr (!is_complex<T>) {
    random_source random(3);
    for (const index b : {2, 3}) {
      const auto a = random.uniforms<T>(b * b), bb = random.uniforms<T>(b * b);
      const auto old = random.uniforms<T>(b * b);
      guarded_array<T> added = old, set(b * b, poison<T>);
      TypeParam::add(I(b), 0, a.data(), 0, bb.data(), added.data());
      TypeParam::set(I(b), 0, a.data(), 0, bb.data(), set.data());
      std::vector<T> expected_add, expected_set;
      for (index i = 0; i < b; ++i)
        for (index j = 0; j < b; ++j) {
          const auto term = [&](index k) { return std::pair{a[i * b + k], bb[k * b + j]}; };
          const T c = old[i * b + j], p1 = a[i * b + 1] * bb[b + j];
          expected_add.push_back(b == 2 ? chain(c, {term(0), term(1)})
                                        : chain(c, {term(2), term(0), term(1)}));
          expected_set.push_back(b == 2 ? chain(p1, {term(0)}) : chain(p1, {term(0), term(2)}));
        }
      EXPECT_TRUE(same_bits(added, expected_add)) << "b " << b;
      EXPECT_TRUE(same_bits(set, expected_set)) << "b " << b;
    }
  }
}

// In complex data the closed forms sum the products before they meet C: two unit products onto
// 2^p (p the number of digits) give 2^p + 2, where a chain would round each of them away.
TYPED_TEST(BlockKernels, ComplexClosedFormsSumBeforeAdding) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  if constexpr (is_complex<T>) {
    using R = real_t<T>;
    const R big = std::ldexp(R(1), std::numeric_limits<R>::digits);
    for (const index b : {2, 3}) {
      // A all ones, B ones in its first column: b products of one meet each C(i, 0).
      guarded_array<T> ones(b * b, T{1, 0}), bb(b * b), c(b * b, T{big, 0});
      for (index i = 0; i < b; ++i) bb[i * b] = T{1, 0};
      TypeParam::add(I(b), 0, ones.data(), 0, bb.data(), c.data());
      for (index i = 0; i < b; ++i) {
        EXPECT_EQ(c[i * b].re, big + R(b == 2 ? 2 : 4)) << "b " << b;
        EXPECT_EQ(c[i * b + 1].re, big);
      }
    }
  }
}

// The copy writes the exact transpose, conjugated on request; one block may be both ends.
TYPED_TEST(BlockKernels, CopiesTheTranspose) {
  using T = typename TypeParam::element;
  using I = typename TypeParam::integer;
  random_source random(5);
  std::vector<I> flags{0};
  if constexpr (is_complex<T>) flags = {0, 1, -1, 2};
  for (const index b : {1, 2, 3, 4, 5, 8, 9}) {
    auto source = random.uniforms<T>(b * b);
    if constexpr (is_complex<T>) source[b * b - 1].im = 0;  // Conjugated, a zero turns negative.
    for (const I flag : flags) {
      std::vector<T> expected(b * b);
      for (index i = 0; i < b; ++i)
        for (index j = 0; j < b; ++j) {
          expected[i * b + j] = source[j * b + i];
          if constexpr (is_complex<T>)
            if (flag != 0) expected[i * b + j].im = -expected[i * b + j].im;
        }
      guarded_array<T> destination(b * b, poison<T>);
      copy_block<TypeParam>(I(b), source.data(), destination.data(), flag);
      EXPECT_TRUE(same_bits(destination, expected)) << "b " << b << " flag " << flag;
      guarded_array<T> in_place = source;
      copy_block<TypeParam>(I(b), in_place.data(), in_place.data(), flag);
      EXPECT_TRUE(same_bits(in_place, expected)) << "in place, b " << b;
    }
  }
}

}  // namespace
}  // namespace qel::test
