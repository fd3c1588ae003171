// Picture effects and watermarks: the colour and exposure passes against
// worked values, blending and its clipping, the hook handler on single
// pictures, through a conversion, and through tolvane-convert.
#include <filesystem>
#include <mutex>
#include <random>

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/effects/FrameEffects.h"
#include "jobs/effects/WatermarkRenderer.h"
#include "media/common/FFmpegLogger.h"
#include "media/engine/ConvertEngine.h"
#include "media/picture/Bitmap.h"
#include "media/picture/ColorConvert.h"

namespace {

// One row of grey pixels, one per level.
TBitmap GreyRow(const std::vector<int>& levels) {
  // Makes a bitmap one row high with one pixel per entry, and sets all three bytes of each pixel
  // to that level. memset keeps only the low byte, so only levels from 0 to 255 mean what they
  // say.
  TBitmap b(static_cast<int>(levels.size()), 1);
  for (size_t i = 0; i < levels.size(); ++i) std::memset(b.ScanLine(0) + i * 3, levels[i], 3);
  return b;
}

// Reads back the first byte of each pixel in row 0. It also fails the test when a pixel's three
// bytes differ, so a pass that tints grey input is caught even though only one channel is
// returned.
std::vector<int> Channel0(const TBitmap& b) {
  std::vector<int> out;
  for (int x = 0; x < b.Width(); ++x) {
    const uint8_t* p = b.ScanLine(0) + x * 3;
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << x << " is not grey";
    out.push_back(p[0]);
  }
  return out;
}

// Fills the w * 3 pixel bytes of every row from a Mersenne Twister with a fixed seed. Each call
// with the same seed gives the same picture, so two code paths under comparison see identical
// input. Bytes past w * 3 in a row are not written here.
TBitmap Noise(int w, int h, unsigned seed) {
  TBitmap b(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(rng());
  return b;
}

// Compares sizes, then only the w * 3 pixel bytes of each row, so any row padding is ignored.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.Width()) * 3) != 0) return false;
  return true;
}

// Returns the pixel's three bytes in memory order. The expected values in these tests put blue
// first and red last: Qt's red comes back as {0, 0, 254} and blue as {254, 0, 0}.
std::array<int, 3> Pixel(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * 3;
  return {p[0], p[1], p[2]};
}

// ASSERT_TRUE inside a void helper only returns from the helper on failure. The calling test goes
// on, but gtest still records the failure.
void SaveBmp(const std::string& file, int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(color);
  ASSERT_TRUE(image.save(QString::fromStdString(file), "BMP"));
}

// Returns at once when text can already be drawn. Otherwise it selects the offscreen platform,
// unless one is already set, so no display is needed. argc and argv are static because
// QGuiApplication keeps references to them for its whole life. The static application is built at
// most once and never destroyed.
void EnsureGuiApplication() {
  if (CanDrawWatermarkText()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tolvane_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// Kind 1 is an image item. The default 0 to 1000 s window covers every picture time these tests
// use. Width and height are left untouched, and a later test sets them to stretch the image.
TWmRec ImageItem(const std::string& file, int left, int top, int alpha = 255, int from = 0, int to = 1000) {
  TWmRec r;
  r.Kind = 1;
  r.ImageFile = QString::fromStdString(file);
  r.ImageLeft = left, r.ImageTop = top, r.ImageAlpha = alpha;
  r.StartSec = from, r.EndSec = to;
  return r;
}

// Kind 0 is a text item, bold 20-point yellow Sans over blue. The box is set to
// WatermarkTextExtent, so it starts out exactly the size of the rendered text. Tests that want a
// larger box grow TextWidth and TextHeight afterwards.
TWmRec TextItem(const QString& text, int left, int top, int alpha, bool background) {
  TWmRec r;
  r.Kind = 0;
  r.Text = text;
  r.Font.Family = "Sans";
  r.Font.PointSize = 20;
  r.Font.Styles = TWmFont::Bold;
  r.Font.Color = QColor(255, 255, 0);
  r.BackColor = QColor(0, 0, 255);
  r.UseBackColor = background;
  const QSize extent = WatermarkTextExtent(text, r.Font);
  r.TextLeft = left, r.TextTop = top, r.TextWidth = extent.width(), r.TextHeight = extent.height();
  r.TextAlpha = alpha;
  r.EndSec = 1000;
  return r;
}

// Runs the handler on one picture as the engine would; returns Update.
bool Hook(TWatermarkRenderer& renderer, TBitmap& picture, int64_t ptsUs = 0) {
  // Task 0 is the one the fixture's lookup maps to its record. The sender is null, as the handler
  // is called directly rather than by an engine.
  THookInfo info;
  info.TaskIndex = 0;
  info.Bitmap = &picture;
  info.PTS = ptsUs;
  renderer.EngineCustomHook(nullptr, &info);
  EXPECT_FALSE(info.StopHook);
  return info.Update;
}

}  // namespace

// Brightness 256 and saturation 256 are neutral. Level 170 stays at 170 under both contrast +50
// and -50, so contrast turns levels around 170. For example, 200 goes to 212 at +50 and to 191 at
// -50. Brightness 512 doubles a level and clips it, so 64 becomes 127 and 128 becomes 255.
TEST(EffectsTest, ColorPassMatchesWorkedValues) {
  struct Case {
    int b, c, s;
    std::vector<int> in, out;
  } cases[] = {
      {256, 50, 256, {0, 64, 128, 170, 200, 255}, {0, 20, 111, 170, 212, 255}},
      {256, -50, 256, {0, 64, 128, 170, 200, 255}, {50, 95, 140, 170, 191, 230}},
      {512, 0, 256, {0, 1, 64, 128}, {0, 1, 127, 255}},
      {0, 0, 256, {0, 1, 64, 128, 255}, {1, 1, 1, 1, 1}},
      // The stored neutral brightness steps level 200 down before contrast.
      {255, 10, 255, {200}, {199}},
      {256, 10, 256, {200}, {200}},
  };
  // Each case runs on a fresh row, so the cases cannot affect one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "b=" << c.b << " c=" << c.c << " s=" << c.s);
    TBitmap row = GreyRow(c.in);
    AdjustColors(row, c.b, c.c, c.s);
    EXPECT_EQ(Channel0(row), c.out);
  }

  // Saturation on one coloured pixel whose channel mean is (10 + 100 + 250) / 3 = 120. At 0 every
  // channel becomes 120. At 512 each channel lies twice as far from 120 and is clipped: 10 becomes
  // -100, clipped to 0; 100 becomes 80; 250 becomes 380, clipped to 255.
  struct Sat {
    int s;
    std::array<int, 3> out;
  } sats[] = {{0, {120, 120, 120}}, {512, {0, 80, 255}}, {256, {10, 100, 250}}};
  for (const Sat& s : sats) {
    TBitmap px(1, 1);
    px.Fill(10, 100, 250);
    AdjustColors(px, 256, 0, s.s);
    EXPECT_EQ(Pixel(px, 0, 0), s.out) << "s=" << s.s;
  }
}

// The neutral triple 256, 0, 256 must return the input bytes unchanged, on a 37-pixel-wide picture
// with odd row sizes.
TEST(EffectsTest, ColorPassLimits) {
  const TBitmap noise = Noise(37, 11, 1);
  TBitmap same = noise;
  AdjustColors(same, 256, 0, 256);
  EXPECT_TRUE(SamePixels(same, noise));

  // Contrast -100 flattens everything to 170, whatever the other two say.
  for (auto [b, s] : {std::pair{0, 0}, {255, 255}, {512, 512}, {300, 100}}) {
    TBitmap p = noise;
    AdjustColors(p, b, -100, s);
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < p.Width() * 3; ++x) ASSERT_EQ(p.ScanLine(y)[x], 170) << b << "/" << s;
  }

