// A program that ends while team workers are still leaving must end all the same. Each child runs
// a product on the whole team and then one on two members, so that the other workers retire just
// as it returns from main; the parent starts many children and fails on any that does not end or
// fails. Under load, Wine at times fails to start a process (error 1359) that it starts when asked
// again, which says nothing of the library: a start is tried a few times before the check gives up.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qel/sparse.h"

namespace {

constexpr int order = 128, children = 40;
constexpr DWORD patience_ms = 20000, retry_ms = 1000;
constexpr int tries = 5;

// S shifts a vector cyclically, so S^T S is the identity.
int child() {
  static double values[order], c[order * order];
  static std::int32_t starts[order + 1], columns[order];
  for (std::int32_t k = 0; k < order; ++k)
    starts[k] = k, columns[k] = (k + 1) % order, values[k] = 1;
  starts[order] = order;
  qel_sparse_matrix_handle_i4 *s = nullptr, *product = nullptr;
  if (qel_sparse_d_create_csr_i4_avx512_kor(&s, 0, order, order, starts, starts + 1, columns,
                                            values) ||
      qel_sparse_d_spmmd_i4_avx512_kor(QEL_SPARSE_TRANSPOSE, s, s, QEL_SPARSE_ROW_MAJOR, c,
                                       order) ||
      qel_sparse_spmm_i4_avx512_kor(QEL_SPARSE_TRANSPOSE, s, s, &product))
    return 2;
  qel_sparse_destroy_i4_avx512_kor(product);
  qel_sparse_destroy_i4_avx512_kor(s);
  return 0;
}

// Starts COMMAND, printing the error of every try that fails.
bool start(char* command, PROCESS_INFORMATION& process) {
  for (int attempt = 1;; ++attempt) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process))
      return true;
    std::printf("could not start a child: error %lu (try %d of %d)\n", GetLastError(), attempt,
                tries);
    if (attempt == tries) return false;
    Sleep(retry_ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "child") == 0) return child();
  char command[MAX_PATH + 16];
  std::snprintf(command, sizeof command, "\"%s\" child", argv[0]);
  int ended = 0, stuck = 0, failed = 0;
  for (int run = 0; run < children && !stuck && !failed; ++run) {
    PROCESS_INFORMATION process{};
    if (!start(command, process)) return 1;
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, patience_ms) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      ++stuck;
    } else if (!GetExitCodeProcess(process.hProcess, &code) || code != 0) {
      ++failed;
    } else {
      ++ended;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  std::printf("  %d of %d children ended, %d did not end, %d failed\n", ended, children, stuck,
              failed);
  return stuck || failed ? 1 : 0;
}
