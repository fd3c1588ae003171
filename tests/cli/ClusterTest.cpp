// tolvane-convert --cluster slurm: the batch script's quoting through a real
// shell, the error without Slurm, and batches on the local two-node cluster of
// scripts/cluster-local (those skip without SLURM_CONF), each held against the
// same batch converted locally.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "jobs/cluster/SlurmBatch.h"

namespace {

namespace fs = std::filesystem;

// Every word survives a real shell unchanged.
TEST(ClusterScriptTest, ShellQuoteKeepsEveryWordWhole) {
  const char* words[] = {"plain", "two words", "it's", "'", "''", "say \"hi\"", "$HOME `id` $(id) \\n *", "line\nbreak",
                         "Grüße 動画.mkv", "", "-x", "a;b|c&d>e"};
  for (const char* word : words) {
    const ProcessResult r =
        RunProcess({"/bin/bash", "-c", "printf '%s' " + ShellQuote(QString::fromUtf8(word)).toStdString()});
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_EQ(r.out, word);
  }
}

// The status a task writes is what the follower reads, the reason's text
// untouched.
TEST(ClusterScriptTest, TaskStatusReadsBackAsWritten) {
  TempDir dir;
  TTaskStatus s;
  s.Ended = true;
  s.Node = "node2";
  s.File.Source = "/in/it's \"a\" clip.mp4";
  s.File.Output = "/out/clip.mp4";
  s.File.Outcome = TRunOutcome::Skipped;
  s.File.Message = "Invalid data found when processing input\nsecond line";
  s.File.Seconds = 1.5;
  s.File.Task = 0;
  const QString path = QString::fromStdString(dir.file("1.json"));
  ASSERT_TRUE(WriteTaskStatus(path, s));
  const auto back = ReadTaskStatus(path);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Ended);
  EXPECT_EQ(back->Node, "node2");
  EXPECT_EQ(back->File.Source, s.File.Source);
  EXPECT_EQ(back->File.Output, s.File.Output);
  EXPECT_EQ(back->File.Outcome, TRunOutcome::Skipped);
  EXPECT_EQ(back->File.Message, s.File.Message);
  EXPECT_EQ(back->File.Task, 0);
  WriteTextFile(dir.file("2.json"), "{\"ended\":tr");  // half written
  EXPECT_FALSE(ReadTaskStatus(QString::fromStdString(dir.file("2.json"))));
}

// No Slurm: a clear error naming it, the run's error code, nothing converted
// on this machine instead.
TEST(ClusterRunTest, WithoutSlurmItSaysSoAndConvertsNothing) {
  TempDir config, out, bin;
  // A controller nobody runs, asked quickly.
  const std::string deadConf = bin.file("slurm.conf");
  WriteTextFile(deadConf,
                "ClusterName=none\nSlurmctldHost=localhost(127.0.0.1)\nSlurmctldPort=9\nMessageTimeout=2\n"
                "NodeName=n1 NodeAddr=127.0.0.1 CPUs=1\nPartitionName=p Nodes=n1\n");
  const char* sinfo = "/usr/bin/sinfo";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool needsSlurmTools;
  } cases[] = {
      {"sbatch missing", {"PATH=" + bin.path()}, false},
      {"controller down", {"SLURM_CONF=" + deadConf}, true},
  };
  for (const Case& c : cases) {
    if (c.needsSlurmTools && !fs::exists(sinfo)) continue;
    std::vector<std::string> env = c.env;
    env.push_back("TOLVANE_CONFIG_DIR=" + config.path());
    const ProcessResult r = RunProcess({TOLVANE_CLI, "--cluster", "slurm", "--format", "202", "--output-dir",
                                        out.path(), "--progress", "none", FixturePath("mpeg4_aac.mp4")},
                                       env);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("Slurm"), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_TRUE(FilesEndingWith(out.path(), ".mp4").empty()) << c.what;
  }
}

