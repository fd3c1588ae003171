// Built with -mavx512bw: 64 pixels a step.
#include "media/picture/ColorKernels.h"
#include "media/picture/SimdTraits.h"

TOLVANE_COLOR_BODIES(Avx512, TAvx512)