  // Contrast 100 and 99 must give identical bytes, so the top of the range saturates rather than
  // going any further.
  TBitmap at100 = noise, at99 = noise;
  AdjustColors(at100, 256, 100, 256);
  AdjustColors(at99, 256, 99, 256);
  EXPECT_TRUE(SamePixels(at100, at99));
}

// Levels 0 and 255 never move at any exposure, and exposure 0 returns the input unchanged.
// Positive values lift the middle levels and negative values pull them down. For example, 128
// becomes 196 at +100 and 0 at -100.
TEST(EffectsTest, ExposureMatchesWorkedValues) {
  const std::vector<int> levels = {0, 1, 32, 64, 128, 192, 254, 255};
  struct Case {
    float e;
    std::vector<int> out;
  } cases[] = {
      {100, {0, 2, 71, 125, 196, 235, 254, 255}},
      {512, {0, 8, 173, 228, 252, 254, 255, 255}},
      {-100, {0, 0, 0, 0, 0, 52, 251, 255}},
      {-255, {0, 0, 0, 0, 0, 0, 203, 255}},
      {0, levels},
  };
  for (const Case& c : cases) {
    TBitmap row = GreyRow(levels);
    AdjustExposure(row, c.e);
    EXPECT_EQ(Channel0(row), c.out) << "e=" << c.e;
  }
}

// The fused sweep and the cached tables give the bytes of the two passes
// built afresh, also when values alternate between pictures.
TEST(EffectsTest, FusedPassEqualsTheTwoPasses) {
  // The third set of values repeats the first after a different set. Tables cached from an earlier
  // picture must therefore be rebuilt or reused correctly when values change back.
  const TBitmap noise = Noise(64, 9, 2);
  struct V {
    int b, c, s, e;
  } values[] = {{300, 20, 400, 50}, {200, -30, 100, -80}, {300, 20, 400, 50}, {255, 0, 255, 512}};
  for (const V& v : values) {
    TBitmap twoPasses = noise, fused = noise;
    AdjustColors(twoPasses, v.b, v.c, v.s);
    AdjustExposure(twoPasses, static_cast<float>(v.e));
    AdjustColorsAndExposure(fused, v.b, v.c, v.s, static_cast<float>(v.e));
    EXPECT_TRUE(SamePixels(twoPasses, fused)) << v.b << " " << v.c << " " << v.s << " " << v.e;
  }
}

