// The hook's 4:2:0 <-> 24-bit BGR conversions: every instruction-set path
// gives the scalar bytes (odd sizes, padded rows), the results stay within a
// step of the exact formulas, and the matrix and range follow the picture.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "media/picture/ColorConvert.h"
#include "media/picture/PictureScale.h"

namespace {

// Owns the three planes of a w×h 4:2:0 picture, laid out in the pointer and stride arrays the
// conversions take. Chroma sizes are rounded up, so a 15×3 picture gets 8×2 chroma samples. The
// unused fourth entry is null with a stride of 0.
struct Planes {
  int w, h;
  std::vector<uint8_t> y, u, v;
  uint8_t* data[4];
  int linesize[4];
  // Rows padded past the picture, as decoders lay them out.
  Planes(int width, int height) : w(width), h(height) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // The padding differs per plane: a 15-wide picture gets luma rows of 20 bytes and chroma rows
    // of 11. Code that took the width for the stride would therefore read the wrong bytes.
    linesize[0] = w + 5, linesize[1] = linesize[2] = cw + 3, linesize[3] = 0;
    y.assign(static_cast<size_t>(linesize[0]) * h, 0);
    u.assign(static_cast<size_t>(linesize[1]) * ch, 0);
    v.assign(static_cast<size_t>(linesize[2]) * ch, 0);
    // data points into this object's own vectors; a copy of a Planes would still point at the
    // original's vectors.
    data[0] = y.data(), data[1] = u.data(), data[2] = v.data(), data[3] = nullptr;
  }
};

struct Bgr {
  int stride;
  std::vector<uint8_t> bytes;
  // Rows are 3w + 7 bytes, so every row ends in 7 unused bytes; at() returns the address of a
  // pixel's blue, green, red triple.
  Bgr(int w, int h) : stride(w * 3 + 7), bytes(static_cast<size_t>(stride) * h, 0) {}
  uint8_t* at(int x, int y) { return bytes.data() + static_cast<size_t>(y) * stride + 3 * x; }
};

// Fills with values from lo to hi inclusive, drawn from the seeded engine, so every run converts
// the same bytes.
void Fill(std::vector<uint8_t>& v, std::mt19937& rng, int lo, int hi) {
  std::uniform_int_distribution<int> d(lo, hi);
  for (auto& b : v) b = static_cast<uint8_t>(d(rng));
}

// Picture bytes only: padding may differ.
bool SamePicture(const Planes& a, const Planes& b) {
  for (int p = 0; p < 3; ++p) {
    // Planes 1 and 2 are compared at the rounded-up half size, and only picture bytes are read,
    // never the row padding.
    const int w = p ? (a.w + 1) / 2 : a.w, h = p ? (a.h + 1) / 2 : a.h;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        if (a.data[p][r * a.linesize[p] + x] != b.data[p][r * b.linesize[p] + x]) return false;
  }
  return true;
}

class ColorConvertTest : public ::testing::Test {
 protected:
  // Raises the limit back to Avx512 after every test, so a None or lower level set inside one test
  // does not carry into the next.
  void TearDown() override { LimitColorConvertSimd(TColorSimd::Avx512); }
};

const char* SimdName(TColorSimd level) {
  return level == TColorSimd::Ssse3 ? "SSSE3" : level == TColorSimd::Avx2 ? "AVX2" : "AVX512BW";
}

class ColorConvertSimdTest : public ColorConvertTest, public testing::WithParamInterface<TColorSimd> {};

