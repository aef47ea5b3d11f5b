// The transforms' diagnostics: one text of numbered messages for each event, shown on the screen
// or appended to the log file, as the switches of the integer array say.
#pragma once

#include "pde/trig/parameters.h"

namespace qel::pde {

enum class message_set { c, f };

/// Composes the diagnostic of `code` and writes it out. `reals` is read only for the codes that
/// show the tolerance (300 to 309) and may be null for the others. Changes no array.
template <class R>
void trig_print_diagnostics(message_set set, index code, const index* ints, const R* reals,
                            const char* text);

/// Errors are codes 0 to 6 and 1001, and code 2 of no entry; all others are warnings.
bool is_trig_error(index code);

/// Prints the diagnostic if the switch of its class is on, in the set that the array selects.
template <class R>
void trig_report(index code, const index* ints, const R* reals, const char* text = "") {
  if (ints[is_trig_error(code) ? error_switch : warning_switch] == 0) return;
  trig_print_diagnostics<R>(ints[message_style] ? message_set::c : message_set::f, code, ints,
                            reals, text);
}

/// The core's text for a failed transform, and the diagnostic that carries it.
template <class R>
void report_fourier_failure(index failure, const index* ints);

}  // namespace qel::pde
