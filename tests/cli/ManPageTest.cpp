// The manual pages and the programs' own --help describe the same options
// and the same exit codes, both ways.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Option names (--word) in a text.
std::set<std::string> OptionNames(const std::string& text) {
  static const std::regex option("--[a-z][a-z0-9-]*");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    names.insert(it->str());
  return names;
}

// A page's text as a reader sees it: roff's escaped hyphens and font changes
// undone.
std::string PlainRoff(std::string page) {
  page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

// The lines of a section, from its heading to the next.
std::string Section(const std::string& text, const std::string& heading, const std::string& nextHeading) {
  const size_t start = text.find(heading);
  if (start == std::string::npos) return "";
  const size_t end = text.find(nextHeading, start + heading.size());
  return text.substr(start + heading.size(), end == std::string::npos ? std::string::npos : end - start - heading.size());
}

std::set<int> Codes(const std::string& section, const std::regex& line) {
  std::set<int> codes;
  for (auto it = std::sregex_iterator(section.begin(), section.end(), line); it != std::sregex_iterator(); ++it)
    codes.insert(std::stoi((*it)[1]));
  return codes;
}

struct ProgramPage {
  const char* program;
  const char* page;
  // Options the page already describes that the program does not parse yet;
  // each leaves this list once its --help names it.
  std::set<std::string> pending;
};

}  // namespace

TEST(ManPageTest, HelpAndManualPageAgree) {
  std::vector<ProgramPage> programs = {
      {TOLVANE_CLI, "tolvane-convert.1", {}},
  };
#ifdef TOLVANE_PROGRAM
  programs.push_back({TOLVANE_PROGRAM, "tolvane.1", {}});
#endif
  for (const ProgramPage& p : programs) {
    SCOPED_TRACE(p.page);
    const ProcessResult help = RunProcess({p.program, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::string page = PlainRoff(ReadAll(std::string(TOLVANE_MAN_DIR) + "/" + p.page));
    ASSERT_FALSE(page.empty());

    const std::set<std::string> inHelp = OptionNames(help.out), inPage = OptionNames(page);
    for (const std::string& option : inHelp) {
      EXPECT_TRUE(inPage.count(option)) << option << " is in --help but not in the page";
      EXPECT_FALSE(p.pending.count(option)) << option << " is parsed now: take it off the pending list";
    }
    for (const std::string& option : inPage)
      EXPECT_TRUE(inHelp.count(option) || p.pending.count(option)) << option << " is in the page but not in --help";

    // Help: "Exit status:" then "  N  meaning" lines. Page: .TP, .B N.
    const std::set<int> helpCodes = Codes(Section(help.out, "Exit status:\n", "\n\n"), std::regex(R"(\n?  (\d+) )"));
    const std::set<int> pageCodes = Codes(Section(page, ".SH EXIT STATUS", "\n.SH"), std::regex(R"(\.TP\n\.B (\d+)\n)"));
    EXPECT_FALSE(helpCodes.empty());
    EXPECT_EQ(helpCodes, pageCodes);
  }
}