// Each instruction set against the scalar code; a set this processor lacks is
// skipped, not run on another body.
TEST_P(ColorConvertSimdTest, MatchesTheScalarCode) {
  const TColorSimd level = GetParam();
  // ColorConvertSimd reports what this processor offers; levels compare by their order, so a
  // parameter above it skips.
  if (ColorConvertSimd() < level) GTEST_SKIP() << SimdName(level) << " is not on this processor";
  std::mt19937 rng(11);
  // Widths such as 15, 17, 33, 47 and 113 are not multiples of 16 or 32. Odd sizes also leave a
  // last chroma column or row that covers a single luma pixel.
  for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {15, 3}, {17, 4}, {33, 5}, {47, 2}, {64, 7}, {113, 6}}) {
    // Every pairing of BT.709 or not with full or limited range.
    for (const TYuvColorimetry colorimetry :
         {TYuvColorimetry{false, false}, {false, true}, {true, false}, {true, true}}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " 709=" << colorimetry.Bt709
                                      << " full=" << colorimetry.FullRange);
      Planes src(w, h);
      Fill(src.y, rng, 0, 255), Fill(src.u, rng, 0, 255), Fill(src.v, rng, 0, 255);
      Bgr in(w, h);
      Fill(in.bytes, rng, 0, 255);
      // None forces the scalar code, whose output is the reference; the level under test is set
      // only for the second pair of calls.
      LimitColorConvertSimd(TColorSimd::None);
      Bgr slowBgr(w, h);
      Planes slowYuv(w, h);
      Yuv420ToBgr24(src.data, src.linesize, w, h, slowBgr.bytes.data(), slowBgr.stride, colorimetry);
      Bgr24ToYuv420(in.bytes.data(), in.stride, w, h, slowYuv.data, slowYuv.linesize, colorimetry);
      LimitColorConvertSimd(level);
      Bgr fastBgr(w, h);
      Planes fastYuv(w, h);
      Yuv420ToBgr24(src.data, src.linesize, w, h, fastBgr.bytes.data(), fastBgr.stride, colorimetry);
      Bgr24ToYuv420(in.bytes.data(), in.stride, w, h, fastYuv.data, fastYuv.linesize, colorimetry);
      // Both Bgr buffers start zeroed and are compared whole, so a write into a row's 7 padding
      // bytes by only one path also fails here.
      ASSERT_EQ(fastBgr.bytes, slowBgr.bytes);
      ASSERT_TRUE(SamePicture(fastYuv, slowYuv));
      // The screen's 32-bit pixels: the same colours with 255 after them.
      const int stride32 = 4 * w + 12;
      // Filled with 7 so that a byte the conversion left alone can be told apart; stride32 leaves
      // 12 spare bytes per row.
      std::vector<uint8_t> bgra(static_cast<size_t>(stride32) * h, 7);
      Yuv420ToBgra32(src.data, src.linesize, w, h, bgra.data(), stride32, colorimetry);
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = bgra.data() + static_cast<size_t>(r) * stride32 + 4 * x;
          ASSERT_EQ(p[0], slowBgr.at(x, r)[0]) << x << "," << r;
          ASSERT_EQ(p[1], slowBgr.at(x, r)[1]) << x << "," << r;
          ASSERT_EQ(p[2], slowBgr.at(x, r)[2]) << x << "," << r;
          ASSERT_EQ(p[3], 255) << x << "," << r;
        }
      // Nothing past the row is written.
      for (int r = 0; r < h; ++r) ASSERT_EQ(bgra[static_cast<size_t>(r) * stride32 + 4 * w], 7);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Simd, ColorConvertSimdTest,
                         testing::Values(TColorSimd::Ssse3, TColorSimd::Avx2, TColorSimd::Avx512),
                         [](const testing::TestParamInfo<TColorSimd>& info) { return SimdName(info.param); });