// Each SIMD sweep gives the scalar bytes, tails of rows included; a sweep
// this processor lacks is skipped, not run on another body.
class EffectsSimdTest : public testing::TestWithParam<TColorSimd> {
 protected:
  // Restores the widest level after every case, including a skipped or failing one, so later tests
  // are not held to a lower SIMD level.
  void TearDown() override { LimitColorConvertSimd(TColorSimd::Avx512); }
};

TEST_P(EffectsSimdTest, MatchesTheScalarCode) {
  const TColorSimd simd = GetParam();
  // Lifting the limit first makes ColorConvertSimd report what the processor offers, not a limit
  // left over from an earlier run. The >= test relies on the enum's order running from None up to
  // Avx512.
  LimitColorConvertSimd(TColorSimd::Avx512);
  // The AVX-512 colour pass needs the byte permutes as well.
  const bool present = ColorConvertSimd() >= simd && (simd != TColorSimd::Avx512 || __builtin_cpu_supports("avx512vbmi"));
  if (!present) GTEST_SKIP() << (simd == TColorSimd::Avx2 ? "AVX2" : "AVX512BW with VBMI") << " is not on this processor";
  // 150 pixels make 450 bytes per row, which is not a multiple of 32 or 64. Every row therefore
  // ends in a partial vector block, and that tail must match the scalar output too.
  const TBitmap noise = Noise(150, 5, 3);
  struct V {
    int b, c, s, e;
  } values[] = {{256, 0, 256, 0}, {0, 100, 0, 512}, {512, -100, 512, -255}, {300, 20, 400, 50}, {255, -37, 600, 7}};
  // Runs the colour pass, the exposure pass and the fused pass separately, each on its own copy of
  // the noise, at the given SIMD level.
  auto run = [&](const V& v, TColorSimd level, TBitmap out[3]) {
    LimitColorConvertSimd(level);
    out[0] = out[1] = out[2] = noise;
    AdjustColors(out[0], v.b, v.c, v.s);
    AdjustExposure(out[1], static_cast<float>(v.e));
    AdjustColorsAndExposure(out[2], v.b, v.c, v.s, static_cast<float>(v.e));
  };
  for (const V& v : values) {
    SCOPED_TRACE(testing::Message() << v.b << " " << v.c << " " << v.s << " " << v.e);
    TBitmap slow[3], fast[3];
    // Level None forces the scalar code, which serves as the reference for the fast bytes.
    run(v, TColorSimd::None, slow);
    run(v, simd, fast);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(SamePixels(fast[k], slow[k])) << "pass " << k;
  }
}

// Names the instances AVX2 and AVX512 so that a skip message and a filter name the instruction
// set.
INSTANTIATE_TEST_SUITE_P(Simd, EffectsSimdTest, testing::Values(TColorSimd::Avx2, TColorSimd::Avx512),
                         [](const testing::TestParamInfo<TColorSimd>& info) {
                           return std::string(info.param == TColorSimd::Avx2 ? "AVX2" : "AVX512");
                         });

// The source is 3 x 2 pixels on a 7 x 5 picture. Offsets clip it at each edge, and the cases
// (7,0), (0,5), (-3,0) and (0,-2) miss the picture entirely. Weight 0 must leave the picture
// alone, and weight 256 must copy the source exactly.
TEST(EffectsTest, BlendClipsAtEveryEdge) {
  // 7 pixels wide: rows carry padding that must stay untouched.
  const TBitmap dst0 = Noise(7, 5, 3);
  const TBitmap src = Noise(3, 2, 4);
  struct Case {
    int x, y, w;
  } cases[] = {{0, 0, 128}, {2, 1, 200}, {-1, -1, 128}, {5, 4, 128}, {-2, 3, 255}, {6, -1, 64},
               {-3, 0, 128}, {7, 0, 128}, {0, 5, 128},  {0, -2, 128}, {1, 1, 0},    {1, 1, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " weight " << c.w);
    TBitmap dst = dst0;
    BlendBitmap(dst, src, c.x, c.y, c.w);
    for (int y = 0; y < dst.Height(); ++y) {
      for (int x = 0; x < dst.Width(); ++x) {
        // These are source coordinates for the picture pixel at (x, y). Only pixels that land
        // inside the source are blended.
        const int sx = x - c.x, sy = y - c.y;
        const bool inside = sx >= 0 && sy >= 0 && sx < src.Width() && sy < src.Height();
        for (int ch = 0; ch < 3; ++ch) {
          const int d = dst0.ScanLine(y)[x * 3 + ch];
          // This is the blend the code must match. For example, at weight 128 with a picture byte
          // of 100 and a source byte of 200, (128 * 100 + 128 * 200) >> 8 = 150.
          const int expected = inside ? ((256 - c.w) * d + c.w * src.ScanLine(sy)[sx * 3 + ch]) >> 8 : d;
          ASSERT_EQ(dst.ScanLine(y)[x * 3 + ch], expected) << "pixel " << x << "," << y;
        }
      }
      // Byte 21 is the end of the 7 * 3 pixel bytes, so the 3 bytes after it are row padding. They
      // must keep their old value even when the source is clipped at the right edge.
      EXPECT_EQ(std::memcmp(dst.ScanLine(y) + 21, dst0.ScanLine(y) + 21, 3), 0) << "padding of row " << y;
    }
  }
}

