// The window when something fails under a running conversion: the struck
// row ends "Failed" with its reason, the next row goes on, and a row that
// says "100%" has its output there. A settings folder that cannot be written
// is said once and the window still converts.
#include <filesystem>
#include <optional>

#include <QSignalSpy>

#include "RunFaults.h"
#include "UiTestSupport.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RunControl.h"
#include "ui/models/FileListModel.h"

namespace {

class RunFaultsTest : public UiTest {
 protected:
  bool Convert(TfrmMain& window) {
    QSignalSpy ended(&window.Runs(), &TRunControl::RunEnded);
    window.btnStartClick();
    if (!window.Runs().Running()) return false;
    return WaitUntil([&] { return ended.count() > 0; }, 60000);
  }
};

}  // namespace

TEST_F(RunFaultsTest, AFaultDuringTheRunFailsThatRowAlone) {
  int n = 0;
  for (const RunFault& f : kRunFaults) {
    SCOPED_TRACE(f.name);
    const std::string tag = std::to_string(++n);
    TempDir outParent;
    const FaultCleanup cleanup;
    const std::string out = outParent.file("out");
    std::filesystem::create_directory(out);
    if (const std::string why = f.Prepare(out); !why.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", f.name, why.c_str());
      continue;
    }
    // One file at a time, so the fault strikes the first one only.
    WriteSettings("[settings]\nOutPutDir=" + out + "\nConvertJobs=1\nformatcode=" + std::to_string(f.code) + "\n");
    const QString struck = Copy(f.fixture, "struck" + tag + ".mp4");
    // Each case starts with an empty list, not the last case's rows.
    std::filesystem::remove(ConfigDir().toStdString() + "/filelist.json");
    {
      TfrmMain window;
      window.show();
      Add(window, {struck, Copy("mpeg4_aac.mp4", "other" + tag + ".mp4")});
      ASSERT_EQ(window.Files().Count(), 2);
      {
        ActOnFileWritten strike(out, ".tolvane-part", [&] { f.Strike(out, struck.toStdString()); });
        ASSERT_TRUE(Convert(window));
        EXPECT_TRUE(strike.Acted()) << "the conversion ended before the fault struck";
      }
      const TFileRow& first = window.Files().Row(0);
      if (f.reason) {
        EXPECT_EQ(first.Progress, "Failed");
        EXPECT_TRUE(first.ProgressTip.contains(f.reason)) << first.ProgressTip.toStdString();
      } else {
        EXPECT_EQ(first.Progress, "100%") << first.ProgressTip.toStdString();
        const ProbedFile whole = ProbeWithReference(first.Record.DestFile.toStdString());
        ASSERT_TRUE(whole.format.count("duration"));
        EXPECT_NEAR(std::stod(whole.format.at("duration")), 16, 0.2);
      }
      if (f.othersConvert) {
        EXPECT_EQ(window.Files().Row(1).Progress, "100%");
      }
      for (int row = 0; row < window.Files().Count(); ++row) {
        const TFileRow& r = window.Files().Row(row);
        if (r.Progress == "100%") {
          const std::string output = r.Record.DestFile.toStdString();
          ASSERT_TRUE(std::filesystem::exists(output)) << output;
          EXPECT_FALSE(ProbeWithReference(output).streams.empty()) << output;
        } else {
          EXPECT_TRUE(r.Progress == "Failed" || r.Progress == "Skipped") << row << r.Progress.toStdString();
          EXPECT_FALSE(r.ProgressTip.isEmpty()) << row;
          EXPECT_FALSE(std::filesystem::exists(r.Record.DestFile.toStdString()))
              << "a failed row leaves nothing half made under its name";
        }
      }
      // A read-only folder keeps them (under hidden names): the next run there clears them.
      if (!FaultLock()) {
      EXPECT_TRUE(FilesEndingWith(out, ".tolvane-part").empty()) << "partial outputs are cleared";
    }
      window.Runs().StopAndWait();
    }
  }
}

// The program starts on its defaults, says once that it cannot save, and
// converts.
TEST_F(RunFaultsTest, AnUnwritableSettingsFolderIsSaidOnceAndTheWindowConverts) {
  int n = 0;
  for (const UnwritableConfig& c : kUnwritableConfigs) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(++n);
    TempDir base;
    std::optional<UnwritableFolder> locked;
    const std::string config = MakeUnwritableConfig(c, base, locked);
    if (config.empty()) continue;
    qputenv("TOLVANE_CONFIG_DIR", QByteArray::fromStdString(config));
    messages.Shown.clear();
    {
      TfrmMain window;
      window.show();
      window.Settings().SetFormatCode(202);
      Add(window, {Copy("mpeg4_aac.mp4", "one" + tag + ".mp4")});
      ASSERT_EQ(window.Files().Count(), 1);
      ASSERT_TRUE(Convert(window));
      EXPECT_EQ(window.Files().Row(0).Progress, "100%") << window.Files().Row(0).ProgressTip.toStdString();
      EXPECT_TRUE(std::filesystem::exists(window.Files().Row(0).Record.DestFile.toStdString()));
    }
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_TRUE(messages.Shown[0].Text.contains("cannot be saved")) << messages.Shown[0].Text.toStdString();
    EXPECT_TRUE(messages.Shown[0].Text.contains(QString::fromStdString(config))) << messages.Shown[0].Text.toStdString();
  }
}
