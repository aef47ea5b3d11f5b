// The bundle codelets and the batched kernels.
#include "prim/kernels/tables.h"
#include "tests/support/dft_oracle.h"

namespace qel::test {
namespace {

/// Any of the kernels, with strides in complex elements.
template <class R>
using bundle_call = std::function<void(const complex<R>* in, index in_stride, complex<R>* out,
                                       index out_stride, index count)>;

/// The rows of `count` transforms with sentinels between them, and an inaccessible page right after
/// the highest one.
template <class R>
struct bundle {
  // Declared ahead of `storage`, whose initializer reads them. The magnitude of a stride must be
  // at least `count`, or neighbouring rows would share elements.
  index length, count, stride;
  // The highest row carries no padding, so its last element ends the storage: length 3, count 2
  // and stride -9 take 2 * 9 + 2 = 20 elements.
  guarded_array<complex<R>> storage{(length - 1) * abs(stride) + count, sentinel<complex<R>>};

  // With a negative stride row 0 is the highest, so row j is at `start() + j * stride` for either
  // sign. For length 3 and stride -9, row 0 begins at element 18 and row 2 at element 0.
  complex<R>* start() { return storage.data() + (stride < 0 ? (1 - length) * stride : 0); }

  std::vector<wide> transform(index t) {
    std::vector<wide> x;
    for (index j = 0; j < length; ++j) x.push_back(widen(start()[t + j * stride]));
    return x;
  }

  /// The first transforms, laid out anew.
  bundle part(index new_count, index new_stride) {
    // The new gaps hold sentinels too, so comparing the whole storage of two bundles of one layout
    // also catches stores between the rows.
    bundle other{length, new_count, new_stride};
    for (index j = 0; j < length; ++j)
      std::copy_n(start() + j * stride, new_count, other.start() + j * new_stride);
    return other;
  }

