// The bits of the direct sums, against a scalar model.
#include "tests/conv/scene.h"
#include "tests/support/complex_model.h"

namespace qel::test {
namespace {

// Where the terms after the last whole block go: into the scalar carry, into the first accumulator
// before the two are joined, into the joined one, or, without any blocks, by turns into two
// scalars.
enum rest_kind { scalar, into_first, into_total, alternating };

/// `lanes` is 0 for no vectors. A block has `block` terms, and `sums` accumulators take them in
/// turn.
struct form {
  // `block` and `sums` are independent: {8, 16, 1, scalar} has blocks of 16 but one accumulator of
  // 8 lanes, so 28 terms leave 12 to the scalar rest although another vector would fit.
  int lanes, block, sums;
  rest_kind rest;
};

// `common` is for the terms that a group of four outputs shares, `range` for those outside it or
// for an output without a group.
struct forms {
  form common, range;
};

/// In one dimension: unit steps, then other steps in a convolution and in a correlation. In
/// several: the rows at unit steps and at others.
struct rules {
  forms unit, convolution, correlation;
  form unit_row, other_row;
};

// Forms without lanes must have the rest `scalar` or `alternating`, since the others take a
// remainder by `lanes` in sum_in.
constexpr form chain{0, 0, 0, scalar}, even_odd{0, 0, 0, alternating};
constexpr form two(int lanes, rest_kind rest) { return {lanes, 2 * lanes, 2, rest}; }
constexpr form one(int lanes, rest_kind rest) { return {lanes, lanes, 1, rest}; }

// clang-format off
constexpr rules
  s_rules {{two(16, into_first), two(16, into_first)}, {one(16, into_first), two(16, into_total)},
           {one(16, into_first), even_odd}, two(16, into_first), even_odd},
  sd_rules{{two(8, into_first), two(8, into_first)}, {two(8, into_first), two(8, into_total)},
           {two(8, into_first), two(8, scalar)}, two(8, into_first), two(8, scalar)},
  d_rules {{two(8, into_first), two(8, scalar)}, {two(8, into_first), two(8, scalar)},
           {one(8, scalar), even_odd}, two(8, scalar), even_odd},
  c_rules {{two(8, into_first), two(8, scalar)}, {two(8, into_first), {8, 16, 1, scalar}},
           {one(4, scalar), chain}, two(8, scalar), even_odd},
  cz_rules{{two(4, scalar), two(4, scalar)}, {one(4, scalar), two(4, scalar)},
           {one(4, scalar), two(4, scalar)}, two(4, scalar), two(4, scalar)},
  z_rules {{two(4, scalar), two(4, scalar)}, {one(4, scalar), chain},
           {one(4, scalar), chain}, two(4, scalar), even_odd};
// clang-format on

template <class A>
struct term {
  // Which factor leads matters for complex types, where it decides the rounding of the product.
  // Complex products are rounded before they are added, real ones are fused into the sum.
  A a, b;

  /// a b with a leading if `a_first`, and otherwise b.
  A product(bool a_first) const { return a_first ? led_product(a, b) : led_product(b, a); }
  void add_to(A& sum, bool a_first) const {
    if constexpr (is_complex<A>)
      sum += product(a_first);
    else
      sum = std::fma(a, b, sum);
  }
};

template <class A>
using terms = std::vector<term<A>>;

// Adds the upper half to the lower once, then joins what is left in a fixed order that differs
// between real and complex. It is written for 4, 8 or 16 lanes only.
template <class A>
A tree(std::vector<A> v) {
  const std::size_t half = v.size() / 2;
  for (std::size_t l = 0; l < half; ++l) v[l] += v[l + half];
  if (half == 2) return v[0] + v[1];
  if (half == 8) return ((v[0] + v[6]) + (v[2] + v[4])) + ((v[1] + v[7]) + (v[3] + v[5]));
  return is_complex<A> ? (v[0] + v[2]) + (v[1] + v[3]) : (v[1] + v[2]) + (v[0] + v[3]);
}

template <class A>
A sum_in(form f, const terms<A>& p, bool a_first_in_blocks, bool a_first, A carry = {}) {
  // With two(8, ...) and 21 terms, `blocked` is 16: terms 0 to 7 go to `first`, 8 to 15 to
  // `second`, and the last 5 are the rest.
  const int n = int(p.size()), blocked = f.lanes ? n - n % f.block : 0;
  if (f.rest == alternating) {
    A odd{};
    // Five terms give (0 + 2) + (1 + 3), and the odd one out, term 4, is added after the two sums
    // have met.
    for (int t = 0; t < n - n % 2; ++t) p[t].add_to(t % 2 ? odd : carry, a_first);
    carry += odd;
    if (n % 2) p.back().add_to(carry, a_first);
    return carry;
  }
  std::vector<A> first(f.lanes), second(f.lanes);
  for (int t = 0; t < blocked; ++t)
    p[t].add_to((t / f.lanes % f.sums ? second : first)[t % f.lanes], a_first_in_blocks);
  // This has to come before the accumulators are joined, and the loop for the other kinds after
  // it; that order is all that separates into_first from into_total.
  for (int t = blocked; t < n && f.rest == into_first; ++t)
    p[t].add_to(first[t % f.lanes], a_first);
  for (int l = 0; l < f.lanes; ++l) first[l] += second[l];
  for (int t = blocked; t < n && f.rest != into_first; ++t)
    p[t].add_to(f.rest == scalar ? carry : first[t % f.lanes], a_first);
  return f.lanes ? tree(first) + carry : carry;
}

/// The correlation that reaches the kernel, of up to three dimensions.
template <class T, class A>
class model {
 public:
  model(const scene<T>& run, const rules& table) : run_(run), how_(run.how), table_(table) {
    const auto count = [](const point& shape) { return layout(shape, 1).span; };
    const index nx = count(how_.xshape), ny = count(how_.yshape), nz = count(run.z_at.shape);
    // In a convolution the operand with fewer elements becomes `a`. A correlation is never
    // swapped.
    swapped_ = convolves_ && nx > ny;
    // Steps other than 1 still count as unit steps if there are enough outputs for the work. With
    // 77 elements of x, 300 of y and 7 outputs, 539 > 600 fails and y keeps its step.
    if (convolves_)
      unit_ = (swapped_ ? how_.xstep : how_.ystep) == 1 || min(nx, ny) * nz > 2 * max(nx, ny);
    else
      unit_ = (how_.xstep == 1 && how_.ystep == 1) || (2 * ny <= nx * nz && 2 * nx <= ny * nz);
  }

