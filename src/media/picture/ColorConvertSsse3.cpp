// Built with -mssse3: 16 pixels a step.
#include "media/picture/ColorKernels.h"
#include "media/picture/SimdTraits.h"

TOLVANE_COLOR_BODIES(Ssse3, TSsse3)
