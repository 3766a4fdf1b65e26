// Vectors and matrices whose index ranges the caller chooses, so that a field
// is indexed 1..5000 and a colour table 0..255 with plain subscripts.
//
// Every allocation holds one spare element before the lowest valid index.
// A matrix is one row-pointer table plus one contiguous element block.
// Nothing is cleared: the owner clears or fills what it reads.
// An allocation that fails hands back failure::kind::out_of_memory with the
// step's designed text ("allocation failure in vector()", "allocation
// failure 2 in matrix()", ...) and holds nothing: the steps already taken
// are given back.  A range with high < low, or an element count whose size
// in bytes overflows or exceeds PTRDIFF_MAX, counts as a failure of the
// allocation step concerned.
#pragma once

#include "outcome.h"

namespace seedbank {

outcome<float *> vector(long nl, long nh);
outcome<int *> ivector(long nl, long nh);
outcome<unsigned char *> cvector(long nl, long nh);
outcome<unsigned long *> lvector(long nl, long nh);
outcome<double *> dvector(long nl, long nh);

outcome<float **> matrix(long nrl, long nrh, long ncl, long nch);
outcome<double **> dmatrix(long nrl, long nrh, long ncl, long nch);
outcome<unsigned char **> cmatrix(long nrl, long nrh, long ncl, long nch);
outcome<int **> imatrix(long nrl, long nrh, long ncl, long nch);
outcome<float **> submatrix(float **a, long oldrl, long oldrh, long oldcl, long oldch, long newrl, long newcl);
outcome<float **> convert_matrix(float *a, long nrl, long nrh, long ncl, long nch);
outcome<float ***> f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);

void free_vector(float *v, long nl, long nh);
void free_ivector(int *v, long nl, long nh);
void free_cvector(unsigned char *v, long nl, long nh);
void free_lvector(unsigned long *v, long nl, long nh);
void free_dvector(double *v, long nl, long nh);
void free_matrix(float **m, long nrl, long nrh, long ncl, long nch);
void free_dmatrix(double **m, long nrl, long nrh, long ncl, long nch);
void free_cmatrix(unsigned char **m, long nrl, long nrh, long ncl, long nch);
void free_imatrix(int **m, long nrl, long nrh, long ncl, long nch);
void free_submatrix(float **b, long nrl, long nrh, long ncl, long nch);
void free_convert_matrix(float **b, long nrl, long nrh, long ncl, long nch);
void free_f3tensor(float ***t, long nrl, long nrh, long ncl, long nch, long ndl, long ndh);

}  // namespace seedbank
