// Forward transforms through the descriptor, against the fastest of FFTW's measured plans on up to
// as many threads, and commits against FFTW's planning, with and apart from measurement.
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

#include "bench/support/fftw_plan.h"
#include "bench/support/race.h"
#include "core/control.h"
#include "core/threads/team.h"
#include "dft/descriptor/descriptor.h"
#include "qel/core/dft.h"

namespace qel::bench {
namespace {

using dft::owned_descriptor;

struct problem {
  std::vector<index> lengths;  ///< The contiguous dimension first.
  bool in_place = false;
  int interleaved = 1;  ///< How many transforms lie side by side.
  int threads = 1;
  double scale = 1;  ///< Of the forward transform; the peer scales its result in a pass.

  index points() const {
    return std::accumulate(lengths.begin(), lengths.end(), index{1}, std::multiplies());
  }
};

/// T is the type of the signal. A real one is out of place, and its spectrum has no gaps.
template <class T>
class transform {
  using C = complex<real_t<T>>;

 public:
  explicit transform(const problem& p)
      : p_(p),
        signal_(p.points() * p.interleaved),
        spectrum_(signal_.size() / p.lengths[0] * bins()) {}

  owned_descriptor commit() const {
    dft_descriptor* d = nullptr;
    if (p_.lengths.size() == 1)
      d = dft::create_sub_descriptor<T>(p_.lengths[0]).release();
    else
      by_type<T>(qel_dft_avx512_kor_dfti_create_srmd, qel_dft_avx512_kor_dfti_create_drmd,
                 qel_dft_avx512_kor_dfti_create_scmd,
                 qel_dft_avx512_kor_dfti_create_dcmd)(&d, p_.lengths.size(), p_.lengths.data());
    qel_dft_fill_env(d->env);
    d->placement = p_.in_place ? dft_in_place : dft_not_in_place;
    d->conjugate_even_storage = dft_complex_complex;
    d->methods->set_input_strides(d, strides(p_.lengths[0]).data());
    d->methods->set_output_strides(d, strides(bins()).data());
    d->methods->set_scale(d, p_.scale, dft_forward_scale);
    if (p_.interleaved > 1) {
      d->methods->set_transform_count(d, p_.interleaved);
      d->methods->set_input_distance(d, 1);
      d->methods->set_output_distance(d, 1);
    }
    d->methods->commit(d);
    return owned_descriptor(d);
  }

  /// A plan on `threads` threads, which then runs on that many. Measuring overwrites the arrays.
  /// The commit's race times planning: only a plan made before the timing is watched.
  std::shared_ptr<void> plan_peer(unsigned planning = fftw_measure, int threads = 1,
                                  bool watched = false) {
    const std::vector<int> lengths(p_.lengths.rbegin(), p_.lengths.rend());
    const auto plan = [&](const char* planner, auto... options) {
      return peer(planner).template call<void*>(
          int(lengths.size()), lengths.data(), p_.interleaved, input(), nullptr, p_.interleaved, 1,
          spectrum_.data(), nullptr, p_.interleaved, 1, options...);
    };
    // One-thread plans leave the threads library alone.
    const auto plan_with = [](int count) {
      fftw_threads(std::string(prefix) + "plan_with_nthreads")(count);
    };
    peer("forget_wisdom")();
    if (threads > 1) plan_with(threads);
    std::optional<fftw_planning> watch;
    if (watched) watch.emplace(running_case());
    std::shared_ptr<void> made{is_complex<T> ? plan("plan_many_dft", fftw_forward, planning)
                                             : plan("plan_many_dft_r2c", planning),
                               peer("destroy_plan")};
    watch.reset();
    if (threads > 1) plan_with(1);
    return made;
  }

  std::function<void()> ours(const owned_descriptor& d) {
    return [d = d.get(), in = input(), out = spectrum_.data()] {
      d->compute_forward(d, in, out, nullptr, nullptr);
    };
  }
  /// FFTW has no scaled transform: a scale other than 1 is a pass over the spectrum after it.
  std::function<void()> theirs(std::shared_ptr<void> plan) {
    return [plan, execute = peer("execute"), scale = real_t<T>(p_.scale), out = spectrum_.data(),
            size = index(spectrum_.size())] {
      execute(plan.get());
      if (scale != 1)
        for (index i = 0; i < size; ++i) out[i] = scale * out[i];
    };
  }

  /// In place, repeated transforms would overflow: the race that follows runs on zeros.
  array<C> result_of(const std::function<void()>& work) {
    std::ranges::copy(uniforms<T>(signal_.size()), static_cast<T*>(input()));
    work();
    array<C> result = spectrum_;
    std::ranges::fill(spectrum_, C{});
    return result;
  }

  double flops() const {
    return (is_complex<T> ? 5 : 2.5) * signal_.size() * std::log2(p_.points());
  }

 private:
  static constexpr const char* prefix = is_single<T> ? "fftwf_" : "fftw_";
  static routine peer(const std::string& name) { return fftw(prefix + name); }

