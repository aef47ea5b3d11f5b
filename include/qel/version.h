/* The version of the library. Programs built against one major version run with every library of
 * that major version, which is also the number in the library's file name (libqel_avx512_kor.so.1).
 */
#pragma once

#define QEL_VERSION_MAJOR 1
#define QEL_VERSION_MINOR 0
#define QEL_VERSION_PATCH 0
