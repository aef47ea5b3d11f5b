// The fixed-length transforms against FFTW's measured plans. A call takes nanoseconds, so each turn
// makes many, and the times in the table are those of `calls` calls.
#include <memory>

#include "bench/support/race.h"
#include "prim/kernels/tables.h"

namespace qel::bench {
namespace {

using prim::kernels::direction;

// The operation counts below are multiplied by this number too, so the rates do not depend on it.
constexpr int calls = 100;

// The work is copied into the returned function, so it may outlive the caller's variable. Pointers
// inside it are copied as pointers, and what they point to must live until the race is over.
template <class Work>
std::function<void()> repeated(Work work) {
  return [=] {
    for (int i = 0; i < calls; ++i) work();
  };
}

template <class R>
routine peer_routine(const std::string& stem) {
  return fftw((is_single<R> ? "fftwf_" : "fftw_") + stem);
}

// Takes over the plan. The copies of the returned function share one owner, and the plan is
// destroyed with the last of them.
template <class R>
contender peer_of(void* plan) {
  const std::shared_ptr<void> owner(plan, peer_routine<R>("destroy_plan"));
  return {"FFTW",
          repeated([owner, execute = peer_routine<R>("execute")] { execute(owner.get()); })};
}

// These two must equal FFTW's own constants, since its routines are looked up by name here and no
// header checks the values.
constexpr int peer_forward = -1;
constexpr unsigned peer_measure = 0;

enum class placement { apart, in_place };

/// Races `ours(in, out)` on `count` forward transforms side by side, in rows `stride` apart.
template <class T, class Kernel>
void complex_race(race& race, int n, int count, int stride, placement where, Kernel ours) {
  using R = real_t<T>;
  // Element j of transform k lies at j * stride + k, so count must not exceed stride.
  array<T> x(n * stride), y(n * stride);
  T* const out = y.data();
  // In place, both pointers lead to y and x stays idle.
  T* const in = where == placement::in_place ? out : x.data();
  // Planning with measurement overwrites the arrays, so the plan has to be made before they are
  // filled. Stride and distance 1 describe the same side-by-side layout that our kernel gets.
  void* const plan = peer_routine<R>("plan_many_dft")
                         .template call<void*>(1, &n, count, in, nullptr, stride, 1, out, nullptr,
                                               stride, 1, peer_forward, peer_measure);
  const contender peer = peer_of<R>(plan);

  // Called before each of the two runs, since a run in place destroys its input.
  const auto fill = [&] { std::ranges::copy(uniforms<T>(n * stride), in); };
  fill();
  peer_routine<R>("execute")(plan);
  // A copy, because our kernel writes into the same array next. If count is below stride, the
  // elements between the rows are compared as well, so the kernel must leave them alone.
  const array<T> expected = y;
  fill();
  ours(in, out);
  race.agree(y, expected, 16 * epsilon<T>);
  // Repeated in place, anything but zeros would overflow.
  if (where == placement::in_place) std::ranges::fill(y, T{});
  // By the usual 5 n log2 n, one transform of 16 points counts as 320 operations, and 100 calls on
  // 4 of them as 128000. Multiplications by twiddles are not counted.
  race.run({.ours = repeated([=] { ours(in, out); }),
            .peers = {peer},
            .flops = calls * count * 5 * n * std::log2(n)});
}

template <class T>
std::string name_of(const std::string& what, int n) {
  return "kernels/" + typed<T>(" " + what + " " + std::to_string(n));
}

template <class T>
void add_bundle(int n, placement where) {
  constexpr int full = prim::kernels::bundle_size<real_t<T>>;
  add(name_of<T>(where == placement::in_place ? "bundle in place" : "bundle", n), [=](race& race) {
    // The row holds the codelet of length n at place n - 1. Its strides are in complex elements,
    // unlike those of the plain and twiddled kernels.
    const auto codelet = prim::kernels::full_bundle_row<real_t<T>>(direction::forward)[n - 1];
    complex_race<T>(race, n, full, full, where,
                    [=](T* in, T* out) { codelet(in, full, out, full); });
  });
}

template <class T>
void add_plain(int n) {
  constexpr int full = prim::kernels::bundle_size<real_t<T>>;
  add(name_of<T>("plain", n), [=](race& race) {
    const auto kernel =
        prim::kernels::find_row(prim::kernels::dft_plain_kernel_table<real_t<T>>(), n).forward;
    // This kernel takes pointers to real parts and strides in real numbers, hence twice the
    // complex stride.
    complex_race<T>(race, n, full, full, placement::apart,
                    [=](T* in, T* out) { kernel(&in->re, &out->re, 2 * full, 2 * full, full); });
  });
}

/// The peer has no twiddles to apply: ours are all 1.
template <class T>
void add_twiddled(int n, int count) {
  constexpr int full = prim::kernels::bundle_size<real_t<T>>;
  add(name_of<T>("twiddled", n) + " count " + std::to_string(count), [=](race& race) {
    const auto kernel =
        prim::kernels::find_row(prim::kernels::dft_twiddled_kernel_table<real_t<T>>(), n).forward;
    // The kernel gets only a pointer to these factors, so the array must stay alive until
    // complex_race returns.
    const array<T> ones(n - 1, one<T>);
    complex_race<T>(race, n, count, full, placement::apart, [=, w = &ones[0].re](T* in, T* out) {
      kernel(&in->re, &out->re, w, 2 * full, 2 * full, count);
    });
  });
}

template <class T>
void add_single(int n) {
  add(name_of<T>("single", n), [=](race& race) {
    const auto codelet = prim::kernels::find_complex_codelet<real_t<T>>(n, direction::forward);
    complex_race<T>(race, n, 1, 1, placement::apart, codelet.unscaled);
  });
}

/// For an even length. The peer keeps X[N/2] at the end, and Perm order beside X[0].
template <class R>
void add_real(int n) {
  add(name_of<R>("real", n), [=](race& race) {
    // The peer writes n / 2 + 1 complex bins, which are n + 2 real numbers: 34 for n = 32.
    array<R> x(n), y(n), spectrum(n + 2);
    const contender peer =
        peer_of<R>(peer_routine<R>("plan_dft_r2c_1d")
                       .template call<void*>(n, x.data(), spectrum.data(), peer_measure));
    // Filled after planning, which overwrites x, and only once, as neither transform writes to its
    // input.
    std::ranges::copy(uniforms<R>(n), x.begin());
    const auto codelet = prim::kernels::find_real_codelet<R>(n, direction::forward).unscaled;
    const auto ours = repeated([=, in = x.data(), out = y.data()] { codelet(in, out); });

    ours();
    peer.work();
    array<R> expected(spectrum.begin(), spectrum.begin() + n);
    // The imaginary part of X[0] is zero for real data, and our order stores the real X[N/2] in
    // its place. For n = 32 that value is spectrum[32], the real part of bin 16.
    expected[1] = spectrum[n];
    race.agree(y, expected, 16 * epsilon<R>);
    // Half the count of a complex transform of the same length: 400 operations for 32 points.
    race.run({.ours = ours, .peers = {peer}, .flops = calls * 2.5 * n * std::log2(n)});
  });
}

const cases kernels([] {
  for (const int n : {8, 13, 16, 32}) add_bundle<cdouble>(n, placement::apart);
  add_bundle<cfloat>(16, placement::apart);
  add_bundle<cfloat>(32, placement::in_place);
  for (const int n : {16, 18, 25, 32}) add_twiddled<cdouble>(n, 4);
  add_twiddled<cfloat>(13, 5);
  for (const int n : {16, 18, 25, 32, 64}) add_plain<cdouble>(n);
  for (const int n : {13, 15, 16, 32, 64}) add_single<cdouble>(n);
  for (const int n : {13, 16, 32, 64, 128}) add_single<cfloat>(n);
  add_real<float>(32);
  add_real<double>(32);
});

}  // namespace
}  // namespace qel::bench
