/*
 * Times matrix-vector products in compressed rows and in slices of 8 rows, and the conversion of a
 * handle from CSR to BSR. The products go through a shared helper that sets the kernel against the
 * plain CSR loop on the same matrix, whatever storage the kernel reads. The conversion has no
 * plain loop: its result is checked by the sum of its values and its time set beside a copy of the
 * same size.
 */
#include <numeric>

#include "bench/support/sparse_matrices.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

template <class T>
void race_product(race& race, const csr_matrix<T>& a, auto ours) {
  race_plain_loop(race, a, ours, [&](const T* x, T* y) { plain_csr_product(a, x, y); });
}

// zero and unit are passed on with the type the caller gives, so the real kernels get values and
// the complex one gets pointers.
template <class T>
void csr_rows(race& race, auto* kernel, const csr_matrix<T>& a, auto zero, auto unit) {
  race_product(race, a, [&](const T* x, T* y) {
    kernel(0, a.rows(), 0, zero, unit, y, x, a.values.data(), a.pointers.data(), a.columns.data());
  });
}

/// Slices of 8 rows, each as one row of the result.
csr_matrix<double> to_esb(const csr_matrix<double>& a) {
  constexpr index height = 8;
  csr_matrix<double> esb;
  for (index i = 0; i < a.rows(); ++i) {
    const index first = esb.pointers.back(), length = a.pointers[i + 1] - a.pointers[i];
    // The slice grows to its longest row so far: lengths 5 and then 7 take it to 40 and then 56
    // slots. New slots get column i, which is a valid index for a square matrix even where they
    // stay padding.
    esb.columns.resize(max<index>(esb.columns.size(), first + length * height), int(i));
    esb.values.resize(esb.columns.size());
    for (index k = 0; k < length; ++k) {
      // Entry k of the 8 rows lies side by side: row 10 is lane 2 of its slice, so its entry 3
      // goes to first + 26.
      esb.columns[first + k * height + i % height] = a.columns[a.pointers[i] + k];
      esb.values[first + k * height + i % height] = a.values[a.pointers[i] + k];
    }
    // The last slice is closed even if it has fewer than 8 rows, and still keeps the stride of 8.
    if ((i + 1) % height == 0 || i + 1 == a.rows()) esb.pointers.push_back(int(esb.columns.size()));
  }
  return esb;
}

void esb_slices(race& race, const csr_matrix<double>& a) {
  // Built outside the closure, so the conversion is not timed. esb.rows() counts slices, while
  // a.rows() counts the real rows.
  const csr_matrix<double> esb = to_esb(a);
  race_product(race, a, [&](const double* x, double* y) {
    qel_sparse_d_xESB_SpMV_8_i4_avx512_kor(0, esb.rows(), a.rows(), esb.rows(), esb.values.data(),
                                           esb.columns.data(), esb.pointers.data(),
                                           esb.pointers.data() + 1, x, y, 0, 1, 0);
  });
}

// Taken by value because the handle needs mutable arrays, which must outlive it.
void to_blocks(race& race, csr_matrix<double> a) {
  qel_sparse_matrix_handle_i4 *csr = nullptr, *bsr = nullptr;
  qel_sparse_d_create_csr_i4_avx512_kor(&csr, 0, a.rows(), a.rows(), a.pointers.data(),
                                        a.pointers.data() + 1, a.columns.data(), a.values.data());
  const auto convert = [&] {
    // Releases the result of the previous run, so repeated runs do not pile up handles; the last
    // one is destroyed after the race.
    qel_sparse_destroy_i4_avx512_kor(bsr);
    qel_sparse_convert_bsr_i4_avx512_kor(csr, 4, QEL_SPARSE_ROW_MAJOR, QEL_SPARSE_PLAIN, &bsr);
  };
  convert();
  int base, layout, rows, cols, size, *starts, *ends, *indices;
  double* values;
  qel_sparse_d_export_bsr_i4_avx512_kor(bsr, &base, &layout, &rows, &cols, &size, &starts, &ends,
                                        &indices, &values);
  // starts[rows] counts blocks, as the base is 0, and each block stores size * size values.
  const index stored = index{starts[rows]} * size * size;
  // Zeros that fill up the blocks leave the sum unchanged, so it can be compared without matching
  // positions. The tolerance is needed because the terms are added in a different order.
  race.agree<double>({std::reduce(values, values + stored)},
                     {std::reduce(a.values.begin(), a.values.end())}, 1e-9);
  race.run({.ours = convert, .peers = {copy_bandwidth(stored * sizeof(double))}});
  qel_sparse_destroy_i4_avx512_kor(bsr);
  qel_sparse_destroy_i4_avx512_kor(csr);
}

const cases handle([] {
  for (const stencil kind : {stencil::five_points, stencil::cube}) {
    const std::string name = kind == stencil::cube ? " 27-point 10^6" : " 5-point 10^6";
    // A closure, so that the matrix is built when a case runs and not at registration. Both kinds
    // give 10^6 rows, as 100^3 or 1000^2.
    const auto matrix = [=] {
      return stencil_matrix<double>(kind, kind == stencil::cube ? 100 : 1000);
    };
    add("handle/d CSR" + name, [=](race& race) {
      csr_rows(race, qel_sparse_d_csr_ng_n_mv_ker_i4_avx512_kor, matrix(), 0.0, 1.0);
    });
    add("handle/d ESB" + name, [=](race& race) { esb_slices(race, matrix()); });
  }
  add("handle/s CSR rows of 100", [](race& race) {
    csr_rows(race, qel_sparse_s_csr_ng_n_mv_ker_i4_avx512_kor, random_rows<float>(20'000, 100),
             0.0f, 1.0f);
  });
  add("handle/z CSR rows of 100", [](race& race) {
    // Lives until csr_rows returns, as the kernel receives its address.
    const cdouble zero{};
    csr_rows(race, qel_sparse_z_csr_ng_n_mv_ker_i4_avx512_kor, random_rows<cdouble>(20'000, 100),
             &zero, &one<cdouble>);
  });
  add("handle/d CSR to BSR 27-point 64,000",
      [](race& race) { to_blocks(race, stencil_matrix<double>(stencil::cube, 40)); });
});

}  // namespace
}  // namespace qel::bench
