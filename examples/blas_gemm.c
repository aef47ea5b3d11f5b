/* Counts the walks of two steps in a graph by squaring its adjacency matrix: first in one call, and
 * then step by step, as the core does for each of its threads. */
#include <qel/blas.h>

#include "example.h"

enum { nodes = 600, reach = 10 };

static double edges[nodes * nodes], walks[nodes * nodes];

/* The nodes form a ring, and each leads to the next `reach` ones. */
static int distance(int from, int to) { return (to - from + nodes) % nodes; }

static double error_of_walks(void) {
  double error = 0;
  for (int to = 0; to < nodes; ++to)
    for (int from = 0; from < nodes; ++from) {
      const int ways = reach - abs(distance(from, to) - reach - 1);
      error = worst(error, walks[from + to * nodes] - (ways > 0 ? ways : 0));
    }
  return error;
}

static void* element(int64_t i, int64_t j, const gemm_matrix_desc* view) {
  return (double*)view->base + i + j * view->ld;
}

static gemm_matrix_desc view_of(double* matrix) {
  return (gemm_matrix_desc){.base = matrix,
                            .rows = nodes,
                            .cols = nodes,
                            .ld = nodes,
                            .padded_rows = nodes,
                            .elem_size = sizeof(double),
                            .flags = gemm_flag_plain,
                            .elem_addr = element};
}

int main(void) {
  for (int from = 0; from < nodes; ++from)
    for (int step = 1; step <= reach; ++step) edges[from + (from + step) % nodes * nodes] = 1;

  const int64_t n = nodes;
  const double one = 1, zero = 0;
  double start = now();
  qel_blas_avx512_kor_xdgemm("N", "N", &n, &n, &n, &one, edges, &n, edges, &n, &zero, walks, &n);
  double seconds = now() - start;
  report("dgemm: walks of two steps among 600 nodes", error_of_walks(), 0, seconds);

  qel_blas_avx512_kor_dgemm_mscale(&n, &n, &zero, walks, &n);
  const gemm_core_record thread = {.kernel_index = 0};
  dgemm_op_desc op = {
      .transa_opt = "N", .transb_opt = "N", .alpha = 1, .beta = 1, .op_type = gemm_op_gemm};
  gemm_matrix_desc a = view_of(edges), b = view_of(edges), c = view_of(walks);
  gemm_kernel_info info;
  start = now();
  qel_blas_avx512_kor_dgemm_map_thread_to_kernel(&thread, &info.map);
  info.map.loop_order = gemm_order_kmn;
  qel_blas_avx512_kor_dgemm_initialize_kernel_info(&op, &a, &b, &c, &info.map, &info);
  info.driver(&op, &a, &b, &c, NULL, &info);
  seconds = now() - start;
  report("dgemm: the same through the kernel info", error_of_walks(), 0, seconds);
}
