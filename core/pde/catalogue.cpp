// The numbered messages of the trigonometric transforms and the Poisson solvers.
//
// A message holds places %1, %2, ... for its arguments. The transforms' messages come in four sets,
// one for each precision and style, numbered apart but sharing one text: the c style counts array
// elements from 0 as "name[k]", the f style from 1 as "name(k+1)".
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "qel/core/pde.h"

namespace {

struct message {
  int32_t number;
  std::string_view text;
};

// Numbers of the double-precision c set.
constexpr message trig_messages[] = {
    {0, "Diagnostics of the Poisson solvers and the trigonometric transforms."},
    {396, "Trigonometric transforms, diagnostic:"},
    {397, "Error."},
    {398, "Warning."},
    {407, "The routine raised a diagnostic that has no text."},
    {408, "The log file %1 could not be opened for appending."},
    {409, "The diagnostic is lost."},
    {449, "The commit found trig_int_params[6] = %1, where init leaves 0."},
    {450, "Call init before the commit, or set trig_int_params[6] to 0 after a warning."},
    {451, "The transform size trig_int_params[0] = %1 is too small."},
    {452, "A transform needs at least 2 intervals."},
    {453, "The transform type trig_int_params[5] = %1 is unknown."},
    {454, "Types 0 and 1 are the sine and cosine transforms on the nodes,"},
    {455, "types 2 and 3 the cosine and sine transforms on the half steps,"},
    {456, "and types 4 and 5 the cosine and sine transforms on the quarter steps."},
    {457, "A sine in trig_real_params that the forward transform divides by is zero."},
    {458, "The tables were not made by the commit, or were changed after it."},
    {459, "Commit again with trig_int_params[7] = 1 so that the commit writes them."},
    {460, "The transform cannot run in this stage:"},
    {461, "trig_int_params[6] = %1, where a successful commit leaves 0."},
    {462, "The commit failed, or ended with a warning or a correction."},
    {463, "Set trig_int_params[6] to 0 to go on after a warning, or commit again."},
    {464, "The transform size was changed after the commit:"},
    {465, "trig_int_params[0] = %1."},
    {466, "Keep trig_int_params[0] and trig_int_params[5] as the commit found them."},
    {467, "The tolerance trig_real_params[0] = %1 is negative."},
    {468, "The tolerance bounds the end values f[0] and f[n] that count as zero,"},
    {469, "and it cannot be negative."},
    {470, "It was replaced by n times 1e-12 in double and n times 1e-5 in single precision:"},
    {471, "trig_real_params[0] = %1."},
    {472, "The sine transform takes f[0] as zero, but |f[0]| = %1"},
    {473, "exceeds the tolerance trig_real_params[0] = %1."},
    {474, "The transform ignores f[0]; its result is that of f[0] = 0."},
    {475, "The sine transform takes f[n] as zero, but |f[n]| = %1"},
    {476, "exceeds the tolerance trig_real_params[0] = %1."},
    {477, "The transform keeps f[n] as it is; its result is that of f[n] = 0."},
    {478, "The staggered cosine transform takes f[n] as zero, but |f[n]| = %1"},
    {479, "exceeds the tolerance trig_real_params[0] = %1."},
    {480, "The transform ignores f[n]; the backward scaling still multiplies it."},
    {481, "The thread count trig_int_params[9] = %1 is negative."},
    {482, "It was reset:"},
    {483, "trig_int_params[9] = %1."},
    {484, "The staggered sine transform takes f[0] as zero, but |f[0]| = %1"},
    {485, "exceeds the tolerance trig_real_params[0] = %1."},
    {486,
     "The transform works on f[1] to f[n]; f[0] keeps its value, and the scaling multiplies it."},
    {487, "The Fourier transform failed: %1"},
};

// Messages that show one real value; all other arguments are texts.
constexpr int32_t trig_reals[] = {467, 471, 473, 476, 479, 485};

constexpr int32_t first_entry = 449, entries = 39;

enum class style { c, f };

struct located {
  const message* found;
  style form;
};

/// The shared text of a transforms' message, and the style of its set.
located locate(int32_t number) {
  style form = style::c;
  if (number >= first_entry - entries && number < first_entry + 3 * entries) {
    const int32_t set = (number - (first_entry - entries)) / entries;  // d f, d c, s f, s c
    number -= (set - 1) * entries;
    form = set % 2 == 0 ? style::f : style::c;
  }
  const auto* end = std::end(trig_messages);
  const auto* at = std::find_if(std::begin(trig_messages), end,
                                [=](const message& m) { return m.number == number; });
  return {at == end ? nullptr : at, form};
}

bool shows_a_real(int32_t number) {
  const located where = locate(number);
  return where.found && std::ranges::count(trig_reals, where.found->number) > 0;
}

/// "name[k]" becomes "name(k+1)", and "[n]" becomes "(n+1)".
std::string one_based(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t close = text[i] == '[' ? text.find(']', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out += text[i];
      continue;
    }
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    const bool digits = !inside.empty() && inside.size() < 6 &&
                        std::ranges::all_of(inside, [](char c) { return c >= '0' && c <= '9'; });
    if (inside == "n")
      out += "(n+1)";
    else if (digits)
      out += "(" + std::to_string(std::stoi(std::string(inside)) + 1) + ")";
    else
      out += text.substr(i, close - i + 1);
    i = close;
  }
  return out;
}

/// The message with its arguments in place; a place without an argument stays empty.
std::string compose(int32_t number, int32_t count, va_list arguments) {
  const located where = locate(number);
  if (!where.found) return "Message " + std::to_string(number) + " has no text.";
  const bool real = shows_a_real(number);
  std::string values[9];
  for (int32_t i = 0; i < std::min(count, 9); ++i) {
    if (real) {
      char text[32];
      std::snprintf(text, sizeof text, "%e", va_arg(arguments, double));
      values[i] = text;
    } else {
      const char* text = va_arg(arguments, const char*);
      values[i] = text ? text : "";
    }
  }
  const std::string body =
      where.form == style::f ? one_based(where.found->text) : std::string(where.found->text);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '%' && i + 1 < body.size() && body[i + 1] >= '1' && body[i + 1] <= '9') {
      out += values[body[++i] - '1'];
    } else {
      out += body[i];
    }
  }
  return out;
}

thread_local char result[512];

}  // namespace

const char* qel_serv_get_msg(int32_t number, int32_t count, ...) {
  va_list arguments;
  va_start(arguments, count);
  const std::string text = compose(number, count, arguments);
  va_end(arguments);
  std::snprintf(result, sizeof result, "%s", text.c_str());
  return result;
}

void qel_serv_print(int32_t, int32_t number, int32_t count, ...) {
  va_list arguments;
  va_start(arguments, count);
  const std::string text = compose(number, count, arguments);
  va_end(arguments);
  std::printf("%s\n", text.c_str());
}
