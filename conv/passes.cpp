#include "conv/passes.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "conv/lanes.h"
#include "qel/core/conv.h"
#include "support/range.h"
#include "support/sweep.h"

namespace qel::conv {
namespace {

/// Calls `body(share)` on each thread of the core's team, for its share of `count` items that
/// span `bytes`. Data that would not give two threads 16 KiB each stays on the calling thread:
/// waking the team would take longer than the work.
template <class Body>
void share_out(index count, index bytes, Body body) {
  if (bytes < 2 * 16384) return body(range{0, count});
  auto member = [&](index t, index team) { body(balanced_share(count, team, t)); };
  const auto callback = [](int32_t thread, int32_t threads, void* context) {
    (*static_cast<decltype(member)*>(context))(thread, threads);
  };
  qel_conv_do_parallel(callback, &member);
}

/// Applies an operation to each pair of rows of two boxes.
template <class To, class From>
struct row_walk {
  const box<To>& to;
  const box<const From>& from;
  void (*operation)(strided<To> to, strided<const From> from, index size);
  workers who;

  void run() const { descend(to.rank - 1, to.origin, from.origin); }

  void descend(int d, To* target, const From* source) const {
    if (d == 0) return operation({target, to.stride[0]}, {source, from.stride[0]}, to.shape[0]);
    const auto layers = [&](range some) {
      for (index k = some.begin; k < some.end; ++k)
        descend(d - 1, target + k * to.stride[d], source + k * from.stride[d]);
    };
    if (d == 2 && who == workers::team)
      share_out(to.shape[d], to.count() * index(sizeof(To)), layers);
    else
      layers({0, to.shape[d]});
  }
};

template <class To, class From>
void copy_row(strided<To> to, strided<const From> from, index size) {
  using wider = std::conditional_t<sizeof(To) >= sizeof(From), To, From>;
  sweep<wider>(0, size, [=](index i, auto lanes) QEL_LAMBDA {
    store_as(to.from(i), load_as<wider>(from.from(i), lanes), lanes);
  });
}

/// Walks the rows of a dense array: those in the corner of `from` take its row and end in zeros,
/// and every layer beyond the corner is cleared whole.
template <class To, class From>
struct padding_walk {
  const box<To>& to;
  const box<const From>& from;
  workers who;

  void run() const { descend(to.rank - 1, to.origin, from.origin); }

  void descend(int d, To* target, const From* source) const {
    const index kept = from.shape[d];
    if (d == 0) {
      copy_row<To, From>({target, 1}, {source, from.stride[0]}, kept);
      return clear(target + kept, to.shape[0] - kept);
    }
    const auto layers = [&](range some) {
      const index beyond = std::clamp(kept, some.begin, some.end);
      for (index k = some.begin; k < beyond; ++k)
        descend(d - 1, target + k * to.stride[d], source + k * from.stride[d]);
      clear(target + beyond * to.stride[d], (some.end - beyond) * to.stride[d]);
    };
    // The zero fill of a plane is worth a team as much as that of a box.
    if (d == std::min(to.rank - 1, 2) && who == workers::team)
      share_out(to.shape[d], to.count() * index(sizeof(To)), layers);
    else
      layers({0, to.shape[d]});
  }

  static void clear(To* first, index count) {
    if (count > 0) std::memset(first, 0, count * sizeof(To));
  }
};

template <class T, class Combine>
void combine_row(strided<T> to, strided<const T> from, index size) {
  sweep<T, 2>(0, size, [=](index i, auto lanes) QEL_LAMBDA {
    const auto result = Combine{}(simd::load(to.data + i, lanes), simd::load(from.data + i, lanes));
    simd::store(to.data + i, result, lanes);
  });
}

}  // namespace

template <class To, class From>
void copy(const box<To>& to, const box<const From>& from, workers who) {
  row_walk<To, From>{to, from, copy_row<To, From>, who}.run();
}

template <class To, class From>
void copy_padded(const box<To>& to, const box<const From>& from, workers who) {
  padding_walk<To, From>{to, from, who}.run();
}

template <class T>
void add(const box<T>& to, const box<const T>& from, workers who) {
  row_walk<T, T>{to, from, combine_row<T, std::plus<>>, who}.run();
}

template <class T>
void subtract(const box<T>& to, const box<const T>& from) {
  row_walk<T, T>{to, from, combine_row<T, std::minus<>>, workers::caller}.run();
}

template <class T>
void zero(const box<T>& array) {
  share_out(array.count(), array.count() * index(sizeof(T)), [&](range share) {
    std::memset(array.origin + share.begin, 0, share.size() * sizeof(T));
  });
}

template <class R>
void multiply_spectra(const box<complex<R>>& a, const box<complex<R>>& b) {
  // Rows of dimension 0, one pitch apart; a dense array is one long row.
  const bool dense = b.rank == 1 || b.stride[1] == b.shape[0];
  const index rows = dense ? 1 : b.count() / b.shape[0], size = dense ? b.count() : b.shape[0];
  const index pitch = dense ? 0 : b.stride[1];
  const auto product = [u = a.origin, v = b.origin](index begin, index end) {
    sweep<complex<R>, 2>(begin, end, [=](index i, auto lanes) QEL_LAMBDA {
      simd::store(v + i, mul(simd::load(u + i, lanes), simd::load(v + i, lanes)), lanes);
    });
  };
  const index bytes = b.count() * index(sizeof(complex<R>));
  if (dense) return share_out(size, bytes, [&](range share) { product(share.begin, share.end); });
  share_out(rows, bytes, [&](range share) {
    for (index k = share.begin; k < share.end; ++k) product(k * pitch, k * pitch + size);
  });
}

#define QEL_PASSES(T, Other)                                                  \
  template void copy(const box<T>&, const box<const T>&, workers);            \
  template void copy(const box<T>&, const box<const Other>&, workers);        \
  template void copy_padded(const box<T>&, const box<const T>&, workers);     \
  template void copy_padded(const box<T>&, const box<const Other>&, workers); \
  template void add(const box<T>&, const box<const T>&, workers);             \
  template void zero(const box<T>&);
QEL_PASSES(float, double)
QEL_PASSES(double, float)
QEL_PASSES(cfloat, cdouble)
QEL_PASSES(cdouble, cfloat)
template void subtract(const box<float>&, const box<const float>&);
template void subtract(const box<double>&, const box<const double>&);
template void multiply_spectra(const box<cfloat>&, const box<cfloat>&);
template void multiply_spectra(const box<cdouble>&, const box<cdouble>&);

}  // namespace qel::conv
