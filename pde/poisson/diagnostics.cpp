// The solvers' four printers, as one template over precision and message set. Each code has an
// entry: the messages that follow the header, with the slots they show.
#include "pde/poisson/diagnostics.h"
#include "pde/trig/diagnostics.h"

#include <array>
#include <cstdio>

#include "pde/log_file.h"
#include "qel/core/dft.h"
#include "qel/core/pde.h"

namespace qel::pde {
namespace {

constexpr char log_name[] = "QEL_Poisson_Library_Log.txt";
// text_room is the size of the whole composed text with its terminator, and message_limit the
// count given for each appended message.
constexpr std::size_t text_room = 4096, message_limit = 512;
// These are numbers of the c set, like those in the table; add translates them, so the f set gets
// 203 for the header.
constexpr int32_t header = 10, error_title = 11, warning_title = 12;

/// The f set numbers 10..202 as 203..395, 1171..1188 as 1189..1206 and 1207..1210 as
/// 1211..1214; 0 is shared.
int32_t numbered(message_set set, int32_t number) {
  // The highest range is tested first, as 1207 would also pass the test for 1171 and become 1225
  // instead of 1211. Other examples are 202 to 395 and 1171 to 1189.
  if (set == message_set::c || number == 0) return number;
  if (number >= 1207) return number + 4;
  return number >= 1171 ? number + 18 : number + 193;
}

/// One message of an entry: none, a real slot, or integer slots first..last as texts.
struct item {
  int16_t number;
  enum class shows : int8_t { nothing, real, integers } what = shows::nothing;
  int8_t first = 0, last = 0;
};
constexpr item plain(int16_t n) { return {n}; }
constexpr item real(int16_t n, int8_t slot) { return {n, item::shows::real, slot, slot}; }
// Both ends are included, so ints(115, 5, 9) shows five slots. The number of slots must be one
// that composition::add has a call for: 1, 2, 5 or 7.
constexpr item ints(int16_t n, int8_t first, int8_t last) {
  return {n, item::shows::integers, first, last};
}
constexpr item slot(int16_t n, int8_t s) { return ints(n, s, s); }

// Items left out of an initializer are zeroed, which gives the number 0 that ends the list. An
// entry with six messages, such as 10020, has no such end, so the loop in print stops at the end
// of the array instead.
struct entry {
  int32_t code;
  std::array<item, 6> items;  // after the title; number 0 ends the list
};

// The index 45 and 65 slots are the types of the transforms in blocks 40 and 60. Slots above 127
// do not occur, so int8_t holds them; the two-slot messages use first and last.
constexpr entry entries[] = {
    {0, {slot(13, 12), plain(14), plain(15), plain(16), plain(17)}},
    {1, {slot(18, 13), plain(19), plain(20), plain(21), plain(22)}},
    {2, {slot(38, 12), plain(39), plain(40), plain(41)}},
    {3, {real(54, 0), plain(55), plain(56), plain(57), plain(58)}},
    {4, {real(59, 1), plain(60), plain(61), plain(62), plain(63)}},
    {5, {slot(79, 5), plain(80), plain(81), plain(82)}},
    {6, {slot(87, 6), plain(88), plain(89), plain(90)}},
    {7, {slot(91, 7), plain(92), plain(93), plain(94)}},
    {8, {slot(95, 8), plain(96), plain(97), plain(98)}},
    {9, {slot(99, 9), plain(100), plain(101), plain(102)}},
    {10, {ints(115, 5, 9), plain(116), plain(117)}},
    {11, {slot(33, 14), plain(34), plain(35), plain(36), plain(37)}},
    {12, {plain(121), plain(122), plain(123)}},
    {13, {slot(127, 5), plain(128)}},
    {14, {plain(151), slot(152, 45)}},
    {15, {real(162, 1), plain(163), plain(164)}},
    {16, {plain(165), plain(166)}},
    {17, {slot(50, 13), plain(51), plain(52), plain(53)}},
    {18, {real(74, 2), plain(75), plain(76), plain(77), plain(78)}},
    {19, {slot(83, 5), plain(84), plain(85), plain(86)}},
    {20, {slot(107, 10), plain(108), plain(109), plain(110)}},
    {21, {slot(111, 11), plain(112), plain(113), plain(114)}},
    {22, {ints(118, 5, 11), plain(119), plain(120)}},
    {23, {plain(129), slot(130, 45)}},
    {24, {plain(133), slot(134, 45)}},
    {25, {plain(145), slot(146, 45)}},
    {26, {plain(156), plain(157)}},
    {27, {plain(158), plain(159)}},
    {28, {plain(160), plain(161)}},
    {29, {plain(131), slot(132, 65)}},
    {30, {plain(135), slot(136, 65)}},
    {31, {plain(148), ints(149, 45, 65), plain(150)}},
    {32, {plain(153), ints(154, 45, 65), plain(155)}},
    {34, {plain(171), plain(172)}},
    {35, {plain(147)}},
    {36, {plain(1207), plain(1208)}},
    {37, {slot(1209, 124), plain(39), plain(40), plain(41)}},
    {38, {slot(1210, 123), plain(51), plain(52), plain(53)}},
    {10000, {slot(23, 12), plain(24), plain(25), plain(26), plain(27)}},
    {10001, {slot(28, 13), plain(29), plain(30), plain(31), plain(32)}},
    {10002, {slot(46, 12), plain(47), plain(48), plain(49)}},
    {10003, {real(64, 0), plain(65), plain(66), plain(67), plain(68)}},
    {10004, {real(69, 1), plain(70), plain(71), plain(72), plain(73)}},
    {10009, {slot(103, 2), plain(104), plain(105), plain(106)}},
    {10012, {plain(124), plain(125), plain(126)}},
    {10014, {plain(174), slot(175, 45)}},
    {10015, {real(185, 1), plain(186), plain(187)}},
    {10016, {plain(188), plain(189)}},
    {10020, {ints(1183, 10, 11), plain(1184), plain(1185), plain(1186), plain(1187), plain(1188)}},
    {10023, {plain(137), slot(138, 45)}},
    {10024, {plain(141), slot(142, 45)}},
    {10026, {plain(179), plain(180)}},
    {10027, {plain(181), plain(182)}},
    {10028, {plain(183), plain(184)}},
    {10029, {plain(139), slot(140, 65)}},
    {10030, {plain(143), slot(144, 65)}},
    {10032, {plain(176), ints(177, 45, 65), plain(178)}},
    {10067, {ints(1171, 6, 7), plain(1172), plain(1173), plain(1174), plain(1175), plain(1176)}},
    {10089, {ints(1177, 8, 9), plain(1178), plain(1179), plain(1180), plain(1181), plain(1182)}},
    {10202, {slot(42, 12), plain(43), plain(44), plain(45)}},
    {900, {plain(167), plain(168)}},
    {903, {plain(169), plain(170)}},
    {904, {real(167, 3), plain(168), plain(173)}},
    {10900, {plain(190), plain(191)}},
    {10903, {plain(192), plain(193)}},
    {10904, {real(194, 3), plain(195), plain(196)}},
};
// Kept outside the table, so entry_of never returns it; print falls back on it when a code has no
// entry.
constexpr entry default_entry = {-1, {plain(197), plain(198), plain(199), plain(200)}};

/// The slots a message shows: a range, except that 45 and 65 pair as two.
int slots_of(const item& it, int8_t* out) {
  // Taken as a range, 45 to 65 would be 21 slots and overrun the seven that the caller provides.
  // The longest true range in the table is 5 to 11, exactly seven.
  if (it.first == 45 && it.last == 65) {
    out[0] = 45, out[1] = 65;
    return 2;
  }
  int count = 0;
  for (int s = it.first; s <= it.last; ++s) out[count++] = int8_t(s);
  return count;
}

// The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator, so 22 is
// enough. The text starts out empty.
struct value_text {
  char text[22] = {};
};

/// The text being composed: a message that does not fit is dropped with its newline.
class composition {
 public:
  // Starts the text with a single blank, so that append always finds a terminated string to
  // extend.
  explicit composition(message_set set) : set_(set) {
    qel_serv_strncpy_s(text_, text_room, " ", text_room);
  }
  void append(const char* message) {
    if (qel_serv_strncat_s(text_, text_room, message, message_limit) == 0)
      qel_serv_strncat_s(text_, text_room, "\n", 1);
  }
  template <class R>
  void add(const item& it, const index* ints, const R* reals) {
    // Translated once here, so the table is written for the c set alone and serves both.
    const int32_t number = numbered(set_, it.number);
    if (it.what == item::shows::nothing) return append(qel_serv_get_msg(number, 0));
    // The value is widened to double, so one message format serves both precisions.
    if (it.what == item::shows::real)
      return append(qel_serv_get_msg(number, 1, double(reals[it.first])));
    int8_t slots[7];
    const int count = slots_of(it, slots);
    value_text v[7];
    // Integers go in as texts, so the messages need no format that depends on the width of index.
    for (int i = 0; i < count; ++i)
      qel_serv_sprintf_s(v[i].text, sizeof v[i].text, "%lli", (long long)ints[slots[i]]);
    // A variable argument list cannot be built at run time, so each count needs its own call. A
    // new range of another length needs a new case: it would otherwise reach the default, which
    // passes all seven texts, the unused ones empty.
    switch (count) {
      case 1: return append(qel_serv_get_msg(number, 1, v[0].text));
      case 2: return append(qel_serv_get_msg(number, 2, v[0].text, v[1].text));
      case 5:
        return append(
            qel_serv_get_msg(number, 5, v[0].text, v[1].text, v[2].text, v[3].text, v[4].text));
      default:
        return append(qel_serv_get_msg(number, 7, v[0].text, v[1].text, v[2].text, v[3].text,
                                       v[4].text, v[5].text, v[6].text));
    }
  }
  const char* text() const { return text_; }

