/* Everything that the library imports from qel_core, one header for each kind of service. */
#pragma once

#include "qel/core/blas.h"
#include "qel/core/bounded_copy.h"
#include "qel/core/conv.h"
#include "qel/core/dft.h"
#include "qel/core/dfti.h"
#include "qel/core/gemm.h"
#include "qel/core/jit.h"
#include "qel/core/lapack.h"
#include "qel/core/pde.h"
#include "qel/core/services.h"
#include "qel/core/sparse.h"
#include "qel/core/spblas.h"
#include "qel/core/threading_table.h"
#include "qel/core/trans.h"
#include "qel/core/transform_memory.h"
