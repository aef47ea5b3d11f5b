// Convolution and correlation tasks of rank 1 to 3, in either precision, with shapes, jobs, modes,
// starts, decimations and strides from the input, some of them absurd: strides of x and y that are
// zero or negative, and of z that leave gaps or run downwards. A task answers with a status; a
// refused one leaves z alone, and answers the same again until it is deleted; an accepted one
// computes the direct sums of the interface's formula, and writes nothing of z but its elements.
// Between executions a task may be edited, copied and the copy edited, or made with its own x: each
// execution follows the task's settings at that moment.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/control.h"
#include "qel/conv.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

/// Where each element of a box lies, dimension 0 fastest. With a negative stride the array still
/// starts at its lowest address, where the last index then lies.
std::vector<std::int64_t> places(int rank, const std::int32_t* shape, const std::int32_t* stride) {
  std::int64_t base = 0, count = 1;
  for (int d = 0; d < rank; ++d) {
    count *= shape[d];
    if (stride[d] < 0) base -= std::int64_t(shape[d] - 1) * stride[d];
  }
  std::vector<std::int64_t> all(std::size_t(count), base);
  for (std::int64_t e = 0; e < count; ++e) {
    std::int64_t rest = e;
    for (int d = 0; d < rank; ++d) all[e] += rest % shape[d] * stride[d], rest /= shape[d];
  }
  return all;
}

template <class T>
struct traits {
  using real = T;
  static constexpr int kind = conv_real;
};
template <class R>
struct traits<std::complex<R>> {
  using real = R;
  static constexpr int kind = conv_complex;
};

/// The settings of a task as the target knows them.
struct settings {
  int job;
  std::int32_t shape[3][3];  // x, y, z
  std::int32_t start[3], decimation[3];
  bool started = false, decimated = false, known = true;
};

/// An edit of start or decimation with values that the task may take or refuse, or one that no
/// task knows; what the task then holds is no longer known here, unless the edit was a sane one.
void edit(input& in, conv_task* task, settings& s, int rank) {
  if (in.flag()) {
    for (int d = 0; d < rank; ++d) s.start[d] = std::int32_t(in.between(-10, 10));
    s.started = qel_conv_avx512_kor_edittask(task, conv_edit_start, s.start) == conv_ok;
  }
  if (in.flag()) {
    for (int d = 0; d < rank; ++d) s.decimation[d] = std::int32_t(in.between(1, 3));
    s.decimated = qel_conv_avx512_kor_edittask(task, conv_edit_decimation, s.decimation) == conv_ok;
  }
  if (in.flag()) {
    // Start and decimation take one value a dimension, the others a single one.
    std::int32_t odd[3];
    for (std::int32_t& v : odd) v = std::int32_t(in.size_or_odd(-2, 3));
    const int which = in.one_of<int>({conv_edit_decimation, conv_edit_start, conv_edit_mode, 77});
    const conv_status_code edited = qel_conv_avx512_kor_edittask(task, which, odd);
    check(edited == conv_ok || edited == conv_unknown_edit || edited == conv_not_editable ||
              edited == conv_null_argument,
          "edittask answers a status", edited);
    s.known = false;
  }
}

/// Strides of one array: the dense ones times a factor a dimension, which may be zero or negative
/// where `zero_allowed`. For z the factor is at least 1 in size, but now and then a zero that z
/// refuses, and each dimension steps over the whole span of those below it, so that no two elements
/// of z meet.
std::vector<std::int32_t> strides_of(input& in, int rank, const std::int32_t* shape,
                                     bool zero_allowed) {
  std::vector<std::int32_t> strides(rank);
  std::int32_t dense = 1;
  for (int d = 0; d < rank; ++d) {
    const std::int64_t factor =
        zero_allowed ? in.between(-2, 2) : in.one_of<std::int64_t>({1, 2, -1, -2, 1, 0});
    strides[d] = std::int32_t(factor * dense);
    dense *= zero_allowed || factor == 0 ? shape[d] : std::int32_t(std::abs(factor)) * shape[d];
  }
  return strides;
}

