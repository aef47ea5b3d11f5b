/*
 * Defines row and column sweeps through one shared macro that takes the sweep kind first;
 * divisions use their own.
 */
#include "qel/spblas/bsr.h"
#include "spblas/bsr/sweeps.h"

#define QEL_ROW_SWEEP(name, T, I) QEL_DEFINE_BSR_SWEEP(row_sweep, name, T, I)
#define QEL_COLUMN_SWEEP(name, T, I) QEL_DEFINE_BSR_SWEEP(column_sweep, name, T, I)
QEL_BSR_SWEEP_MEMBERS(QEL_ROW_SWEEP)
QEL_BSC_SWEEP_MEMBERS(QEL_COLUMN_SWEEP)
QEL_BSR_DIVISION_MEMBERS(QEL_DEFINE_BSR_DIVISION)
