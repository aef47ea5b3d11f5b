// Direct sums against the defining loop, and the transform roads against the same steps on FFTW.
// Our time includes all planning and allocation; FFTW's includes neither.
#include "bench/support/fftw_plan.h"
#include "bench/support/race.h"
#include "qel/conv.h"
#include "support/sweep.h"

namespace qel::bench {
namespace {

/// A full convolution of a signal and a kernel that have the same size in every dimension.
template <class T>
struct convolution {
  // The initialisers below read these fields, so they must stay declared first. The order also
  // serves the brace initialisation in the races. Only a signal of rank 1 can have a stride other
  // than 1, as run passes no stride for higher ranks.
  int rank, size, taps, stride = 1, decimation = 1;
  // The last place of the full convolution is size + taps - 2, and every decimation-th place from
  // 0 is kept. With 65536 by 64 and decimation 4, 65598 / 4 + 1 gives 16400 outputs, the last one
  // at place 65596.
  int outputs = (size + taps - 2) / decimation + 1;
  array<T> signal = uniforms<T>(stride * volume(size), 1), kernel = uniforms<T>(volume(taps), 2);
  array<T> z = array<T>(volume(outputs)), peer_z = z;

  // The power is computed in floating point, so it is rounded: truncating a result just below the
  // whole number would lose an element.
  index volume(int side) const { return std::llround(std::pow(side, rank)); }

  // Each side runs once on the same operands and the results are compared before anything is
  // timed. The peer must read signal and kernel and leave its result in peer_z.
  void run(race& race, int32_t mode, const contender& peer) {
    // The vectors made by this helper are temporaries, so the shape pointers taken from them are
    // good only until the end of the call they are passed to.
    const auto each = [&](int32_t value) { return std::vector<int32_t>(rank, value); };
    conv_task* task = nullptr;
    qel_conv_avx512_kor_newtask(&task, conv_convolution, 0, mode,
                                is_complex<T> ? conv_complex : conv_real,
                                is_single<T> ? conv_single : conv_double, rank, each(taps).data(),
                                each(size).data(), each(outputs).data());
    // The output shape given at creation is already the decimated one, so this edit has to use the
    // same decimation from which outputs was computed.
    qel_conv_avx512_kor_edittask(task, conv_edit_decimation, each(decimation).data());
    const auto ours = [&] {
      qel_conv_avx512_kor_exec(task, kernel.data(), nullptr, signal.data(),
                               rank == 1 ? &stride : nullptr, z.data(), nullptr);
    };
    ours();
    peer.work();
    race.agree(z, peer_z, 32 * epsilon<T>);
    race.run({.ours = ours, .peers = {peer}});
    // The closure raced above refers to this task, so it can be deleted only once the race has
    // returned.
    qel_conv_avx512_kor_deletetask(&task);
  }
};

/// Continues the sum of one output over a row of the kernel.
template <class T>
T add_row(const convolution<T>& c, const T* kernel, const T* signal, index place, T sum) {
  // The bounds keep both kernel[j] and signal[place - j] inside their arrays. With 65536 by 64,
  // the last place 65598 gives j from 63 to 63, which pairs the last tap with signal element
  // 65535.
  const index last = min<index>(c.taps - 1, place);
  for (index j = max<index>(0, place + 1 - c.size); j <= last; ++j)
    sum += mul_unfused(kernel[j], signal[(place - j) * c.stride]);
  return sum;
}

template <class T>
void direct_line(race& race, int size, int taps, int stride, int decimation) {
  convolution<T> c{1, size, taps, stride, decimation};
  const auto loop = [&] {
    // The loop runs over kept outputs, and k * decimation is the place of each in the full
    // convolution, so the skipped places cost the peer nothing.
    for (index k = 0; k < c.outputs; ++k)
      c.peer_z[k] = add_row(c, c.kernel.data(), c.signal.data(), k * decimation, T{});
  };
  c.run(race, conv_direct, {"loop", loop});
}

template <class T>
void direct_plane(race& race, int size, int taps) {
  convolution<T> c{2, size, taps};
  const auto loop = [&] {
    for (index row = 0; row < c.outputs; ++row)
      for (index k = 0; k < c.outputs; ++k) {
        T sum{};
        // The same clipping as in add_row, applied to rows. For 512 by 7, output row 517 meets
        // only kernel row 6 and signal row 511. The sum is handed from row to row, so one output
        // is one running sum.
        for (index i = max<index>(0, row + 1 - size); i <= min<index>(taps - 1, row); ++i)
          sum = add_row(c, &c.kernel[i * taps], &c.signal[(row - i) * size], k, sum);
        c.peer_z[row * c.outputs + k] = sum;
      }
  };
  c.run(race, conv_direct, {"loop", loop});
}

/// Copies a corner of `side` elements a side from one cube into another.
template <class T>
void copy_corner(int rank, index side, const T* from, index from_side, T* to, index to_side) {
  // A single row is contiguous, which ends the recursion.
  if (rank == 1) return void(std::copy_n(from, side, to));
  // A step is the size of one slice along the outermost dimension. The two cubes may differ in
  // side, so each has its own step, and side must not exceed either of them.
  const index from_step = std::llround(std::pow(from_side, rank - 1));
  const index to_step = std::llround(std::pow(to_side, rank - 1));
  for (index k = 0; k < side; ++k)
    copy_corner(rank - 1, side, from + k * from_step, from_side, to + k * to_step, to_side);
}

/// Cyclic convolutions on a cube. Real data has half spectra, and complex data is transformed in
/// place.
template <class T>
class fftw_filter {
 public:
  // Members are initialised in the order of their declaration, and half_ and response_ take their
  // sizes from bins_. For real data only the contiguous dimension is halved: a 1024 by 1024 square
  // has 1024 * 513 bins.
  fftw_filter(const convolution<T>& c, int side)
      : rank_(c.rank),
        side_(side),
        values_(c.volume(side)),
        bins_(is_complex<T> ? c.volume(side) : c.volume(side) / side * (side / 2 + 1)),
        half_(is_complex<T> ? 0 : bins_),
        response_(bins_) {
    const std::vector<int> n(rank_, side);
    // The plans keep the addresses of values_ and half_, so these arrays must not be reallocated,
    // nor the filter moved, while the plans are in use.
    if constexpr (is_complex<T>) {
      forward_ = fftw_plan<R>("dft", rank_, n.data(), spectrum(), spectrum(), fftw_forward);
      backward_ = fftw_plan<R>("dft", rank_, n.data(), spectrum(), spectrum(), fftw_backward);
    } else {
      forward_ = fftw_plan<R>("dft_r2c", rank_, n.data(), values_.data(), spectrum());
      backward_ = fftw_plan<R>("dft_c2r", rank_, n.data(), spectrum(), values_.data());
    }
  }

