// The transforms' four printers, as one template over precision and message set.
#include "pde/trig/diagnostics.h"

#include <cstdio>
#include <initializer_list>

#include "pde/log_file.h"
#include "qel/core/dft.h"
#include "qel/core/pde.h"

namespace qel::pde {
namespace {

// Turns a transform status code into a text of several catalogue messages and sends it to the
// screen or a log file. trig_print_diagnostics drives it: a composition collects the header, title
// and entry lines in one fixed buffer, then write_out delivers the whole text at once. Precision
// and message set only shift the entry numbers, so one switch over the codes serves the four
// printers.
constexpr char log_name[] = "QEL_Trig_Transforms_Log.txt";
constexpr std::size_t text_room = 4096, message_limit = 512;
// The numbers of the entries' messages, in the double c set; the other sets are shifted.
constexpr int32_t entry_first = 449, entry_last = 487;
constexpr int32_t header = 396, error_title = 397, warning_title = 398, no_entry = 407;
constexpr int32_t log_failed = 408, diagnostic_lost = 409, catalogue_title = 0;

// The entries fill four adjacent blocks of 39 numbers. Message 449 becomes 410 or 488 outside the
// c set, for double and single, and 527 for single in the c set.
int32_t shift_of(message_set set, bool single) {
  if (set == message_set::c) return single ? 78 : 0;
  return single ? 39 : -39;
}

/// One diagnostic being composed: appends that fail leave the text as it was, and go on.
class composition {
 public:
  composition(message_set set, bool single) : shift_(shift_of(set, single)) {
    // text_ has no initializer, so it must become a terminated string before anything is appended.
    qel_serv_strncpy_s(text_, text_room, "", text_room);
    newline();
  }

  template <class... Arguments>
  void add(int32_t number, Arguments... arguments) {
    // Titles, the header and no_entry lie outside the range and keep their numbers in every set.
    if (number >= entry_first && number <= entry_last) number += shift_;
    qel_serv_strncat_s(text_, text_room,
                       qel_serv_get_msg(number, int32_t(sizeof...(arguments)), arguments...),
                       message_limit);
    newline();
  }
  void newline() { qel_serv_strncat_s(text_, text_room, "\n", 1); }
  const char* text() const { return text_; }

 private:
  int32_t shift_;
  char text_[text_room];
};

// An integer as text for a message argument. The longest 64-bit value takes 20 characters plus the
// terminator. The temporary lives until the end of the full add call, so its pointer must not be
// kept longer.
struct value_text {
  explicit value_text(index value) {
    qel_serv_sprintf_s(text, sizeof text, "%lli", (long long)value);
  }
  char text[22] = {};
};

template <class R>
void compose_entry(composition& out, index code, const index* ints, const R* reals,
                   const char* text) {
  const auto integer = [&](int slot) { return value_text(ints[slot]); };
  // Read only when an entry calls it, so a code such as fourier_failure, whose message needs just
  // text, can come with null reals.
  const auto tolerance = [&] { return double(reals[0]); };
  // The exception for code 2 affects the title alone; the output switch is chosen by is_trig_error
  // without it.
  out.add(is_trig_error(code) && code != 2 ? error_title : warning_title);
  switch (code) {
    case stage_not_clear: out.add(449, integer(stage).text), out.add(450); break;
    case size_too_small: out.add(451, integer(size).text), out.add(452); break;
    case unknown_type:
      out.add(453, integer(type).text);
      for (int32_t m : {454, 455, 456}) out.add(m);
      break;
    case zero_table_entry:
      for (int32_t m : {457, 458, 459}) out.add(m);
      break;
    case compute_in_wrong_stage:
      out.add(460), out.add(461, integer(stage).text), out.add(462), out.add(463);
      break;
    case size_changed: out.add(464), out.add(465, integer(size).text), out.add(466); break;
    case negative_tolerance:
      out.add(467, tolerance());
      for (int32_t m : {468, 469, 470}) out.add(m);
      out.add(471, double(default_tolerance<R>(ints[size])));
      break;
    case first_not_zero: out.add(472, text), out.add(473, tolerance()), out.add(474); break;
    case last_not_zero: out.add(475, text), out.add(476, tolerance()), out.add(477); break;
    case staggered_last_not_zero:
      out.add(478, text), out.add(479, tolerance()), out.add(480);
      break;
    case negative_threads:
      out.add(481, integer(threads).text), out.add(482), out.add(483, "1");
      break;
    case staggered_first_not_zero:
      out.add(484, text), out.add(485, tolerance()), out.add(486);
      break;
    case fourier_failure: out.add(487, text); break;
    default: out.add(no_entry);
  }
}

/// The screen, or the log file; a log that cannot be opened loses the diagnostic, and says so.
void write_out(index on, const char* text) {
  // Zero and negative values both select the log. The screen shows at most 3079 characters, while
  // the log is handed the full text.
  if (on > 0) {
    qel_serv_printf_s("%.3079s", text);
    std::fflush(nullptr);
    return;
  }
  if (append_to_log(log_name, text)) return;
  qel_serv_print(1, catalogue_title, 0);
  qel_serv_print(1, log_failed, 1, log_name);
  qel_serv_print(1, diagnostic_lost, 0);
  std::fflush(nullptr);
}

}  // namespace

bool is_trig_error(index code) {
  // The unsigned cast turns a negative code into a huge value, so -1 fails the range test and
  // counts as a warning.
  return std::uint64_t(code) <= size_changed || code == fourier_failure;
}

template <class R>
void trig_print_diagnostics(message_set set, index code, const index* ints, const R* reals,
                            const char* text) {
  composition out(set, is_single<R>);
  out.add(header);
  compose_entry(out, code, ints, reals, text ? text : "");
  out.newline();
  write_out(ints[is_trig_error(code) ? error_switch : warning_switch], out.text());
}

template <class R>
void report_fourier_failure(index failure, const index* ints) {
  // Zeroed first, so the report still gets a terminated string if the call writes nothing.
  char text[80] = {};
  qel_dft_dfti_error_message_external(text, sizeof text, &failure);
  trig_report<R>(fourier_failure, ints, nullptr, text);
}

// The template bodies live in this source file, so other sources can link only to the precisions
// instantiated here.
template void trig_print_diagnostics<float>(message_set, index, const index*, const float*,
                                            const char*);
template void trig_print_diagnostics<double>(message_set, index, const index*, const double*,
                                             const char*);
template void report_fourier_failure<float>(index, const index*);
template void report_fourier_failure<double>(index, const index*);

}  // namespace qel::pde
