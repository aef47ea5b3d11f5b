/*
 * Tests the route that computes a long line in two passes, over a short and a long factor of its
 * length. The set-up builds the four-step record first; the mode is then forced, so short lengths
 * can exercise each variant. Calls on one descriptor share that record's buffer and its busy flag,
 * which is why the tests also cover a busy buffer and concurrent calls. A last test drives the two
 * passes directly, in slices.
 */
#include "dft/compute/four_step.h"

#include <thread>

#include "tests/dft/model.h"

namespace qel::test {
namespace {

// Builds one line that avoids workspace and may be served by the general candidate alone. The
// candidate is chosen last, from the finished case.
dft_case long_line(index length, bool single, bool in_place) {
  dft_case c{.lengths = {length},
             .single = single,
             .in_place = in_place,
             .forward_scale = 0.5,
             .configure = [](dft_descriptor& d) { d.workspace = dft_avoid; }};
  c.only = general_candidate(c);
  return c;
}

/// Short lengths take the route only when the core asks for it.
dft_status set_up(dft_descriptor& d, int mode) {
  const auto init = d.precision == dft_single ? qel_dft_avx512_kor_xc_init_data_1d_via_2d
                                              : qel_dft_avx512_kor_xz_init_data_1d_via_2d;
  // The workspace setting has to be in place before the initializer runs, and the mode can be
  // forced only afterwards, when the record exists.
  d.workspace = mode == dft_4step_buffered ? dft_allow : dft_avoid;
  const dft_status status = init(&d, &d);
  if (status == dft_ok) d.four_step->mode = mode;
  return status;
}

// Makes a runner for one mode. With busy set, the transform finds the buffer taken, as if by
// another call; it must still succeed and leave the flag as it was.
dft_runner in_mode(int mode, bool busy = false) {
  return [=](dft_descriptor& d, direction way, std::array<void*, 4> arrays) {
    if (const dft_status failure = set_up(d, mode)) return failure;
    d.four_step->buffer_busy = busy;
    const auto run = [&]<class R>(R) {
      return dft::four_step<R>::transform(d, way, static_cast<R*>(arrays[0]),
                                          static_cast<R*>(arrays[1]));
    };
    const dft_status status = d.precision == dft_single ? run(float{}) : run(double{});
    EXPECT_EQ(d.four_step->buffer_busy, busy);
    return status;
  };
}

TEST(four_step, splits) {
  // The factor is not simply the largest divisor below the root: 3 << 25 gives 6144, though 8192
  // divides it too. A prime such as 16,777,259 gives 1.
  const std::pair<index, index> cases[] = {
      {100'000'000, 10'000}, {3 << 25, 6144}, {48'828'125, 3125}, {(1 << 24) + 1, 673},
      {(1 << 24) + 2, 6},    {2 * 1009, 2},   {16'777'259, 1}};
  for (const auto& [n, factor] : cases) EXPECT_EQ(dft::balanced_factor(n), factor) << n;
  const auto prime = describe(long_line(13, false, true), direction::forward);
  ASSERT_EQ(prime->methods->commit(prime.get()), dft_ok);
  // 13 is prime, so there is nothing to split.
  EXPECT_EQ(set_up(*prime, dft_4step_buffered), dft_no_split);
}

TEST(four_step, serves_long_lines_that_avoid_workspace) {
  const auto run = [](dft_descriptor& d, direction way, std::array<void*, 4> arrays) {
    // A record without a buffer, and no other engine data, shows that the commit itself chose this
    // route.
    EXPECT_TRUE(d.four_step && !d.four_step->buffer && !d.spec_c && !d.spec_z);
    return run_entry(d, way, arrays);
  };
  dft_case two = long_line(65536, false, false);
  two.count = two.threads = 2;
  EXPECT_TRUE(transforms_rightly(two, direction::forward, run));
  EXPECT_TRUE(transforms_rightly(long_line(65536, true, true), direction::backward, run));
}

TEST(four_step, all_modes) {
  // The lengths split into factors of different kinds: small, with a larger prime (37), powers of
  // two, and odd (19 * 21).
  for (const index length : {4, 2 * 37, 512, 19 * 21})
    for (const bool single : {false, true})
      for (const bool in_place : {false, true})
        for (const auto& run : {in_mode(dft_4step_buffered), in_mode(dft_4step_buffered, true),
                                in_mode(dft_4step_unbuffered), in_mode(dft_4step_transposed)})
          for (const direction way : directions)
            EXPECT_TRUE(transforms_rightly(long_line(length, single, in_place), way, run));
}

TEST(four_step, refused_allocations) {
  for (const int mode : {dft_4step_buffered, dft_4step_unbuffered})
    refuse_each_allocation([=] {
      EXPECT_TRUE(
          transforms_rightly(long_line(30, false, false), direction::forward, in_mode(mode), true));
    });
}

TEST(four_step, concurrent_calls_on_one_record) {
  const auto d = describe(long_line(1024, false, false), direction::forward);
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  ASSERT_EQ(set_up(*d, dft_4step_buffered), dft_ok);
  const auto repeat = [&](int seed) {
    // Each thread has its own input and compares with its own first result, so a buffer used by
    // both calls at once would show as changed bits.
    auto x = random_source(seed).uniforms<double>(2048), first = x, again = x;
    dft::four_step<double>::transform(*d, direction::forward, x.data(), first.data());
    for (int round = 0; round < 20; ++round) {
      dft::four_step<double>::transform(*d, direction::forward, x.data(), again.data());
      EXPECT_TRUE(same_bits(again, first));
    }
  };
  // Both threads are joined on leaving the scope, before the descriptor declared above them is
  // destroyed.
  const std::jthread one(repeat, 1), other(repeat, 2);
}

/// As the core would share out the two passes.
template <class R>
dft_status in_two_slices(dft_descriptor& d, direction way, std::array<void*, 4> arrays) {
  if (const dft_status failure = set_up(d, dft_4step_unbuffered)) return failure;
  const dft_4step_record& record = *d.four_step;
  const index n1 = record.short_length, n2 = record.long_length;
  auto *in = static_cast<complex<R>*>(arrays[0]), *out = static_cast<complex<R>*>(arrays[1]);
  const bool forward = way == direction::forward;
  const auto pass =
      forward ? dft::call_sub<direction::forward> : dft::call_sub<direction::backward>;
  const auto columns =
      by_type<R>(qel_dft_avx512_kor_xc_4step_1_2, qel_dft_avx512_kor_xz_4step_1_2, 0, 0);
  const auto rows = by_type<R>(qel_dft_avx512_kor_xc_4step_3, qel_dft_avx512_kor_xz_4step_3, 0, 0);
  dft_status status = dft_ok;
  // A slice of columns starts at in + first and writes n1 results for each column, hence the
  // output offset first * n1. The first column is passed on too, since twiddle factors depend on
  // it. All slices must be done before the second pass reads the output.
  for (const auto [first, end] : {range{0, 5}, range{5, n2}})
    status |= columns(&d, n1, n2, in + first, out + first * n1, pass, end - first, nullptr, &record,
                      first, forward ? 1 : -1);
  // The second pass works in place on the output and applies the scale, so it enters once.
  for (const auto [first, end] : {range{0, 3}, range{3, n1}})
    status |= rows(out + first, n1, n2, record.ld2, pass, end - first, record.long_descriptor,
                   nullptr, dft::committed_scale<R>(d, way));
  return status;
}

TEST(four_step, slices) {
  for (const direction way : directions) {
    // 11 * 17 cuts into uneven slices: columns 5 and 12, rows 3 and 8.
    EXPECT_TRUE(transforms_rightly(long_line(11 * 17, true, false), way, in_two_slices<float>));
    EXPECT_TRUE(transforms_rightly(long_line(11 * 17, false, false), way, in_two_slices<double>));
  }
}

}  // namespace
}  // namespace qel::test
