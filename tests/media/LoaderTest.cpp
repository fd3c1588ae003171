/*
 * Checks how the loader resolves, binds and releases the media libraries as named sets. It covers
 * file names built from the header major versions, loading through the system search or from one
 * folder, and failure messages that name the file or the missing entry point. It also checks that
 * unloading empties the function tables. Each test starts and ends with the player set unloaded,
 * system search on and no library path, so one test's loading cannot steer the next.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "media/common/FFmpegLogger.h"
#include "media/loader/FFmpegLoader.h"

namespace {

// Each test starts with nothing loaded and the system's search on.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    UnloadLibrarySet(PlayerLibraries);
    FFLoader().SystemSearch = true;
    SetLibraryPath("");
  }
};

TEST_F(LoaderTest, FileNamesCarryTheHeaderMajorVersions) {
  // Names follow lib<name>.so.<major>, with the major number taken from the headers this test is
  // compiled against.
  EXPECT_EQ(LibraryFileName(ltAVCodec), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(LibraryFileName(ltAVFilter), "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR));
  EXPECT_EQ(LibraryFileName(ltSwResample),
            "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));
  EXPECT_EQ(LibraryFileName(ltMSVCRT), "libc.so.6");
  EXPECT_EQ(LibraryFileName(ltSDL), "libSDL2-2.0.so.0");
}

TEST_F(LoaderTest, SystemSearchBindsTheWholePlayerSet) {
  ASSERT_TRUE(LoadLibrarySet(PlayerLibraries)) << GetLastErrMsg();
  EXPECT_TRUE(AreLoaded(PlayerLibraries));
  // The device library is not part of the player set.
  EXPECT_FALSE(IsLoaded(ltAVDevice));
  for (auto lib : {ltAVCodec, ltAVFormat, ltAVUtil, ltSwResample, ltSDL}) {
    std::string from = LibraryLoadedFrom(lib);
    // The path each library was loaded from contains its expected file name.
    EXPECT_NE(from.find(LibraryFileName(lib)), std::string::npos) << from;
  }
  EXPECT_NE(lavc.avcodec_open2, nullptr);
  EXPECT_NE(swr.swr_convert, nullptr);
  EXPECT_NE(crt.vsnprintf, nullptr);
  EXPECT_NE(sdl.SDL_OpenAudioDevice, nullptr);

  UnloadLibrarySet(PlayerLibraries);
  EXPECT_FALSE(IsLoaded(ltAVCodec));
  EXPECT_EQ(lavc.avcodec_open2, nullptr);  // unloading clears the table
}

TEST_F(LoaderTest, FolderWithoutFilterLibraryNamesPathAndReleasesCodec) {
  TempDir dir;
  ASSERT_TRUE(LoadLibrarySet(EngineLibraries));
  const std::string codecFile = LibraryLoadedFrom(ltAVCodec);
  UnloadLibrarySet(EngineLibraries);
  // The folder holds only the codec library, linked to the real file, so the filter library is
  // missing there.
  std::filesystem::create_symlink(codecFile, dir.file(LibraryFileName(ltAVCodec)));

  FFLoader().SystemSearch = false;
  SetLibraryPath(dir.path());
  EXPECT_FALSE(LoadLibrarySet(EngineLibraries));
  const std::string expected = "Load library " + dir.file(LibraryFileName(ltAVFilter)) + " error: ";
  // A prefix test; the text after " error: " comes from the system loader and is not compared.
  EXPECT_EQ(GetLastErrMsg().rfind(expected, 0), 0u) << GetLastErrMsg();
  // A failed set load also releases the members it had already bound.
  EXPECT_FALSE(IsLoaded(ltAVCodec));
  EXPECT_EQ(lavc.avcodec_find_decoder, nullptr);
}

TEST_F(LoaderTest, LibraryMissingAnEntryPointNamesItAndTheFile) {
  // A folder with stub libraries; its filter library lacks avfilter_get_by_name.
  SetLibraryPath(TOLVANE_STUB_LIB_DIR);
  EXPECT_FALSE(LoadLibrarySet(EngineLibraries));
  const std::string expected = std::string("Load function avfilter_get_by_name@") +
                               TOLVANE_STUB_LIB_DIR + "/" + TOLVANE_AVFILTER_FILE + " error: ";
  EXPECT_EQ(GetLastErrMsg().rfind(expected, 0), 0u) << GetLastErrMsg();
  EXPECT_FALSE(IsLoaded(ltAVFilter));
  EXPECT_FALSE(IsLoaded(ltAVCodec));
  EXPECT_EQ(lavfi.avfilter_get_by_name, nullptr);

  // A later success does not clear the message.
  SetLibraryPath("");
  EXPECT_TRUE(LoadLibrarySet(EngineLibraries));
  EXPECT_EQ(GetLastErrMsg().rfind(expected, 0), 0u);
}

TEST_F(LoaderTest, SecondLoadReinstallsTheLogHook) {
  std::vector<std::string> lines;
  TFFLogger& logger = FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([&](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& line) {
    lines.push_back(line);
  });
  ASSERT_TRUE(LoadLibrarySet(EngineLibraries));
  auto* bound = lavc.avcodec_open2;
  lavu.av_log_set_callback(lavu.av_log_default_callback);  // someone replaced our hook

  // Loading the set again keeps the functions already bound but installs the log callback again.
  ASSERT_TRUE(LoadLibrarySet(EngineLibraries));
  EXPECT_EQ(lavc.avcodec_open2, bound);
  lavu.av_log(nullptr, AV_LOG_ERROR, "hook is back\n");
  logger.SetOnLog(nullptr);
  logger.SetTriggerEventInMainThread(true);
  ASSERT_EQ(lines.size(), 1u);
  // The library line arrives once, without its trailing line feed.
  EXPECT_EQ(lines[0], "hook is back");
}

}  // namespace
