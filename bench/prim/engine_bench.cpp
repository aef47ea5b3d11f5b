// The engine against FFTW's measured plans: forward, out of place, with the work buffer given.
#include <bit>

#include "bench/support/fftw_plan.h"
#include "bench/support/race.h"
#include "prim/vectors.h"

namespace qel::bench {
namespace {

using prim::form;

/// T is the type of the signal; a real one has its spectrum in CCS order.
template <class T>
void transform_race(race& race, int n) {
  using R = real_t<T>;
  constexpr form data = is_complex<T> ? form::interleaved : form::real;
  array<T> x(n);
  // A real signal has n / 2 + 1 complex bins: 501 for n = 1000, 1094 for n = 2187.
  array<complex<R>> y(is_complex<T> ? n : n / 2 + 1), peer_y = y;
  const auto peer = is_complex<T> ? fftw_plan<R>("dft_1d", n, x.data(), peer_y.data(), fftw_forward)
                                  : fftw_plan<R>("dft_r2c_1d", n, x.data(), peer_y.data());
  // x is filled after the plans are made, because measuring a plan overwrites its arrays.
  std::ranges::copy(uniforms<T>(n), x.begin());

  prim::dft_spec<R>* spec = nullptr;
  std::int32_t bytes = 0;
  // The order is fixed: the spec gives the buffer size, and the buffer must exist before the first
  // transform.
  dft_spec_init(&spec, data, n, prim::scale_flag::none);
  dft_get_bufsize(spec, data, &bytes);
  array<char> work(bytes);
  const auto ours = [&] {
    if constexpr (is_complex<T>)
      dft_transform(prim::direction::forward, x.data(), y.data(), spec, work.data());
    else
      dft_fwd_ccs(x.data(), &y[0].re, spec, work.data());
  };

  ours();
  peer();
  race.agree(y, peer_y, 16 * epsilon<R>);
  // The usual count of 5 n log2(n) for a complex transform, and half of it for a real one: 51,200
  // for a complex n = 1024.
  const double flops = (is_complex<T> ? 5 : 2.5) * n * std::log2(n);
  race.run({.ours = ours, .peers = {{"FFTW", peer}}, .flops = flops});
  dft_spec_free(spec, data);
}

/// The peer is overlap-save on FFTW's transforms of the same length, with its planning left out.
void convolution_race(race& race, int size, int taps) {
  // With m at least 4 taps, more than three quarters of a full segment is new output. For 100,000
  // by 500, total is 100,499, m is 2048, bins is 1025 and yield is 1549, which makes 65 segments.
  const int total = size + taps - 1, m = int(std::bit_ceil(4u * taps)), bins = m / 2 + 1;
  const array<double> signal = uniforms<double>(size, 1), kernel = uniforms<double>(taps, 2);
  array<double> z(total), peer_z(total), segment(m);
  array<cdouble> spectrum(bins), response(bins);
  const auto forward = fftw_plan<double>("dft_r2c_1d", m, segment.data(), spectrum.data());
  const auto backward = fftw_plan<double>("dft_c2r_1d", m, spectrum.data(), segment.data());
  // The zero padding is needed on each call, since backward leaves its output in segment.
  const auto transform = [&](const double* first, const double* last) {
    std::fill(std::copy(first, last, segment.begin()), segment.end(), 0.0);
    forward();
  };
  const auto peer = [&] {
    transform(kernel.data(), kernel.data() + taps);
    // Saved here because the next transform overwrites spectrum. The factor 1/m goes in once, as
    // FFTW's inverse is unscaled.
    response = spectrum;
    prim::scale(1.0 / m, response.data(), bins);
    for (int first = 0, yield = m - taps + 1; first < total; first += yield) {
      // Later segments start taps - 1 values early, and the outputs there, spoilt by the circular
      // wrap, are dropped. For first = 1549 the segment reads signal values 1050 to 3097 and gives
      // outputs 1549 to 3097. The first segment needs no history, because its zero tail absorbs
      // the wrap.
      const int history = first == 0 ? 0 : taps - 1;
      transform(&signal[first - history], signal.data() + min(first + yield, size));
      prim::mul_inplace(response.data(), spectrum.data(), bins);
      backward();
      std::copy_n(&segment[history], min(yield, total - first), &peer_z[first]);
    }
  };
  const auto ours = [&] { prim::conv(signal.data(), size, kernel.data(), taps, z.data()); };

  ours();
  peer();
  race.agree(z, peer_z, 16 * epsilon<double>);
  race.run({.ours = ours, .peers = {{"FFTW, plans made ahead", peer}}});
}

template <class T>
void add_transforms(const std::string& topic, std::initializer_list<int> lengths) {
  for (const int n : lengths)
    add(topic + "/" + typed<T>(" n=" + std::to_string(n)),
        [=](race& race) { transform_race<T>(race, n); });
}

const cases engine([] {
  const auto orders = {256, 512, 1024, 2048, 4096, 8192, 16'384, 32'768, 65'536};
  add_transforms<cdouble>("iterative", orders);
  add_transforms<cfloat>("iterative", orders);
  add_transforms<cfloat>("large", {1 << 20});
  add_transforms<cdouble>("mixed", {1920, 45'045});
  add_transforms<cfloat>("mixed", {1920});
  add_transforms<cdouble>("chirp", {4099});
  add_transforms<double>("real", {1000, 2187, 4096});
  add("convolution/d 100000 by 500", [](race& race) { convolution_race(race, 100'000, 500); });
});

}  // namespace
}  // namespace qel::bench
