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

// One entry of a catalogue. The text is a view of a string literal, which lives as long as the
// program, so entries and their texts can be passed around by pointer without copies or ownership.
struct message {
  // The number under which the text is stored. Numbers of the other sets are shifted onto it
  // before the search, so each set needs no table of its own.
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

// The solvers' messages, numbered as in their c set; the f set adds 193 below 1000, 18 from 1171
// and 4 from 1207.
constexpr message poisson_messages[] = {
    {10, "Poisson library, diagnostic:"},
    {11, "Error."},
    {12, "Warning."},
    {13, "The x interval count int_params[12] = %1 is too small."},
    {14, "nx must be at least 1."},
    {15, "The x direction has nx intervals and nx + 1 nodes."},
    {16, "Init stores nx from its argument."},
    {17, "Call init again with a valid nx."},
    {18, "The y interval count int_params[13] = %1 is too small."},
    {19, "ny must be at least 1."},
    {20, "The y direction has ny intervals and ny + 1 nodes."},
    {21, "Init stores ny from its argument."},
    {22, "Call init again with a valid ny."},
    {23, "The phi interval count int_params[12] = %1 is too small."},
    {24, "n_phi must be at least 1."},
    {25, "The phi direction has n_phi intervals and n_phi + 1 nodes."},
    {26, "Init stores n_phi from its argument."},
    {27, "Call init again with a valid n_phi."},
    {28, "The theta interval count int_params[13] = %1 is too small."},
    {29, "n_theta must be at least 1."},
    {30, "The theta direction has n_theta intervals and n_theta + 1 nodes."},
    {31, "Init stores n_theta from its argument."},
    {32, "Call init again with a valid n_theta."},
    {33, "The z interval count int_params[14] = %1 is too small."},
    {34, "nz must be at least 1."},
    {35, "The z direction has nz intervals and nz + 1 nodes."},
    {36, "Init stores nz from its argument."},
    {37, "Call init again with a valid nz."},
    {38, "The x interval count int_params[12] = %1 does not suit this solver."},
    {39, "A periodic direction needs an even count of at least 4."},
    {40, "Init stores the count from its argument."},
    {41, "Call init again with a suitable count."},
    {42, "The phi interval count int_params[12] = %1 does not suit this solver."},
    {43, "The periodic sphere needs an even count of at least 4."},
    {44, "Init stores the count from its argument."},
    {45, "Call init again with a suitable count."},
    {46, "The phi interval count int_params[12] = %1 does not suit this solver."},
    {47, "The sphere needs at least 2 intervals in phi."},
    {48, "Init stores the count from its argument."},
    {49, "Call init again with a suitable count."},
    {50, "The y interval count int_params[13] = %1 does not suit this solver."},
    {51, "A periodic direction needs an even count of at least 4."},
    {52, "Init stores the count from its argument."},
    {53, "Call init again with a suitable count."},
    {54, "The x length real_params[0] = %1 is not positive."},
    {55, "Init stores x_end - x_start."},
    {56, "The commit turns it into the mesh step by dividing by the interval count."},
    {57, "A second set-up divides it again: write the length anew before it."},
    {58, "Call init again with ends in increasing order."},
    {59, "The y length real_params[1] = %1 is not positive."},
    {60, "Init stores y_end - y_start."},
    {61, "The commit turns it into the mesh step by dividing by the interval count."},
    {62, "A second set-up divides it again: write the length anew before it."},
    {63, "Call init again with ends in increasing order."},
    {64, "The phi length real_params[0] = %1 is not positive."},
    {65, "Init stores phi_end - phi_start."},
    {66, "The commit turns it into the mesh step by dividing by the interval count."},
    {67, "A second set-up divides it again: write the length anew before it."},
    {68, "Call init again with ends in increasing order."},
    {69, "The theta length real_params[1] = %1 is not positive."},
    {70, "Init stores theta_end - theta_start."},
    {71, "The commit turns it into the mesh step by dividing by the interval count."},
    {72, "A second set-up divides it again: write the length anew before it."},
    {73, "Call init again with ends in increasing order."},
    {74, "The z length real_params[2] = %1 is not positive."},
    {75, "Init stores z_end - z_start."},
    {76, "The commit turns it into the mesh step by dividing by the interval count."},
    {77, "A second set-up divides it again: write the length anew before it."},
    {78, "Call init again with ends in increasing order."},
    {79, "The value int_params[5] = %1 exceeds 15."},
    {80, "The caller zeroes int_params[5] before the commit,"},
    {81, "and it must stay between 0 and 15."},
    {82, "Set int_params[5] to 0 and commit again."},
    {83, "The value int_params[5] = %1 exceeds 63."},
    {84, "The caller zeroes int_params[5] before the commit,"},
    {85, "and it must stay between 0 and 63."},
    {86, "Set int_params[5] to 0 and commit again."},
    {87, "The boundary code int_params[6] = %1 of the side x_start is unknown."},
    {88, "The letters D, N and P of bc_type give the codes 0, 1 and 2;"},
    {89, "any other letter gives -1."},
    {90, "Call init again with a valid bc_type."},
    {91, "The boundary code int_params[7] = %1 of the side x_end is unknown."},
    {92, "The letters D, N and P of bc_type give the codes 0, 1 and 2;"},
    {93, "any other letter gives -1."},
    {94, "Call init again with a valid bc_type."},
    {95, "The boundary code int_params[8] = %1 of the side y_start is unknown."},
    {96, "The letters D, N and P of bc_type give the codes 0, 1 and 2;"},
    {97, "any other letter gives -1."},
    {98, "Call init again with a valid bc_type."},
    {99, "The boundary code int_params[9] = %1 of the side y_end is unknown."},
    {100, "The letters D, N and P of bc_type give the codes 0, 1 and 2;"},
    {101, "any other letter gives -1."},
    {102, "Call init again with a valid bc_type."},
    {103, "The warning switch int_params[2] = %1 is neither 0 nor 1."},
    {104, "The sphere solvers accept only 0 (no warnings) and 1 (warnings on the screen)."},
    {105, "Other values are not taken as a log file request here."},
    {106, "Set int_params[2] to 0 or 1 and commit again."},
    {107, "The boundary code int_params[10] = %1 of the side z_start is unknown."},
    {108, "The letters D, N and P of bc_type give the codes 0, 1 and 2;"},
    {109, "any other letter gives -1."},
    {110, "Call init again with a valid bc_type."},
    {111, "The boundary code int_params[11] = %1 of the side z_end is unknown."},
    {112, "The letters D, N and P of bc_type give the codes 0, 1 and 2;"},
    {113, "any other letter gives -1."},
    {114, "Call init again with a valid bc_type."},
    {115, "The values int_params[5] to int_params[9] = %1, %2, %3, %4, %5 do not fit together."},
    {116, "The boundary codes must be 0, 1 or 2, and int_params[5] at most 15."},
    {117, "Call init again, with int_params[5] set to 0."},
    {118,
     "The values int_params[5] to int_params[11] = %1, %2, %3, %4, %5, %6, %7 do not fit "
     "together."},
    {119, "The boundary codes must be 0, 1 or 2, and int_params[5] at most 63."},
    {120, "Call init again, with int_params[5] set to 0."},
    {121, "The routine was called in the wrong stage:"},
    {122, "int_params[0] holds a value that it does not accept."},
    {123,
     "A commit runs after init (or with a stage code 9 to 999), a solve after a successful "
     "commit."},
    {124, "The routine was called in the wrong stage:"},
    {125, "int_params[0] holds a value that it does not accept."},
    {126,
     "A commit runs after init (or with a stage code 9 to 999), a solve after a successful "
     "commit."},
    {127, "No stage routine serves a boundary pair of the solve; int_params[5] = %1."},
    {128, "The boundary codes in int_params[6] onward were changed after the commit."},
    {129, "The initialization of the trigonometric transform of the first direction failed."},
    {130, "The type of that transform: int_params[45] = %1."},
    {131, "The initialization of the trigonometric transform of the second direction failed."},
    {132, "The type of that transform: int_params[65] = %1."},
    {133, "The commit of the trigonometric transform of the first direction failed."},
    {134, "The type of that transform: int_params[45] = %1."},
    {135, "The commit of the trigonometric transform of the second direction failed."},
    {136, "The type of that transform: int_params[65] = %1."},
    {137, "The initialization of the sine transform of the periodic direction failed."},
    {138, "The type of that transform: int_params[45] = %1."},
    {139, "The initialization of the cosine transform of the periodic direction failed."},
    {140, "The type of that transform: int_params[65] = %1."},
    {141,
     "The commit or the release of the sine transform of the periodic direction failed; a periodic "
     "direction needs an even count of at least 4."},
    {142, "The type of that transform: int_params[45] = %1."},
    {143, "The commit of the cosine transform of the periodic direction failed."},
    {144, "The type of that transform: int_params[65] = %1."},
    {145, "A transform stage of the solve failed."},
    {146, "The type of that transform: int_params[45] = %1."},
    {147,
     "A side code in int_params[6] onward, or the nonuniform solver's int_params[4], is not one "
     "the arrays were set up for: sides change through init, or before a commit that sets the "
     "solver up anew."},
    {148, "A stage of the 3-D solve failed."},
    {149, "The transform types: int_params[45] = %1, int_params[65] = %2."},
    {150, "The solution is not valid."},
    {151, "Releasing the descriptor of the transform failed; the handle may be empty already."},
    {152, "The type of that transform: int_params[45] = %1."},
    {153, "Releasing a descriptor of the 3-D solver failed; a handle may be empty already."},
    {154, "The transform types: int_params[45] = %1, int_params[65] = %2."},
    {155, "The other descriptor was released all the same."},
    {156, "The spectrum of the commit or the direct solve of the solve failed:"},
    {157, "a size or a mesh step is zero, or a pivot of the direct solve vanished."},
    {158, "The spectrum of the second direction failed."},
    {159, "A size or a mesh step is zero."},
    {160, "The scaling of the right-hand side failed."},
    {161, "A size or a mesh step is zero."},
    {162, "The mesh step real_params[1] = %1 is not positive."},
    {163, "A commit that skips the set-up works with the steps of an earlier set-up,"},
    {164, "so run a full commit first."},
    {165, "The layout of real_params is not that of the commit."},
    {166, "Commit again before the solve."},
    {167, "The Helmholtz coefficient q %1 makes the problem singular or indefinite:"},
    {168,
     "its solution is unique only up to a constant or not at all; the result may be inaccurate."},
    {169, "The problem on the sphere is singular: q is zero."},
    {170, "The solution of zero mean was returned."},
    {171, "An interval count in int_params[12] onward is not one the arrays were set up for."},
    {172,
     "Counts change through init, or before a commit that sets the solver up anew (in the "
     "nonuniform solver with those of int_params[122] onward)."},
    {173, "The solvers are meant for q >= 0."},
    {174,
     "Releasing the descriptor of the sphere's transform failed; the handle may be empty already."},
    {175, "The type of that transform: int_params[45] = %1."},
    {176, "Releasing the second descriptor of the periodic sphere failed."},
    {177, "The transform types: int_params[45] = %1, int_params[65] = %2."},
    {178, "The handle may be empty already."},
    {179, "The sines of the theta nodes failed: a size or a step is zero."},
    {180, "Check theta_start, theta_end and n_theta."},
    {181, "The spectrum of the sphere failed."},
    {182, "A size or a mesh step is zero."},
    {183, "The scaling of the sphere's rows failed."},
    {184, "A size or a mesh step is zero."},
    {185, "The theta step real_params[1] = %1 is not positive."},
    {186, "A commit that skips the set-up works with the steps of an earlier set-up,"},
    {187, "so run a full commit first."},
    {188, "The theta range must lie within [0, pi]."},
    {189, "Call init again with valid theta_start and theta_end."},
    {190, "The problem on the sphere is singular."},
    {191, "The solution of zero mean was returned."},
    {192, "The problem on the sphere is singular."},
    {193, "The solution of zero mean was returned."},
    {194, "The Helmholtz coefficient q = %1 is negative."},
    {195, "The sphere solvers are meant for q >= 0;"},
    {196, "the result may be inaccurate."},
    {197, "The routine raised a diagnostic that has no entry."},
    {198, "Its code is not one of the solvers' codes."},
    {199, "The arrays may have been changed between the calls,"},
    {200, "or the routine was called with arrays of another solver."},
    {201, "The log file QEL_Poisson_Library_Log.txt could not be opened for appending."},
    {202, "The diagnostic is lost."},
    {1171, "Only one side of the x direction is periodic: int_params[6] = %1, int_params[7] = %2."},
    {1172, "Periodic sides come in pairs,"},
    {1173, "so both x sides must have code 2, or neither."},
    {1174, "The letter P of bc_type gives code 2."},
    {1175, "The solution would not be periodic otherwise."},
    {1176, "Call init again with a valid bc_type."},
    {1177, "Only one side of the y direction is periodic: int_params[8] = %1, int_params[9] = %2."},
    {1178, "Periodic sides come in pairs,"},
    {1179, "so both y sides must have code 2, or neither."},
    {1180, "The letter P of bc_type gives code 2."},
    {1181, "The solution would not be periodic otherwise."},
    {1182, "Call init again with a valid bc_type."},
    {1183,
     "Only one side of the z direction is periodic: int_params[10] = %1, int_params[11] = %2."},
    {1184, "Periodic sides come in pairs,"},
    {1185, "so both z sides must have code 2, or neither."},
    {1186, "The letter P of bc_type gives code 2."},
    {1187, "The solution would not be periodic otherwise."},
    {1188, "Call init again with a valid bc_type."},
    {1207,
     "A mesh step or q in real_params[0] to real_params[3] (on a sphere, a step or theta_start) "
     "is not one the arrays were set up for."},
    {1208,
     "These change through init, or before a commit that sets the solver up anew, with the "
     "lengths in place of the steps."},
    {1209,
     "The z interval count int_params[124] = %1, as passed to init, does not suit this solver."},
    {1210,
     "The y interval count int_params[123] = %1, as passed to init, does not suit this solver."},
};

// Messages that show one real value; all other arguments are texts.
constexpr int32_t trig_reals[] = {467, 471, 473, 476, 479, 485};
// A number in one of these lists makes compose read all arguments of that message as double; any
// other message has its arguments read as const char pointers. The lists and the callers must
// therefore change together, because reading a variadic argument as the wrong type is undefined
// behaviour. The entries are table numbers, compared after the shift: a caller's 247 becomes 54
// and is found here.
constexpr int32_t poisson_reals[] = {54, 59, 64, 69, 74, 162, 167, 185, 194};

// The four sets of the transforms lie back to back, 39 numbers each, and the table holds the
// second: 410 to 448, 449 to 487, 488 to 526 and 527 to 565. Entries 449 to 487 must stay one
// block of this size, since a change of either constant moves the numbers that callers use for the
// other three sets.
constexpr int32_t first_entry = 449, entries = 39;

// The style affects only how subscripts are written: c leaves the stored text as it is, f sends it
// through one_based. Precision is not recorded, as the double and single sets of one style give
// the same text.
enum class style { c, f };

// The result of a lookup. The pointer leads into one of the static tables and is null when the
// number has no entry, so it must be tested before use; the style is filled in either way.
struct located {
  const message* found;
  style form;
};

/// The text of a solvers' message, and the style of its set.
located locate_poisson(int32_t number) {
  style form = style::c;
  // These three ranges are the f copies of stored entries: 203 to 395 repeats 10 to 202, 1189 to
  // 1206 repeats 1171 to 1188, and 1211 to 1214 repeats 1207 to 1210. Any other number keeps its
  // value and the c style.
  if ((number >= 203 && number <= 395) || (number >= 1189 && number <= 1206) ||
      (number >= 1211 && number <= 1214)) {
    // The tests run from the highest range down because a high number passes the lower tests as
    // well. 1212 must lose 4 and become 1208; testing for 1189 first would turn it into 1194. In
    // the same way 1190 becomes 1172, and 247 becomes 54.
    number -= number >= 1211 ? 4 : number >= 1189 ? 18 : 193;
    form = style::f;
  }
  const auto* end = std::end(poisson_messages);
  // The search is linear and compares the shifted number, so the table needs neither sorted
  // entries nor numbers without gaps. If two entries had the same number, the first would win.
  const auto* at = std::find_if(std::begin(poisson_messages), end,
                                [=](const message& m) { return m.number == number; });
  return {at == end ? nullptr : at, form};
}

// Expects the number as the caller gave it, before any shift, so both ranges include the f copies.
// The transforms' sets, 410 to 565, lie between the two ranges, and no number belongs to both
// libraries. A new range in locate_poisson must be covered here too, or locate would never send
// its numbers there.
bool is_poisson(int32_t number) {
  return (number >= 10 && number <= 395) || (number >= 1171 && number <= 1214);
}

/// The shared text of a transforms' message, and the style of its set.
located locate(int32_t number) {
  // The solvers' numbers leave here, because their f copies lie at other distances than those of
  // the transforms. The code below sees just the transforms' numbers and unknown ones.
  if (is_poisson(number)) return locate_poisson(number);
  style form = style::c;
  // Numbers outside the four sets, such as 396 to 398 and 407 to 409, exist once for all sets.
  // They skip the shift and are looked up as they are, in the c style.
  if (number >= first_entry - entries && number < first_entry + 3 * entries) {
    // Integer division of the distance from the start of the first set gives a set index from 0 to
    // 3. For example, 506 lies 96 past 410, and 96 / 39 is 2, the third set.
    const int32_t set = (number - (first_entry - entries)) / entries;  // d f, d c, s f, s c
    // Moves the number onto set 1, the one in the table. For set 0 the factor is -1, so the number
    // goes up: 428 becomes 467. Set 1 stays where it is, 506 in set 2 drops by 39 to 467, and 545
    // in set 3 drops by 78 to the same 467.
    number -= (set - 1) * entries;
    form = set % 2 == 0 ? style::f : style::c;
  }
  const auto* end = std::end(trig_messages);
  const auto* at = std::find_if(std::begin(trig_messages), end,
                                [=](const message& m) { return m.number == number; });
  // A number in a gap of the table, such as 400, gives a null pointer here, which compose turns
  // into a substitute sentence.
  return {at == end ? nullptr : at, form};
}

// Tells compose which type to read from the argument list. The answer holds for the message as a
// whole, so one message cannot mix reals and texts among its arguments.
bool shows_a_real(int32_t number) {
  const located where = locate(number);
  if (!where.found) return false;
  // The caller's number chooses the list, but the entry's number is what is searched for in it.
  // One line in a list thus serves all sets: 428, 467, 506 and 545 all lead to 467.
  if (is_poisson(number)) return std::ranges::count(poisson_reals, where.found->number) > 0;
  return std::ranges::count(trig_reals, where.found->number) > 0;
}

/// "name[k]" becomes "name(k+1)", and "[n]" becomes "(n+1)".
std::string one_based(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only an opening bracket starts a search for its partner. The value npos covers both an
    // ordinary character and a bracket that is never closed, and either is copied unchanged.
    const std::size_t close = text[i] == '[' ? text.find(']', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out += text[i];
      continue;
    }
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    // The digit test keeps stoi from meeting text it cannot parse, and the limit of five digits
    // keeps the value within int. Empty brackets need their own test because all_of is true for an
    // empty range.
    const bool digits = !inside.empty() && inside.size() < 6 &&
                        std::ranges::all_of(inside, [](char c) { return c >= '0' && c <= '9'; });
    // A subscript goes up by one along with the change of brackets: int_params[12] becomes
    // int_params(13), and f[n] becomes f(n+1). Anything else keeps its square brackets, as the
    // interval [0, pi] in message 188 must.
    if (inside == "n")
      out += "(n+1)";
    else if (digits)
      out += "(" + std::to_string(std::stoi(std::string(inside)) + 1) + ")";
    else
      out += text.substr(i, close - i + 1);
    // Stops on the closing bracket, and the loop's own step moves past it. Without this the
    // subscript would be copied a second time after its converted form.
    i = close;
  }
  return out;
}

