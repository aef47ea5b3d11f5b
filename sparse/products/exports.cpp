#include "qel/sparse/products.h"
#include "sparse/products/dense.h"

using namespace qel;
using namespace qel::sparse;

QEL_SPARSE_FORMS(QEL_SPARSE_SPMMD, { return spmmd(op, a, b, layout, c, ldc); })
