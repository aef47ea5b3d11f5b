/* The version of the library. Programs built against one major version run with every library of
 * that major version, which is also the number in the library's file name (libqel_avx512_kor.so.1).
 */
#pragma once

#define QEL_VERSION_MAJOR 1
#define QEL_VERSION_MINOR 0
#define QEL_VERSION_PATCH 0

/* Which kernels the library holds: 0 for the AVX-512 ones (preset `release`), 1 for the portable
 * ones (preset `portable`), which give the same results on any x86-64 processor, slowly. Both
 * install under the same names. An install writes its own library's value here, as does a build in
 * build/PRESET/include/qel/version.h; this copy in the sources says 0. */
#define QEL_PORTABLE_KERNELS 0
