// The core's own interface under refused memory: every call of a create, set, commit, compute and
// free sequence either fails, or the whole sequence gives the bits of a run that was refused
// nothing.
#include "qel/core/dfti.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

struct sequence {
  bool single;
  std::int32_t domain;
  std::vector<index> lengths;
  bool in_place;
};

/// The input, then the output (the same array in place), after a forward and a backward transform;
/// or the first status that was not ok.
struct outcome {
  dft_status status = dft_ok;
  std::vector<double> forward, backward;
};

template <class Real>
outcome run(const sequence& s) {
  index total = 1;
  for (const index n : s.lengths) total *= n;
  const bool real = s.domain == dft_real_domain;
  // Room for a complex spectrum of either domain.
  const index reals = 2 * total + 2 * s.lengths.back(), outputs = s.in_place ? 0 : reals;
  std::vector<Real> x(reals), y(outputs);
  for (index i = 0; i < (real ? total : 2 * total); ++i) x[i] = Real((i * 37 % 23) - 11) / 8;

  outcome o;
  const index rank = std::ssize(s.lengths);
  const auto create =
      s.single ? qel_dft_dfticreatedescriptor_s_md : qel_dft_dfticreatedescriptor_d_md;
  dfti_handle handle = nullptr;
  const auto step = [&](dft_status status) {
    if (o.status == dft_ok) o.status = status;
    return o.status == dft_ok;
  };
  if (step(create(&handle, s.domain, rank, s.lengths.data()))) {
    step(qel_dft_dftisetvalue(handle, dfti_backward_scale, 1.0 / double(total)));
    if (!s.in_place) step(qel_dft_dftisetvalue(handle, dfti_placement, dft_not_in_place));
    if (real) {
      step(qel_dft_dftisetvalue(handle, dfti_packed_format, dft_cce_format));
      step(qel_dft_dftisetvalue(handle, dfti_conjugate_even_storage, dft_complex_complex));
    }
    if (o.status == dft_ok && step(qel_dft_dfticommitdescriptor(handle))) {
      const auto keep = [](const std::vector<Real>& v) {
        return std::vector<double>(v.begin(), v.end());
      };
      if (s.in_place) {
        if (step(qel_dft_dfticomputeforward(handle, x.data()))) o.forward = keep(x);
        if (step(qel_dft_dfticomputebackward(handle, x.data()))) o.backward = keep(x);
      } else {
        if (step(qel_dft_dfticomputeforward(handle, x.data(), y.data()))) o.forward = keep(y);
        if (step(qel_dft_dfticomputebackward(handle, y.data(), x.data()))) o.backward = keep(x);
      }
    }
    EXPECT_EQ(qel_dft_dftifreedescriptor(&handle), dft_ok);
    EXPECT_EQ(handle, nullptr);
  }
  return o;
}

TEST(dfti_refusals, every_sequence_fails_or_gives_the_same_bits) {
  const sequence sequences[] = {
      {false, dft_complex_domain, {6, 4}, true},
      {true, dft_complex_domain, {97}, false},     // a prime length
      {false, dft_complex_domain, {1024}, false},  // long enough to be split
      {true, dft_real_domain, {3, 10}, false},
      {false, dft_real_domain, {210}, false},
  };
  for (const sequence& s : sequences) {
    SCOPED_TRACE(testing::Message() << (s.single ? "single" : "double") << ", domain " << s.domain
                                    << ", " << testing::PrintToString(s.lengths));
    const auto go = [&] { return s.single ? run<float>(s) : run<double>(s); };
    const outcome plain = go();
    ASSERT_EQ(plain.status, dft_ok);
    const int refusals = refuse_each_allocation([&] {
      const outcome o = go();
      if (o.status != dft_ok) {
        EXPECT_TRUE(refusal_met());
        EXPECT_FALSE(qel_dft_dftierrorclass(o.status, dfti_no_error));
        return;
      }
      EXPECT_TRUE(same_bits(o.forward, plain.forward));
      EXPECT_TRUE(same_bits(o.backward, plain.backward));
    });
    EXPECT_GE(refusals, 1);
  }
}

}  // namespace
}  // namespace qel::test
