/*
 * Compares omatadd bit for bit with an element formula that says which product of each sum is
 * fused. check_add draws operands for two storage layouts, computes the expected C before the
 * call, then lets the kernel write to an array of its own or over A or B. The typed tests pass in
 * the operand they expect to be fused, which depends on the ops, the shape and the leading
 * dimensions. Direct calls cover zero factors, unknown letters and very long strides.
 */
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "tests/trans/model.h"

namespace qel::test {
namespace {

enum class operand { none, a, b };

/// `fused` is the operand whose product a real sum fuses; `output` is the one that C overwrites.
template <class T>
void check_add(char ordering, storage in_a, storage in_b, operand fused, operand output) {
  const storage apart{in_a.rows, in_a.cols, 'N', 1};
  const storage in_c = output == operand::a ? in_a : output == operand::b ? in_b : apart;
  random_source random;
  const T alpha = random.uniform<T>(), beta = random.uniform<T>();
  auto a = random.uniforms<T>(in_a.size()), b = random.uniforms<T>(in_b.size());
  guarded_array<T> separate(apart.size(), sentinel<T>);
  // A reference, so in place the kernel writes over its own operand, while expected below is a
  // copy that keeps the old padding.
  auto& c = output == operand::a ? a : output == operand::b ? b : separate;

  const std::string ops{in_a.op, in_b.op};
  // Read by the complex formula only: double precision never leads with the factor, single
  // precision does except for these three pairs.
  const bool fuses_re = is_single<T> && ops != "NN" && ops != "NT" && ops != "TN";
  auto expected = c;
  for (index i = 0; i < in_c.rows; ++i)
    for (index j = 0; j < in_c.cols; ++j) {
      const T x = a[in_a.at(i, j)], y = b[in_b.at(i, j)];
      T& sum = expected[in_c.at(i, j)];
      // The fused product enters the sum unrounded and the other one rounded, so the wrong choice
      // shows in the last bits.
      if constexpr (is_complex<T>)
        sum = product(alpha, x, in_a.op, fuses_re) + product(beta, y, in_b.op, fuses_re);
      else
        sum = fused == operand::a ? std::fma(alpha, x, beta * y) : std::fma(beta, y, alpha * x);
    }

  // Column ordering describes the same memory with the sizes exchanged, so one row-major model
  // serves both.
  const index rows = ordering == 'c' ? in_c.cols : in_c.rows;
  const index cols = ordering == 'c' ? in_c.rows : in_c.cols;
  omatadd<T>(ordering, in_a.op, in_b.op, rows, cols, alpha, a.data(), in_a.ld(), beta, b.data(),
             in_b.ld(), c.data(), in_c.ld());
  EXPECT_TRUE(same_bytes(c, expected)) << ordering << ops << " " << rows << " x " << cols;
}

template <class T>
class Add : public testing::Test {};
TYPED_TEST_SUITE(Add, element_types);

TYPED_TEST(Add, AllOptionPairsApartAndInPlace) {
  for (const auto& [m, n] : shapes)
    for (const char op_a : {'N', 'T', 'R', 'C'})
      for (const char op_b : {'N', 'T', 'R', 'C'}) {
        const storage a{m, n, op_a, 2}, b{m, n, op_b, 0};
        const bool ta = transposing(op_a), tb = transposing(op_b), banded = m > 1 && n > 1;
        const operand first = (ta && !tb) || (op_a == 'T' && op_b == 'T') ? operand::b : operand::a;
        check_add<TypeParam>('c', a, b, first, operand::none);
        // C can replace an operand only where that one is not transposed, since both then share
        // one layout.
        if (!ta) check_add<TypeParam>('R', a, b, tb && banded ? operand::b : first, operand::a);
        if (!tb) check_add<TypeParam>('?', a, b, ta && banded ? operand::a : first, operand::b);
      }
}

TYPED_TEST(Add, AliasedColumnsChangeWhatSinglePrecisionFuses) {
  const index m = 37, n = 50;
  for (const index ldb : {8192, 8200, 8312, 8193, 8194, 4096})
    for (const index ldc : {50, 2048}) {
      // The real types alone heed this choice; the complex formula goes by the ops.
      const bool staged = is_single<TypeParam> && ldb != 8194 && ldb != 4096;
      check_add<TypeParam>('R', {m, n, 'N', ldc - n}, {m, n, 'T', ldb - m},
                           staged ? operand::a : operand::b, operand::a);
    }
}

TYPED_TEST(Add, ReadsUnderAZeroFactorButNotAfterAnUnknownLetter) {
  using T = TypeParam;
  T c = sentinel<T>;
  omatadd<T>('R', 'N', 'N', 0, 1, T{}, nullptr, 1, T{}, nullptr, 1, nullptr, 1);
  omatadd<T>('R', 'X', 'N', 1, 1, T{}, nullptr, 1, T{}, nullptr, 1, &c, 1);
  omatadd<T>('R', 'N', 'X', 1, 1, T{}, nullptr, 1, T{}, nullptr, 1, &c, 1);
  EXPECT_TRUE(same_bits(c, sentinel<T>));
  // The zero alpha still multiplies the poison, whose NaN reaches c.
  omatadd<T>('R', 'n', 't', 1, 1, T{}, &poison<T>, 1, one<T>, &one<T>, 1, &c, 1);
  EXPECT_TRUE(same_bits(c, poison<T>));
}

#ifdef __linux__
TYPED_TEST(Add, StridesBeyondTwoGigabytes) {
  using T = TypeParam;
  // A line is 2^31 bytes and three elements long, so the 17 lines span over 34 GB of addresses, of
  // which only the touched pages need memory.
  constexpr index n = 17, ld = (index{1} << 31) / sizeof(T) + 3, bytes = n * ld * sizeof(T);
  void* sparse = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (sparse == MAP_FAILED) GTEST_SKIP() << "no address space";
  T* far = static_cast<T*>(sparse);
  std::vector<T> c(n * n), expected(n * n);
  for (index i = 0; i < n; ++i)
    for (index j = 0; j < n; ++j) {
      far[j * ld + i] = make<T>(i * n + j);
      expected[i * n + j] = make<T>((i == 0 ? 4 : 3) * (i * n + j));
    }

  omatadd<T>('R', 'T', 'T', n, n, one<T>, far, ld, one<T>, far, ld, c.data(), n);
  // The call above leaves twice each value in c. Adding all rows makes it three times, and adding
  // row 0 again makes that row four times, as expected has it.
  for (const index rows : {n, index{1}})
    omatadd<T>('R', 'N', 'T', rows, n, one<T>, c.data(), n, one<T>, far, ld, c.data(), n);
  EXPECT_TRUE(same_values(c, expected));
  munmap(sparse, bytes);
}
#endif

}  // namespace
}  // namespace qel::test
