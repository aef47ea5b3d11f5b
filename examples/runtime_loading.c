/* Loads the kernel library at run time, as a core that chooses among kernel libraries would: asks
 * it for its processor path, finds a routine by its name and calls it, unloads the library, and
 * does all of that a second time. Loading and unloading run the library's entry. This program links
 * neither library. */
#include <stdint.h>

#include "example.h"

#ifdef _WIN32
#include <windows.h>
#define LIBRARY "qel_avx512_kor.dll"
typedef HMODULE library;
static library load(void) { return LoadLibraryA(LIBRARY); }
static void* find(library l, const char* name) { return (void*)GetProcAddress(l, name); }
/* Here the library must be gone, and its detaching entry run. */
static int unload(library l) { return FreeLibrary(l) && !GetModuleHandleA(LIBRARY); }
#else
#include <dlfcn.h>
#define LIBRARY "libqel_avx512_kor.so.1"
typedef void* library;
static library load(void) { return dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL); }
static void* find(library l, const char* name) { return dlsym(l, name); }
/* A library with unique symbols may stay. */
static int unload(library l) { return dlclose(l) == 0; }
#endif

typedef int32_t version_routine(void);
typedef void axpy_routine(const int64_t* n, const double* alpha, const double* x,
                          const int64_t* incx, double* y, const int64_t* incy);

int main(void) {
  for (int round = 1; round <= 2; ++round) {
    const double start = now();
    const library kernels = load();
    if (!kernels) {
      printf("  %s could not be loaded\n", LIBRARY);
      return EXIT_FAILURE;
    }
    version_routine* version = (version_routine*)find(kernels, "dll_cpu_version");
    axpy_routine* axpy = (axpy_routine*)find(kernels, "qel_blas_avx512_kor_xdaxpy");
    if (!version || !axpy) {
      printf("  %s lacks a name\n", LIBRARY);
      return EXIT_FAILURE;
    }
    const int64_t n = 3, step = 1;
    const double alpha = 2, x[] = {1, 2, 3};
    double y[] = {10, 20, 30};
    axpy(&n, &alpha, x, &step, y, &step);
    double error = worst(0, version() - 6);
    for (int i = 0; i < 3; ++i) error = worst(error, y[i] - 10 * (i + 1) - 2 * x[i]);
    if (!unload(kernels)) error = 1;
    char what[80];
    snprintf(what, sizeof what, "load, ask for the path, call by name, unload: round %d", round);
    report(what, error, 0, now() - start);
  }
}
