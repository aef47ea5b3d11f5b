// Copies and transpositions, out of place (with and without strides, a stride of A of 0 among them)
// and in place, and sums of two terms, of shapes, leading dimensions, strides, factors and letters
// from the input, some letters unknown. A copy holds the bits of the element formula at the
// result's positions, and every other position keeps its contents; an unknown letter writes
// nothing, but for the in-place square roads, which do not read the ordering. A sum holds the
// formula's value within a few roundings, also where C is its plain operand, and writes nothing
// of C but its elements.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/control.h"
#include "qel/trans.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

/// Nonzero finite values from a seed, so that a factor of 1 gives the same bits whether a road
/// multiplies by it or not.
template <class T>
std::vector<T> values(std::size_t size, std::uint32_t seed) {
  std::vector<T> v(size);
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    const double magnitude = double((seed >> 8) % 1000 + 1) / 256;
    return seed & 1 ? -magnitude : magnitude;
  };
  for (T& x : v) {
    if constexpr (is_complex<T>)
      x = {decltype(x.re)(next()), decltype(x.re)(next())};
    else
      x = T(next());
  }
  return v;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

/// The op as the type reads it: for real types 'R' acts as 'N' and 'C' as 'T'.
struct operation {
  bool known, transposes, conjugates;
};

template <class T>
operation operation_of(char letter) {
  const char op = upper(letter);
  const bool known = op == 'N' || op == 'T' || op == 'R' || op == 'C';
  return {known, op == 'T' || op == 'C', is_complex<T> && (op == 'R' || op == 'C')};
}

/// alpha x (or alpha conj(x)), one complex product of fused steps with u's real part leading.
template <class T>
T led_product(T u, T v) {
  if constexpr (is_complex<T>)
    return {std::fma(u.re, v.re, -(u.im * v.im)), std::fma(u.re, v.im, u.im * v.re)};
  else
    return u * v;
}

template <class T>
T product(T alpha, T x, operation op, bool alpha_leads) {
  if constexpr (is_complex<T>) {
    if (op.conjugates) x.im = -x.im;
  }
  return alpha_leads ? led_product(alpha, x) : led_product(x, alpha);
}