// Cluster options that cannot be used are usage errors, before any Slurm program runs.
TEST(ClusterRunTest, UnusableClusterOptionsAreUsageErrors) {
  TempDir config, out;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--cluster", "pbs"}, "--cluster takes slurm"},
      {{"--resume"}, "go with --cluster slurm"},
      {{"--work-dir", out.path()}, "go with --cluster slurm"},
      {{"--cluster", "slurm", "--segments", "0"}, "--segments takes a number of pieces from 1 to 64 or auto"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{TOLVANE_CLI, "--format", "202", "--output-dir", out.path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(FixturePath("mpeg4_aac.mp4"));
    const ProcessResult r = RunProcess(argv, {"TOLVANE_CONFIG_DIR=" + config.path(), "PATH=/nonexistent"});
    EXPECT_EQ(r.exitCode, 2) << c.args.front();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(FilesEndingWith(out.path(), ".mp4").empty());
}

bool ClusterUp() { return std::getenv("SLURM_CONF") && *std::getenv("SLURM_CONF"); }
#define SKIP_WITHOUT_CLUSTER() \
  if (!ClusterUp()) GTEST_SKIP() << "no Slurm cluster: run scripts/cluster-local start and export SLURM_CONF"

// A run's summary lines without the folder and times: file name, result.
std::multiset<std::string> Outcomes(const std::string& stdoutText) {
  std::multiset<std::string> lines;
  std::istringstream in(stdoutText);
  for (std::string line; std::getline(in, line);) {
    // "OUTPUT  SIZE  TIME  RESULT"; the totals line as it is.
    const size_t sep = line.find("  ");
    if (sep == std::string::npos) {
      lines.insert(line);
      continue;
    }
    const std::string name = fs::path(line.substr(0, sep)).filename().string();
    const size_t result = line.find("  ", line.find("  ", sep + 2) + 2);
    lines.insert(name + " | " + line.substr(line.find_first_not_of(' ', result)));
  }
  return lines;
}

std::vector<std::string> Batch(const std::vector<std::string>& options, const std::vector<std::string>& files) {
  std::vector<std::string> argv{TOLVANE_CLI, "--format", "202", "--trim", "0+1", "--progress", "none"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), files.begin(), files.end());
  return argv;
}

// The line that reports file's failure on standard error.
std::string FailureLine(const std::string& err, const std::string& file) {
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("tolvane-convert: " + file + ": ", 0) == 0) return line;
  return "";
}

struct RunPair {
  ProcessResult local, cluster;
};

// The same batch converted here and on the cluster, each into a folder of its own.
RunPair RunBoth(const TempDir& config, const TempDir& local, const TempDir& cluster,
                const std::vector<std::string>& files) {
  const std::vector<std::string> env{"TOLVANE_CONFIG_DIR=" + config.path(), "TOLVANE_CLUSTER_POLL_MS=300"};
  RunPair p;
  p.local = RunProcess(Batch({"--output-dir", local.path()}, files), env);
  p.cluster = RunProcess(Batch({"--cluster", "slurm", "--output-dir", cluster.path()}, files), env);
  return p;
}

TEST(ClusterRunTest, BatchOfFourEndsAsTheLocalRunDoes) {
  SKIP_WITHOUT_CLUSTER();
  TempDir config, in, local, cluster;
  // One name that a shell line would break: spaces, quotes, non-ASCII.
  const std::string odd = in.file("it's a \"clip\" grüße.mp4");
  fs::copy_file(FixturePath("mpeg4_aac.mp4"), odd);
  const std::vector<std::string> files{FixturePath("mpeg4_aac.mp4"), FixturePath("h264_aac.mkv"), odd,
                                       FixturePath("letterbox.mp4")};
  const RunPair r = RunBoth(config, local, cluster, files);
  ASSERT_EQ(r.local.exitCode, 0) << r.local.err;
  EXPECT_EQ(r.cluster.exitCode, 0) << r.cluster.err << r.cluster.out;
  EXPECT_EQ(Outcomes(r.cluster.out), Outcomes(r.local.out)) << r.cluster.out << "\n---\n" << r.local.out;
  const std::vector<std::string> names = FilesEndingWith(local.path(), ".mp4");
  ASSERT_EQ(names.size(), 4u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const ProbedFile a = ProbeWithReference(local.file(name)), b = ProbeWithReference(cluster.file(name));
    ASSERT_TRUE(b.format.count("duration"));
    EXPECT_NEAR(std::atof(b.format.at("duration").c_str()), std::atof(a.format.at("duration").c_str()), 0.05);
    for (const char* kind : {"video", "audio"}) {
      const auto *sa = a.Stream(kind), *sb = b.Stream(kind);
      ASSERT_EQ(sa == nullptr, sb == nullptr) << kind;
      if (sa) {
        EXPECT_EQ(sb->at("codec_name"), sa->at("codec_name")) << kind;
      }
    }
  }
  // The job folder is hidden in the output folder and holds no output.
  EXPECT_TRUE(fs::exists(cluster.file(".tolvane-cluster/batch.json")));
}