// The lookup returns the fixture's record only for task 0 and null for any other task. Every
// OnError line is kept so tests can count the reported problems.
class EffectsHandlerTest : public ::testing::Test {
 protected:
  TlvFilesRecord record;
  TWatermarkRenderer renderer{[this](int task) { return task == 0 ? &record : nullptr; }};
  std::vector<std::string> errors;
  TempDir dir;
  void SetUp() override {
    renderer.OnError = [this](const std::string& line) { errors.push_back(line); };
  }
};

// A neutral record must leave Update false and the bytes as decoded. p is therefore still the
// noise when the exposure case starts.
TEST_F(EffectsHandlerTest, NeutralRecordLeavesThePictureAsDecoded) {
  const TBitmap noise = Noise(40, 30, 5);
  TBitmap p = noise;
  EXPECT_FALSE(Hook(renderer, p));
  EXPECT_TRUE(SamePixels(p, noise));

  // Only exposure off neutral: exactly the exposure pass.
  record.Exposure = 100;
  TBitmap expected = noise;
  AdjustExposure(expected, 100);
  EXPECT_TRUE(Hook(renderer, p));
  EXPECT_TRUE(SamePixels(p, expected));
}

TEST_F(EffectsHandlerTest, ImagesInListOrderWithSkipsAndReloads) {
  const std::string red = dir.file("red.bmp"), blue = dir.file("blue.bmp");
  SaveBmp(red, 4, 4, Qt::red);
  SaveBmp(blue, 4, 4, Qt::blue);
  TWmRec emptyText;
  emptyText.Kind = 0;
  emptyText.TextWidth = emptyText.TextHeight = 10;
  emptyText.EndSec = 1000;
  // The list holds an empty text item, an image with no file name, a missing file, and two
  // drawable images. The first three must be skipped without stopping the later items.
  record.WaterMarks = {emptyText, ImageItem("", 0, 0), ImageItem(dir.file("missing.bmp"), 0, 0),
                       ImageItem(red, 1, 1), ImageItem(blue, 3, 3)};
  // The second round runs with images already loaded. It must draw the same pixels and must not
  // report the missing file again.
  for (int round = 0; round < 2; ++round) {
    TBitmap p(10, 10);
    p.Fill(0, 0, 0);
    EXPECT_TRUE(Hook(renderer, p));
    EXPECT_EQ(Pixel(p, 0, 0), (std::array<int, 3>{0, 0, 0}));
    // At weight 255 on black, red gives (1 * 0 + 255 * 255) >> 8 = 254.
    EXPECT_EQ(Pixel(p, 2, 2), (std::array<int, 3>{0, 0, 254}));  // 255 keeps 1/256 of the picture
    // Blue, at (3,3), overlaps red, at (1,1), from (3,3) to (4,4). Blue wins there because later
    // items in the list are drawn over earlier ones.
    EXPECT_EQ(Pixel(p, 4, 4), (std::array<int, 3>{254, 0, 0}));  // the later item on top
    EXPECT_EQ(Pixel(p, 6, 6), Pixel(p, 4, 4));
    EXPECT_EQ(Pixel(p, 7, 7), (std::array<int, 3>{0, 0, 0}));
  }
  // Said once while the file stays missing.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("missing.bmp"), std::string::npos);

  // A file changed on disk is read again.
  SaveBmp(red, 2, 2, Qt::green);
  // Moves the modification time 5 s on, so the rewritten file cannot share the old timestamp.
  std::filesystem::last_write_time(red, std::filesystem::last_write_time(red) + std::chrono::seconds(5));
  TBitmap p(10, 10);
  p.Fill(0, 0, 0);
  Hook(renderer, p);
  EXPECT_EQ(Pixel(p, 2, 2), (std::array<int, 3>{0, 254, 0}));
  // The new picture is 2 x 2 and covers only x 1 to 2. Pixel (3,1) is outside both it and the blue
  // item, so it stays black.
  EXPECT_EQ(Pixel(p, 3, 1), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(EffectsHandlerTest, ItemShowsWithinItsWholeSeconds) {
  const std::string red = dir.file("red.bmp");
  SaveBmp(red, 2, 2, Qt::red);
  // From 5 to 5 means the whole of second 5, that is times from 5000000 µs up to but not including
  // 6000000 µs.
  record.WaterMarks = {ImageItem(red, 0, 0, 255, 5, 5)};
  for (auto [pts, shown] : {std::pair<int64_t, bool>{4999999, false}, {5000000, true}, {5999999, true},
                            {6000000, false}, {-5000000, false}}) {
    TBitmap p(4, 4);
    p.Fill(0, 0, 0);
    // Update is true only on pictures where the item was drawn. A negative time shows nothing.
    EXPECT_EQ(Hook(renderer, p, pts), shown) << pts;
    EXPECT_EQ(Pixel(p, 1, 1)[2], shown ? 254 : 0) << pts;
  }
}

TEST_F(EffectsHandlerTest, TextChangesOnlyGlyphsOrItsBox) {
  EnsureGuiApplication();
  const QString text = "Tolv";
  // Transparent: pixels are either untouched or the blended font colour.
  for (int alpha : {255, 128, 0}) {
    record.WaterMarks = {TextItem(text, -3, 5, alpha, false)};
    const TWmRec& item = record.WaterMarks[0];
    ASSERT_GT(item.TextWidth, 10);
    TBitmap p(120, 60);
    p.Fill(100, 100, 100);
    Hook(renderer, p);
    // The expected colour is yellow blended over grey 100 at the item's weight, with blue first.
    // At alpha 128 this gives 128 * 100 >> 8 = 50 for blue and (12800 + 128 * 255) >> 8 = 177 for
    // green and red.
    const std::array<int, 3> glyph = {(256 - alpha) * 100 >> 8, ((256 - alpha) * 100 + alpha * 255) >> 8,
                                      ((256 - alpha) * 100 + alpha * 255) >> 8};
    int glyphs = 0;
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < p.Width(); ++x) {
        const auto px = Pixel(p, x, y);
        if (px == std::array<int, 3>{100, 100, 100}) continue;
        ++glyphs;
        // Every changed pixel must be exactly that colour, so no partly covered pixel may take an
        // in-between value.
        ASSERT_EQ(px, glyph) << x << "," << y;
        ASSERT_TRUE(x < item.TextLeft + item.TextWidth && y >= item.TextTop && y < item.TextTop + item.TextHeight);
      }
    if (alpha > 0)
      EXPECT_GT(glyphs, 20);
    else
      EXPECT_EQ(glyphs, 0);
  }

  // A box stretched past its text: all of it in the background colour.
  record.WaterMarks = {TextItem(text, 10, 10, 255, true)};
  TWmRec& item = record.WaterMarks[0];
  const int textWidth = item.TextWidth;
  // Grows the box 30 pixels wider and 20 pixels taller than the text's extent, so the fill and the
  // glyphs can be checked separately.
  item.TextWidth += 30, item.TextHeight += 20;
  TBitmap p(200, 100);
  p.Fill(0, 0, 0);
  Hook(renderer, p);
  // Blue at weight 255 over black, in memory order.
  const std::array<int, 3> back = {254, 0, 0};
  EXPECT_EQ(Pixel(p, 10, 10), back);
  EXPECT_EQ(Pixel(p, 10 + item.TextWidth - 1, 10 + item.TextHeight - 1), back);
  EXPECT_EQ(Pixel(p, 10 + item.TextWidth, 10), (std::array<int, 3>{0, 0, 0}));
  int glyphs = 0, glyphsRight = 0;
  for (int y = 10; y < 10 + item.TextHeight; ++y)
    for (int x = 10; x < 10 + item.TextWidth; ++x)
      if (Pixel(p, x, y) != back) ++glyphs, glyphsRight += x >= 10 + textWidth;
  EXPECT_GT(glyphs, 20);
  EXPECT_EQ(glyphsRight, 0);
}

TEST(EffectsTest, BlendWithAlphaWeighsEachPixel) {
  const TBitmap dst0 = Noise(7, 5, 6);
  const TBitmap src = Noise(3, 2, 7);
  // Opaque everywhere: exactly the plain blend, clipping included.
  const std::vector<uint8_t> opaque(6, 255);
  for (auto [x, y] : {std::pair{0, 0}, {-1, -1}, {5, 4}, {2, 1}}) {
    TBitmap a = dst0, b = dst0;
    BlendBitmap(a, src, x, y, 200);
    BlendBitmapAlpha(b, src, opaque.data(), 3, x, y, 200);
    EXPECT_TRUE(SamePixels(a, b)) << x << "," << y;
  }
  // Per pixel: transparent leaves the picture, half weighs half.
  const std::vector<uint8_t> alpha = {0, 128, 255, 255, 0, 128};
  TBitmap d = dst0;
  BlendBitmapAlpha(d, src, alpha.data(), 3, 1, 1, 255);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // The item weight is scaled by the pixel's alpha and rounded. At weight 255, alpha 128 gives
      // (32640 + 127) / 255 = 128, alpha 0 gives 0 and alpha 255 gives 255.
      const int w = (255 * alpha[static_cast<size_t>(y * 3 + x)] + 127) / 255;
      for (int c = 0; c < 3; ++c) {
        const int before = dst0.ScanLine(1 + y)[(1 + x) * 3 + c], s = src.ScanLine(y)[x * 3 + c];
        EXPECT_EQ(d.ScanLine(1 + y)[(1 + x) * 3 + c], ((256 - w) * before + w * s) >> 8) << x << "," << y;
      }
    }
}