template <class T>
bool same_bytes(const std::vector<T>& x, const std::vector<T>& y) {
  return x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

/// The line view: m lines of n elements, element j of line i at i ld + j step.
struct layout {
  std::int64_t m, n, ld, step;
  std::int64_t at(std::int64_t i, std::int64_t j) const { return i * ld + j * step; }
  /// Elements from the first to one past the last.
  std::int64_t extent() const { return m == 0 || n == 0 ? 0 : (m - 1) * ld + (n - 1) * step + 1; }
};

#define QEL_ENTRY(name)                                                              \
  template <class T>                                                                 \
  constexpr auto name =                                                              \
      by_type<T>(qel_trans_avx512_kor_qel_s##name, qel_trans_avx512_kor_qel_d##name, \
                 qel_trans_avx512_kor_qel_c##name, qel_trans_avx512_kor_qel_z##name)
QEL_ENTRY(omatcopy);
QEL_ENTRY(omatcopy2);
QEL_ENTRY(omatcopy2_seq);
QEL_ENTRY(imatcopy);
QEL_ENTRY(omatadd);
#undef QEL_ENTRY

enum class entry { omatcopy, omatcopy2, omatcopy2_seq, imatcopy };

template <class T>
T factor(input& in) {
  const int pick = int(in.between(0, 3));
  const double re = pick == 0 ? 1 : pick == 1 ? -1 : pick == 2 ? 0.5 : in.unit();
  const double im = pick == 0 ? 0 : in.unit();
  if constexpr (is_complex<T>)
    return {real_t<T>(re), real_t<T>(im)};
  else
    return T(re);
}

template <class T>
void run(input& in) {
  const auto which = entry(in.between(0, 3));
  const char ordering = in.one_of<char>({'R', 'C', 'r', 'c', 'X'});
  const char letter = in.one_of<char>({'N', 'T', 'R', 'C', 'n', 't', 'r', 'c', 'Q'});
  const operation op = operation_of<T>(letter);
  // Mostly small shapes; now and then one of up to a few thousand elements, where the cycles of the
  // in-place road are long and the runs of its leader walks end.
  const bool large = in.flag();
  const std::int64_t r = in.between(0, large ? 2100 : 40);
  // Square up to 300, past the order where the core takes unit transpositions.
  const std::int64_t c =
      in.flag() && r <= 300 ? r : in.between(0, large ? 4200 / std::max<std::int64_t>(r, 2) : 40);
  const T alpha = factor<T>(in);
  const std::uint32_t seed = std::uint32_t(in.bits(4));

  const bool row_major = upper(ordering) != 'C';
  const std::int64_t m = row_major ? r : c, n = row_major ? c : r;
  const bool strided = which == entry::omatcopy2 || which == entry::omatcopy2_seq;
  const std::int64_t step_a = strided ? in.between(0, 3) : 1,
                     step_b = strided ? in.between(1, 3) : 1;
  auto padding = [&] { return in.flag() ? in.between(0, 3) : in.between(0, 70); };
  const std::int64_t result_lines = op.transposes ? n : m, result_length = op.transposes ? m : n;
  const std::int64_t lda = (n == 0 ? 1 : (n - 1) * step_a + 1) + padding();
  const std::int64_t ldb_least = result_length == 0 ? 1 : (result_length - 1) * step_b + 1;
  // In place, a square matrix keeps its leading dimension now and then, for the square roads.
  const std::int64_t ldb =
      which == entry::imatcopy && r == c && in.flag() ? lda : ldb_least + padding();
  const layout from{m, n, lda, step_a}, to{result_lines, result_length, ldb, step_b};

  const bool known = op.known && (upper(ordering) == 'R' || upper(ordering) == 'C');
  if (which == entry::imatcopy) {
    auto ab = values<T>(std::size_t(std::max(from.extent(), to.extent())), seed);
    auto expected = ab;
    // The square roads: a transposition with rows = cols and lda = ldb (a conjugating one only when
    // dense too), and a copy with all four equal. They do not read the ordering.
    const bool square_road =
        r == c && lda == ldb && (op.transposes ? !op.conjugates || lda == r : lda == r);
    if (r > 0 && c > 0 && op.known && (known || square_road))
      for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < n; ++j)
          expected[op.transposes ? to.at(j, i) : to.at(i, j)] =
              product(alpha, ab[from.at(i, j)], op, true);
    imatcopy<T>(ordering, letter, std::uint64_t(r), std::uint64_t(c), alpha, ab.data(),
                std::uint64_t(lda), std::uint64_t(ldb));
    check(same_bytes(ab, expected), "imatcopy gives the formula's bits at the result's positions",
          r * 100000 + c);
    return;
  }

  const auto a = values<T>(std::size_t(from.extent()), seed);
  auto b = values<T>(std::size_t(to.extent()), ~seed);
  auto expected = b;
  if (known)
    for (std::int64_t i = 0; i < m; ++i)
      for (std::int64_t j = 0; j < n; ++j)
        expected[op.transposes ? to.at(j, i) : to.at(i, j)] =
            product(alpha, a[from.at(i, j)], op, std::is_same_v<T, qel_complex_float>);
  const auto ur = std::uint64_t(r), uc = std::uint64_t(c);
  if (which == entry::omatcopy)
    omatcopy<T>(ordering, letter, ur, uc, alpha, a.data(), std::uint64_t(lda), b.data(),
                std::uint64_t(ldb));
  else
    (which == entry::omatcopy2 ? omatcopy2<T> : omatcopy2_seq<T>)(ordering, letter, ur, uc, alpha,
                                                                  a.data(), std::uint64_t(lda),
                                                                  std::uint64_t(step_a), b.data(),
                                                                  std::uint64_t(ldb),
                                                                  std::uint64_t(step_b));
  check(same_bytes(b, expected), "omatcopy gives the formula's bits at the result's positions",
        r * 100000 + c);
}

template <class T>
std::complex<long double> wide(T x) {
  if constexpr (is_complex<T>)
    return {x.re, x.im};
  else
    return x;
}

/// C := alpha op_a(A) + beta op_b(B), where C may be A or B when that operand is plain and has
/// C's leading dimension.
template <class T>
void add(input& in) {
  const char ordering = in.one_of<char>({'R', 'C', 'r', 'c', 'X'});
  const char letters[2] = {in.one_of<char>({'N', 'T', 'R', 'C', 'n', 't', 'Q'}),
                           in.one_of<char>({'N', 'T', 'R', 'C', 'n', 'c', 'Q'})};
  const operation ops[2] = {operation_of<T>(letters[0]), operation_of<T>(letters[1])};
  const bool large = in.flag();
  const std::int64_t r = in.between(0, large ? 300 : 24), c = in.between(0, large ? 300 : 24);
  const T factors[2] = {factor<T>(in), factor<T>(in)};
  const std::uint32_t seed = std::uint32_t(in.bits(4));
  // Every ordering but 'C' is row-major: m lines of n elements.
  const bool row_major = upper(ordering) != 'C';
  const std::int64_t m = row_major ? r : c, n = row_major ? c : r;
  auto padding = [&] { return in.flag() ? in.between(0, 3) : in.between(0, 40); };
  const std::int64_t ldc = std::max<std::int64_t>(n, 1) + padding();
  // The operand that C may be: -1 for neither.
  const std::int64_t alias = in.between(-1, 1);
  const bool aliased = alias >= 0 && !ops[alias].transposes && ops[alias].known;
  layout operands[2];
  std::vector<T> arrays[2];
  for (int k = 0; k < 2; ++k) {
    const bool t = ops[k].transposes;
    const std::int64_t lines = t ? n : m, length = t ? m : n;
    const std::int64_t ld =
        aliased && k == alias ? ldc : std::max<std::int64_t>(length, 1) + padding();
    operands[k] = {lines, length, ld, 1};
    arrays[k] = values<T>(std::size_t(operands[k].extent()), seed + std::uint32_t(k));
  }
  const layout to{m, n, ldc, 1};
  std::vector<T> own_c = values<T>(std::size_t(to.extent()), ~seed);
  std::vector<T>& result = aliased ? arrays[alias] : own_c;
  const std::vector<T> given[2] = {arrays[0], arrays[1]}, result0 = result;
  const T* const a = arrays[0].data();
  const T* const b = arrays[1].data();
  omatadd<T>(ordering, letters[0], letters[1], std::uint64_t(r), std::uint64_t(c), factors[0], a,
             std::uint64_t(operands[0].ld), factors[1], b, std::uint64_t(operands[1].ld),
             result.data(), std::uint64_t(ldc));
  for (int k = 0; k < 2; ++k)
    if (!(aliased && k == alias))
      check(same_bytes(arrays[k], given[k]), "omatadd leaves its operands alone");
  if (!ops[0].known || !ops[1].known || m == 0 || n == 0) {
    check(same_bytes(result, result0),
          "omatadd with an unknown letter or no elements writes nothing");
    return;
  }
  // Each element within a few roundings of its terms' size; nothing else of C is written.
  const long double unit = is_single<T> ? 0x1p-24L : 0x1p-53L;
  std::vector<bool> element(result.size());
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = 0; j < n; ++j) {
      std::complex<long double> sum = 0, size = 0;
      for (int k = 0; k < 2; ++k) {
        const layout& from = operands[k];
        std::complex<long double> x =
            wide(given[k][ops[k].transposes ? from.at(j, i) : from.at(i, j)]);
        if (ops[k].conjugates) x = std::conj(x);
        const std::complex<long double> term = wide(factors[k]) * x;
        sum += term;
        size += std::abs(term) + std::abs(wide(factors[k])) * std::abs(x);
      }
      const std::int64_t p = to.at(i, j);
      element[p] = true;
      if (!(std::abs(wide(result[p]) - sum) <= 8 * unit * std::abs(size) + 1e-300L))
        fail("omatadd gives the formula's value", i * 100000 + j);
    }
  for (std::size_t p = 0; p < result.size(); ++p)
    if (!element[p] && std::memcmp(&result[p], &result0[p], sizeof(T)) != 0)
      fail("omatadd writes nothing of C but its elements", std::int64_t(p));
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return each_input(data, size, "a copy leaves no block", [](input& in) {
    // Bits 0 and 1 of the byte choose the type, and bit 2 a sum.
    const std::int64_t kind = in.between(0, 7);
    const bool sum = kind & 4;
    with_type(kind & 3, [&]<class T>() { sum ? add<T>(in) : run<T>(in); });
  });
}
