// fieldmap: georeferenced rasters in and out of seed maps.
#include "program_edge.h"

int main()
{
    return 1;
}