TEST(EffectsTest, WatermarkPicturesAreBmpPngOrJpegByContent) {
  EnsureGuiApplication();
  TempDir dir;
  QImage rgba(40, 30, QImage::Format_ARGB32);
  rgba.fill(QColor(255, 0, 0, 128));
  ASSERT_TRUE(rgba.save(QString::fromStdString(dir.file("half.png")), "PNG"));
  QImage rgb(40, 30, QImage::Format_RGB32);
  rgb.fill(QColor(0, 0, 255));
  ASSERT_TRUE(rgb.save(QString::fromStdString(dir.file("blue.jpg")), "JPEG"));
  ASSERT_TRUE(rgb.save(QString::fromStdString(dir.file("blue.bmp")), "BMP"));
  // A PNG under a bitmap's name is still read; a PPM (a picture, but not one
  // of the three) and a text file are refused with their name.
  ASSERT_TRUE(rgb.save(QString::fromStdString(dir.file("named.bmp")), "PNG"));
  ASSERT_TRUE(rgb.save(QString::fromStdString(dir.file("grey.ppm")), "PPM"));
  WriteTextFile(dir.file("notes.bmp"), "not a picture\n");
  struct Case {
    const char* name;
    bool read;
    bool alpha;
  } cases[] = {{"half.png", true, true},  {"blue.jpg", true, false},  {"blue.bmp", true, false},
               {"named.bmp", true, false}, {"notes.bmp", false, false}, {"missing.png", false, false}};
  for (const Case& c : cases) {
    QString why;
    const QImage image = ReadWatermarkImage(QString::fromStdString(dir.file(c.name)), &why);
    EXPECT_EQ(!image.isNull(), c.read) << c.name;
    if (image.isNull()) {
      EXPECT_TRUE(why.contains(c.name)) << why.toStdString();
      continue;
    }
    EXPECT_EQ(image.size(), QSize(40, 30)) << c.name;
    EXPECT_EQ(image.hasAlphaChannel(), c.alpha) << c.name;
  }
  QString why;
  // PPM can be read by Qt, but it must still be refused, with a reason that lists the three
  // accepted kinds.
  EXPECT_TRUE(ReadWatermarkImage(QString::fromStdString(dir.file("grey.ppm")), &why).isNull());
  EXPECT_TRUE(why.contains("BMP, PNG or JPEG")) << why.toStdString();
  // A box size scales the image to exactly that size. An empty size keeps the image's own 40 x 30.
  EXPECT_EQ(WatermarkImageInBox(rgb, QSize(80, 15)).size(), QSize(80, 15));
  EXPECT_EQ(WatermarkImageInBox(rgb, QSize()).size(), QSize(40, 30));
}

