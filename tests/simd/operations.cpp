// Runs every primitive of the backend that this file is compiled for. A new one gets a line here.
#include "tests/simd/operations.h"

#include "simd/emulated.h"
#include "simd/gather.h"
#include "simd/transpose.h"
#include "tests/support/data.h"

namespace qel::simd {
namespace {

/// Special values as often as ordinary ones.
template <class R>
R operand(test::random_source& random) {
  using limits = std::numeric_limits<R>;
  // For integers, infinity, NaN and the denormal are all 0 in numeric_limits, and min() is the
  // lowest value, so zero comes up more often there.
  const R special[] = {0,
                       1,
                       3,
                       200,
                       limits::min(),
                       limits::max(),
                       limits::denorm_min(),
                       limits::infinity(),
                       limits::quiet_NaN()};
  const R pick = special[random.between(0, std::size(special) - 1)];
  // Four equal chances: a special value, its negation, a random bit pattern, which for floating
  // types may be a NaN or a denormal, and an ordinary number up to about 100.
  switch (random.between(0, 3)) {
    case 0: return pick;
    case 1:
      // Integers negate as the vectors do, modulo 2^N, where the lowest is its own negation.
      if constexpr (std::is_integral_v<R>) return R(-std::make_unsigned_t<R>(pick));
      return -pick;
    case 2: return std::bit_cast<R>(typename vec<R>::word(random.bits()));
    default: return R(100 * random.uniform<double>());
  }
}

template <class T>
void record(std::vector<long double>& log, vec<T> v) {
  // Runs over the reals of the register, so a complex lane leaves two entries. Long double lets
  // all element types share one kind of log.
  for (int i = 0; i < vec<T>::width; ++i) log.push_back(v.raw[i]);
}
template <int Width>
void record(std::vector<long double>& log, slot_mask<Width> m) {
  log.push_back(m.bits);
}
void record(std::vector<long double>& log, long double x) { log.push_back(x); }
template <class C>
requires is_complex<C>
void record(std::vector<long double>& log, C x) { log.push_back(x.re), log.push_back(x.im); }

// The key is the type and the expression as written, so rewording an expression renames its entry,
// and the results of all rounds gather under one key. The variadic form lets the expression
// contain commas.
#define RECORD(...) record(log[type + ": " #__VA_ARGS__], __VA_ARGS__)

template <class T>
void run(transcript& log, const std::string& type) {
  using V = vec<T>;
  using R = real_t<T>;
  using I = std::make_signed_t<typename V::word>;
  // One source feeds all draws in turn, so adding, removing or moving a draw changes the values
  // that later lines record.
  test::random_source random;
  const auto draw = [&] {
    // Drawn as reals and then viewed as T, so the two parts of a complex value can be special
    // independently.
    R slots[V::width];
    for (R& x : slots) x = operand<R>(random);
    return as<T>(load(slots));
  };

  for (int round = 0; round < 300; ++round) {
    const V a = draw(), b = draw(), c = draw();
    const auto m = mask<T>::of(unsigned(random.bits()));
    T memory[V::lanes];
    store(memory, a);
    // Overwrites just the lanes in m, leaving a mixture of a and b that the loads, gathers and
    // byte loads further down read again.
    store(memory, b, m);
    RECORD(load(memory));
    RECORD(load(memory, m));
    // Walks backwards from the last lane. The mask count runs from 0 to one less than the lanes,
    // so the empty mask occurs too.
    RECORD(load_strided(memory + V::lanes - 1, -1, first<T>(round % V::lanes)));
    RECORD(assemble<T>([&](int i) { return memory[i / 2]; }));
    RECORD(broadcast(memory[1]));
    RECORD(a + b * c - a);
    RECORD(min(a, b));
    RECORD(max(a, b));
    RECORD(abs(a));
    RECORD(a == b);
    RECORD(a != b);
    RECORD(a < b);
    RECORD(a <= b);
    RECORD(select(m, a, b));
    RECORD(zip(a, b)[1]);
    // The indices are multiples of the round: all zero at first, then the identity, and later ones
    // beyond the lane count.
    RECORD(permute(a, iota<I>() * vec<I>(round)));
    // Keeping two bits leaves four possible values, so lanes collide often.
    RECORD(conflicts(as<I>(a) & vec<I>(3)));
    RECORD(leading_zeros(as<I>(a) >> (round % 40)));

    square<T> rows;
    for (V& row : rows) row = draw();
    transpose(rows);
    // The transpose works in place on an array and returns no vector, so it is logged without the
    // macro.
    for (const V& row : rows) record(log[type + ": transpose"], row);

    index offsets[V::lanes];  // Repeats are likely.
    for (index& offset : offsets) offset = random.between(0, V::lanes - 1);
    RECORD(gather(memory, offsets, m));
    T scattered[V::lanes], summed[V::lanes], strided[2 * V::lanes];
    // Every destination starts out as c, so the log also shows whether places outside the mask or
    // between strides were left alone.
    store(scattered, c), store(summed, c), store(strided, c), store(strided + V::lanes, c);
    scatter(scattered, offsets, a, m);
    scatter_add(summed, offsets, a, m);
    store_strided(strided, 2, b, m);
    RECORD(load(scattered));
    RECORD(load(summed));
    // Adding the halves puts the whole stretch of two vectors into one entry.
    RECORD(load(strided) + load(strided + V::lanes));
    // Non-temporal stores need an address aligned to the whole register, up to 64 bytes.
    alignas(64) T streamed[V::lanes];
    stream(streamed, a);
    stream_fence();
    RECORD(load(streamed));
    if constexpr (std::is_integral_v<T>) {
      // Stays below the width of the element, where shifts are well defined.
      const int bits = 8 * sizeof(T), n = int(random.between(0, bits - 1));
      RECORD(a << n);
      RECORD(a >> n);
    }
    // Tests the real type, so complex vectors take this branch as well, while the one above takes
    // integers alone.
    if constexpr (std::floating_point<R>) {
      RECORD(a / b);
      RECORD(sqrt(a));
      RECORD(fma(a, b, c));
      RECORD(fms(a, b, c));
      RECORD(fnma(a, b, c));
      RECORD(fnms(a, b, c));
      RECORD(fma_where(m, a, b, c));
      RECORD(fmaddsub(a, b, c));
      RECORD(fmsubadd(a, b, c));
      RECORD(mantissa(a));
      RECORD(exponent(a));
      RECORD(scale_by_exponent(a, b));
      // The same operations on single numbers, which have overloads of their own.
      RECORD(mantissa(a.raw[0]));
      RECORD(exponent(a.raw[0]));
      RECORD(scale_by_exponent(a.raw[0], b.raw[0]));
      RECORD(swap_parts(a));
      RECORD(dup_re(a));
      RECORD(dup_im(a));
      // The estimates are made for each real, so complex vectors are viewed as reals first.
      RECORD(approx_recip(as<R>(a)));
      RECORD(approx_rsqrt(as<R>(a)));
      // Trees that lane 0 reaches through the register's halves, and one that needs it all.
      constexpr auto halves = [] {
        // One distance for each halving: 8 lanes give 4, 2, 1, and 16 give 8, 4, 2, 1.
        std::array<int, std::bit_width(unsigned(V::lanes)) - 1> d{};
        for (int k = 0; k < int{d.size()}; ++k) d[k] = V::lanes >> (k + 1);
        return d;
      }();
      RECORD(sum_levels<halves>(a));
      RECORD(sum_levels<std::array{V::lanes / 2, V::lanes / 2 - 1}>(a));
      RECORD(sum_levels<std::array{1, V::lanes / 2}>(a));
    }
    if constexpr (std::is_same_v<T, float>) {
      RECORD(widen<0>(a) - widen<1>(b));
      RECORD(fma4({a, b, c, a}, memory, c));
    }
    if constexpr (std::is_same_v<T, std::int32_t>) {
      // Eight factors make four pairs, one for each vector in the list.
      std::int16_t factors[8];
      for (std::int16_t& f : factors) f = std::int16_t(random.bits());
      RECORD(dot_pairs4({a, b, c, a}, factors, c));
      RECORD(widen<0>(a) - widen<1>(b));
      // The signed and unsigned views share their bytes but widen differently: 0xff becomes -1 in
      // one and 255 in the other. Most of the offsets used are odd, so the loads are unaligned.
      const auto* bytes = reinterpret_cast<const std::int8_t*>(memory);
      const auto* unsigned_bytes = reinterpret_cast<const std::uint8_t*>(memory);
      RECORD(load_widened_pairs(bytes + 1));
      RECORD(load_widened_pairs(unsigned_bytes + 31));
      RECORD(load_widened_pairs(bytes + 45, bytes + 3));
      RECORD(load_widened_pairs(unsigned_bytes + 7, unsigned_bytes + 48));
    }
    if constexpr (std::is_same_v<T, double>) RECORD(narrow(a, b));
  }
}

}  // namespace

transcript QEL_BACKEND::run_operations() {
  // Shared by all six runs; the type name in each key keeps equal expressions apart.
  transcript log;
  run<float>(log, "float");
  run<double>(log, "double");
  run<cfloat>(log, "cfloat");
  run<cdouble>(log, "cdouble");
  run<std::int32_t>(log, "int32");
  run<std::int64_t>(log, "int64");
  return log;
}

}  // namespace qel::simd