  index bins() const { return is_complex<T> ? p_.lengths[0] : p_.lengths[0] / 2 + 1; }
  void* input() { return p_.in_place ? static_cast<void*>(spectrum_.data()) : signal_.data(); }

  /// After the offset.
  std::vector<index> strides(index row_length) const {
    std::vector<index> all{0, p_.interleaved};
    for (std::size_t k = 0; k + 1 < p_.lengths.size(); ++k)
      all.push_back(all.back() * (k == 0 ? row_length : p_.lengths[k]));
    return all;
  }

  problem p_;
  array<T> signal_;
  array<C> spectrum_;
};

enum class timed { compute, commit };

/// FFTW's transform as its user would choose it for a team of `threads`: the fastest of its
/// measured plans on 1, 2, 4 ... threads and on `threads` itself, since a plan on more threads than
/// a small transform can use spends more on waking them than on the work. The terminal says which
/// plan won.
template <class T>
std::function<void()> fastest_peer(transform<T>& t, int threads) {
  std::vector<int> counts;
  for (int n = 1; n < threads; n *= 2) counts.push_back(n);
  counts.push_back(threads);
  std::vector<std::function<void()>> plans;
  for (const int n : counts) plans.push_back(t.theirs(t.plan_peer(fftw_measure, n, true)));
  const std::size_t best = fastest(plans);
  std::fprintf(stderr, "%s: FFTW's fastest plan runs on %d of %d threads\n", running_case().c_str(),
               counts[best], threads);
  return plans[best];
}

/// With several threads, FFTW runs the fastest of its plans on up to as many, and the library on
/// one thread is a second peer. A commit races FFTW's planning without measurement, which is the
/// same kind of work, and apart from it the measured planning, which times candidate plans on
/// purpose.
template <class T>
void transform_race(race& race, const problem& p, timed what) {
  transform<T> t(p);
  const owned_descriptor alone = t.commit();
  const core::scoped_settings team({.threads = p.threads});
  const owned_descriptor d = t.commit();
  const bool threaded = p.threads != 1;
  entries field{t.ours(d),
                {threaded ? contender{"FFTW threads", fastest_peer(t, core::team_size())}
                          : contender{"FFTW", t.theirs(t.plan_peer(fftw_measure, 1, true))}},
                t.flops()};
  race.agree(t.result_of(field.ours), t.result_of(field.peers[0].work), 32 * epsilon<T>);
  if (threaded) field.peers.push_back({"one thread", t.ours(alone)});
  if (what == timed::commit)
    field = {[&] { t.commit(); },
             {{"FFTW_ESTIMATE planning", [&] { t.plan_peer(fftw_estimate); }},
              {"FFTW_MEASURE planning", [&] { t.plan_peer(fftw_measure); }}}};
  race.run(field);
}

template <class T>
void add_case(const std::string& name, const problem& p, timed what = timed::compute) {
  add((what == timed::commit ? "commit/" : "descriptor/") + typed<T>(" " + name),
      [=](race& race) { transform_race<T>(race, p, what); });
}

const cases descriptor([] {
  for (const index n : {16, 64, 360, 1000, 1009, 1024, 65'536, 1 << 20})
    add_case<cdouble>("n=" + std::to_string(n), {{n}});
  add_case<cfloat>("n=256, 1024 interleaved", {.lengths = {256}, .interleaved = 1024});
  add_case<double>("real n=1048576", {{1 << 20}});
  add_case<cdouble>("1024x1024 in place", {.lengths = {1024, 1024}, .in_place = true});
  add_case<cdouble>("1024x1024", {{1024, 1024}});
  add_case<float>("real 64x64x64", {{64, 64, 64}});
  add_case<cfloat>("64x64x64", {{64, 64, 64}});
  add_case<cfloat>("64x64x64, scale 1/N", {.lengths = {64, 64, 64}, .scale = 1.0 / (1 << 18)});
  add_case<cdouble>("6x10x3", {{6, 10, 3}});

  add_case<cdouble>("n=1048576 in place, 4 threads", {{1 << 20}, true, 1, 4});
  add_case<cdouble>("1024x1024 in place, 4 threads", {{1024, 1024}, true, 1, 4});
  add_case<cdouble>("1024x1024, 4 threads", {{1024, 1024}, false, 1, 4});
  // A team wider than the work, and one that a cube of 2^18 points keeps busy.
  add_case<cdouble>("3x5x4, 8 threads", {{3, 5, 4}, false, 1, 8});
  add_case<cdouble>("64x64x64, 8 threads", {{64, 64, 64}, false, 1, 8});

  for (const index n : {16, 1009, 4096})
    add_case<cdouble>("n=" + std::to_string(n), {{n}}, timed::commit);
  add_case<float>("real 64x64x64", {{64, 64, 64}}, timed::commit);
});

}  // namespace
}  // namespace qel::bench
