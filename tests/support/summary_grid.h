// The summarisers' canvas as tests hold it, for tests linked with
// summary_pipeline.
#pragma once
#include "owners.h"
#include "summary_margins.h"

// The canvas `field` (1..canvas_side both ways) and the colour table
// `pallet` (0..255), each released by its owner.
struct field_grid {
    seedbank::owned_cmatrix field_owner{1, seedbank::summarize::canvas_side, 1, seedbank::summarize::canvas_side};
    seedbank::owned_cvector pallet_owner{0, 255};
    unsigned char **field = field_owner.get();
    unsigned char *pallet = pallet_owner.get();
};
