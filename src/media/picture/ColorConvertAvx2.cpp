// Built with -mavx2: 32 pixels a step.
#include "media/picture/ColorKernels.h"
#include "media/picture/SimdTraits.h"

TOLVANE_COLOR_BODIES(Avx2, TAvx2)
