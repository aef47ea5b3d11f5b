// Complex descriptors of rank 1 to 3, configured from the input with any strides, distances, counts
// and placement, committed, and computed over arrays that end where the layout does. A commit that
// answers 0 makes a plan that stays inside the layout, leaves every other element alone, and
// transforms as the naive sum does wherever the layout gives each result a place of its own.
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <vector>

#include "core/control.h"
#include "dft/descriptor/descriptor.h"
#include "qel/core/dft.h"
#include "qel/dft.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

/// Offset, one stride per dimension, and the distance between transforms.
struct layout {
  std::int64_t offset = 0;
  std::vector<std::int64_t> strides;
  std::int64_t distance = 0;
};

/// The positions of each element, transform by transform, with dimension 0 fastest; empty if one
/// falls outside [0, limit).
std::vector<std::int64_t> positions(const std::vector<std::int64_t>& lengths, std::int64_t count,
                                    const layout& at, std::int64_t limit) {
  std::vector<std::int64_t> all;
  std::int64_t volume = count;
  for (const std::int64_t n : lengths) volume *= n;
  all.reserve(volume);
  for (std::int64_t e = 0; e < volume; ++e) {
    __int128 p = at.offset, rest = e;
    for (std::size_t d = 0; d < lengths.size(); ++d)
      p += __int128(rest % lengths[d]) * at.strides[d], rest /= lengths[d];
    p += rest * __int128(at.distance);
    if (p < 0 || p >= limit) return {};
    all.push_back(std::int64_t(p));
  }
  return all;
}

bool distinct(std::vector<std::int64_t> p) {
  std::sort(p.begin(), p.end());
  return std::adjacent_find(p.begin(), p.end()) == p.end();
}

