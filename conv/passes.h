// The element passes around the sums and the transforms. No result depends on the threads.
#pragma once

#include "conv/box.h"

namespace qel::conv {

/// Who walks a box. A team gets one region for each block of three dimensions; with fewer
/// dimensions than that, the caller works alone.
enum class workers { caller, team };

/// to := from, converted between the precisions. Both have the same shape.
template <class To, class From>
void copy(const box<To>& to, const box<const From>& from, workers who = workers::caller);

/// to := from in the corner of the shape of `from`, and zero everywhere else, in one pass: each
/// element of the dense array `to` is written once.
template <class To, class From>
void copy_padded(const box<To>& to, const box<const From>& from, workers who = workers::caller);

/// to += from and to -= from, for contiguous rows.
template <class T>
void add(const box<T>& to, const box<const T>& from, workers who = workers::caller);
template <class T>
void subtract(const box<T>& to, const box<const T>& from);

/// Clears a dense array, with a team.
template <class T>
void zero(const box<T>& array);

/// b[i] := a[i] b[i], with a team, for two arrays of one layout: dense, or rows of dimension 0
/// one pitch apart.
template <class R>
void multiply_spectra(const box<complex<R>>& a, const box<complex<R>>& b);

/// A dense copy in the precision To; false if there is no memory for it.
template <class To, class From>
work_array<To> dense_copy(const box<const From>& from) {
  work_array<To> array(from.rank, from.shape);
  if (array) copy<To, From>(array, from);
  return array;
}

/// Lets `operand` look at a dense copy of itself, which `home` keeps; false if there is no memory.
template <class T>
bool stage(box<const T>& operand, work_array<T>& home) {
  home = dense_copy<T>(operand);
  if (home) operand = home;
  return bool(home);
}

}  // namespace qel::conv