template <class T>
void run(input& in, int rank) {
  using R = typename traits<T>::real;
  constexpr bool single = sizeof(R) == 4;
  settings s;
  s.job = in.one_of<int>({conv_convolution, conv_correlation, 0});
  const int mode = in.one_of<int>({conv_automatic, conv_direct, conv_fourier, 7});
  for (auto& shape : s.shape)
    for (int d = 0; d < rank; ++d)
      shape[d] = std::int32_t(in.flag() ? in.size_or_odd(1, 9) : in.between(1, 9));
  bool sane = rank >= 1;
  std::int64_t sizes[3] = {1, 1, 1};
  for (int a = 0; a < 3; ++a)
    for (int d = 0; d < rank; ++d) {
      sane = sane && s.shape[a][d] >= 1 && s.shape[a][d] <= 9;
      sizes[a] *= sane ? s.shape[a][d] : 1;
    }

  // The arrays, laid out by their strides, if the shapes are sane.
  std::vector<std::int32_t> stride[3];
  bool strided[3] = {false, false, false};
  std::vector<std::int64_t> at[3];
  std::vector<T> arrays[3];
  const auto fill = [&](std::vector<T>& v) {
    for (T& e : v) {
      if constexpr (std::is_same_v<T, R>)
        e = R(in.unit());
      else
        e = {R(in.unit()), R(in.unit())};
    }
  };
  for (int a = 0; a < 3 && sane; ++a) {
    strided[a] = in.flag();
    stride[a] = strides_of(in, rank, s.shape[a], a < 2);
    if (!strided[a]) {
      stride[a].assign(rank, 0);
      for (std::int32_t d = 0, dense = 1; d < rank; dense *= s.shape[a][d++]) stride[a][d] = dense;
    }
    at[a] = places(rank, s.shape[a], stride[a].data());
    std::int64_t end = 1;
    for (const std::int64_t p : at[a]) end = std::max(end, p + 1);
    arrays[a].resize(std::size_t(end), T(R(7)));
    if (a < 2) fill(arrays[a]);
  }
  if (!sane)
    for (std::vector<T>& v : arrays) v.assign(1, T(R(7)));
  const std::int32_t* strides[3];
  for (int a = 0; a < 3; ++a) strides[a] = strided[a] ? stride[a].data() : nullptr;

  // A task with its own x takes the x stride at creation.
  const bool own_x = in.flag();
  conv_task* task = nullptr;
  const int precision = single ? conv_single : conv_double;
  const conv_status_code made =
      own_x ? qel_conv_avx512_kor_newtaskx(&task, s.job, 0, mode, traits<T>::kind, precision, rank,
                                           s.shape[0], s.shape[1], s.shape[2], arrays[0].data(),
                                           strides[0])
            : qel_conv_avx512_kor_newtask(&task, s.job, 0, mode, traits<T>::kind, precision, rank,
                                          s.shape[0], s.shape[1], s.shape[2]);
  check(made == conv_ok || made == conv_no_task_memory || made == conv_bad_rank,
        "newtask answers a status", made);
  if (made != conv_ok) {
    check(task == nullptr || made == conv_no_task_memory, "a refused task is not handed out");
    qel_conv_avx512_kor_deletetask(&task);
    return;
  }
  if (single && in.flag()) {
    const std::int32_t wide = conv_double;
    qel_conv_avx512_kor_edittask(task, conv_edit_internal_precision, &wide);
  }
  edit(in, task, s, rank);

  std::vector<T>& z = arrays[2];
  const auto execute = [&](conv_task* t) {
    return own_x ? qel_conv_avx512_kor_execx(t, arrays[1].data(), strides[1], z.data(), strides[2])
                 : qel_conv_avx512_kor_exec(t, arrays[0].data(), strides[0], arrays[1].data(),
                                            strides[1], z.data(), strides[2]);
  };
  // One execution and its checks; whether the task may execute again.
  const auto execute_and_check = [&](conv_task* t, const settings& now) {
    std::fill(z.begin(), z.end(), T(R(7)));
    const std::vector<T> z0 = z;
    const conv_status_code status = execute(t);
    if (!sane) {
      // A shape below 1 is refused, by that or by another check, before anything is read.
      check(status == conv_bad_xshape || status == conv_bad_yshape || status == conv_bad_zshape ||
                status == conv_bad_start || status == conv_bad_decimation ||
                status == conv_bad_rank || status == conv_bad_zstride,
            "a shape below 1 is refused", status);
      return false;
    }
    if (status != conv_ok) {
      check(status == conv_no_work_memory || status == conv_bad_start ||
                status == conv_bad_decimation || status == conv_bad_rank ||
                status == conv_bad_zstride || status == conv_transform_failed,
            "exec answers a status", status);
      if (status == conv_bad_zstride)
        check(strided[2] && std::find(stride[2].begin(), stride[2].end(), 0) != stride[2].end(),
              "only a zero stride of z is refused as such");
      if (status != conv_transform_failed)
        check(std::memcmp(z.data(), z0.data(), z.size() * sizeof(T)) == 0,
              "a refused execution leaves z alone", status);
      // A task that failed can only be deleted: it answers the same, and writes nothing.
      check(execute(t) == status, "a failed task answers its status again", status);
      check(std::memcmp(z.data(), z0.data(), z.size() * sizeof(T)) == 0,
            "a failed task leaves z alone");
      return false;
    }
    check(!strided[2] || std::find(stride[2].begin(), stride[2].end(), 0) == stride[2].end(),
          "a zero stride of z is refused");
    // Nothing of z is written but its elements.
    std::vector<bool> element(z.size());
    for (const std::int64_t p : at[2]) element[p] = true;
    for (std::size_t p = 0; p < z.size(); ++p)
      if (!element[p] && std::memcmp(&z[p], &z0[p], sizeof(T)) != 0)
        fail("z is written only at its elements", std::int64_t(p));
    // The direct sums cost |x| |z| terms: past a bound only the status and the arrays' ends are
    // checked.
    if (!now.known || sizes[0] * sizes[2] > 20000) return true;
    const bool convolution = now.job == conv_convolution;
    long double norm = 0, ynorm = 0;
    for (const std::int64_t p : at[0]) norm += std::abs(std::complex<long double>(arrays[0][p]));
    for (const std::int64_t p : at[1]) ynorm += std::abs(std::complex<long double>(arrays[1][p]));
    const long double tolerance = (single ? 2e-5L : 1e-12L) * (norm * ynorm + 1);
    for (std::int64_t k = 0; k < sizes[2]; ++k) {
      std::int32_t p[3];
      std::int64_t rest = k;
      for (int d = 0; d < rank; ++d) {
        const std::int32_t first = now.started                   ? now.start[d]
                                   : now.job == conv_convolution ? 0
                                   : now.job == conv_correlation ? 1 - s.shape[0][d]
                                                                 : 0;
        p[d] = first + std::int32_t(rest % s.shape[2][d]) * (now.decimated ? now.decimation[d] : 1);
        rest /= s.shape[2][d];
      }
      std::complex<long double> sum = 0;
      for (std::int64_t j = 0; j < sizes[0]; ++j) {
        std::int64_t jr = j, where = 0, scale = 1;
        bool inside = true;
        for (int d = 0; d < rank; ++d) {
          const std::int64_t jd = jr % s.shape[0][d], q = convolution ? p[d] - jd : p[d] + jd;
          jr /= s.shape[0][d];
          inside = inside && q >= 0 && q < s.shape[1][d];
          where += q * scale, scale *= s.shape[1][d];
        }
        if (inside)
          sum += std::complex<long double>(arrays[0][at[0][j]]) *
                 std::complex<long double>(arrays[1][at[1][where]]);
      }
      if (!(std::abs(std::complex<long double>(z[at[2][k]]) - sum) <= tolerance))
        fail("z holds the direct sums", k);
    }
    return true;
  };

  if (execute_and_check(task, s)) {
    // Between executions: an edit, which the next one follows; or a copy, edited on its own, which
    // leaves its original as it was.
    if (in.flag()) {
      edit(in, task, s, rank);
      execute_and_check(task, s);
    } else {
      conv_task* copy = nullptr;
      const conv_status_code copied = qel_conv_avx512_kor_copytask(&copy, task);
      check(copied == conv_ok || copied == conv_no_task_memory, "copytask answers a status",
            copied);
      if (copied == conv_ok) {
        settings other = s;
        edit(in, copy, other, rank);
        const bool first = in.flag();
        if (first) execute_and_check(copy, other);
        execute_and_check(task, s);
        if (!first) execute_and_check(copy, other);
        check(qel_conv_avx512_kor_deletetask(&copy) == conv_ok && !copy,
              "a deleted copy is cleared");
      }
    }
  }
  qel_conv_avx512_kor_deletetask(&task);
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return each_input(data, size, "a deleted task leaves no block", [](input& in) {
    const int rank = int(in.between(0, 3));
    // Bit 0 of the byte chooses the kind, and bit 1 single precision.
    switch (in.bits(1) & 3) {
      case 0: return run<std::complex<double>>(in, rank);
      case 1: return run<double>(in, rank);
      case 2: return run<std::complex<float>>(in, rank);
      default: return run<float>(in, rank);
    }
  });
}
