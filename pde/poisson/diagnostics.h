// The solvers' diagnostics: a code and the two arrays make one text of numbered messages, shown on
// the screen or appended to the log file.
#pragma once

#include "pde/poisson/parameters.h"
#include "qel/pde.h"

namespace qel::pde {

/// Codes 0 to 899 and 10000 to 10899, compared unsigned, are errors; all others warnings.
inline bool is_solver_error(index code) {
  const auto c = std::uint64_t(code);
  return c <= 899 || (c >= 10000 && c <= 10899);
}

/// Prints the diagnostic through the printer that the style slot selects, if the switch of its
/// class is on.
template <class R>
void solver_report(index code, const index* ints, const R* reals) {
  if (ints[is_solver_error(code) ? solver_errors : solver_warnings] == 0) return;
  index* i = const_cast<index*>(ints);
  R* r = const_cast<R*>(reals);
  if constexpr (is_single<R>)
    (ints[style] ? qel_pdepl_avx512_kor_s_pl_print_diagnostics_c
                 : qel_pdepl_avx512_kor_s_pl_print_diagnostics_f)(&code, i, r, " ");
  else
    (ints[style] ? qel_pdepl_avx512_kor_d_pl_print_diagnostics_c
                 : qel_pdepl_avx512_kor_d_pl_print_diagnostics_f)(&code, i, r, " ");
}

}  // namespace qel::pde