/// The message with its arguments in place; a place without an argument stays empty.
std::string compose(int32_t number, int32_t count, va_list arguments) {
  const located where = locate(number);
  // Returns before any argument is read, since without an entry nothing tells their type.
  if (!where.found) return "Message " + std::to_string(number) + " has no text.";
  const bool real = shows_a_real(number);
  // One slot for each possible place, %1 to %9. Slots that receive no argument stay empty strings,
  // which is what leaves their places empty in the output.
  std::string values[9];
  // Arguments after the ninth are not read, and a count of zero or less reads none. The count must
  // not exceed the number of arguments really passed, because va_arg cannot detect the end of the
  // list.
  for (int32_t i = 0; i < std::min(count, 9); ++i) {
    if (real) {
      char text[32];
      // A float passed through an ellipsis arrives as a double, so callers of both precisions are
      // served by the one read. The format gives six decimals, 0.5 becoming 5.000000e-01, and even
      // the longest exponent fits the 32 characters.
      std::snprintf(text, sizeof text, "%e", va_arg(arguments, double));
      values[i] = text;
    } else {
      const char* text = va_arg(arguments, const char*);
      // A null pointer counts as an empty text, because a std::string must not be assigned from
      // null.
      values[i] = text ? text : "";
    }
  }
  // Subscripts are converted before the arguments go in, so brackets within an argument stay as
  // the caller wrote them.
  const std::string body =
      where.form == style::f ? one_based(where.found->text) : std::string(where.found->text);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A place is a percent sign and exactly one digit from 1 to 9, so %10 would read as %1
    // followed by a 0. The length test precedes the look at the next character; a percent sign at
    // the very end is copied like any other character.
    if (body[i] == '%' && i + 1 < body.size() && body[i + 1] >= '1' && body[i + 1] <= '9') {
      // The increment consumes the digit, and its distance from '1' is the slot: %3 takes
      // values[2]. Inserted text is not scanned again, so a %1 inside an argument is printed
      // literally.
      out += values[body[++i] - '1'];
    } else {
      out += body[i];
    }
  }
  return out;
}