// Within one step of the exact BT.601 limited-range formulas, both ways.
TEST_F(ColorConvertTest, StaysWithinAStepOfTheFormulas) {
  std::mt19937 rng(5);
  const int w = 64, h = 4;
  Planes src(w, h);
  Fill(src.y, rng, 16, 235), Fill(src.u, rng, 16, 240), Fill(src.v, rng, 16, 240);
  Bgr out(w, h);
  Yuv420ToBgr24(src.data, src.linesize, w, h, out.bytes.data(), out.stride, {});
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      // Limited range maps luma 16..235 onto 0..255, a factor of 255/219 ≈ 1.164383, and centres
      // chroma on 128; pixel (x, r) takes its chroma from the sample at (x/2, r/2).
      const double y = 1.164383 * (src.y[r * src.linesize[0] + x] - 16);
      const double u = src.u[(r / 2) * src.linesize[1] + x / 2] - 128.0;
      const double v = src.v[(r / 2) * src.linesize[2] + x / 2] - 128.0;
      // Ordered blue, green, red, as the bytes lie in a Bgr row.
      const double want[3] = {y + 2.017232 * u, y - 0.391762 * u - 0.812968 * v, y + 1.596027 * v};
      for (int k = 0; k < 3; ++k)
        ASSERT_LE(std::abs(out.at(x, r)[k] - std::clamp(std::lround(want[k]), 0L, 255L)), 1) << x << "," << r;
    }

  Bgr in(w, h);
  Fill(in.bytes, rng, 0, 255);
  Planes back(w, h);
  Bgr24ToYuv420(in.bytes.data(), in.stride, w, h, back.data, back.linesize, {});
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = in.at(x, r);
      const double y = 16 + 0.256788 * p[2] + 0.504129 * p[1] + 0.097906 * p[0];
      ASSERT_LE(std::abs(back.y[r * back.linesize[0] + x] - std::lround(y)), 1);
      // Chroma is checked once per 2×2 block, at its top-left pixel, against the mean of the four
      // pixels' colours. At 64×4 both sizes are even, so x + 1 and r + 1 stay inside the picture.
      if (r % 2 || x % 2) continue;
      double s[3] = {};
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          for (int k = 0; k < 3; ++k) s[k] += in.at(x + dx, r + dy)[k] / 4.0;
      const double u = 128 - 0.148223 * s[2] - 0.290993 * s[1] + 0.439216 * s[0];
      const double v = 128 + 0.439216 * s[2] - 0.367788 * s[1] - 0.071427 * s[0];
      ASSERT_LE(std::abs(back.u[(r / 2) * back.linesize[1] + x / 2] - std::lround(u)), 1);
      ASSERT_LE(std::abs(back.v[(r / 2) * back.linesize[2] + x / 2] - std::lround(v)), 1);
    }
}

TEST_F(ColorConvertTest, MatrixAndRangeFollowThePicture) {
  struct Case {
    AVPixelFormat format;
    AVColorSpace space;
    AVColorRange range;
    int y, u, v;  // pure red
  };
  // Untagged YUV420P gives the same values as BT.470BG limited range, and untagged YUVJ420P gives
  // the full-range ones; a 2×2 picture has a single chroma sample, so p.u[0] and p.v[0] cover all
  // of it.
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 81, 90, 240},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, 81, 90, 240},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 63, 102, 240},
      {AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 76, 85, 255},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 54, 99, 255},
  };
  for (const Case& c : cases) {
    TYuvColorimetry colorimetry;
    ASSERT_TRUE(YuvColorimetryOf(c.format, c.space, c.range, &colorimetry));
    Bgr red(2, 2);
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 2; ++x) red.at(x, r)[2] = 255;
    Planes p(2, 2);
    Bgr24ToYuv420(red.bytes.data(), red.stride, 2, 2, p.data, p.linesize, colorimetry);
    EXPECT_NEAR(p.y[0], c.y, 1) << c.space << "/" << c.range;
    EXPECT_NEAR(p.u[0], c.u, 1) << c.space << "/" << c.range;
    EXPECT_NEAR(p.v[0], c.v, 1) << c.space << "/" << c.range;
    Bgr back(2, 2);
    Yuv420ToBgr24(p.data, p.linesize, 2, 2, back.bytes.data(), back.stride, colorimetry);
    EXPECT_NEAR(back.at(1, 1)[2], 255, 2);
    EXPECT_NEAR(back.at(1, 1)[1], 0, 2);
    EXPECT_NEAR(back.at(1, 1)[0], 0, 2);
  }
  TYuvColorimetry colorimetry;
  // Formats other than planar 4:2:0 are refused: 4:2:2 planar and NV12 return false.
  EXPECT_FALSE(YuvColorimetryOf(AV_PIX_FMT_YUV422P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, &colorimetry));
  EXPECT_FALSE(YuvColorimetryOf(AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, &colorimetry));
}

