// Convolution and correlation tasks of rank 1 to 3, with shapes, jobs, modes, starts and
// decimations from the input, some of them absurd. A task answers with a status; a refused one
// leaves z alone; an accepted one computes the direct sums of the interface's formula.
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/control.h"
#include "qel/conv.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

template <class T>
void run(input& in, int kind, int rank) {
  const int job = in.one_of<int>({conv_convolution, conv_correlation, 0});
  const int mode = in.one_of<int>({conv_automatic, conv_direct, conv_fourier, 7});
  std::int32_t shape[3][3];  // x, y, z
  for (auto& s : shape)
    for (int d = 0; d < rank; ++d)
      s[d] = std::int32_t(in.flag() ? in.size_or_odd(1, 9) : in.between(1, 9));
  conv_task* task = nullptr;
  const conv_status_code made = qel_conv_avx512_kor_newtask(&task, job, 0, mode, kind, conv_double,
                                                            rank, shape[0], shape[1], shape[2]);
  check(made == conv_ok || made == conv_no_task_memory || made == conv_bad_rank,
        "newtask answers a status", made);
  if (made != conv_ok) {
    check(task == nullptr || made == conv_no_task_memory, "a refused task is not handed out");
    qel_conv_avx512_kor_deletetask(&task);
    return;
  }
  std::int32_t start[3], decimation[3];
  bool started = false, decimated = false;
  for (int d = 0; d < rank; ++d)
    start[d] = std::int32_t(in.between(-10, 10)), decimation[d] = std::int32_t(in.between(1, 3));
  if (in.flag()) started = qel_conv_avx512_kor_edittask(task, conv_edit_start, start) == conv_ok;
  if (in.flag())
    decimated = qel_conv_avx512_kor_edittask(task, conv_edit_decimation, decimation) == conv_ok;
  // An edit with a value that may be refused; the task's settings are then not known here.
  bool known = true;
  if (in.flag()) {
    // Start and decimation take one value a dimension, the others a single one.
    std::int32_t odd[3];
    for (std::int32_t& v : odd) v = std::int32_t(in.size_or_odd(-2, 3));
    const int edit = in.one_of<int>({conv_edit_decimation, conv_edit_start, conv_edit_mode, 77});
    const conv_status_code edited = qel_conv_avx512_kor_edittask(task, edit, odd);
    check(edited == conv_ok || edited == conv_unknown_edit || edited == conv_not_editable ||
              edited == conv_null_argument,
          "edittask answers a status", edited);
    known = false;
  }

  bool sane = true;
  std::int64_t sizes[3] = {1, 1, 1};
  for (int a = 0; a < 3; ++a)
    for (int d = 0; d < rank; ++d) {
      sane = sane && shape[a][d] >= 1 && shape[a][d] <= 9;
      sizes[a] *= sane ? shape[a][d] : 1;
    }
  std::vector<T> x(sizes[0]), y(sizes[1]), z(sizes[2], T(7));
  auto fill = [&](std::vector<T>& v) {
    for (T& e : v) {
      if constexpr (std::is_same_v<T, double>)
        e = in.unit();
      else
        e = {in.unit(), in.unit()};
    }
  };
  fill(x), fill(y);
  const std::vector<T> z0 = z;
  if (!sane) {
    // A shape below 1 is refused, by that or by another check, before anything is read.
    const conv_status_code s =
        qel_conv_avx512_kor_exec(task, x.data(), nullptr, y.data(), nullptr, z.data(), nullptr);
    check(s == conv_bad_xshape || s == conv_bad_yshape || s == conv_bad_zshape ||
              s == conv_bad_start || s == conv_bad_decimation,
          "a shape below 1 is refused", s);
    qel_conv_avx512_kor_deletetask(&task);
    return;
  }
  const conv_status_code s =
      qel_conv_avx512_kor_exec(task, x.data(), nullptr, y.data(), nullptr, z.data(), nullptr);
  if (s != conv_ok) {
    check(s == conv_no_work_memory || s == conv_bad_start || s == conv_bad_decimation ||
              s == conv_bad_rank || s == conv_transform_failed,
          "exec answers a status", s);
    if (s != conv_transform_failed)
      check(std::memcmp(z.data(), z0.data(), z.size() * sizeof(T)) == 0,
            "a refused execution leaves z alone", s);
    qel_conv_avx512_kor_deletetask(&task);
    return;
  }
  // The direct sums cost |x| |z| terms: past a bound only the status and the arrays' ends are
  // checked.
  if (!known || sizes[0] * sizes[2] > 20000) {
    qel_conv_avx512_kor_deletetask(&task);
    return;
  }
  // The direct sums, in long double.
  const bool convolution = job == conv_convolution;
  double norm = 0;
  for (const T& v : x) norm += std::abs(v);
  double ynorm = 0;
  for (const T& v : y) ynorm += std::abs(v);
  const double tolerance = 1e-12 * (norm * ynorm + 1);
  for (std::int64_t k = 0; k < sizes[2]; ++k) {
    std::int32_t p[3];
    std::int64_t rest = k;
    for (int d = 0; d < rank; ++d) {
      const std::int32_t first = started                   ? start[d]
                                 : job == conv_convolution ? 0
                                 : job == conv_correlation ? 1 - shape[0][d]
                                                           : 0;
      p[d] = first + std::int32_t(rest % shape[2][d]) * (decimated ? decimation[d] : 1);
      rest /= shape[2][d];
    }
    std::complex<long double> sum = 0;
    for (std::int64_t j = 0; j < sizes[0]; ++j) {
      std::int64_t jr = j, at = 0, scale = 1;
      bool inside = true;
      for (int d = 0; d < rank; ++d) {
        const std::int64_t jd = jr % shape[0][d], q = convolution ? p[d] - jd : p[d] + jd;
        jr /= shape[0][d];
        inside = inside && q >= 0 && q < shape[1][d];
        at += q * scale, scale *= shape[1][d];
      }
      if (inside) sum += std::complex<long double>(x[j]) * std::complex<long double>(y[at]);
    }
    if (!(std::abs(std::complex<long double>(z[k]) - sum) <= tolerance))
      fail("z holds the direct sums", k);
  }
  qel_conv_avx512_kor_deletetask(&task);
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::fuzz::input in(data, size);
  const std::int64_t live = qel::core::live_blocks();
  const int rank = int(in.between(0, 3));
  if (in.flag())
    qel::fuzz::run<double>(in, conv_real, rank);
  else
    qel::fuzz::run<std::complex<double>>(in, conv_complex, rank);
  qel::fuzz::check(qel::core::live_blocks() == live, "a deleted task leaves no block",
                   qel::core::live_blocks() - live);
  return 0;
}