  // FFTW's backward transform is not normalised: there and back multiplies by the number of
  // points. The inverse of that number goes into the response once, so apply needs no scaling of
  // its own.
  void set_kernel(const T* kernel, index taps) {
    transform(kernel, taps);
    const V scale(R(1) / values_.size());
    sweep<C>(0, bins_, [&, from = spectrum()](index i, auto lanes) {
      simd::store(&response_[i], scale * simd::load(from + i, lanes), lanes);
    });
  }

  // Needs set_kernel first. The result lies in values_ and lasts until the next call of either
  // method. The convolution is cyclic, so outputs past side_ wrap round and are added to those at
  // the start.
  const T* apply(const T* signal, index size) {
    transform(signal, size);
    sweep<C>(0, bins_, [&, to = spectrum()](index i, auto lanes) {
      simd::store(to + i, mul(simd::load(&response_[i], lanes), simd::load(to + i, lanes)), lanes);
    });
    backward_();
    return values_.data();
  }

 private:
  using R = real_t<T>;
  using C = complex<R>;
  using V = simd::vec<C>;

  C* spectrum() { return is_complex<T> ? reinterpret_cast<C*>(values_.data()) : half_.data(); }

  void transform(const T* operand, index size) {
    // The array still holds the last operand or result, and whatever the new operand does not
    // cover must be zero to serve as padding.
    std::memset(values_.data(), 0, values_.size() * sizeof(T));
    copy_corner(rank_, size, operand, size, values_.data(), side_);
    forward_();
  }

  int rank_, side_;
  array<T> values_;
  index bins_;
  array<C> half_, response_;
  std::function<void()> forward_, backward_;
};

void automatic_line(race& race, int size, int taps) {
  convolution<double> c{1, size, taps};
  fftw_filter filter(c, 4 * taps);
  const auto overlap_save = [&] {
    filter.set_kernel(c.kernel.data(), taps);
    // Each block of 4 * taps points overlaps the signal before it by taps - 1 elements, and the
    // outputs at these are spoilt by wrapping and dropped. With 4096 taps, 4095 of 16384 are
    // dropped and 12289 kept. The first block has no history and keeps its results from 0.
    for (int first = 0, yield = 3 * taps + 1; first < c.outputs; first += yield) {
      const int history = min(first, taps - 1), begin = first - history;
      // The last block is cut at the end of the signal and padded with zeros by the filter. Its
      // length stays positive, because first is below size + taps - 1.
      const double* results = filter.apply(&c.signal[begin], min(first + yield, size) - begin);
      std::copy_n(results + history, min(yield, c.outputs - first), &c.peer_z[first]);
    }
  };
  c.run(race, conv_automatic, {"FFTW, plans made ahead", overlap_save});
}

template <class T>
void fourier(race& race, int rank, int size, int taps, int padded) {
  convolution<T> c{rank, size, taps};
  // To hold the full convolution without wrapping, padded must be at least size + taps - 1. The
  // cases below meet this exactly: 1000 + 25 - 1 = 1024 and 64 + 9 - 1 = 72.
  fftw_filter filter(c, padded);
  const auto at_once = [&] {
    filter.set_kernel(c.kernel.data(), taps);
    const T* results = filter.apply(c.signal.data(), size);
    copy_corner(rank, c.outputs, results, padded, c.peer_z.data(), c.outputs);
  };
  c.run(race, conv_fourier, {"FFTW, plans made ahead", at_once});
}

template <class T>
void add_direct() {
  add("direct/" + typed<T>(" 65536 by 64"), [](race& r) { direct_line<T>(r, 65'536, 64, 1, 1); });
  add("direct/" + typed<T>(" 65536 by 64, stride 3, every 4th"),
      [](race& r) { direct_line<T>(r, 65'536, 64, 3, 4); });
  add("direct/" + typed<T>(" 512^2 by 7^2"), [](race& r) { direct_plane<T>(r, 512, 7); });
}

const cases convolutions([] {
  add_direct<float>();
  add_direct<double>();
  add_direct<cfloat>();
  add_direct<cdouble>();
  add("automatic/d 2^20 by 4096", [](race& r) { automatic_line(r, 1 << 20, 4096); });
  add("fourier/s 1000^2 by 25^2", [](race& r) { fourier<float>(r, 2, 1000, 25, 1024); });
  add("fourier/c 64^3 by 9^3", [](race& r) { fourier<cfloat>(r, 3, 64, 9, 72); });
});

}  // namespace
}  // namespace qel::bench
