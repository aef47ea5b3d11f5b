// A task with its three arrays, and the defining sums.
#pragma once

#include <memory>

#include "qel/conv.h"
#include "tests/support/check.h"

namespace qel::test {

using point = std::vector<int32_t>;

/// Calls `visit` for every index of a shape, with dimension 0 fastest.
void for_each_point(const point& shape, const std::function<void(const point&)>& visit);

/// Where the elements of an array lie. Each stride is `step` times the span of the dimensions
/// below.
struct layout {
  layout(const point& shape, int32_t step);
  index offset(const point& j) const;

  point shape, stride;
  index span = 1;
};

struct setup {
  point xshape, yshape;
  int32_t job = conv_convolution, mode = conv_direct;
  bool in_double = false;
  int32_t xstep = 1, ystep = 1, zstep = 1;
  /// z starts `skip` places into the full result, and has all that follows, up to `most` outputs.
  int32_t skip = 0, decimation = 1, most = INT32_MAX;

  /// The place in the full result of output k of dimension d.
  int32_t place(std::size_t d, int32_t k) const;
  point zshape() const;
};

std::ostream& operator<<(std::ostream& out, const setup& s);

struct task_deleter {
  void operator()(conv_task* task) const { qel_conv_avx512_kor_deletetask(&task); }
};
using task_ptr = std::unique_ptr<conv_task, task_deleter>;

/// Start and decimation are edited only where they are not the defaults.
task_ptr make_task(const setup& s, int32_t kind, int32_t precision);

/// The storage of z as the definition fills it, with sentinels between the elements.
std::vector<wide> defined_result(const setup& s, const std::vector<wide>& x,
                                 const std::vector<wide>& y, wide sentinel);

enum class filling { integers, fractions };

template <class T>
struct scene {
  explicit scene(const setup& s, filling kind = filling::integers) : how(s) {
    random_source random;
    const auto fill = [&](const layout& at, guarded_array<T>& values) {
      for_each_point(at.shape, [&](const point& j) {
        values[at.offset(j)] =
            kind == filling::integers ? random.small_integer<T>() : random.uniform<T>();
      });
    };
    fill(x_at, x);
    fill(y_at, y);
  }

  conv_status_code execute() {
    const auto strides = [](const layout& at, int32_t step) {
      return step == 1 ? nullptr : at.stride.data();
    };
    return qel_conv_avx512_kor_exec(task.get(), x.data(), strides(x_at, how.xstep), y.data(),
                                    strides(y_at, how.ystep), z.data(), strides(z_at, how.zstep));
  }

  std::vector<wide> expected() const {
    return defined_result(how, widen_all(x), widen_all(y), widen(sentinel<T>));
  }
  bool z_untouched() const { return std::ranges::count(z, sentinel<T>) == z.size(); }

  setup how;
  layout x_at{how.xshape, how.xstep}, y_at{how.yshape, how.ystep}, z_at{how.zshape(), how.zstep};
  guarded_array<T> x{x_at.span, poison<T>}, y{y_at.span, poison<T>}, z{z_at.span, sentinel<T>};
  task_ptr task = make_task(how, is_complex<T> ? conv_complex : conv_real,
                            is_single<T> ? conv_single : conv_double);
};

}  // namespace qel::test
