// Trigonometric transforms and the 2-D Helmholtz solver, driven through their parameter arrays: the
// sizes, types and stages of the input, with any entry of `ints` overwritten. Every call answers
// with a documented status, a refused call leaves f as it was, and free returns every block.
#include <algorithm>
#include <vector>

#include "core/control.h"
#include "qel/pde.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

bool trig_status(std::int64_t s) {
  return among<std::int64_t>(s, {0, 1, 10, 11, -100, -200, -1000, -10000, -99999});
}

/// The tables that a type needs: m + 2, 2m + 2, n + m + 2 or 2n + m + 2 elements.
std::int64_t trig_reals(std::int64_t n, std::int64_t kind) {
  const std::int64_t m = n / 2;
  switch (kind) {
    case 0: return m + 2;
    case 1: return 2 * m + 2;
    case 2:
    case 3: return n + m + 2;
    default: return 2 * n + m + 2;
  }
}

void trig(input& in) {
  std::int64_t n = in.between(-2, 40), kind = in.between(-1, 6), stat = 7;
  std::vector<std::int64_t> ints(11);
  std::vector<double> reals(5 * 40 / 2 + 2);
  qel_pdett_avx512_kor_d_init_trig_transform(&n, &kind, ints.data(), reals.data(), &stat);
  ints[1] = ints[2] = 0;  // No messages on the screen or in a log.
  // Mutations of the set-up: the size, the type, the mode of commit, the counting, raw data.
  for (int k = int(in.between(0, 3)); k > 0; --k) {
    const int at = in.one_of({0, 5, 6, 7, 8, 9, 10});
    ints[at] = in.size_or_odd(-3, 8);
  }
  if (ints[0] > 40 || ints[0] < -40) ints[0] = n;  // Within the arrays below.
  // f holds n + 1 values, and reals the tables of the type, with no room to spare.
  const std::int64_t size = std::max({n, ints[0], std::int64_t(2)});
  reals.resize(std::max(trig_reals(size, ints[5]), std::int64_t(1)));
  std::vector<double> f(size + 1);
  for (double& v : f) v = in.real();
  if (in.flag()) reals[0] = in.real();
  void* handle = nullptr;
  const std::int64_t live = core::live_blocks();
  const int steps = int(in.between(1, 6));
  for (int s = 0; s < steps; ++s) {
    const std::vector<double> before = f;
    switch (in.between(0, 3)) {
      case 0: {
        // A commit makes a new descriptor and leaves the old one to the caller, who frees it.
        void* old = handle;
        qel_pdett_avx512_kor_d_commit_trig_transform(f.data(), &handle, ints.data(), reals.data(),
                                                     &stat);
        if (old && old != handle) {
          std::vector<std::int64_t> spare = ints;
          std::int64_t freed;
          qel_pdett_avx512_kor_free_trig_transform(&old, spare.data(), &freed);
        }
        break;
      }
      case 1:
        qel_pdett_avx512_kor_d_forward_trig_transform(f.data(), &handle, ints.data(), reals.data(),
                                                      &stat);
        break;
      case 2:
        qel_pdett_avx512_kor_d_backward_trig_transform(f.data(), &handle, ints.data(), reals.data(),
                                                       &stat);
        break;
      default: ints[6] = in.size_or_odd(-2, 2); continue;
    }
    check(trig_status(stat), "a trigonometric transform answers a documented status", stat);
    if (stat < 0)
      check(std::memcmp(before.data(), f.data(), f.size() * sizeof(double)) == 0,
            "a refused transform leaves f as it was", stat);
  }
  qel_pdett_avx512_kor_free_trig_transform(&handle, ints.data(), &stat);
  check(core::live_blocks() <= live, "free releases the descriptor", core::live_blocks() - live);
}

void helmholtz_2d(input& in) {
  const std::int64_t nx = in.between(1, 12), ny = in.between(1, 12);
  char bc[5] = {};
  for (int k = 0; k < 4; ++k) bc[k] = in.one_of({'D', 'N', 'P', 'd', 'x'});
  const double start = 0, x_end = 1 + in.between(0, 3), y_end = in.flag() ? 1 : 0, q = in.real();
  std::vector<std::int64_t> ints(128);
  std::vector<double> reals(nx + ny + 10 + 2 * (3 * nx / 4) + 1 + 3 * nx / 2 + 8);
  std::vector<double> f((nx + 1) * (ny + 1)), bxs(ny + 1), bxe(ny + 1), bys(nx + 1), bye(nx + 1);
  for (double& v : f) v = in.real();
  std::int64_t stat = 7;
  qel_pdepl_avx512_kor_d_init_helmholtz_2d(&start, &x_end, &start, &y_end, &nx, &ny, bc, &q,
                                           ints.data(), reals.data(), &stat);
  ints[1] = ints[2] = 0;
  for (int k = in.between(0, 2); k > 0; --k) {
    const int at = in.one_of({0, 5, 6, 7, 8, 9, 12, 13, 23, 24});
    ints[at] = at == 12 || at == 13 ? in.between(-2, at == 12 ? nx : ny) : in.size_or_odd(-3, 1000);
  }
  void* handle = nullptr;
  const std::int64_t live = core::live_blocks();
  const int steps = int(in.between(1, 5));
  for (int s = 0; s < steps; ++s) {
    switch (in.between(0, 2)) {
      case 0: {
        qel_pdepl_avx512_kor_d_commit_helmholtz_2d(f.data(), bxs.data(), bxe.data(), bys.data(),
                                                   bye.data(), &handle, ints.data(), reals.data(),
                                                   &stat);
        break;
      }
      case 1:
        qel_pdepl_avx512_kor_d_helmholtz_2d(f.data(), bxs.data(), bxe.data(), bys.data(),
                                            bye.data(), &handle, ints.data(), reals.data(), &stat);
        break;
      default:
        ints[0] = in.one_of<std::int64_t>({0, 1, 9, 90, 99, 900, 909, 990, 999, -1, 5});
        continue;
    }
    check(among<std::int64_t>(stat, {0, 1, -2, -100, -1000, -10000}),
          "a Helmholtz call answers a documented status", stat);
  }
  qel_pdepl_avx512_kor_free_helmholtz_2d(&handle, ints.data(), &stat);
  check(core::live_blocks() <= live, "free releases the descriptors", core::live_blocks() - live);
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::fuzz::input in(data, size);
  if (in.flag())
    qel::fuzz::trig(in);
  else
    qel::fuzz::helmholtz_2d(in);
  return 0;
}