 private:
  message_set set_;
  char text_[text_room];
};

// Compares all 64 bits, so a code such as 2^32 + 3 is not taken for 3. The first match wins, which
// means that a second entry with the same code would never be used.
const entry* entry_of(index code) {
  for (const entry& e : entries)
    if (std::uint64_t(e.code) == std::uint64_t(code)) return &e;
  return nullptr;
}

/// The screen, or the log file; a log that cannot be opened loses the diagnostic, and says so.
void write_out(message_set set, index on, const char* text) {
  // Only a positive value selects the screen; zero and negative values go to the log. The
  // precision 4105 exceeds the 4095 characters the text can hold, so it cuts nothing.
  if (on > 0) {
    qel_serv_format_print(0, "%.4105s", 1, text);
    return;
  }
  if (append_to_log(log_name, text)) return;
  // Message 0 is the same in both sets, while 201 and 202 become 394 and 395 in the f set.
  for (int32_t m : {0, 201, 202}) qel_serv_print(1, numbered(set, m), 0);
  // A null argument flushes all open output streams.
  std::fflush(nullptr);
}

// Composes the header, the title and the messages of the entry in that order, then writes them in
// one go, so the screen or the log gets a single text.
template <class R>
void print(message_set set, const int64_t* code, const int64_t* ints, const R* reals) {
  const bool error = is_solver_error(*code);
  composition out(set);
  out.add(plain(header), ints, reals);
  const entry* found = entry_of(*code);
  // The error title needs both an error code and an entry; an unknown code gets the warning title
  // even when it is an error.
  out.add(plain(found && error ? error_title : warning_title), ints, reals);
  for (const item& it : (found ? *found : default_entry).items) {
    if (it.number == 0) break;
    out.add(it, ints, reals);
  }
  // The destination depends on the kind of code alone, whichever title was printed: errors read
  // one slot, warnings the other.
  write_out(set, ints[error ? solver_errors : solver_warnings], out.text());
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

// set serves twice, as the ending of the exported name and as the message_set value, so the names
// in the enumeration must stay c and f.
#define QEL_POISSON_PRINTER(p, R, set)                                                           \
  void qel_pdepl_avx512_kor_##p##_pl_print_diagnostics_##set(const int64_t* code, int64_t* ints, \
                                                             R* reals, const char*) {            \
    pde::print<R>(pde::message_set::set, code, ints, reals);                                     \
  }
QEL_POISSON_PRINTER(d, double, c)
QEL_POISSON_PRINTER(d, double, f)
QEL_POISSON_PRINTER(s, float, c)
QEL_POISSON_PRINTER(s, float, f)
