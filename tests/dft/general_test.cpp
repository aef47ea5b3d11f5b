// The general plan, through its compute entries, on one thread and on the core's.
#include "prim/codelet_table.h"
#include "prim/kernels/tables.h"
#include "qel/core/dft.h"
#include "tests/dft/model.h"

namespace qel::test {
namespace {

using enum storage;
using enum arrangement;
using shapes = std::vector<std::vector<index>>;

constexpr std::array all_styles{dense, padded, strided, interleaved, reversed, transposed};

// Limits a finished case to the general candidate, so that no other plan can answer in its place.
dft_case general(dft_case c) {
  c.only = general_candidate(c);
  return c;
}

/// Small problems keep all their threads.
void without_estimates(dft_descriptor& d) {
  // The copy is static because descriptors keep a pointer to it. It is made once, from the first
  // record that comes here, and serves the later ones too.
  static dft_env env = *d.env;
  env.estimate_enabled = [] { return 0; };
  d.env = &env;
}

/// Each shape in every arrangement, placement and precision; all but the dense ones are scaled.
void expect_all_layouts(storage data, const shapes& all, index count, int threads = 1) {
  for (const auto& lengths : all)
    for (const arrangement style : all_styles)
      for (const bool in_place : {false, true})
        for (const bool single : {false, true})
          ASSERT_TRUE(transforms_rightly(general({.data = data,
                                                  .lengths = lengths,
                                                  .single = single,
                                                  .in_place = in_place,
                                                  .count = count,
                                                  .style = style,
                                                  .forward_scale = style == dense ? 1 : 0.75,
                                                  .backward_scale = style == dense ? 1 : -3.0,
                                                  .threads = threads,
                                                  .configure = without_estimates})));
}

// 32, 64 and 128 are codelets of their own; 128 only in single precision. A solid of more than
// 16 KB is computed a plane at a time, a smaller one a dimension at a time.
const shapes lines = {{1}, {2}, {9}, {20}, {32}, {128}};
// A length of 1 stands in either place and in both, besides even and odd lengths.
const shapes planes = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 3}, {38, 6}, {64, 3}};
// The last solid has 2016 elements. As complex numbers they take 32,256 bytes in double precision
// and 16,128 in single, so it falls on both sides of the 16 KB limit. The other solids stay below
// it.
const shapes solids = {
    {4, 3, 5}, {5, 4, 1}, {1, 1, 4}, {6, 1, 3}, {3, 2, 3, 4}, {2, 2, 1, 3, 2, 2, 2}, {32, 7, 9}};

class storages : public testing::TestWithParam<storage> {};

TEST_P(storages, lines) {
  for (const index count : {1, 19}) expect_all_layouts(GetParam(), lines, count);
}

TEST_P(storages, planes_and_solids) {
  // Split storage is tested with single lines only.
  if (GetParam() == split) return;
  for (const index count : {1, 3}) {
    expect_all_layouts(GetParam(), planes, count);
    // The comparison relies on the order of the enumerators: up to cce come the storages that
    // allow more than two dimensions. The packed real formats after it are refused for solids.
    if (GetParam() <= cce) expect_all_layouts(GetParam(), solids, count);
  }
}

TEST_P(storages, on_threads) {
  const storage data = GetParam();
  // Five lines do not divide evenly between two threads. The calls below have a single transform,
  // so there the threads must share its inside.
  expect_all_layouts(data, {{6}}, 5, 2);
  if (data == split) return;
  expect_all_layouts(data, {{8, 5}, {7, 4}, {1, 4}}, 1, 2);
  if (data <= cce) expect_all_layouts(data, {{4, 3, 5}, {3, 2, 3, 4}}, 1, 2);
}

TEST_P(storages, long_lines_with_a_workspace_from_the_heap) {
  // 1031 is prime, so the length has a large prime factor, and in both arrangements the elements
  // of a line lie apart.
  for (const arrangement style : {strided, interleaved})
    EXPECT_TRUE(transforms_rightly(general(
        {.data = GetParam(), .lengths = {2 * 1031}, .count = 2, .style = style, .threads = 2})));
}