TEST_F(EffectsHandlerTest, PngAlphaAndAStretchedBoxReachThePicture) {
  QImage rgba(4, 2, QImage::Format_ARGB32);
  rgba.fill(Qt::transparent);
  for (int y = 0; y < 2; ++y) {
    // Column 0 is opaque red, column 1 is half transparent, and columns 2 and 3 stay fully
    // transparent.
    rgba.setPixelColor(0, y, QColor(255, 0, 0, 255));
    rgba.setPixelColor(1, y, QColor(255, 0, 0, 128));
  }
  const std::string png = dir.file("edge.png");
  ASSERT_TRUE(rgba.save(QString::fromStdString(png), "PNG"));
  record.WaterMarks = {ImageItem(png, 2, 2)};
  TBitmap p(10, 10);
  p.Fill(0, 0, 0);
  EXPECT_TRUE(Hook(renderer, p));
  EXPECT_EQ(Pixel(p, 2, 2), (std::array<int, 3>{0, 0, 254}));
  // The image's alpha of 128 weighs the red, giving (128 * 255) >> 8 = 127.
  EXPECT_EQ(Pixel(p, 3, 2), (std::array<int, 3>{0, 0, (128 * 255) >> 8}));
  EXPECT_EQ(Pixel(p, 4, 2), (std::array<int, 3>{0, 0, 0})) << "transparent pixels leave the picture";
  EXPECT_TRUE(errors.empty());

  // Stretched in the dialog to 6 x 4: drawn at that size.
  const std::string red = dir.file("red.bmp");
  SaveBmp(red, 3, 2, Qt::red);
  TWmRec item = ImageItem(red, 1, 1);
  // Stretches the 3 x 2 image to 6 x 4, so at (1,1) it must cover exactly x 1 to 6 and y 1 to 4.
  item.ImageWidth = 6, item.ImageHeight = 4;
  record.WaterMarks = {item};
  TBitmap q(10, 10);
  q.Fill(0, 0, 0);
  EXPECT_TRUE(Hook(renderer, q));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
      EXPECT_EQ(Pixel(q, x, y)[2], inside ? 254 : 0) << x << "," << y;
    }
}

