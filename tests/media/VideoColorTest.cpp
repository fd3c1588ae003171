// The pixel format an encoder gets for a source's pictures, and HDR10
// metadata in the encoders' own parameter lists.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/engine/VideoColor.h"

namespace {

// What the encoders list in the libraries the project loads.
const AVPixelFormat kSvtAv1[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NONE};
const AVPixelFormat kVp9EightBit[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUV422P,
                                      AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUV444P,  AV_PIX_FMT_GBRP,
                                      AV_PIX_FMT_NONE};
const AVPixelFormat kX265[] = {AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV444P,
                               AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE,
                               AV_PIX_FMT_GBRP10LE,    AV_PIX_FMT_NONE};
const AVPixelFormat kMpeg4[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
// An encoder that lists its 10-bit format before its 8-bit one.
const AVPixelFormat kTenFirst[] = {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};

}  // namespace

TEST(VideoColorTest, EncoderPixelFormatKeepsTheSourcesDepthWhereListed) {
  LoadSystemLibraries();
  struct Case {
    AVPixelFormat asked;
    const AVPixelFormat* listed;
    AVPixelFormat expected;
  };
  const Case table[] = {
      // Listed: kept, whatever its depth.
      {AV_PIX_FMT_YUV420P10LE, kSvtAv1, AV_PIX_FMT_YUV420P10LE},
      {AV_PIX_FMT_YUV422P10LE, kX265, AV_PIX_FMT_YUV422P10LE},
      {AV_PIX_FMT_YUV420P, kTenFirst, AV_PIX_FMT_YUV420P},
      // 10-bit 4:2:2 and 12-bit into an encoder of 8 and 10 bits 4:2:0: 10 bits.
      {AV_PIX_FMT_YUV422P10LE, kSvtAv1, AV_PIX_FMT_YUV420P10LE},
      {AV_PIX_FMT_YUV420P12LE, kSvtAv1, AV_PIX_FMT_YUV420P10LE},
      {AV_PIX_FMT_YUV444P12LE, kX265, AV_PIX_FMT_YUV444P10LE},
      // 8-bit sources get the encoder's first format, as always.
      {AV_PIX_FMT_YUV422P, kSvtAv1, AV_PIX_FMT_YUV420P},
      {AV_PIX_FMT_YUVJ420P, kMpeg4, AV_PIX_FMT_YUV420P},
      // ... and stay 8-bit where the encoder would start at 10.
      {AV_PIX_FMT_NV12, kTenFirst, AV_PIX_FMT_YUV420P},
      // Nothing deeper to keep: the first format.
      {AV_PIX_FMT_YUV420P10LE, kVp9EightBit, AV_PIX_FMT_YUV420P},
      {AV_PIX_FMT_YUV420P10LE, kMpeg4, AV_PIX_FMT_YUV420P},
      // RGB and YUV do not mix: an RGB source's depth is sought among RGB formats only.
      {AV_PIX_FMT_RGB24, kX265, AV_PIX_FMT_YUV420P},
      {AV_PIX_FMT_GBRP12LE, kX265, AV_PIX_FMT_GBRP10LE},
      // An encoder without a list takes anything; an unknown source gets the first.
      {AV_PIX_FMT_YUV420P10LE, nullptr, AV_PIX_FMT_YUV420P10LE},
      {AV_PIX_FMT_NONE, kSvtAv1, AV_PIX_FMT_YUV420P},
  };
  for (const Case& c : table) {
    const char* name = c.asked == AV_PIX_FMT_NONE ? "none" : lavu.av_get_pix_fmt_name(c.asked);
    EXPECT_STREQ(lavu.av_get_pix_fmt_name(ChooseEncoderPixFmt(c.asked, c.listed)), lavu.av_get_pix_fmt_name(c.expected))
        << name;
  }
}

TEST(VideoColorTest, HdrMetadataInTheEncodersWords) {
  THdrMetadata hdr;
  hdr.HasDisplay = true;
  AVMasteringDisplayMetadata& m = hdr.Display;
  // Red, green, blue as the library keeps them: P3 primaries, D65.
  const int primaries[3][2] = {{34000, 16000}, {13250, 34500}, {7500, 3000}};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 2; ++k) m.display_primaries[c][k] = AVRational{primaries[c][k], 50000};
  m.white_point[0] = AVRational{15635, 50000};
  m.white_point[1] = AVRational{16450, 50000};
  m.max_luminance = AVRational{1000, 1};
  m.min_luminance = AVRational{5, 1000};
  m.has_primaries = m.has_luminance = 1;
  hdr.HasLight = true;
  hdr.Light.MaxCLL = 1000;
  hdr.Light.MaxFALL = 400;
  EXPECT_EQ(X265HdrParams(hdr, true),
            "hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):"
            "max-cll=1000,400:hdr10-opt=1");
  EXPECT_EQ(SvtAv1HdrParams(hdr),
            "mastering-display=G(0.2650,0.6900)B(0.1500,0.0600)R(0.6800,0.3200)WP(0.3127,0.3290)"
            "L(1000.0000,0.0050):content-light=1000,400");

  THdrMetadata lightOnly;
  lightOnly.HasLight = true;
  lightOnly.Light.MaxCLL = 600;
  lightOnly.Light.MaxFALL = 120;
  EXPECT_EQ(X265HdrParams(lightOnly, false), "hdr10=1:max-cll=600,120");
  EXPECT_EQ(SvtAv1HdrParams(lightOnly), "content-light=600,120");
  // A display without luminance cannot be written; nothing known, nothing said.
  THdrMetadata partial;
  partial.HasDisplay = true;
  partial.Display.has_primaries = 1;
  EXPECT_EQ(X265HdrParams(partial, true), "");
  EXPECT_EQ(SvtAv1HdrParams(THdrMetadata{}), "");
}

TEST(VideoColorTest, MergedParameterListsKeepWhatTheUserWrote) {
  struct Case {
    const char *given, *added, *expected;
  };
  const Case table[] = {
      {"", "hdr10=1:max-cll=1000,400", "hdr10=1:max-cll=1000,400"},
      {"log-level=error", "hdr10=1:max-cll=1000,400", "log-level=error:hdr10=1:max-cll=1000,400"},
      {"max-cll=500,100:log-level=error", "hdr10=1:max-cll=1000,400", "max-cll=500,100:log-level=error:hdr10=1"},
      {"log-level=error:", "hdr10=1", "log-level=error:hdr10=1"},
      {" hdr10 =0", "hdr10=1:hdr10-opt=1", " hdr10 =0:hdr10-opt=1"},
      {"log-level=error", "", "log-level=error"},
  };
  for (const Case& c : table) EXPECT_EQ(MergeKeyValueList(c.given, c.added), c.expected) << c.given;
}