// Holds the last message of qel_serv_get_msg after that call has returned. Each thread has its own
// buffer, so threads fetching messages at the same time do not overwrite one another.
thread_local char result[512];

}  // namespace

// The returned pointer refers to the calling thread's buffer: the caller must not free it, and
// must copy the text to keep it beyond the next call on that thread. Two calls within one
// expression would both yield the same pointer, showing the text of the later one.
const char* qel_serv_get_msg(int32_t number, int32_t count, ...) {
  va_list arguments;
  va_start(arguments, count);
  // The text is built as a string of its own before the buffer is written. An argument may
  // therefore point to the previous message in that same buffer and is still read intact.
  const std::string text = compose(number, count, arguments);
  va_end(arguments);
  // Cuts a longer text to 511 characters and always ends it with a zero. Passing the text as an
  // argument of "%s" keeps percent signs in it from being taken as conversions.
  std::snprintf(result, sizeof result, "%s", text.c_str());
  return result;
}

// Prints the composed message on standard output, following the same rules for arguments as
// qel_serv_get_msg. The first parameter has no name and no effect. The thread's buffer is not
// used, so a pointer obtained earlier keeps its text, and a long message is not cut to the
// buffer's size.
void qel_serv_print(int32_t, int32_t number, int32_t count, ...) {
  va_list arguments;
  va_start(arguments, count);
  const std::string text = compose(number, count, arguments);
  va_end(arguments);
  std::printf("%s\n", text.c_str());
}