TEST_P(storages, no_transforms) {
  // An empty batch must succeed and leave its arrays alone, with one thread or two.
  for (const int threads : {1, 2})
    EXPECT_TRUE(transforms_rightly(general(
        {.data = GetParam(), .lengths = {8}, .count = 0, .style = strided, .threads = threads})));
}

std::string storage_name(const testing::TestParamInfo<storage>& info) {
  // Indexed by the enumerator's value, so the names must stay in the order of the enumeration.
  constexpr const char* names[] = {"complex", "split", "cce", "ccs", "pack", "perm"};
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(general_plan, storages,
                         testing::Values(complex, split, cce, ccs, pack, perm), storage_name);

TEST(general_plan, may_destroy_its_input_and_scramble) {
  const auto destroying = [](dft_descriptor& d) { d.option_bits = dft_destroy_input; };
  // Input lines lie one after another, 12 apart, and output lines side by side with stride 11, so
  // the transform also transposes the batch.
  EXPECT_TRUE(transforms_rightly(general({.lengths = {12},
                                          .count = 11,
                                          .signal = array_layout{0, {1}, 12},
                                          .spectrum = array_layout{0, {11}, 1},
                                          .configure = destroying})));

  // The order of a scrambled spectrum is the engine's, so only the round trip is known.
  const auto scrambling = [](dft_descriptor& d) { d.ordering = dft_backward_scrambled; };
  // 40 * 6 = 240 elements, so a backward scale of 1 / 240 makes the round trip return the input.
  const auto d =
      describe(general({.lengths = {40, 6}, .backward_scale = 1. / 240, .configure = scrambling}),
               direction::forward);
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  const auto x = random_source().uniforms<cdouble>(240);
  guarded_array<cdouble> spectrum(240), back(240);
  EXPECT_EQ(dft::compute(*d, direction::forward, x.data(), spectrum.data()), dft_ok);
  EXPECT_EQ(dft::compute(*d, direction::backward, spectrum.data(), back.data()), dft_ok);
  EXPECT_TRUE(within(back, x, 1e-14));
}

TEST(general_plan, real_and_complex_views_may_overlap_in_any_way) {
  struct views {
    std::vector<index> lengths;
    index count;
    array_layout signal, spectrum;
  };
  const views cases[] = {
      {{8}, 1, {1, {1}, 0}, {2, {1}, 0}},              // Shifted against each other.
      {{8}, 5, {0, {1}, 8}, {0, {2}, 10}},             // Outputs overtake inputs.
      {{8}, 5, {0, {10}, 2}, {0, {5}, 1}},             // Interleaved, two reals apart.
      {{6, 3}, 2, {0, {1, 6}, 18}, {0, {3, 12}, 36}},  // Real rows without padding.
      {{4, 2, 3, 2}, 2, {0, {2, 16, 32, 96}, 1}, {0, {2, 8, 16, 48}, 1}},  // Wide strides.
  };
  for (const auto& [lengths, count, signal, spectrum] : cases)
    for (const int threads : {1, 2})
      EXPECT_TRUE(transforms_rightly(general({.data = cce,
                                              .lengths = lengths,
                                              .in_place = true,
                                              .count = count,
                                              .signal = signal,
                                              .spectrum = spectrum,
                                              .threads = threads})));
}

TEST(general_plan, backward_in_place_leaves_a_zero_after_ccs_results) {
  for (const index stride : {1, 2}) {
    const array_layout layout{0, {stride}, 0};
    const auto d = describe(general({.data = ccs,
                                     .lengths = {4},
                                     .single = true,
                                     .in_place = true,
                                     .signal = layout,
                                     .spectrum = layout}),
                            direction::backward);
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    // Four results come from six stored reals. The array starts full of ones, so the zero at
    // element 4 must have been written by the transform.
    guarded_array<float> data(6 * stride, 1);
    EXPECT_EQ(dft::compute(*d, direction::backward, data.data(), nullptr), dft_ok);
    EXPECT_EQ(data[4 * stride], 0);
  }
}

TEST(general_plan, refused_allocations) {
  // The case is taken by value because elements of an initializer list are constant and each one
  // is changed below.
  for (const int threads : {1, 2})
    for (dft_case c : std::initializer_list<dft_case>{
             {.lengths = {1031}, .count = 2, .style = strided},
             {.lengths = {4, 3, 2}, .style = strided},
             {.data = split, .lengths = {6}, .style = strided},
             {.data = ccs, .lengths = {6, 4}},
             {.data = cce, .lengths = {4, 3, 2}},
             {.data = cce, .lengths = {4, 3}, .in_place = true, .style = strided}}) {
      c.threads = threads;
      c.configure = without_estimates;
      // The candidate is chosen here, after threads and configuration are set.
      expect_survives_refusals(general(c));
    }
}

TEST(general_plan, declines_what_it_cannot_do) {
  // Commits a case that should be refused and returns the status. A refused commit must leave no
  // child, no compute entry and no committed status behind.
  const auto answer = [](const dft_case& c) {
    const auto d = describe(general(c), direction::forward);
    const dft_status status = d->methods->commit(d.get());
    EXPECT_FALSE(d->child || d->compute_forward || d->commit_status == dft_committed);
    return status;
  };
  // The packed format serves at most two dimensions here; asking for the cce format with ccs
  // storage is refused as well.
  EXPECT_EQ(answer({.data = ccs, .lengths = {4, 4, 4}}), dft_unimplemented);
  EXPECT_EQ(answer({.data = ccs,
                    .lengths = {4, 4},
                    .configure = [](auto& d) { d.packed_format = dft_cce_format; }}),
            dft_unimplemented);
  // Eight dimensions are one more than the largest solid tested above.
  EXPECT_EQ(answer({.lengths = std::vector<index>(8, 2)}), dft_unimplemented);
  EXPECT_EQ(answer({.lengths = {(1 << 24) + 1}, .style = strided}), dft_length_too_large);
  EXPECT_EQ(answer({.data = cce, .lengths = {4, 1 << 28}, .single = true}), dft_length_too_large);
  // Rows start 20 reals apart in the signal but 12 complex numbers, 24 reals, apart in the
  // spectrum. This in-place pair is refused with adjacent elements and with every second one.
  for (const index stride : {1, 2})
    EXPECT_EQ(answer({.data = cce,
                      .lengths = {8, 3},
                      .in_place = true,
                      .signal = array_layout{0, {stride, 20}},
                      .spectrum = array_layout{0, {stride, 12}}}),
              dft_inconsistent_configuration);

  const auto d =
      describe(general({.data = split, .lengths = {2, 2}, .in_place = true}), direction::forward);
  // Here the commit succeeds and only the compute entry refuses, so the caller has to look at
  // both.
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  double re[4], im[4];
  EXPECT_EQ(run_entry(*d, direction::forward, {re, im}), dft_unimplemented);
}

TEST(general_plan, estimates_its_threads) {
  // Fixes the team at two threads for this scope, so the estimates do not depend on the machine.
  const core::scoped_settings team({.threads = 2});
  const auto threads = [](dft_case c) {
    // The limit is far above the team size, so a result of 1000 means that the estimate did not
    // cut it.
    c.threads = 1000;
    const auto d = describe(general(c), direction::forward);
    EXPECT_EQ(d->methods->commit(d.get()), dft_ok);
    return d->thread_count;
  };
  EXPECT_EQ(threads({.lengths = {4096}}), 1);
  // One more vector of 64 makes the difference: 16 of them get 2 threads, 17 keep the whole limit,
  // and the same 17 drop to 1 when user_threads is 2.
  EXPECT_EQ(threads({.lengths = {64}, .count = 16}), 2);
  EXPECT_EQ(threads({.lengths = {64}, .count = 17}), 1000);
  EXPECT_EQ(
      threads({.lengths = {64}, .count = 17, .configure = [](auto& d) { d.user_threads = 2; }}), 1);
  // Both planes have 2^20 elements but get 1 and 86 threads, so the shape counts and not just the
  // size.
  EXPECT_EQ(threads({.lengths = {1024, 1024}}), 1);
  EXPECT_EQ(threads({.lengths = {2048, 512}}), 2 * 43);
}

TEST(general_plan, small_transforms_take_no_memory_at_compute) {
  for (const dft_case& c : std::initializer_list<dft_case>{
           {.lengths = {3, 5, 4}, .style = strided},
           {.lengths = {6, 10, 3}, .forward_scale = 0.5},
           {.lengths = {64, 3}, .single = true, .in_place = true, .style = padded}}) {
    SCOPED_TRACE(testing::PrintToString(c.lengths));
    const auto d = describe(general(c), direction::forward);
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    guarded_array<cdouble> in(2 * 64 * 3 * 4), out(in.size());
    // Counted after the commit, which may allocate; from here to the check not even a refused
    // request may occur.
    const std::int64_t before = core::allocation_requests();
    EXPECT_EQ(dft::compute(*d, direction::forward, in.data(), out.data()), dft_ok);
    EXPECT_EQ(core::allocation_requests(), before);
  }
}

/// Element j of line v at j * stride + v * distance, in both arrays.
struct line_layout {
  // For n elements in each of count lines, {count, 1} puts the lines side by side and {1, n} one
  // after another.
  index stride, distance;
};

/// The lines through a descriptor of `c`, out of place, line after line in the result.
template <class R>
std::vector<qel::complex<R>> transformed_lines(dft_case c, direction way,
                                               const std::vector<qel::complex<R>>& lines,
                                               line_layout at) {
  // The number of lines follows from the data, so the vector must hold whole lines; count, strides
  // and distance in the case are overwritten.
  const index n = c.lengths[0], count = index(lines.size()) / n;
  c.count = count;
  c.signal = c.spectrum = array_layout{0, {at.stride}, at.distance};
  const auto d = describe(c, way);
  EXPECT_EQ(d->methods->commit(d.get()), dft_ok);
  // Length 9 and 64 lines at {64, 1} need 8 * 64 + 63 + 1 = 576 elements, exactly 9 * 64.
  guarded_array<qel::complex<R>> in((n - 1) * at.stride + (count - 1) * at.distance + 1),
      out(in.size());
  for (index v = 0; v < count; ++v)
    for (index j = 0; j < n; ++j) in[j * at.stride + v * at.distance] = lines[v * n + j];
  EXPECT_EQ(dft::compute(*d, way, in.data(), out.data()), dft_ok);
  std::vector<qel::complex<R>> y(lines.size());
  // Gathers the lines back into the order of the argument, so results from different layouts
  // compare element by element.
  for (index v = 0; v < count; ++v)
    for (index j = 0; j < n; ++j) y[v * n + j] = out[j * at.stride + v * at.distance];
  return y;
}

template <class R>
std::vector<qel::complex<R>> random_lines(index length, index count) {
  // Seeded with the length, so the same length and count give the same lines again.
  random_source random(length);
  std::vector<qel::complex<R>> lines(length * count);
  for (auto& z : lines) z = random.uniform<qel::complex<R>>();
  return lines;
}

/// Side by side the vectors take the bundle codelets where those give them the bits of their own
/// codelet, and the scaled ones take that codelet and then the scale.
template <class R>
void expect_each_vector_has_its_codelets_bits() {
  constexpr index count = 11;  // Two whole bundles and a part in double precision, one in single.
  for (index length = 1; length <= prim::max_short_codelet; ++length)
    for (const direction way : directions)
      for (const double scale : {1.0, 0.375}) {
        SCOPED_TRACE(case_name(length, way) + (scale != 1 ? ", scaled" : ""));
        const auto x = random_lines<R>(length, count);
        // Stride 11 and distance 1 put the eleven vectors side by side.
        const auto y = transformed_lines(general({.lengths = {length},
                                                  .single = is_single<R>,
                                                  .forward_scale = scale,
                                                  .backward_scale = scale}),
                                         way, x, {count, 1});
        std::vector<qel::complex<R>> want(x.size());
        const auto codelet = prim::kernels::find_complex_codelet<R>(length, way).unscaled;
        // The reference runs the codelet on each line alone, with its elements adjacent.
        for (index v = 0; v < count; ++v) codelet(&x[v * length], &want[v * length]);
        // The scale is applied after the transform and in the precision of the data. Scaling the
        // input instead could round differently and break the comparison of bits.
        for (auto& z : want) z = {R(scale) * z.re, R(scale) * z.im};
        EXPECT_TRUE(same_bits(y, want));
      }
}

TEST(general_plan, gives_vectors_side_by_side_the_bits_of_their_codelet) {
  expect_each_vector_has_its_codelets_bits<double>();
  expect_each_vector_has_its_codelets_bits<float>();
}

/// 64 transforms of length 9, which no factored plan takes.
TEST(general_plan, gives_the_same_bits_to_vectors_side_by_side_and_one_after_another) {
  constexpr index length = 9, count = 64;
  const auto both_layouts = [&]<class R>(R) {
    const auto x = random_lines<R>(length, count);
    const dft_case c{.lengths = {length}, .single = is_single<R>};
    for (const direction way : directions)
      EXPECT_TRUE(same_bits(transformed_lines(c, way, x, {count, 1}),
                            transformed_lines(c, way, x, {1, length})))
          << case_name(length, way) << (is_single<R> ? ", single" : ", double");
  };
  // The argument only carries the type; its value is not used.
  both_layouts(0.0);
  both_layouts(0.0f);
}

// A global counter, because the pass is a plain function pointer and cannot capture any state.
int passes_left;

dft_status failing_pass(const void*, void*, const dft_descriptor*, void*) {
  // Fails on the call that brings the counter to zero. A further call would make it negative and
  // succeed.
  return --passes_left == 0 ? dft_internal_error : dft_ok;
}

TEST(general_plan, stops_at_the_first_failing_pass) {
  const auto d =
      describe(general({.lengths = {4}, .in_place = true, .count = 20, .style = interleaved}),
               direction::forward);
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  // Replaces the pass after the commit, which would otherwise install its own.
  d->node_pass_forward = failing_pass;
  passes_left = 11;
  guarded_array<cdouble> data(80);
  EXPECT_EQ(dft::compute(*d, direction::forward, data.data(), nullptr), dft_internal_error);
  // Zero means that the eleventh pass was the last: one more call after the failure would leave
  // -1.
  EXPECT_EQ(passes_left, 0);
}

/// The core never calls these, though they stand in the descriptor for it.
TEST(general_plan, real_plane_drivers) {
  const auto run = [](dft_descriptor& d, direction way, std::array<void*, 4> arrays) {
    // The caller brings the workspace here. One extra byte keeps the pointer valid when the plan
    // needs none.
    std::vector<char> work(d.workspace_size + 1);
    const auto driver =
        way == direction::forward ? d.real_driver_2d_forward : d.real_driver_2d_backward;
    // With one argument, in place, the output index is 0 and the same array is passed twice; with
    // two it is 1. Strides of the first dimension come from the descriptor, those of the second
    // from its child.
    return driver(arrays[0], arrays[d.io_arg_count - 1], &d.in_stride0, &d.child->in_stride0,
                  &d.out_stride0, &d.child->out_stride0, &d, work.data());
  };
  for (const storage data : {cce, ccs})
    for (const bool single : {false, true})
      for (const bool in_place : {false, true})
        for (const direction way : directions)
          EXPECT_TRUE(transforms_rightly(general({.data = data,
                                                  .lengths = {6, 5},
                                                  .single = single,
                                                  .in_place = in_place,
                                                  .style = transposed}),
                                         way, run));
}

}  // namespace
}  // namespace qel::test