template <class R>
void transform(input& in, dft_creator_md* create) {
  using C = std::complex<R>;
  const int rank = int(in.between(1, 3));
  std::vector<std::int64_t> lengths(rank);
  for (auto& n : lengths) n = rank == 1 ? in.between(1, 80) : in.between(1, 9);
  dft_descriptor* created = nullptr;
  if (create(&created, rank, lengths.data()) != dft_ok) return;
  qel_dft_fill_env(created->env);
  const dft::owned_descriptor d(created);
  const dft_descriptor_methods& m = *d->methods;

  const bool in_place = in.flag();
  std::int64_t count = 1;
  layout sides[2];
  std::int64_t volume = 1;
  for (const std::int64_t n : lengths) volume *= n;
  for (layout& side : sides) {
    std::int64_t dense = 1;
    for (const std::int64_t n : lengths) side.strides.push_back(dense), dense *= n;
    side.distance = dense;
  }
  // The mutations: each a setter's call, or an option written directly.
  for (int k = int(in.between(0, 6)); k > 0; --k) {
    layout& side = sides[in.flag()];
    switch (in.between(0, 4)) {
      case 0: side.offset = in.size_or_odd(0, 40); break;
      case 1: side.strides[in.between(0, rank - 1)] = in.size_or_odd(-12, 24); break;
      case 2: side.distance = in.size_or_odd(-300, 300); break;
      case 3: count = in.size_or_odd(1, 4); break;
      default: m.set_thread_limit(d.get(), in.between(0, 3)); break;
    }
  }
  if (in_place) sides[1] = sides[0];
  for (int s = 0; s < 2; ++s) {
    std::vector<std::int64_t> all{sides[s].offset};
    all.insert(all.end(), sides[s].strides.begin(), sides[s].strides.end());
    (s ? m.set_output_strides : m.set_input_strides)(d.get(), all.data());
    (s ? m.set_output_distance : m.set_input_distance)(d.get(), sides[s].distance);
  }
  m.set_transform_count(d.get(), count);
  d->placement = in_place ? dft_in_place : dft_not_in_place;
  const dft_status status = m.commit(d.get());
  check(among<dft_status>(
            status, {dft_ok, dft_out_of_memory, dft_invalid_configuration,
                     dft_inconsistent_configuration, dft_unimplemented, dft_length_too_large}),
        "commit answers a status", status);
  if (status != dft_ok) return;
  check(d->compute_forward && d->compute_backward, "a committed descriptor can compute");

  // Arrays that end at the last element of the layout, so that one element more is a report.
  constexpr std::int64_t most = 1 << 16;
  if (count < 1 || count > 64 || volume * count > most) return;
  std::vector<std::int64_t> at[2];
  std::int64_t ends[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    at[s] = positions(lengths, count, in_place ? sides[0] : sides[s], most);
    if (at[s].empty()) return;  // A layout below the array's start, or huge: the caller's fault.
    ends[s] = *std::max_element(at[s].begin(), at[s].end()) + 1;
  }
  if (in_place) ends[0] = ends[1] = std::max(ends[0], ends[1]);
  std::vector<C> x(ends[0]);
  for (C& v : x) v = {R(in.unit()), R(in.unit())};
  std::vector<C> y(in_place ? 0 : ends[1], C(R(7), R(-7)));
  const std::vector<C> x0 = x;
  const bool forward = in.flag();
  dft_compute* compute = forward ? d->compute_forward : d->compute_backward;
  const dft_status computed = in_place ? compute(d.get(), x.data(), nullptr, nullptr, nullptr)
                                       : compute(d.get(), x.data(), y.data(), nullptr, nullptr);
  check(among<dft_status>(computed, {dft_ok, dft_out_of_memory}), "compute answers a status",
        computed);
  // The naive sums cost volume^2 count terms: past a bound only the layout is checked.
  if (computed != dft_ok || !distinct(at[1]) || volume * volume * count > 40000) return;
  if (in_place && !distinct(at[0])) return;

  // The naive transform, in long double, element by element of each transform.
  std::vector<C>& out = in_place ? x : y;
  std::vector<bool> written(out.size());
  const long double sign = forward ? -1 : 1, pi = std::acos(-1.0L);
  long double norm = 0;
  for (const std::int64_t p : at[0]) norm += std::abs(std::complex<long double>(x0[p]));
  const long double tolerance =
      (sizeof(R) == 4 ? 2e-5L : 1e-12L) * (norm + 1) * std::log2((long double)volume + 1) + 1e-30L;
  for (std::int64_t t = 0; t < count; ++t)
    for (std::int64_t k = 0; k < volume; ++k) {
      std::complex<long double> sum = 0;
      for (std::int64_t j = 0; j < volume; ++j) {
        long double phase = 0;
        std::int64_t jr = j, kr = k;
        for (const std::int64_t n : lengths)
          phase += (long double)(jr % n * (kr % n) % n) / n, jr /= n, kr /= n;
        const std::complex<long double> w(std::cos(2 * pi * phase),
                                          sign * std::sin(2 * pi * phase));
        sum += std::complex<long double>(x0[at[0][t * volume + j]]) * w;
      }
      const std::int64_t p = at[1][t * volume + k];
      written[p] = true;
      const std::complex<long double> got(out[p]);
      if (!(std::abs(got - sum) <= tolerance)) fail("the transform matches the naive sum", p);
    }
  const C untouched(R(7), R(-7));
  for (std::size_t p = 0; p < out.size(); ++p)
    if (!written[p] && std::memcmp(&out[p], in_place ? &x0[p] : &untouched, sizeof(C)) != 0)
      fail("elements outside the output layout stay as they were", std::int64_t(p));
  if (!in_place && !(d->option_bits & dft_destroy_input))
    check(std::memcmp(x.data(), x0.data(), x.size() * sizeof(C)) == 0,
          "a transform out of place leaves its input alone");
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::fuzz::input in(data, size);
  const std::int64_t live = qel::core::live_blocks();
  if (in.flag())
    qel::fuzz::transform<double>(in, qel_dft_avx512_kor_dfti_create_dcmd);
  else
    qel::fuzz::transform<float>(in, qel_dft_avx512_kor_dfti_create_scmd);
  qel::fuzz::check(qel::core::live_blocks() == live, "a destroyed descriptor leaves no block",
                   qel::core::live_blocks() - live);
  return 0;
}
