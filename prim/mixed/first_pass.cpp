/*
 * Runs the innermost stage of a plan, from strided points of the source to consecutive runs at the
 * destination. Radices with a butterfly transform a vector of sequences at a time; the others use
 * the stage's matrix on one sequence after another.
 */
#include "prim/mixed/first_pass.h"

namespace qel::prim {
namespace {

template <class Radix, class R, class Src>
void run(Radix radix, const first_pass_walk& walk, Src src, complex<R>* dst) {
  if constexpr (is_generic<Radix>) {
    for (index i = 0; i < walk.count; ++i) {
      const Src x = advanced(src, walk.input(i));
      if constexpr (std::is_pointer_v<Src>)
        matrix_product<Radix::way>(radix.matrix, {x, walk.step}, dst + walk.outputs[i]);
      else
        direct_dft<Radix::way>(radix.matrix, x, walk.step, dst + walk.outputs[i]);
    }
  } else {
    using points = std::array<interleaved<R>, Radix::radix>;
    walk_first_pass<Radix::radix>(walk, src, dst, [](const points& x) QEL_LAMBDA {
      // The outputs are collected first because the walk transposes them as a set before storing
      // the runs.
      points y;
      Radix{}([&](int t) QEL_LAMBDA { return x[t]; },
              [&](int k, interleaved<R> value) QEL_LAMBDA { y[k] = value; });
      return y;
    });
  }
}

}  // namespace

template <class R, class Src>
void first_pass(direction way, const stage_plan<R>& plan, Src src, complex<R>* dst) {
  const auto frame = [&](auto radix) { run(radix, first_pass_walk(plan), src, dst); };
  // Radix 9 has a butterfly only for an interleaved source; 17 takes the matrix for either layout.
  if constexpr (std::is_pointer_v<Src>)
    with_radix<scheme::chain, 3, 5, 6, 7, 8, 9, 11, 12, 13, 14, 16>(way, plan[plan.last], frame);
  else
    with_prime_radix(way, plan[plan.last], frame);
}

QEL_INSTANCE(first_pass<float, const cfloat*>);
QEL_INSTANCE(first_pass<double, const cdouble*>);
QEL_INSTANCE(first_pass<float, split<const float>>);
QEL_INSTANCE(first_pass<double, split<const double>>);

}  // namespace qel::prim
