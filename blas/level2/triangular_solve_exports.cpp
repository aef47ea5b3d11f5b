/*
 * Defines the exports that solve triangular systems in place, for three storage forms and four
 * element types.
 */
#include "blas/level2/triangular_exports.h"
#include "blas/level2/triangular_solves.h"

using namespace qel;
using namespace qel::blas::level2;

// The full-storage name is passed whole, because only the double one starts with x.
#define QEL_SOLVES(full_name, p, T) \
  QEL_FULL(full_name, T, trsv)      \
  QEL_PACKED(p##tpsv, T, tpsv)      \
  QEL_BAND(p##tbsv, T, tbsv)

QEL_SOLVES(strsv, s, float)
QEL_SOLVES(xdtrsv, d, double)
QEL_SOLVES(ctrsv, c, cfloat)
QEL_SOLVES(ztrsv, z, cdouble)