  A output(const point& k) const { return k.size() == 1 ? in_line(k) : in_box(k); }

 private:
  const layout& a_at() const { return swapped_ ? run_.y_at : run_.x_at; }
  const layout& b_at() const { return swapped_ ? run_.x_at : run_.y_at; }
  // The index in b that meets term 0 of a; it may be negative. With 5 elements in a, 300 in b and
  // place 2 the lag is -2, so begin is 2, end is 5, and three terms meet b[0] to b[2].
  int lag(int d, int k) const { return how_.place(d, k) + 1 - a_at().shape[d]; }
  int begin(int d, int k) const { return max(0, -lag(d, k)); }
  int end(int d, int k) const { return min(a_at().shape[d], b_at().shape[d] - lag(d, k)); }

  /// The terms that the group of output k has in common in dimension d; none without a group.
  std::pair<int, int> common(int d, int k) const {
    // Groups are outputs 4i to 4i + 3, and an incomplete last one does not count: of 7 outputs, 4
    // to 6 have no group. The lag grows with k, so the first output begins last and the last one
    // ends first, which bounds the shared terms.
    if ((k | 3) >= run_.z_at.shape[d]) return {0, 0};
    return {begin(d, k & ~3), end(d, k | 3)};
  }

  terms<A> row(const point& k, int from, int to, int j1 = 0, int j2 = 0) const {
    terms<A> found;
    for (int j0 = from; j0 < to; ++j0) {
      point in_a{j0, j1, j2};
      in_a.resize(k.size());
      point in_b = in_a;
      for (int d = 0; d < int(k.size()); ++d) {
        // b's index must be taken before a's is mirrored. In a convolution the two then add up to
        // the place of the output.
        in_b[d] += lag(d, k[d]);
        if (convolves_) in_a[d] = a_at().shape[d] - 1 - in_a[d];
      }
      found.push_back({narrow<A>(widen((swapped_ ? run_.y : run_.x)[a_at().offset(in_a)])),
                       narrow<A>(widen((swapped_ ? run_.x : run_.y)[b_at().offset(in_b)]))});
    }
    return found;
  }

  A in_line(const point& k) const {
    const forms f = unit_ ? table_.unit : convolves_ ? table_.convolution : table_.correlation;
    const auto range_sum = [&](int from, int to) {
      terms<A> p = row(k, from, to);
      if (p.empty()) return A{};
      // Up to four terms skip the form and run as a chain that starts from a rounded product
      // instead of a fused sum with zero. With exactly two, the second term is the one that
      // starts.
      if (p.size() > 4) return sum_in(f.range, p, convolves_, convolves_);
      if (p.size() == 2) std::swap(p[0], p[1]);
      return sum_in<A>(chain, {p.begin() + 1, p.end()}, false, convolves_,
                       p[0].product(convolves_));
    };
    const auto [low, high] = common(0, k[0]);
    if (low >= high) return range_sum(begin(0, k[0]), end(0, k[0]));
    // Which factor leads in the blocks of the shared part depends on the decimation at unit steps,
    // and on the job otherwise.
    const A shared = sum_in(f.common, row(k, low, high), unit_ ? how_.decimation == 1 : convolves_,
                            !unit_ && convolves_);
    // The shared sum comes first, then the terms before it, then those after it. Another order
    // would change the last bits.
    return (shared + range_sum(begin(0, k[0]), low)) + range_sum(high, end(0, k[0]));
  }

