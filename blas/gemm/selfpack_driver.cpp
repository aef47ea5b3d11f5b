#include "blas/gemm/drivers.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/kernels/selfpack.h"

namespace qel::blas {
namespace {

/// Blocks of `usual` size, but none much smaller than the others at the end: less than two of them
/// is halved, or taken whole if that is at most `largest`.
struct halving_rule {
  index usual, largest;

  template <class Visit>
  void for_each_block(index extent, Visit visit) const {
    for (index begin = 0, end = 0; begin < extent; begin = end) {
      const index left = extent - begin;
      end = begin + (left >= 2 * usual ? usual : left > largest ? ceil_div(left, 2) : left);
      visit(range{begin, end});
    }
  }
};

}  // namespace

template <class T>
std::int32_t selfpack_driver(void* op, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                             const gemm_matrix_desc* c, gemm_buffers*, const gemm_kernel_info*) {
  const auto p = problem_of(*static_cast<gemm_op_desc<T>*>(op), *a, *b, *c, selfpack_reading);
  if (p.k <= 0 || p.alpha == 0) {
    apply_beta(p.m, p.n, p.beta, p.c);
    return 0;
  }
  const index depth = p.b.transposed() ? 96 : p.a.transposed() ? selfpack_max_depth : 128;
  const halving_rule along_k{depth, depth}, along_m{4032, 6048};
  const halving_rule along_n = p.a.transposed() ? halving_rule{96, 144} : halving_rule{64, 96};
  along_k.for_each_block(p.k, [&](range terms) {
    along_m.for_each_block(p.m, [&](range rows) {
      along_n.for_each_block(p.n, [&](range columns) {
        multiply_selfpack(p.terms(terms).rows(rows).columns(columns));
      });
    });
  });
  return 0;
}

QEL_REAL_INSTANCES(selfpack_driver);

}  // namespace qel::blas
