/* Trigonometric transforms of one real sequence, in place.
 *
 * Every argument is passed by address; integers are 64-bit. A transform lives in two arrays that
 * the caller owns, `ints` (11 elements) and `reals` (tables of the working precision, at least
 * 5n/2 + 2 elements; exactly m + 2, 2m + 2, n + m + 2 or 2n + m + 2 for types 0, 1, 2-3 and 4-5,
 * with m = n/2 rounded down), and in a pointer variable `*handle` for its Fourier descriptor, which
 * the caller never reads. The outcome of every routine is in `*stat` and in ints[6]:
 *   0 done, 1 done with a warning about f, 10 done after correcting a parameter, 11 both,
 *   -100 invalid parameter, -200 a table entry that the forward transform divides by is zero,
 *   -1000 the Fourier transform failed, -10000 wrong stage, -99999 free is running.
 *
 * The messages call the two arrays `trig_int_params` and `trig_real_params`.
 *
 * ints: [0] n >= 2; [1] errors and [2] warnings: 0 silent, > 0 on the screen, < 0 appended to
 * QEL_Trig_Transforms_Log.txt in the current directory; [5] type 0..5; [6] status; [7] 0: commit
 * only checks, and the caller supplies tables and handle; [8] nonzero: messages count elements
 * from 0, else from 1; [9] the threads that share the transform (negative values become 1):
 * above 1, each computes on one thread, with the bits of one thread whatever the core's count at
 * commit; 1 plans the descriptor for the core's count at commit; [10] nonzero: raw data, with no
 * end-value checks and no scaling. reals: [0] the tolerance up to which the end values that a
 * type takes as zero may differ from it (init: n 1e-12, or n 1e-5 in single).
 *
 * The data f holds n + 1 elements. With scaling on, forward and backward are inverse:
 *   type 0  sine:   f[k] = (2/n) sum_(j=1..n-1) f_j sin(pi jk/n); f[0] becomes 0 and f[n] is
 *           kept. The backward transform has the factor 1 in place of 2/n, and leaves f[0] and
 *           f[n] unscaled.
 *   type 1  cosine: f[k] = (1/n)(f_0 + (-1)^k f_n + 2 sum_(j=1..n-1) f_j cos(pi jk/n)), k = 0..n;
 *           backward with 1/2 in place of 1/n.
 *   type 2  forward f[k] = (1/n)(f_0 + 2 sum_(j=1..n-1) f_j cos(pi j(2k+1)/(2n))), backward
 *           f[k] = sum_(j=0..n-1) f_j cos(pi (2j+1)k/(2n)), on f[0..n-1]; f[n] is only scaled.
 *   type 3  on f[1..n]: forward f[k] = (1/n)((-1)^(k-1) f_n + 2 sum_(j=1..n-1) f_j
 *           sin(pi j(2k-1)/(2n))), backward f[k] = sum_(j=1..n) f_j sin(pi k(2j-1)/(2n)); f[0] is
 *           only scaled. With raw data, on f[0..n-1].
 *   type 4  forward (2/n) DCT-IV, f[k] = (2/n) sum_j f_j cos(pi (2j+1)(2k+1)/(4n)), backward the
 *           plain DCT-IV, on f[0..n-1]; f[n] is untouched.
 *   type 5  the same with sines (DST-IV).
 * The commit warns when an end value that the type takes as zero is not: f[0] and f[n] for type 0,
 * f[n] for type 2, f[0] for type 3. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** Fills ints and reals with the defaults for a transform of `*n` intervals and type `*kind`, and
 * leaves status 0. Checks nothing. The defaults switch the messages on: [1] = [2] = 1 (errors and
 * warnings on the screen), and [7] = [8] = [9] = 1, [10] = 0. */
void qel_pdett_avx512_kor_d_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                int64_t* ints, double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                int64_t* ints, float* reals, int64_t* stat);

/** Checks the set-up and, with ints[7] set, writes the tables and creates and commits a new
 * descriptor in *handle (a descriptor already there is not freed). Runs only from status 0; after
 * a warning (1, 10, 11) the caller clears ints[6] before going on. Reads only f[0] and f[n]. A
 * negative tolerance of type 0, 2 or 3 is replaced by the default. A descriptor that the Fourier
 * transform refuses is released, and *handle left null, with status -1000. */