  A in_box(const point& k) const {
    const int from = begin(0, k[0]), to = end(0, k[0]);
    const int first_layer = k.size() > 2 ? begin(2, k[2]) : 0;
    const int end_layer = k.size() > 2 ? end(2, k[2]) : 1;
    const form f = to - from <= 4 ? chain : unit_ ? table_.unit_row : table_.other_row;
    A sum{};
    const auto add_planes = [&](int first_row, int end_row) {
      // Each layer is summed on its own, its rows carried on from one to the next, and only then
      // added. An empty range of rows adds nothing.
      for (int j2 = first_layer; j2 < end_layer && first_row < end_row; ++j2) {
        A plane{};
        for (int j1 = first_row; j1 < end_row; ++j1)
          plane = sum_in(f, row(k, from, to, j1, j2), false, false, plane);
        sum += plane;
      }
    };
    auto [low, high] = common(1, k[1]);
    // Without a group both bounds move to the first row: the shared loop and the first add_planes
    // are then empty, and the second takes every row.
    if (low >= high) low = high = begin(1, k[1]);
    for (int j2 = first_layer; j2 < end_layer; ++j2)
      for (int j1 = low; j1 < high; ++j1)
        sum = sum_in(chain, row(k, from, to, j1, j2), true, true, sum);
    add_planes(begin(1, k[1]), low);
    add_planes(high, end(1, k[1]));
    return sum;
  }

  const scene<T>& run_;
  const setup& how_;
  const rules& table_;
  // Its initializer reads how_, so it must stay declared after it.
  bool convolves_ = how_.job == conv_convolution, swapped_, unit_;
};

std::vector<setup> cases() {
  std::vector<setup> all;
  for (const int32_t job : {conv_convolution, conv_correlation}) {
    const auto add = [&](point x, point y, int32_t step, int32_t skip, int32_t every,
                         int32_t most) {
      all.push_back({x, y, job, conv_direct, false, 1, step, 1, skip, every, most});
    };
    // With a long y and few outputs, its stride reaches the kernel.
    for (const int32_t step : {1, -2}) {
      // Small sizes surround the limit of four terms, the others blocks of 16 and 32. A decimation
      // of 7 also changes which factor leads in the shared part.
      for (const int32_t n : {1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 57, 77})
        for (const int32_t every : {1, 7}) add({n}, {300}, step, n / 2 + every, every, 7);
      for (const int32_t n : {4, 5, 17, 43}) add({n, 3}, {n + 20, 120}, step, n - 1, 1, 5);
      add({18, 5}, {40, 60}, step, 1, 3, 5);
    }
    // The one case where x has more elements than y, so that the convolution swaps them.
    add({40}, {21}, 1, 0, 1, 99);
    add({6, 2, 2}, {5, 6, 3}, 2, 0, 1, 99);
    add({3, 2}, {36, 5}, 1, 0, 1, 99);
  }
  return all;
}

/// Small terms between large ones that cancel show the order of double sums in a single result.
template <class T>
void make_cancelling(scene<T>& run) {
  // Near 2^45 a double has steps of 2^-7, so fractions lose bits that depend on when the large
  // terms cancel. Without this, narrowing to the single result could hide a different order.
  random_source random;
  for (T& x : run.x) x = make<T>(random.between(0, 1) ? 1 : -1);
  for (T& y : run.y)
    if (random.between(0, 2) == 0) y = make<T>(random.between(0, 1) ? 0x1p45 : -0x1p45);
}

template <class T, class A>
void expect_order(const rules& table) {
  for (setup s : cases()) {
    s.in_double = !std::is_same_v<T, A>;
    scene<T> run(s, filling::fractions);
    // Must happen before the outputs are modelled and before execute, as the model reads x and y
    // from the run itself.
    if (s.in_double) make_cancelling(run);
    const model<T, A> sums(run, table);
    std::vector<T> expected;
    for_each_point(run.z_at.shape,
                   [&](const point& k) { expected.push_back(narrow<T>(widen(sums.output(k)))); });
    ASSERT_EQ(run.execute(), conv_ok);
    EXPECT_TRUE(same_bits(run.z, expected)) << s;
  }
}

TEST(Order, Single) { expect_order<float, float>(s_rules); }
TEST(Order, SingleInDouble) { expect_order<float, double>(sd_rules); }
TEST(Order, Double) { expect_order<double, double>(d_rules); }
TEST(Order, ComplexSingle) { expect_order<cfloat, cfloat>(c_rules); }
TEST(Order, ComplexSingleInDouble) { expect_order<cfloat, cdouble>(cz_rules); }
TEST(Order, ComplexDouble) { expect_order<cdouble, cdouble>(z_rules); }

}  // namespace
}  // namespace qel::test
