/*
 * Decides whether a descriptor computes a transform correctly and writes nowhere else. Random
 * signals and their long double spectra are turned, through the layout of the case, into lists of
 * slots: array, position and value. One list fills the input and the other is what the output must
 * hold; positions outside them are compared with a copy taken before the compute. Control runs
 * from transforms_rightly through describe, commit and the runner to the two comparisons, for one
 * direction at a time. Signals and candidate lists are thread-local, so later cases on the same
 * thread can reuse them.
 */
#include "tests/dft/model.h"

#include <cmath>
#include <map>
#include <numeric>

#include "dft/descriptor/core_candidate.h"

namespace qel::test {
namespace {

using testing::AssertionFailure, testing::AssertionResult, testing::AssertionSuccess;

// This and is_packed compare by the order of the enumerators: the real storages must follow split,
// and the packed ones must follow cce.
bool is_real(const dft_case& c) { return c.data >= storage::cce; }
bool is_packed(const dft_case& c) { return c.data > storage::cce; }

// The index{1} makes an empty list give 1 and keeps the running product in index rather than int.
index product(const std::vector<index>& lengths) {
  return std::accumulate(lengths.begin(), lengths.end(), index{1}, std::multiplies());
}

// The transform.

/// The definition, regrouped by the least prime factor of n. `roots` has the stride `step`.
void sum_by_factors(index n, const wide* x, index stride, wide* y, const wide* roots, index step) {
  if (n == 1) return void(*y = *x);
  // The search ends at n itself once p * p exceeds n, so a prime is its own factor: 7 tries 2 and
  // 3, then takes 7, and 15 stops at 3.
  index p = 2;
  while (n % p != 0) p = p * p > n ? n : p + 1;
  const index m = n / p;
  // Part r transforms the elements r, r + p, r + 2p and so on into its own m outputs. The roots of
  // length m are every p-th root of length n, hence step * p.
  for (index r = 0; r < p; ++r)
    sum_by_factors(m, x + r * stride, stride * p, y + r * m, roots, step * p);
  // A copy is needed because each output reads values from all p parts while y is being
  // overwritten.
  const std::vector<wide> parts(y, y + n);
  for (index k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (index r = 0; r < p; ++r) {
      // A part has period m, and the exponent is reduced mod n before the stride applies. For n =
      // 6, p = 2 and k = 4, part 1 gives parts[3 + 1] times root 4.
      const wide a = parts[r * m + k % m], w = roots[r * k % n * step];
      re += a.real() * w.real() - a.imag() * w.imag();
      im += a.real() * w.imag() + a.imag() * w.real();
    }
    y[k] = {re, im};
  }
}

// Transforms one dimension after another, with dimension 0 contiguous, and without any scale. The
// lines go through a buffer, since sum_by_factors cannot write over its own input.
std::vector<wide> forward_transform(std::vector<wide> x, const std::vector<index>& lengths) {
  index stride = 1;
  for (const index n : lengths) {
    std::vector<wide> roots(n), line(n);
    for (index k = 0; k < n; ++k) roots[k] = root_of_unity(k, n);
    for (index v = 0; v < index(x.size()) / n; ++v) {
      wide* start = &x[v % stride + v / stride * stride * n];
      sum_by_factors(n, start, stride, line.data(), roots.data(), 1);
      for (index k = 0; k < n; ++k) start[k * stride] = line[k];
    }
    stride *= n;
  }
  return x;
}

struct transform_pair {
  std::vector<wide> signal, spectrum;
};

/// Random signals that are exact in both precisions. The pairs of the latest shape are kept.
const transform_pair& pair_number(const dft_case& c, index number) {
  thread_local std::pair<std::vector<index>, bool> shape;
  thread_local std::map<index, transform_pair> pairs;
  // Only the lengths and the realness of the data decide a pair, so precision, placement, style
  // and direction share it. Any change of these two drops the pairs and ends the references handed
  // out before.
  if (const auto wanted = std::pair(c.lengths, is_real(c)); std::exchange(shape, wanted) != wanted)
    pairs.clear();
  // Map nodes stay in place as others are added, so the returned reference lasts until the next
  // clear. An empty signal marks a pair not yet made.
  transform_pair& pair = pairs[number];
  if (!pair.signal.empty()) return pair;
  random_source random(number + 1);
  for (index i = product(c.lengths); i > 0; --i)
    pair.signal.push_back(is_real(c) ? widen(random.uniform<float>())
                                     : widen(random.uniform<cfloat>()));
  pair.spectrum = forward_transform(pair.signal, c.lengths);
  return pair;
}

// The layout.

enum class side { signal, spectrum };

/// The elements that a side has along each dimension.
std::vector<index> extents(const dft_case& c, side which) {
  std::vector<index> sizes = c.lengths;
  if (which == side::signal) return sizes;
  // Counted in complex elements for cce: 8 gives 5 and 7 gives 4. CCS counts real numbers and
  // widens every dimension: 8 gives 10 and 7 gives 8. Pack and perm keep the lengths.
  if (c.data == storage::cce) sizes[0] = sizes[0] / 2 + 1;
  if (c.data == storage::ccs)
    for (index& n : sizes) n = n / 2 * 2 + 2;
  return sizes;
}

array_layout arranged(const dft_case& c, side which) {
  const std::vector<index> sizes = extents(c, which);
  // The two sides get different gaps and offsets, so a plan that confuses their layouts is noticed
  // when they lie apart.
  const index rank = sizes.size(), variety = which == side::signal ? 2 : 3;
  const bool gaps = c.style == arrangement::padded || c.style == arrangement::strided;
  array_layout layout{gaps ? variety : 0, std::vector<index>(rank), 1};
  index stride = c.style == arrangement::strided       ? variety
                 : c.style == arrangement::interleaved ? c.count
                                                       : 1;
  // Each stride is the previous one times its extent, plus the gap. A padded signal of {6, 5} has
  // offset 2, strides {1, 8} and distance 8 * 5 + 2 = 42.
  for (index i = 0; i < rank; ++i) {
    const index k = c.style == arrangement::transposed ? rank - 1 - i : i;
    layout.strides[k] = stride;
    stride = stride * sizes[k] + (gaps ? variety : 0);
  }
  if (c.style != arrangement::interleaved) layout.distance = stride;
  // Room for a real dimension 0 with twice the stride.
  if (c.style == arrangement::transposed) layout.distance *= 2;
  // Element 0 sits at the top and the rest run down to position 0, so no position becomes
  // negative.
  if (c.style == arrangement::reversed) layout.offset = sizes[0] - 1, layout.strides[0] = -1;
  return layout;
}

// A layout given in the case wins. Otherwise an in-place signal takes its layout from the
// spectrum, because the two must share one array.
array_layout layout_of(const dft_case& c, side which) {
  if (const auto& given = which == side::signal ? c.signal : c.spectrum) return *given;
  if (!c.in_place || which == side::spectrum) return arranged(c, which);
  array_layout layout = layout_of(c, side::spectrum);
  if (c.data != storage::cce) return layout;
  // The real rows lie within the complex ones.
  layout.offset *= 2;
  if (c.style != arrangement::interleaved) layout.distance *= 2;
  // Strides turn from complex elements into reals, except along dimension 0, whose reals stay
  // adjacent unless the style is transposed. For padded cce {8, 3}, the spectrum has offset 3,
  // strides {1, 8} and distance 27; the signal gets 6, {1, 16} and 54.
  for (std::size_t k = c.style == arrangement::transposed ? 0 : 1; k < c.lengths.size(); ++k)
    layout.strides[k] *= 2;
  return layout;
}

/// What a position of a packed spectrum holds.
struct coefficient {
  index frequency;
  bool imaginary;
};

coefficient packed_at(storage format, index n, index position) {
  if (format == storage::ccs) return {position / 2, position % 2 == 1};
  if (position == 0) return {0, false};
  if (format == storage::pack || n % 2 == 1) return {(position + 1) / 2, position % 2 == 0};
  return position == 1 ? coefficient{n / 2, false} : coefficient{position / 2, position % 2 == 1};
}

/// The value in a column and a row of a packed spectrum, if there is one.
std::optional<long double> packed_value(const dft_case& c, const std::vector<wide>& spectrum,
                                        index column, index row) {
  const index n = c.lengths[0], height = spectrum.size() / n;
  const auto part = [&](index k, coefficient at) {
    const wide value = spectrum[k + n * at.frequency];
    return at.imaginary ? value.imag() : value.real();
  };
  const auto [k, imaginary] = packed_at(c.data, n, column);
  // The real columns are packed even when they hold a single value: in CCS that is {Y, 0}.
  if ((k == 0 || 2 * k == n) && !imaginary) return part(k, packed_at(c.data, height, row));
  // CCS has more rows than the transform. Beyond the height, only the real columns hold values;
  // elsewhere there is no slot, and the memory must stay untouched.
  if (row >= height) return std::nullopt;
  return k == 0 || 2 * k == n ? (imaginary ? 0 : part(k, {0, false})) : part(k, {row, imaginary});
}

/// A real number in the memory of a side: array 1 holds the imaginary parts of split data.
struct slot {
  int array;
  index position;
  long double value;
};

// Lists what a side holds for all transforms of the case. Positions count real numbers, so an
// interleaved complex element takes 2 * at and 2 * at + 1.
std::vector<slot> slots_of(const dft_case& c, side which, long double factor) {
  const array_layout layout = layout_of(c, which);
  const std::vector<index> sizes = extents(c, which);
  std::vector<slot> slots;
  for (index t = 0; t < c.count; ++t) {
    // Only 19 different signals are made, which bounds the work of the oracle: transform 19
    // repeats transform 0, while neighbours differ.
    const transform_pair& pair = pair_number(c, t % 19);
    const std::vector<wide>& values = which == side::signal ? pair.signal : pair.spectrum;
    for (index element = 0, total = product(sizes); element < total; ++element) {
      index at = layout.offset + t * layout.distance;
      // Takes the element number apart with dimension 0 fastest. In sizes {5, 3}, element 7 is 2
      // along dimension 0 and 1 along dimension 1.
      for (index k = 0, rest = element; k < index(sizes.size()); rest /= sizes[k++])
        at += rest % sizes[k] * layout.strides[k];
      const index column = element % sizes[0], row = element / sizes[0];

      if (which == side::spectrum && is_packed(c)) {
        if (const auto value = packed_value(c, values, column, row))
          slots.push_back({0, at, factor * *value});
        continue;
      }
      // The oracle keeps the full spectrum, so its rows are lengths[0] long even where cce exposes
      // only the first half of the columns.
      const wide value = factor * values[column + row * c.lengths[0]];
      if (which == side::signal && is_real(c))
        slots.push_back({0, at, value.real()});
      else if (c.data == storage::split)
        slots.insert(slots.end(), {{0, at, value.real()}, {1, at, value.imag()}});
      else
        slots.insert(slots.end(), {{0, 2 * at, value.real()}, {0, 2 * at + 1, value.imag()}});
    }
  }
  return slots;
}

index reach(const std::vector<slot>& slots) {
  index size = 1;
  for (const slot& s : slots) size = std::max(size, s.position + 1);
  return size;
}

// The comparison.

template <class R>
using memory = std::array<guarded_array<R>, 2>;

template <class R>
memory<R> blank_memory(index size) {
  return {guarded_array<R>(size, sentinel<R>), guarded_array<R>(size, sentinel<R>)};
}

/// Whether `after` is still `before`, outside some slots.
template <class R>
AssertionResult untouched_but(const memory<R>& before, memory<R> after,
                              std::initializer_list<const std::vector<slot>*> free) {
  // The permitted slots are put back to their old values in the copy, so whatever still differs is
  // a stray write.
  for (const auto* slots : free)
    for (const slot& s : *slots) after[s.array][s.position] = before[s.array][s.position];
  for (int array : {0, 1})
    for (index i = 0; i < after[array].size(); ++i)
      if (after[array][i] != before[array][i])
        return AssertionFailure() << "a write to position " << i << " of array " << array;
  return AssertionSuccess();
}

// Compares squared norms over the whole batch, which needs no division: an expected result of
// zeros demands an error of zero. A NaN makes the test false and so fails. For n = 1024 the bound
// is 12 epsilon.
template <class R>
AssertionResult near_in_norm(const memory<R>& actual, const std::vector<slot>& expected, index n) {
  long double error = 0, norm = 0;
  for (const auto& [array, position, value] : expected) {
    const long double difference = actual[array][position] - value;
    error += difference * difference;
    norm += value * value;
  }
  const long double bound = epsilon<R> * (2 + std::log2(n));
  if (error <= norm * bound * bound) return AssertionSuccess();
  return AssertionFailure() << "relative error " << std::sqrt(error / norm) << ", above " << bound;
}

template <class R>
AssertionResult computes_rightly(const dft_case& c, dft_descriptor& d, direction way,
                                 const dft_runner& run, bool may_fail) {
  const bool forward = way == direction::forward;
  const index n = product(c.lengths);
  const auto given = slots_of(c, forward ? side::signal : side::spectrum, 1);
  // Neither direction divides by n, so going backward from the unscaled spectrum returns the
  // signal times n times the backward scale. With n = 4 and scale 0.25, that is the signal itself.
  const auto expected = forward ? slots_of(c, side::spectrum, c.forward_scale)
                                : slots_of(c, side::signal, c.backward_scale * n);
  // In place, the one array must hold the longer of the two sides.
  auto in = blank_memory<R>(std::max(reach(given), c.in_place ? reach(expected) : 0));
  auto separate = blank_memory<R>(c.in_place ? 1 : reach(expected));
  for (const slot& s : given) in[s.array][s.position] = R(s.value);
  const memory<R> in_before = in, separate_before = separate;

  std::array<void*, 4> arrays{in[0].data(), in[1].data(), separate[0].data(), separate[1].data()};
  // Split data pass four pointers, real and imaginary in, then out. Other data pass just the input
  // and the output, so these move to the front.
  if (c.data != storage::split) arrays = {arrays[0], arrays[2]};
  std::fill(arrays.begin() + d.io_arg_count, arrays.end(), nullptr);
  const dft_status status = run(d, way, arrays);
  if (status != dft_ok && !(may_fail && refusal_met()))
    return AssertionFailure() << "compute answers " << status;

  // After an accepted refusal the values mean nothing, but the checks for stray writes below still
  // apply.
  if (status == dft_ok)
    if (auto near = near_in_norm(c.in_place ? in : separate, expected, n); !near) return near;
  if (c.in_place) return untouched_but(in_before, in, {&given, &expected});
  if (auto kept = untouched_but(separate_before, separate, {&expected}); !kept) return kept;
  // Permission to destroy the input covers its values, not the gaps between them.
  if (d.option_bits & dft_destroy_input) return untouched_but(in_before, in, {&given});
  return untouched_but(in_before, in, {}) << " (input)";
}

AssertionResult commits_and_computes(const dft_case& c, direction way, const dft_runner& run,
                                     bool may_fail) {
  const core::scoped_settings team({.threads = c.threads});
  const owned_descriptor d = describe(c, way);
  const dft_status status = d ? d->methods->commit(d.get()) : dft_status{dft_out_of_memory};
  const bool refused = may_fail && refusal_met();
  if (status != dft_ok)
    return refused ? AssertionSuccess() : AssertionFailure() << "commit answers " << status;
  // After a refused allocation another candidate may rightly have taken over, so the owner is
  // compared only when none was refused.
  if (c.owner && d->plan_candidate != *c.owner && !refused)
    return AssertionFailure() << "another candidate owns the plan";
  return (c.single ? computes_rightly<float> : computes_rightly<double>)(c, *d, way, run, may_fail);
}

template <class T>
owned_descriptor create(const std::vector<index>& lengths) {
  if (lengths.size() == 1) return dft::create_sub_descriptor<T>(lengths[0]);
  // Starts as null, so a creator that leaves it unset gives an empty owner, which describe hands
  // back and the caller counts as out of memory.
  dft_descriptor* d = nullptr;
  by_type<T>(qel_dft_avx512_kor_dfti_create_srmd, qel_dft_avx512_kor_dfti_create_drmd,
             qel_dft_avx512_kor_dfti_create_scmd,
             qel_dft_avx512_kor_dfti_create_dcmd)(&d, lengths.size(), lengths.data());
  return owned_descriptor(d);
}

/// Calls `body` with a value of the forward input's element type.
template <class Body>
auto with_element_type(const dft_case& c, Body body) {
  if (is_real(c)) return c.single ? body(float{}) : body(double{});
  return c.single ? body(cfloat{}) : body(cdouble{});
}

std::vector<index> offset_and_strides(const array_layout& layout) {
  std::vector<index> all = layout.strides;
  all.insert(all.begin(), layout.offset);
  return all;
}

}  // namespace

const dft_plan_candidate* general_candidate(const dft_case& c) {
  return with_element_type(
      c, [&]<class T>(T) { return c.lengths.size() == 1 ? &dft::core_1d<T> : &dft::core_md<T>; });
}

owned_descriptor describe(const dft_case& c, direction way) {
  owned_descriptor owner = with_element_type(c, [&]<class T>(T) { return create<T>(c.lengths); });
  dft_descriptor* d = owner.get();
  if (!d) return owner;
  qel_dft_fill_env(d->env);

  // The layouts are those of the signal and the spectrum; backward, the spectrum is the input, so
  // they trade places.
  array_layout in = layout_of(c, side::signal), out = layout_of(c, side::spectrum);
  if (way == direction::backward) std::swap(in, out);
  d->methods->set_input_strides(d, offset_and_strides(in).data());
  d->methods->set_input_distance(d, in.distance);
  if (!c.output_as_created) {
    d->methods->set_output_strides(d, offset_and_strides(out).data());
    d->methods->set_output_distance(d, out.distance);
  }
  d->methods->set_transform_count(d, c.count);
  d->methods->set_scale(d, c.forward_scale, dft_forward_scale);
  d->methods->set_scale(d, c.backward_scale, dft_backward_scale);
  d->methods->set_thread_limit(d, c.threads);
  d->placement = c.in_place ? dft_in_place : dft_not_in_place;
  if (c.data == storage::split) d->complex_storage = dft_real_real;
  if (c.data == storage::cce) d->conjugate_even_storage = dft_complex_complex;
  // Relies on ccs, pack and perm having the same order and spacing as the library's format
  // constants.
  if (is_packed(c)) d->packed_format = dft_ccs_format + int(c.data) - int(storage::ccs);
  if (c.only) {
    // The descriptor keeps a pointer to this null-terminated list, so it must outlive the call.
    // Map nodes do not move when other candidates are added.
    thread_local std::map<const dft_plan_candidate*, std::array<const dft_plan_candidate*, 2>>
        lists;
    d->candidate_list = (lists[c.only] = {c.only, nullptr}).data();
  }
  // Runs last so that it can override any setting above.
  if (c.configure) c.configure(*d);
  return owner;
}

dft_status run_entry(dft_descriptor& d, direction way, std::array<void*, 4> arrays) {
  dft_compute* entry = way == direction::forward ? d.compute_forward : d.compute_backward;
  return entry(&d, arrays[0], arrays[1], arrays[2], arrays[3]);
}

AssertionResult transforms_rightly(const dft_case& c, direction way, const dft_runner& run,
                                   bool may_fail) {
  AssertionResult result = commits_and_computes(c, way, run, may_fail);
  if (result) return result;
  return result << ": " << (c.single ? "single" : "double") << ", storage " << int(c.data) << ", "
                << c.count << " of " << testing::PrintToString(c.lengths) << ", style "
                << int(c.style) << (c.in_place ? ", in place, " : ", not in place, ") << c.threads
                << " threads, " << (way == direction::forward ? "forward" : "backward");
}

AssertionResult transforms_rightly(const dft_case& c) {
  const AssertionResult forward = transforms_rightly(c, direction::forward);
  return forward ? transforms_rightly(c, direction::backward) : forward;
}

void expect_survives_refusals(const dft_case& c) {
  // The last argument accepts a nonzero status once a refusal was met, but a success must still
  // give right values.
  for (const direction way : directions)
    refuse_each_allocation([&] { EXPECT_TRUE(transforms_rightly(c, way, run_entry, true)); });
}

}  // namespace qel::test