void qel_pdett_avx512_kor_d_commit_trig_transform(double* f, void** handle, int64_t* ints,
                                                  double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_commit_trig_transform(float* f, void** handle, int64_t* ints,
                                                  float* reals, int64_t* stat);

/** The transforms of the table above, in place, after a commit that left status 0. A size
 * changed below 2 gives -10000 and a null *handle -1000, with f untouched. */
void qel_pdett_avx512_kor_d_forward_trig_transform(double* f, void** handle, int64_t* ints,
                                                   double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_forward_trig_transform(float* f, void** handle, int64_t* ints,
                                                   float* reals, int64_t* stat);
void qel_pdett_avx512_kor_d_backward_trig_transform(double* f, void** handle, int64_t* ints,
                                                    double* reals, int64_t* stat);
void qel_pdett_avx512_kor_s_backward_trig_transform(float* f, void** handle, int64_t* ints,
                                                    float* reals, int64_t* stat);

/** Frees the descriptor in *handle and nulls it, for both precisions; in any stage. A null handle
 * gives status -1000 and harms nothing, except after a status of -1000 (ints[6]), such as a commit
 * refused by the Fourier transform leaves with its descriptor released: then 0. */
void qel_pdett_avx512_kor_free_trig_transform(void** handle, int64_t* ints, int64_t* stat);

/* The same routines under a second name. */
void qel_pdett_avx512_kor__d_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                 int64_t* ints, double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_init_trig_transform(const int64_t* n, const int64_t* kind,
                                                 int64_t* ints, float* reals, int64_t* stat);
void qel_pdett_avx512_kor__d_commit_trig_transform(double* f, void** handle, int64_t* ints,
                                                   double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_commit_trig_transform(float* f, void** handle, int64_t* ints,
                                                   float* reals, int64_t* stat);
void qel_pdett_avx512_kor__d_forward_trig_transform(double* f, void** handle, int64_t* ints,
                                                    double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_forward_trig_transform(float* f, void** handle, int64_t* ints,
                                                    float* reals, int64_t* stat);
void qel_pdett_avx512_kor__d_backward_trig_transform(double* f, void** handle, int64_t* ints,
                                                     double* reals, int64_t* stat);
void qel_pdett_avx512_kor__s_backward_trig_transform(float* f, void** handle, int64_t* ints,
                                                     float* reals, int64_t* stat);
void qel_pdett_avx512_kor__free_trig_transform(void** handle, int64_t* ints, int64_t* stat);

/* Poisson and Helmholtz solvers: -u_xx - u_yy (- u_zz) + q u = f on a box with the standard
 * second differences, each side D (values given), N (outward normal derivative given) or P
 * (periodic, in pairs). An N side's derivative g enters through a mirrored node, except that in 2-D
 * the two end nodes of an N side take the mean of their own g and the next one along the side
 * (unless a D side gives their value). A corner of two N sides takes both means, and its error is
 * of order h^2 log(1/h), not h^2: on sides NDDN from 24 x 16 to 768 x 512, halving h divides it by
 * 3.39 rising to 3.62, where the corner's own g would give 4.00. In 3-D the points of an N x or y
 * face on the planes k = 0 and k = nz take that mean along z; the edges where x and y faces meet
 * take their own g. A solver lives in `ints` (64-bit; at least 128 elements) and `reals` (the
 * working precision; see the commit for its length), and in the caller's handle variables, which
 * the commit fills and free releases. Every argument is passed by address. The messages call the
 * two arrays `int_params` and `real_params`. The outcome is in *stat and ints[0]:
 *   0 done, 1 done with a warning (q < 0 at commit; a singular problem at solve), -2 a zero size
 *   or step met by the spectrum, -100 invalid parameter or failed stage, -1000 an embedded
 *   transform failed, -10000 wrong stage, -99999 in progress.
 *   A periodic direction that a solver transforms (x of the 2-D box, x and y of the 3-D box, z
 *   and y of the nonuniform one, phi of the periodic sphere) runs on two transforms of half its
 *   count and needs an even count of at least 4. A commit refuses an odd count from 5 on (the
 *   sphere's: any odd count) with -100 and one message that names the direction's count and the
 *   rule, before it writes a step, a layout slot or a handle. Any other count below 4 (the
 *   sphere's 2) leaves the transforms too short, and their commit fails with -1000. A periodic
 *   direction solved directly takes any count.
 *
 * ints: [1] errors and [2] warnings: 0 silent, > 0 on the screen, < 0 appended to
 * QEL_Poisson_Library_Log.txt in the current directory; [4] (single 3-D only) nonzero: the arrays
 * hold only the unknowns; [5] zeroed by the caller, at most 15 (2-D) or 63 (3-D); [6..] the side
 * codes 0 D, 1 N, 2 P of x_start, x_end, y_start, y_end (, z_start, z_end); [12..14] the interval
 * counts; [23] nonzero: messages count from 0 ("ints[k]"), else from 1; [24] threads: init
 * writes the core's count, and a commit that sets up hands it to each transform as its ints[9]:
 * above 1, each computes on one thread, with the bits of one thread whatever the core's count at
 * commit; 1 leaves them the core's count at commit; [30..39] and [51..54] record the set-up in
 * place, and are the solver's own.
 * reals: [0..2] the lengths, replaced by the mesh steps by a commit; [3] q; [4] the tolerance of
 * the singular test (1e-10; 1e-4 in the single 2-D solver).
 *
 * Stages: init leaves ints[0] = 0, and switches the messages on: ints[1] = ints[2] = 1 (errors and
 * warnings on the screen) and ints[23] = 1; set them after init to silence a solver. A commit
 * accepts 0, 9, 90, 99, 900, 909, 990, 999, where a units digit 9 skips the set-up (steps,
 * transforms, spectra), a tens digit 9 the folding of the boundary values and a hundreds digit 9
 * the scaling by the square of the step of the direction solved directly; write 9 into ints[0] to
 * commit a new right-hand side. The codes that skip the set-up need one in place: a set-up that
 * completed, and no init or free since. A set-up keeps the counts it was made for, those of
 * ints[12..14] (and in the single 3-D solvers those of ints[122..124]), in ints[33..38]; a commit
 * that skips the set-up, or a solve, on other counts is refused with -100 and message 34, before it
 * touches f or reals: counts change through init, or before a commit with a set-up. So do the
 * sides: a box set-up keeps its side codes (and the nonuniform solver its ints[4]) in ints[39], and
 * a commit that skips the set-up, or a solve, on others, valid or not, is refused with -100 and
 * message 35 in the same way, also where only the direction solved directly changed. So do the
 * values of reals that a set-up bakes in, kept bit for bit in ints[51..54]: the steps in
 * reals[0..2] (in the nonuniform solver those of y and z), q in the uniform boxes, whose spectra
 * hold it, and a sphere's theta_start; a solve, or a commit that skips the set-up and reads them
 * (not 999, nor a sphere's 909 or the nonuniform 99), on others is refused with -100 and
 * message 36. The sphere's scaled q and the nonuniform q are read by each solve, and may change
 * between solves. A second set-up divides the lengths again, and releases the descriptors of the
 * first that the handle variables still hold, also after a second init: init keeps their record
 * (ints[31..32]), and free clears it. A solve accepts 0 and 1 with a set-up in place, leaves 0, and
 * can run again after a stage-9 commit; its stages stop at the first that fails, with -100; a solve
 * whose working record cannot be allocated fails with -100. A box solve runs on the layout its
 * commit wrote for the counts and sides in ints, whatever the layout slots ints[15..28] (and the
 * nonuniform ints[120]) hold by then, and leaves those slots as the caller set them. f holds every
 * node, x fastest; boundary arrays hold the nodes of their side. */

/** Fills the arrays for a 2-D box with nx by ny intervals. bc_type holds 4 letters D, N or P (in
 * either case) for x_start, x_end, y_start, y_end. Checks nothing. */
void qel_pdepl_avx512_kor_d_init_helmholtz_2d(const double* x_start, const double* x_end,
                                              const double* y_start, const double* y_end,
                                              const int64_t* nx, const int64_t* ny,
                                              const char* bc_type, const double* q, int64_t* ints,
                                              double* reals, int64_t* stat);
void qel_pdepl_avx512_kor_s_init_helmholtz_2d(const float* x_start, const float* x_end,
                                              const float* y_start, const float* y_end,
                                              const int64_t* nx, const int64_t* ny,
                                              const char* bc_type, const float* q, int64_t* ints,
                                              float* reals, int64_t* stat);
/** Sets up the x transforms and spectrum, multiplies f by hy^2 and folds the boundary values in.
 * bxs, bxe hold ny + 1 values, bys, bye nx + 1. reals needs nx + 7 + floor(3nx/2) elements (one
 * more for an x pair DN or ND), or nx + ny + 11 + 2 floor(3nx/4) for PP; ints[15..26] record the
 * layout.
 * A periodic x needs an even nx of at least 4 (an odd one from 5: -100, message 2; one below
 * 4: -1000, message 141); other pairs nx >= 2. */
void qel_pdepl_avx512_kor_d_commit_helmholtz_2d(double* f, const double* bxs, const double* bxe,
                                                const double* bys, const double* bye,
                                                void** x_handle, int64_t* ints, double* reals,
                                                int64_t* stat);
void qel_pdepl_avx512_kor_s_commit_helmholtz_2d(float* f, const float* bxs, const float* bxe,
                                                const float* bys, const float* bye, void** x_handle,
                                                int64_t* ints, float* reals, int64_t* stat);
/** Solves in place, and writes the values of the D sides (a corner of two takes the y side's). A
 * singular problem (N or P on all sides, q hy^2 within the tolerance of 0) gets the solution of
 * zero mean and status 1. */
void qel_pdepl_avx512_kor_d_helmholtz_2d(double* f, const double* bxs, const double* bxe,
                                         const double* bys, const double* bye, void** x_handle,
                                         int64_t* ints, double* reals, int64_t* stat);
void qel_pdepl_avx512_kor_s_helmholtz_2d(float* f, const float* bxs, const float* bxe,
                                         const float* bys, const float* bye, void** x_handle,
                                         int64_t* ints, float* reals, int64_t* stat);
/** Releases the descriptor in *x_handle and nulls it, for either precision, whatever ints[0] holds.
 * After a commit that set it up: 0. With no descriptor there (after init alone, a commit that
 * stopped before its set-up, or a second free): -1000, reported ("Error." and the transform's
 * status) while ints[1] is not 0, and nothing is harmed; but 0 where the commit's transform set-up
 * failed and marked the null handle (-1000 in the transform's status, ints[46]). ints[0] ends 0 or
 * -1000. */
void qel_pdepl_avx512_kor_free_helmholtz_2d(void** x_handle, int64_t* ints, int64_t* stat);
/** Releases both descriptors of a 3-D solver, each answering as the 2-D free does (the second's
 * status at ints[66]); the second also when the first fails, and either failure gives -1000. */
void qel_pdepl_avx512_kor_free_helmholtz_3d(void** x_handle, void** y_handle, int64_t* ints,
                                            int64_t* stat);

/** Fills the arrays for a 3-D box with nx by ny by nz intervals; bc_type holds 6 letters, for
 * x_start, x_end, y_start, y_end, z_start, z_end. The single init also keeps the counts as passed
 * in ints[122..124] and, with ints[4] set, lowers them to the unknowns of each direction, which
 * only the nonuniform solver serves: the uniform commit then refuses with -100. */
void qel_pdepl_avx512_kor_d_init_helmholtz_3d(const double* x_start, const double* x_end,
                                              const double* y_start, const double* y_end,
                                              const double* z_start, const double* z_end,
                                              const int64_t* nx, const int64_t* ny,
                                              const int64_t* nz, const char* bc_type,
                                              const double* q, int64_t* ints, double* reals,
                                              int64_t* stat);
void qel_pdepl_avx512_kor_s_init_helmholtz_3d(const float* x_start, const float* x_end,
                                              const float* y_start, const float* y_end,
                                              const float* z_start, const float* z_end,
                                              const int64_t* nx, const int64_t* ny,
                                              const int64_t* nz, const char* bc_type,
                                              const float* q, int64_t* ints, float* reals,
                                              int64_t* stat);
/** Sets up the x and y transforms and spectra, multiplies f by hz^2 and folds the six faces in.
 * The x faces hold (ny + 1)(nz + 1) values, y fastest; the y faces (nx + 1)(nz + 1), x fastest;
 * the z faces (nx + 1)(ny + 1). reals needs nx + ny + 7 elements, then floor(3n/2) + 2 for a
 * direction that is not periodic and 2 (floor(3n/4) + 1) for one that is, x before y: ints[22],
 * or ints[28] when y is periodic, holds the last position. A periodic x or y needs an even count
 * of at least 4 (an odd one from 5: -100, message 2 or 17; one below 4: -1000); a periodic z takes
 * any. */
void qel_pdepl_avx512_kor_d_commit_helmholtz_3d(double* f, const double* bxs, const double* bxe,
                                                const double* bys, const double* bye,
                                                const double* bzs, const double* bze,
                                                void** x_handle, void** y_handle, int64_t* ints,
                                                double* reals, int64_t* stat);
void qel_pdepl_avx512_kor_s_commit_helmholtz_3d(float* f, const float* bxs, const float* bxe,
                                                const float* bys, const float* bye,
                                                const float* bzs, const float* bze, void** x_handle,
                                                void** y_handle, int64_t* ints, float* reals,
                                                int64_t* stat);
/** Solves in place and writes the D faces in the order of their codes, the later face winning on
 * shared edges. Singular (N or P everywhere, q hz^2 within the tolerance of 0): status 1, zero
 * mean. */
void qel_pdepl_avx512_kor_d_helmholtz_3d(double* f, const double* bxs, const double* bxe,
                                         const double* bys, const double* bye, const double* bzs,
                                         const double* bze, void** x_handle, void** y_handle,
                                         int64_t* ints, double* reals, int64_t* stat);
void qel_pdepl_avx512_kor_s_helmholtz_3d(float* f, const float* bxs, const float* bxe,
                                         const float* bys, const float* bye, const float* bzs,
                                         const float* bze, void** x_handle, void** y_handle,
                                         int64_t* ints, float* reals, int64_t* stat);

/* The 3-D solver whose x mesh has the caller's steps, in single precision: f, the faces and the
 * counts as for the 3-D box, with x_steps holding the nx steps (as passed to init) of the x mesh;
 * the length in reals[0] only needs to be positive. The equation is not scaled: the solve runs
 * finite volumes along x after transforms along z (in *x_handle) and y (in *y_handle). reals needs
 * 5 (ny + nz)/2 + 14 + nx elements. With ints[4] set before init, f and the faces hold only the
 * unknowns (no D points, no periodic images) and the solve writes no boundary values. */
void qel_pdepl_avx512_kor_s_init_helmholtz_nonuniform_3d(const float* x_start, const float* x_end,
                                                         const float* y_start, const float* y_end,
                                                         const float* z_start, const float* z_end,
                                                         const int64_t* nx, const int64_t* ny,
                                                         const int64_t* nz, const char* bc_type,
                                                         const float* q, int64_t* ints,
                                                         float* reals, int64_t* stat);
/** Sets up the z and y transforms and spectra, folds the faces in (stage digits as for the box,
 * without the scaling) and stores the reciprocals of x_steps from reals[ints[120]] on. A commit
 * with a set-up refuses counts in ints[12..14] other than those that init derives from
 * ints[122..124] (-100, message 34): the steps are those of the counts as passed. A periodic z or
 * y needs an even count of at least 4 as passed, in ints[124] or ints[123] (an odd one from 5:
 * -100, message 37 or 38; one below 4: -1000); a periodic x takes any. */
void qel_pdepl_avx512_kor_s_commit_helmholtz_nonuniform_3d(
    float* f, const float* bxs, const float* bxe, const float* bys, const float* bye,
    const float* bzs, const float* bze, void** x_handle, void** y_handle, int64_t* ints,
    float* reals, const float* x_steps, int64_t* stat);
/** Solves in place. Singular when every side is N or P and q is within the tolerance of 0. */
void qel_pdepl_avx512_kor_s_helmholtz_nonuniform_3d(float* f, const float* bxs, const float* bxe,
                                                    const float* bys, const float* bye,
                                                    const float* bzs, const float* bze,
                                                    void** x_handle, void** y_handle, int64_t* ints,
                                                    float* reals, int64_t* stat);

/* Sphere solvers: -Laplacian u + q u = f on phi_start..phi_end by theta_start..theta_end of the
 * unit sphere (0 <= theta <= pi), f holding (n_phi + 1)(n_theta + 1) values, phi fastest. The
 * non-periodic solver (np) takes u = 0 on the region's edges; the periodic one (p) is periodic in
 * phi (n_phi even, at least 4) and passes through the poles when theta spans [0, pi] within the
 * tolerance (init then leaves ints[5] = 0, else 1 and u = 0 on the theta edges). reals needs
 * n_phi + n_theta + 10 + floor(3 n_phi/2) elements (np) or + 2 floor(3 n_phi/4) + 1 (p). Statuses
 * as for the boxes; a solve whose layout slots ints[15..26] differ from the commit's warns (903)
 * and gives 1: it runs on the blocks the commit laid out, and leaves the slots as the caller set
 * them (nothing tells whether blocks moved elsewhere lie inside reals). A commit with set-up scales
 * q by h_theta^2 once; 9 and 99 rescale only f for a new right-hand side, and 909 and 999 change
 * nothing. A p problem through the poles with |q| below the tolerance is singular: the solution of
 * zero mean, status 1. The p commit refuses an odd n_phi with -100 and message 10202; n_phi = 2
 * fails the transforms' commit with -1000. */
void qel_pdepl_avx512_kor_d_init_sph_np(const double* phi_start, const double* phi_end,
                                        const double* theta_start, const double* theta_end,
                                        const int64_t* n_phi, const int64_t* n_theta,
                                        const double* q, int64_t* ints, double* reals,
                                        int64_t* stat);
void qel_pdepl_avx512_kor_s_init_sph_np(const float* phi_start, const float* phi_end,
                                        const float* theta_start, const float* theta_end,
                                        const int64_t* n_phi, const int64_t* n_theta,
                                        const float* q, int64_t* ints, float* reals, int64_t* stat);
void qel_pdepl_avx512_kor_d_init_sph_p(const double* phi_start, const double* phi_end,
                                       const double* theta_start, const double* theta_end,
                                       const int64_t* n_phi, const int64_t* n_theta,
                                       const double* q, int64_t* ints, double* reals,
                                       int64_t* stat);
void qel_pdepl_avx512_kor_s_init_sph_p(const float* phi_start, const float* phi_end,
                                       const float* theta_start, const float* theta_end,
                                       const int64_t* n_phi, const int64_t* n_theta, const float* q,
                                       int64_t* ints, float* reals, int64_t* stat);
/** Set-up of the phi transforms (np: one in *handle; p: two, in *handle and *handle2), the node
 * sines and the spectrum, then the scaling of row j of f by h_theta^2 sin(theta_j). */
void qel_pdepl_avx512_kor_d_commit_sph_np(double* f, void** handle, int64_t* ints, double* reals,
                                          int64_t* stat);
void qel_pdepl_avx512_kor_s_commit_sph_np(float* f, void** handle, int64_t* ints, float* reals,
                                          int64_t* stat);
void qel_pdepl_avx512_kor_d_commit_sph_p(double* f, void** handle, void** handle2, int64_t* ints,
                                         double* reals, int64_t* stat);
void qel_pdepl_avx512_kor_s_commit_sph_p(float* f, void** handle, void** handle2, int64_t* ints,
                                         float* reals, int64_t* stat);
/** Solves in place; the periodic solve runs on *handle2 alone. */
void qel_pdepl_avx512_kor_d_sph_np(double* f, void** handle, int64_t* ints, double* reals,
                                   int64_t* stat);
void qel_pdepl_avx512_kor_s_sph_np(float* f, void** handle, int64_t* ints, float* reals,
                                   int64_t* stat);
void qel_pdepl_avx512_kor_d_sph_p(double* f, void** handle, void** handle2, int64_t* ints,
                                  double* reals, int64_t* stat);
void qel_pdepl_avx512_kor_s_sph_p(float* f, void** handle, void** handle2, int64_t* ints,
                                  float* reals, int64_t* stat);
/** Release the descriptors, answering as the 2-D free does (the second transform's status at
 * ints[86]); p frees *handle2 only when *handle was freed, so a free after init alone answers -1000
 * and leaves *handle2 alone. */
void qel_pdepl_avx512_kor_free_sph_np(void** handle, int64_t* ints, int64_t* stat);
void qel_pdepl_avx512_kor_free_sph_p(void** handle, void** handle2, int64_t* ints, int64_t* stat);

/** Prints the solvers' diagnostic `*code` as the switches of ints say, counting elements from 0
 * (_c) or from 1 (_f). Changes nothing; text is not read. */
void qel_pdepl_avx512_kor_d_pl_print_diagnostics_c(const int64_t* code, int64_t* ints,
                                                   double* reals, const char* text);
void qel_pdepl_avx512_kor_d_pl_print_diagnostics_f(const int64_t* code, int64_t* ints,
                                                   double* reals, const char* text);
void qel_pdepl_avx512_kor_s_pl_print_diagnostics_c(const int64_t* code, int64_t* ints, float* reals,
                                                   const char* text);
void qel_pdepl_avx512_kor_s_pl_print_diagnostics_f(const int64_t* code, int64_t* ints, float* reals,
                                                   const char* text);

QEL_END_C