TEST_F(EffectsHandlerTest, TheDialogsTextLayerHasTheConversionsGlyphs) {
  EnsureGuiApplication();
  for (bool background : {true, false}) {
    SCOPED_TRACE(background ? "background" : "transparent");
    TWmRec item = TextItem("Wg!", 3, 2, 255, background);
    record.WaterMarks = {item};
    TBitmap p(item.TextWidth + 10, item.TextHeight + 10);
    p.Fill(100, 100, 100);
    Hook(renderer, p);
    // The dialog's layer must hold the same glyphs as those drawn into the picture. It is compared
    // pixel by pixel at the offset (3,2) where the item was drawn.
    const QImage layer = RenderWatermarkText(item);
    ASSERT_EQ(layer.size(), QSize(item.TextWidth, item.TextHeight));
    int differing = 0;
    for (int y = 0; y < layer.height(); ++y)
      for (int x = 0; x < layer.width(); ++x) {
        const QRgb l = layer.pixel(x, y);
        // The layer over the same grey, at the same weight.
        std::array<int, 3> expected = {100, 100, 100};
        if (qAlpha(l) > 0)
          expected = {(100 + 255 * qBlue(l)) >> 8, (100 + 255 * qGreen(l)) >> 8, (100 + 255 * qRed(l)) >> 8};
        if (Pixel(p, 3 + x, 2 + y) != expected) ++differing;
      }
    EXPECT_EQ(differing, 0);
  }
  TWmRec empty = TextItem("", 0, 0, 255, false);
  empty.TextWidth = empty.TextHeight = 0;
  // A zero-sized item with no text yields a null image rather than an empty layer.
  EXPECT_TRUE(RenderWatermarkText(empty).isNull());
}

class EffectsConversionTest : public ::testing::Test {
 protected:
  // Cuts FFmpeg output down to errors for these conversions. TearDown puts the level back to info
  // for the tests that follow.
  void SetUp() override {
    LoadSystemLibraries();
    FFLogger().SetLogLevel(llError);
  }
  void TearDown() override { FFLogger().SetLogLevel(llInfo); }

  // Converts the clip losslessly; with a renderer the hook runs it and the
  // time of every hooked picture is kept, in order.
  void Convert(const std::string& out, TWatermarkRenderer* renderer, std::vector<int64_t>* pts = nullptr) {
    TConvertEngine engine;
    TTerminateInfo result;
    // Only terminations with a task index of 0 or more are kept. The result is read right after
    // StartTask, so the test relies on the task having finished by then.
    engine.OnTerminate = [&](TCustomConvertEngine*, const TTerminateInfo& i) {
      if (i.TaskIndex >= 0) result = i;
    };
    if (renderer)
      engine.OnCustomHook = [&](TCustomConvertEngine* sender, PHookInfo info) {
        // Picture times are recorded before the renderer runs, in the order the hook sees them.
        // The tests then match them to the decoded pictures by position.
        if (pts) pts->push_back(info->PTS);
        renderer->EngineCustomHook(sender, info);
      };
    TInputOptions in;
    const int task = engine.AddTask(FixturePath("h264_aac.mkv"), &in);
    ASSERT_EQ(task, 0) << engine.LastError();
    TOutputOptions o;
    o.CustomHook = renderer != nullptr;
    // FFV1 is lossless, so decoded pictures from two conversions can be compared byte for byte.
    o.ExtOptions = "vcodec=ffv1";
    ASSERT_TRUE(engine.SetOutputFile(task, out, &o)) << engine.LastError();
    engine.StartTask(0);
    EXPECT_TRUE(result.Finished && !result.Exception) << result.ExceptionMsg;
  }
  TempDir dir;
};

TEST_F(EffectsConversionTest, WatermarkOnlyWithinItsSecondsAndNeutralIsIdentical) {
  const std::string plain = dir.file("plain.mkv"), neutral = dir.file("neutral.mkv"), marked = dir.file("marked.mkv");
  // The plain conversion has no hook at all. The neutral one runs the renderer with an empty
  // record, and its output must match the plain one exactly.
  Convert(plain, nullptr);

  TlvFilesRecord record;
  TWatermarkRenderer renderer([&](int) { return &record; });
  Convert(neutral, &renderer);

  const std::string magenta = dir.file("magenta.bmp");
  SaveBmp(magenta, 16, 16, QColor(255, 0, 255));
  // An unreadable image before it is skipped; the conversion goes on.
  record.WaterMarks = {ImageItem(dir.file("missing.bmp"), 0, 0), ImageItem(magenta, 8, 8, 255, 1, 2)};
  std::vector<std::string> errors;
  renderer.OnError = [&](const std::string& line) { errors.push_back(line); };
  std::vector<int64_t> pts;
  Convert(marked, &renderer, &pts);
  EXPECT_EQ(errors.size(), 1u);

  // Decodes up to 100 pictures from each file. All three files must hold the same 75, and the hook
  // must have seen each of them.
  const auto a = DecodeVideoFrames(plain, 100), b = DecodeVideoFrames(neutral, 100), c = DecodeVideoFrames(marked, 100);
  ASSERT_EQ(a.size(), 75u);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_EQ(c.size(), a.size());
  ASSERT_EQ(pts.size(), a.size());
  int shown = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "picture " << i << " at " << pts[i] << " us");
    EXPECT_TRUE(SamePixels(a[i], b[i]));
    // Whole seconds by integer division. Times from 1000000 µs up to but not including 3000000 µs
    // count as seconds 1 and 2.
    const int64_t second = pts[i] / 1000000;
    if (second >= 1 && second <= 2) {
      ++shown;
      const auto px = Pixel(c[i], 15, 15);
      // Loose bounds on a pixel inside the 16 x 16 image at (8,8): blue and red high and green
      // low, which is magenta in memory order.
      EXPECT_TRUE(px[0] > 230 && px[1] < 30 && px[2] > 230) << px[0] << "," << px[1] << "," << px[2];
    } else {
      EXPECT_TRUE(SamePixels(a[i], c[i]));
    }
  }
  EXPECT_GE(shown, 49);
}