  bundle through(const bundle_call<R>& kernel, index out_stride) {
    bundle out{length, count, out_stride};
    kernel(start(), stride, out.start(), out_stride, count);
    return out;
  }
};

/// The same data for each call with one length.
template <class R>
bundle<R> random_bundle(index length) {
  constexpr index full = prim::kernels::bundle_size<R>;
  // Stride and count are both `full`, so the rows touch and the values fill the storage. Callers
  // can rebuild an input that a kernel has overwritten.
  return {length, full, full, random_source(length).uniforms<complex<R>>(length * full)};
}

/// Holds a full bundle against the definition, and every count and layout against that bundle.
/// Point j is to be multiplied by `weights[j]`, if there are any.
template <class R>
bundle<R> check_kernel(const bundle_call<R>& kernel, index length, direction way,
                       const std::vector<wide>& weights = {}) {
  SCOPED_TRACE(case_name(length, way));
  constexpr index full = prim::kernels::bundle_size<R>;
  auto x = random_bundle<R>(length), y = x.through(kernel, full);
  for (index t = 0; t < full; ++t) {
    auto weighted = x.transform(t);
    for (std::size_t j = 0; j < weights.size(); ++j) weighted[j] *= weights[j];
    EXPECT_TRUE(near_in_norm(y.transform(t), direct_dft(weighted, way), epsilon<R>));
  }
  for (index count = 1; count <= full; ++count) {
    // Counts 1, 2, 3 and 6 give the stride pairs (1, 10), (2, -11), (-9, 10) and (-9, -11), which
    // differ in their combination of signs.
    const index in_stride = count % 3 == 0 ? -9 : count, out_stride = count % 2 == 0 ? -11 : 10;
    auto in = x.part(count, in_stride);
    EXPECT_TRUE(
        same_bits(in.through(kernel, out_stride).storage, y.part(count, out_stride).storage))
        << count;
    kernel(in.start(), in_stride, in.start(), in_stride, count);
    EXPECT_TRUE(same_bits(in.storage, y.part(count, in_stride).storage)) << count << " in place";
  }
  // With the rows in the opposite order, any early store would destroy an input.
  kernel(x.start(), full, x.start() + (length - 1) * full, -full, full);
  // Output row j took the place of input row length - 1 - j, which is how `part` lays out a stride
  // of -full. The input is gone after this, so the check comes last.
  EXPECT_TRUE(same_bits(x.storage, y.part(full, -full).storage)) << "overlapping";
  return y;
}

// Output k of a backward transform equals output n - k of the forward one, provided that both had
// the same input. Only lane 1 is compared.
template <class R>
void expect_mirrors(bundle<R> forward, bundle<R> backward) {
  EXPECT_TRUE(same_values(backward.transform(1), mirrored(forward.transform(1)))) << forward.length;
}

/// A batched kernel, which must also ignore the counts that are out of range.
template <class R>
bundle_call<R> batched(std::function<void(const R*, R*, index, index, index)> kernel) {
  // A kernel that touched its data would go through a null pointer. The last count is 2^32 + 1,
  // whose low 32 bits are 1, so narrowing it would make it look valid.
  for (const index count :
       {index{0}, index{-1}, index{prim::kernels::bundle_size<R> + 1}, index{1} << 32 | 1})
    kernel(nullptr, nullptr, 0, 0, count);
  // The kernels take strides in real numbers, two to a complex element, so -9 becomes -18; `count`
  // stays a number of transforms.
  return [=](const complex<R>* in, index in_stride, complex<R>* out, index out_stride,
             index count) { kernel(&in->re, &out->re, 2 * in_stride, 2 * out_stride, count); };
}

template <class Row>
std::vector<index> lengths_of(const Row* table) {
  std::vector<index> lengths;
  // A row of length 0 ends the table, and the loop leaves `table` there for the check that it has
  // no kernels.
  for (; table->length != 0; ++table) lengths.push_back(table->length);
  EXPECT_TRUE(!table->forward && !table->backward);
  return lengths;
}

template <class R>
class DftBundles : public testing::Test {};
TYPED_TEST_SUITE(DftBundles, real_types);

TYPED_TEST(DftBundles, Codelets) {
  using R = TypeParam;
  for (index length = 1; length <= 32; ++length) {
    std::vector<bundle<R>> results;
    for (const direction way : directions) {
      const auto masked = prim::kernels::bundle_row<R>(way)[length - 1];
      const auto full = prim::kernels::full_bundle_row<R>(way)[length - 1];
      const bool exists = length <= 16 || length == 32;
      ASSERT_EQ(masked != nullptr, exists);
      ASSERT_EQ(full != nullptr, exists);
      if (!exists) continue;

      results.push_back(check_kernel<R>(masked, length, way));
      auto x = random_bundle<R>(length), y = x.part(x.count, -9);
      masked(x.start(), x.stride, y.start(), y.stride, 0);
      EXPECT_TRUE(same_bits(y.storage, x.part(x.count, -9).storage));
      full(x.start(), x.stride, y.start(), y.stride);
      // This run is in place, so it has to follow the one into `y`, which needs the input intact.
      full(x.start(), x.stride, x.start(), x.stride);
      EXPECT_TRUE(same_bits(y.storage, results.back().part(x.count, -9).storage)) << length;
      EXPECT_TRUE(same_bits(x.storage, results.back().storage)) << length;
    }
    // At 9 the directions turn equal partial sums by different twiddles, as the model in the order
    // test shows: in group 2, backward output 2 of the first stage equals forward output 1 but
    // takes exponent 4 instead of 2. The rounded results then need not mirror. Lengths without a
    // codelet leave `results` empty, and all of them exceed 16.
    if (length <= 16 && length != 9) expect_mirrors(results[0], results[1]);
  }
}

/// Where the single codelet takes one point at a time, and for 4, each lane of the bundles of its
/// twiddle order has its bits.
TYPED_TEST(DftBundles, SingleOrderCodeletsGiveEachLaneTheSingleTransformsBits) {
  using R = TypeParam;
  constexpr index full = prim::kernels::bundle_size<R>;
  for (index length = 1; length <= 16; ++length) {
    if (length > 4 && std::has_single_bit(std::uint64_t(length))) continue;
    for (const direction way : directions) {
      const auto single = prim::kernels::find_complex_codelet<R>(length, way).unscaled;
      auto x = random_bundle<R>(length);
      const auto y =
          check_kernel<R>(prim::kernels::single_order_bundle_row<R>(way)[length - 1], length, way);
      for (index t = 0; t < full; ++t) {
        std::vector<complex<R>> line(length), want(length), got(length);
        for (index j = 0; j < length; ++j)
          line[j] = x.storage[t + j * full], got[j] = y.storage[t + j * full];
        single(line.data(), want.data());
        EXPECT_TRUE(same_bits(got, want)) << case_name(length, way) << ", lane " << t;
      }
    }
  }
}

TYPED_TEST(DftBundles, PlainKernels) {
  using R = TypeParam;
  const auto* table = prim::kernels::dft_plain_kernel_table<R>();
  const std::vector<index> lengths{6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 25, 32, 64};
  ASSERT_EQ(lengths_of(table), lengths);
  EXPECT_EQ(prim::kernels::find_row(table, 9).length, 0);
  for (const index length : lengths) {
    const auto& row = prim::kernels::find_row(table, length);
    expect_mirrors(check_kernel(batched<R>(row.forward), length, direction::forward),
                   check_kernel(batched<R>(row.backward), length, direction::backward));
  }
}

TYPED_TEST(DftBundles, TwiddledKernels) {
  using R = TypeParam;
  const auto* table = prim::kernels::dft_twiddled_kernel_table<R>();
  const std::vector<index> lengths{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 25, 32};
  ASSERT_EQ(lengths_of(table), lengths);
  for (const index length : lengths) {
    auto twiddles = random_source().uniforms<complex<R>>(length - 1);
    auto weights = widen_all(twiddles);
    // Point 0 has no twiddle, so a weight of 1 goes in front to line up `weights[j]` with point j.
    weights.insert(weights.begin(), 1);
    const auto check = [&](prim::kernels::dft_batch_twiddled_kernel<R> kernel, direction way) {
      const auto call = [&](const R* in, R* out, index in_stride, index out_stride, index count) {
        kernel(in, out, &twiddles[0].re, in_stride, out_stride, count);
      };
      return check_kernel(batched<R>(call), length, way, weights);
    };

    const auto& row = prim::kernels::find_row(table, length);
    const auto forward = check(row.forward, direction::forward);
    // The backward kernel is expected to multiply by the conjugates of its twiddles, so
    // conjugating them here brings back the products with `weights`, which were copied earlier.
    // `check` captures by reference and sees the change.
    for (auto& w : twiddles) w = conj(w);
    expect_mirrors(forward, check(row.backward, direction::backward));
  }
}

/// The forward transform, in double precision, of a 1 at point 1.
std::vector<wide> impulse_response(const bundle_call<double>& kernel, index length) {
  bundle<double> x{length, 1, 1, guarded_array<cdouble>(length)};
  // An impulse at point 1 makes output k equal exp(-2 pi i k / n), so a root can be read straight
  // from the result.
  x.storage[1].re = 1;
  return x.through(kernel, 1).transform(0);
}

TEST(DftConstants, PairSchemeKeepsItsValuesThatAreNotTheNearest) {
  const std::tuple<index, index, cdouble> cases[] = {
      {5, 2, {-0.8090169943749473, -0.5877852522924732}},
      {7, 3, {-0.900968867902419, -0.43388373911755823}},
      {11, 3, {-0.142314838273285, -0.9898214418809328}},
      {13, 6, {-0.970941817426052, -0.23931566428755768}},
      {32, 1, {0.98078528040323043, -0.19509032201612825}}};
  for (const auto& [length, k, root] : cases) {
    const auto y =
        impulse_response(prim::kernels::bundle_row<double>(direction::forward)[length - 1], length);
    EXPECT_TRUE(same_bits(y[k], root)) << length;
  }
}

/// Output 2 of a plain kernel when every point is 1.
template <class R>
wide residue(index length) {
  // Equal points cancel at output 2 in exact arithmetic, so whatever is left there is rounding
  // error.
  bundle<R> ones{length, 1, 1, guarded_array<complex<R>>(length, one<complex<R>>)};
  const auto kernel =
      prim::kernels::find_row(prim::kernels::dft_plain_kernel_table<R>(), length).forward;
  return ones.through(batched<R>(kernel), 1).transform(0)[2];
}

TEST(DftConstants, ChainsLeaveTheResidueOfTheirRoundedRatios) {
  // A residue such as -2^-25 is a quarter of the single-precision epsilon 2^-23, so a check within
  // epsilon would accept zero in its place.
  EXPECT_TRUE(same_values(residue<float>(7), 6.8901187e-08f));
  EXPECT_TRUE(same_values(residue<float>(11), -2.65746039e-08f));
  EXPECT_TRUE(same_values(residue<float>(13), -0x1p-25));
  EXPECT_TRUE(same_values(residue<double>(13), 0x1p-54));
  EXPECT_TRUE(same_values(residue<double>(14), -1.261281866861127e-16));
}

}  // namespace
}  // namespace qel::test