// A file that cannot be converted fails with the local run's message while
// the other converts; fixed, --resume converts only it.
TEST(ClusterRunTest, FailedFileKeepsItsMessageAndResumeSubmitsOnlyIt) {
  SKIP_WITHOUT_CLUSTER();
  TempDir config, in, local, cluster;
  const std::string bad = in.file("broken.mp4");
  WriteTextFile(bad, "not a video at all\n");
  const std::vector<std::string> files{FixturePath("mpeg4_aac.mp4"), bad};
  const RunPair r = RunBoth(config, local, cluster, files);
  ASSERT_EQ(r.local.exitCode, 1);
  EXPECT_EQ(r.cluster.exitCode, 1) << r.cluster.err;
  EXPECT_EQ(Outcomes(r.cluster.out), Outcomes(r.local.out)) << r.cluster.out << "\n---\n" << r.local.out;
  const std::string failure = FailureLine(r.local.err, bad);
  ASSERT_FALSE(failure.empty()) << r.local.err;
  EXPECT_EQ(FailureLine(r.cluster.err, bad), failure) << r.cluster.err;
  const std::vector<std::string> converted = FilesEndingWith(cluster.path(), ".mp4");
  ASSERT_EQ(converted.size(), 1u);
  const std::string good = cluster.file(converted.front());
  const auto goodTime = fs::last_write_time(good);

  fs::copy_file(FixturePath("h264_aac.mkv"), bad, fs::copy_options::overwrite_existing);
  const std::vector<std::string> env{"TOLVANE_CONFIG_DIR=" + config.path(), "TOLVANE_CLUSTER_POLL_MS=300"};
  const ProcessResult again =
      RunProcess(Batch({"--cluster", "slurm", "--output-dir", cluster.path(), "--resume", "--progress", "bar"}, files),
                 env);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("1 file submitted"), std::string::npos) << again.err;
  EXPECT_EQ(fs::last_write_time(good), goodTime);  // not converted again
  EXPECT_EQ(FilesEndingWith(cluster.path(), ".mp4").size(), 2u);
  EXPECT_NE(again.out.find("2 of 2 files converted"), std::string::npos) << again.out;

  // Resuming with other files is refused; nothing is submitted.
  const ProcessResult other = RunProcess(
      Batch({"--cluster", "slurm", "--output-dir", cluster.path(), "--resume"}, {FixturePath("tone.wav")}), env);
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("another batch"), std::string::npos) << other.err;
}

// A file cut into pieces on the cluster (tasks per piece and sound, a
// dependent join) ends as the same file converted whole here.
TEST(ClusterRunTest, SegmentedFileJoinsOnTheCluster) {
  SKIP_WITHOUT_CLUSTER();
  TempDir config, plan, local, cluster;
  const std::string source = FixturePath("mpeg4_aac_16s.mp4");
  const ProcessResult known = RunProcess({TOLVANE_CLI, "--format", "202", "--segments", "2", "--segment-plan",
                                          plan.file("p"), source},
                                         {"TOLVANE_CONFIG_DIR=" + config.path()});
  if (known.exitCode == 2) GTEST_SKIP() << "this tolvane-convert has no --segment-plan yet";
  const std::vector<std::string> env{"TOLVANE_CONFIG_DIR=" + config.path(), "TOLVANE_CLUSTER_POLL_MS=300"};
  const std::vector<std::string> argv{TOLVANE_CLI, "--format", "202", "--progress", "none"};
  std::vector<std::string> here = argv, there = argv;
  here.insert(here.end(), {"--output-dir", local.path(), source});
  there.insert(there.end(), {"--cluster", "slurm", "--segments", "2", "--output-dir", cluster.path(), source});
  const ProcessResult a = RunProcess(here, env), b = RunProcess(there, env);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(b.exitCode, 0) << b.err << b.out;
  const std::vector<std::string> localOut = FilesEndingWith(local.path(), ".mp4");
  const std::vector<std::string> tlocalOut = FilesEndingWith(cluster.path(), ".mp4");
  ASSERT_EQ(localOut.size(), 1u);
  ASSERT_EQ(tlocalOut, localOut) << b.out;
  const ProbedFile pa = ProbeWithReference(local.file(localOut.front()));
  const ProbedFile pb = ProbeWithReference(cluster.file(tlocalOut.front()));
  ASSERT_TRUE(pb.format.count("duration")) << b.out;
  EXPECT_NEAR(std::atof(pb.format.at("duration").c_str()), std::atof(pa.format.at("duration").c_str()), 0.1);
}

}  // namespace