// The screen shows a picture by its tags; untagged HD is BT.709.
TEST_F(ColorConvertTest, DisplayColorimetryFollowsTagsThenSize) {
  struct Case {
    AVPixelFormat format;
    AVColorSpace space;
    AVColorRange range;
    int width, height;
    bool bt709, full;
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 640, 360, true, false},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, 1920, 1080, false, false},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_UNSPECIFIED, 720, 480, false, false},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 720, 576, false, false},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 1280, 720, true, false},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 960, 720, true, false},
      {AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 320, 240, false, true},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 1920, 1080, true, true},
      {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, 3840, 2160, true, false},
  };
  // Tags decide first: BT.709 at 640×360 stays BT.709, and BT.470BG at 1920×1080 does not become
  // it. Untagged pictures go by size: 720×576 is not BT.709, but 1280×720 and 960×720 are. A
  // BT.2020 tag also sets Bt709.
  for (const Case& c : cases) {
    const TYuvColorimetry got = DisplayColorimetryOf(c.format, c.space, c.range, c.width, c.height);
    EXPECT_EQ(got.Bt709, c.bt709) << c.space << " " << c.width << "x" << c.height;
    EXPECT_EQ(got.FullRange, c.full) << c.space << " " << c.width << "x" << c.height;
  }
}

// A plane at its own size is copied; a flat plane stays flat at any size;
// shrinking averages what each output sample covers.
TEST(PlaneScalerTest, CopiesKeepsFlatAndAverages) {
  std::mt19937 rng(3);
  std::vector<uint8_t> src(37 * 21);
  Fill(src, rng, 0, 255);
  TPlaneScaler scaler;
  std::vector<uint8_t> same(40 * 21, 0);
  // The arguments are the source pointer, stride, width and height, then the same four for the
  // destination. A destination stride of 40 checks that each row lands at its own stride.
  scaler.Scale(src.data(), 37, 37, 21, same.data(), 40, 37, 21);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(same[y * 40 + x], src[y * 37 + x]) << x << "," << y;

  std::vector<uint8_t> flat(64 * 48, 77);
  for (auto [w, h] : {std::pair{1, 1}, {13, 7}, {64, 48}, {150, 97}, {640, 480}}) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    scaler.Scale(flat.data(), 64, 64, 48, out.data(), w, w, h);
    for (uint8_t v : out) ASSERT_EQ(v, 77) << w << "x" << h;
  }

  // Columns alternating 0 and 200 shrunk by 4 give their mean, not stripes.
  std::vector<uint8_t> stripes(64 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) stripes[y * 64 + x] = x % 2 ? 200 : 0;
  std::vector<uint8_t> small(16 * 2);
  // 64 columns into 16 gives each output sample 4 columns, two at 0 and two at 200, for a mean of
  // 100; the edge outputs 0 and 15 are not checked.
  scaler.Scale(stripes.data(), 64, 64, 8, small.data(), 16, 16, 2);
  for (int x = 1; x < 15; ++x) EXPECT_NEAR(small[x], 100, 2) << x;

  // Enlarging a two-sample ramp interpolates between them.
  const uint8_t ramp[2] = {0, 200};
  std::vector<uint8_t> wide(8);
  scaler.Scale(ramp, 2, 2, 1, wide.data(), 8, 8, 1);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[7], 200);
  for (int x = 1; x < 8; ++x) EXPECT_GE(wide[x], wide[x - 1]);
}

TEST(PlaneScalerTest, Yuv420PlanesScaleTogether) {
  Planes src(64, 32);
  std::fill(src.y.begin(), src.y.end(), 100);
  std::fill(src.u.begin(), src.u.end(), 60);
  std::fill(src.v.begin(), src.v.end(), 200);
  TYuv420Scaler scaler;
  const uint8_t* data[3] = {src.data[0], src.data[1], src.data[2]};
  const int linesize[3] = {src.linesize[0], src.linesize[1], src.linesize[2]};
  // 64×32 becomes 30×14 with 15×7 chroma: index 29 is the last luma column, 14 the last chroma
  // column, and row 6 the last chroma row. A zero width is refused.
  ASSERT_TRUE(scaler.Scale(data, linesize, 64, 32, 30, 14));
  EXPECT_EQ(scaler.Data()[0][29], 100);
  EXPECT_EQ(scaler.Data()[1][14], 60);
  EXPECT_EQ(scaler.Data()[2][scaler.Linesize()[2] * 6 + 14], 200);
  EXPECT_FALSE(scaler.Scale(data, linesize, 64, 32, 0, 14));
}

}  // namespace