TEST(EffectsCliTest, EffectsAndWatermarksReachTheOutput) {
  TempDir config, out;
  const std::string image = out.file("green.bmp");
  SaveBmp(image, 24, 24, Qt::green);
  // No platform set: the converter picks the offscreen one for its text.
  const ProcessResult r = RunProcess(
      {TOLVANE_CLI, "--format", "104", "--output-dir", out.path(), "--trim", "0+1", "--progress", "none",
       "--brightness", "300", "--contrast", "20", "--saturation", "300", "--exposure", "40", "--watermark-text",
       "TOLVANE", "--at", "0,0", "--font", "Sans,16,bold", "--color", "#FFFF00", "--background", "#0000FF",
       "--watermark-image", image, "--at", "200,100", "--opacity", "255", "--from", "0", "--to", "5",
       FixturePath("mpeg4_aac.mp4")},
      {"TOLVANE_CONFIG_DIR=" + config.path(), "QT_QPA_PLATFORM="});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  LoadSystemLibraries();
  const auto frames = DecodeVideoFrames(out.file("mpeg4_aac_(new).mp4"), 1);
  ASSERT_EQ(frames.size(), 1u);
  const TBitmap& f = frames[0];
  ASSERT_EQ(f.Width(), 320);
  // Averages each channel over a region, so a single pixel off in the output cannot decide the
  // result.
  auto mean = [&](int x0, int y0, int w, int h) {
    std::array<double, 3> sum{};
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        for (int ch = 0; ch < 3; ++ch) sum[ch] += f.ScanLine(y)[x * 3 + ch];
    for (double& s : sum) s /= w * h;
    return sum;
  };
  // The text box starts at (0,0) with blue behind yellow glyphs. The first byte is blue, so it
  // must be high and clearly above the third, which is red.
  const auto box = mean(0, 0, 60, 16);  // mostly blue background, some yellow glyphs
  EXPECT_GT(box[0], 120);
  EXPECT_GT(box[0], box[2] + 40);
  // This region sits 4 pixels inside the 24 x 24 green image placed at (200,100), away from its
  // edges.
  const auto img = mean(204, 104, 16, 16);
  EXPECT_GT(img[1], 200);
  EXPECT_LT(img[0], 60);
  EXPECT_LT(img[2], 60);
}

TEST(EffectsCliTest, UsageErrorsNameTheOptionAndRange) {
  const std::string clip = FixturePath("mpeg4_aac.mp4");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--brightness", "513"}, "--brightness takes a whole number from 0 to 512"},
      {{"--contrast", "-101"}, "--contrast takes a whole number from -100 to 100"},
      {{"--saturation", "x"}, "--saturation takes a whole number from 0 to 512"},
      {{"--exposure", "-256"}, "--exposure takes a whole number from -255 to 512"},
      {{"--watermark-text", "a", "--at", "1,2", "--opacity", "256"}, "--opacity takes a whole number from 0 to 255"},
      {{"--at", "1,2"}, "--at follows --watermark-text or --watermark-image"},
      {{"--watermark-text", "a"}, "--watermark-text needs --at X,Y"},
      {{"--watermark-image", "a.bmp", "--at", "1,2", "--font", "Sans,10"}, "--font follows --watermark-text"},
      {{"--watermark-text", "a", "--at", "1"}, "--at takes X,Y"},
      {{"--watermark-text", "a", "--at", "1,2", "--color", "red"}, "--color takes #RRGGBB"},
      {{"--watermark-text", "a", "--at", "1,2", "--from", "3", "--to", "2"}, "--from"},
  };
  // Each case puts the clip last and must exit with code 2, with the message in standard error.
  // The last case checks only that the message names --from.
  for (const Case& c : cases) {
    std::vector<std::string> argv = {TOLVANE_CLI};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(clip);
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}
