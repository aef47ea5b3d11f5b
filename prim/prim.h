// The transform engine: single one-dimensional transforms at unit stride, and linear convolution.
// This header is all that its callers see. R is float or double.
//
// An init builds a record for one length, form of data and scaling. The record is then read-only,
// so any number of threads may transform with it, each with its own work buffer.
//
// - Forward is sum x[j] exp(-2 pi i j k / n); backward has the other sign.
// - The destination may be the source. Neither needs any alignment.
// - `work` has the bytes that the size query reports, at any address. If it is null, the call
//   allocates its own.
// - Checks come in this order: a null record, a record of another form, null data.
#pragma once

#include "prim/kernels/direction.h"
#include "simd/element.h"

namespace qel::prim {

using kernels::direction;

enum class status : std::int32_t {
  ok = 0,
  bad_length = -6,
  null_pointer = -8,
  out_of_memory = -9,
  bad_order = -15,
  bad_scale_flag = -16,
  wrong_kind = -17,
};

/// Which direction divides by n; `both` divide by its square root.
enum class scale_flag : std::int32_t { forward = 1, backward = 2, both = 4, none = 8 };

/// `scrambled` is interleaved data whose spectrum may stand in digit-reversed order.
enum class form { interleaved, split, real, scrambled };

/// An array of real parts and one of imaginary parts.
template <class R>
using split = complex<R*>;

// Any length. A failed init leaves nothing allocated, and `*result` as it was.

template <class R>
struct dft_spec;

template <class R>
status dft_spec_init(dft_spec<R>** result, form data, std::int32_t length, scale_flag flag,
                     std::int32_t hint = 0);
template <class R>
status dft_spec_free(dft_spec<R>* spec, form data);
template <class R>
status dft_get_bufsize(const dft_spec<R>* spec, form data, std::int32_t* bytes);
template <class R>
std::int32_t dft_length(const dft_spec<R>* spec);

template <class R>
status dft_transform(direction way, const complex<R>* src, complex<R>* dst, const dft_spec<R>* spec,
                     void* work);
template <class R>
status dft_scr_transform(direction way, const complex<R>* src, complex<R>* dst,
                         const dft_spec<R>* spec, void* work);
template <class R>
status split_dft_transform(direction way, split<const R> src, split<R> dst, const dft_spec<R>* spec,
                           void* work);

// The spectrum of n real values, in three orders; what is in brackets is there for even n only.
//   Perm  X0, [X(n/2)], Re X1, Im X1, ...
//   Pack  X0, Re X1, Im X1, ..., [X(n/2)]
//   CCS   X0, 0, Re X1, Im X1, ..., [X(n/2), 0]     The zeros are written, but never read.

template <class R>
status dft_fwd_perm(const R* src, R* dst, const dft_spec<R>* spec, void* work);
template <class R>
status dft_fwd_pack(const R* src, R* dst, const dft_spec<R>* spec, void* work);
template <class R>
status dft_fwd_ccs(const R* src, R* dst, const dft_spec<R>* spec, void* work);
template <class R>
status dft_bwd_perm(const R* src, R* dst, const dft_spec<R>* spec, void* work);
template <class R>
status dft_bwd_ccs(const R* src, R* dst, const dft_spec<R>* spec, void* work);

// The length 2^order, up to order 26 in double and 27 in single precision. There is no scrambled
// form.

template <class R>
struct fft_spec;

template <class R>
status fft_spec_init(fft_spec<R>** result, form data, std::int32_t order, scale_flag flag,
                     std::int32_t hint = 0);
template <class R>
status fft_spec_free(fft_spec<R>* spec, form data);
template <class R>
status fft_get_bufsize(const fft_spec<R>* spec, form data, std::int32_t* bytes);

template <class R>
status fft_transform(direction way, const complex<R>* src, complex<R>* dst, const fft_spec<R>* spec,
                     void* work);
template <class R>
status split_fft_transform(direction way, split<const R> src, split<R> dst, const fft_spec<R>* spec,
                           void* work);
template <class R>
status fft_fwd_perm(const R* src, R* dst, const fft_spec<R>* spec, void* work);
template <class R>
status fft_bwd_perm(const R* src, R* dst, const fft_spec<R>* spec, void* work);
template <class R>
status fft_bwd_ccs(const R* src, R* dst, const fft_spec<R>* spec, void* work);

/// z[n] = sum x[k] y[n - k], for n < x_length + y_length - 1. z overlaps neither operand.
template <class R>
status conv(const R* x, std::int32_t x_length, const R* y, std::int32_t y_length, R* z);

}  // namespace qel::prim
