// Built with -mavx2: 32 pixels a step. Without byte permutes over 256
// entries, the table is looked up 16 entries at a time: each byte takes the
// part its high nibble selects, indexed by its low nibble.
#include "jobs/effects/FrameEffectsKernels.h"
#include "jobs/effects/FrameEffectsSimd.h"
#include "media/picture/SimdTraits.h"

namespace {

struct TNibbleTable {
  __m256i Part[16];
  explicit TNibbleTable(const uint8_t* t) {
    for (int k = 0; k < 16; ++k)
      Part[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * k)));
  }
  __m256i operator()(__m256i index) const {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(index, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(index, 4), nibble);
    __m256i out = _mm256_shuffle_epi8(Part[0], low);
    for (int k = 1; k < 16; ++k)
      out = _mm256_blendv_epi8(out, _mm256_shuffle_epi8(Part[k], low),
                               _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(k))));
    return out;
  }
};

}  // namespace

void ColorPassAvx2(uint8_t* pixels, int steps, int saturation, const uint8_t table[256]) {
  ColorPassSimd<TAvx2>(pixels, steps, saturation, TNibbleTable(table));
}
