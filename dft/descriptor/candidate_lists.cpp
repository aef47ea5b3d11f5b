// The candidates in the order in which commit asks them.
#include "dft/descriptor/core_candidate.h"

namespace qel::dft {
namespace {

template <class R>
constexpr dft_candidate_list complex_1d = {&core_1d<complex<R>>, nullptr};

template <class R>
constexpr dft_candidate_list complex_md = {&core_md<complex<R>>, nullptr};

template <class R>
constexpr dft_candidate_list real_1d = {&core_1d<R>, nullptr};

template <class R>
constexpr dft_candidate_list real_md = {&core_md<R>, nullptr};

}  // namespace

template <class T>
const dft_plan_candidate* const* candidate_list(dimensionality kind) {
  using R = real_t<T>;
  if constexpr (is_complex<T>)
    return kind == dimensionality::one ? complex_1d<R> : complex_md<R>;
  else
    return kind == dimensionality::one ? real_1d<R> : real_md<R>;
}

template const dft_plan_candidate* const* candidate_list<float>(dimensionality);
template const dft_plan_candidate* const* candidate_list<double>(dimensionality);
template const dft_plan_candidate* const* candidate_list<cfloat>(dimensionality);
template const dft_plan_candidate* const* candidate_list<cdouble>(dimensionality);

}  // namespace qel::dft
