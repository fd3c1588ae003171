// Raw mode: one task from an input, its options and one or more outputs with
// their options, given as option lines exactly as the engine takes them.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/ProgressPrinter.h"
#include "jobs/ConversionRun.h"

namespace {

// Holds one --output file and the NAME=VALUE options that followed it, with each option ending in
// a line break.
struct Output {
  std::string file;
  std::string options;
};

}  // namespace

int RunRawMode(const std::vector<std::string>& args) {
  std::string input, inputOptions;
  std::vector<Output> outputs;
  ProgressStyle style = DefaultProgressStyle();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The lambda consumes the next argument by advancing i. When an option comes last and has no
    // value, it yields null and the argument falls through to the unknown-or-incomplete error.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    const std::string* v = nullptr;
    if (a == "--input" && (v = value())) {
      if (!input.empty()) return UsageError("only one --input is allowed");
      input = *v;
    } else if (a == "--in-opt" && (v = value())) {
      if (v->find('=') == std::string::npos) return UsageError("--in-opt needs NAME=VALUE, got '" + *v + "'");
      inputOptions += *v + "\n";
    } else if (a == "--output" && (v = value())) {
      outputs.push_back({*v, ""});
    } else if (a == "--opt" && (v = value())) {
      // Each --opt belongs to the most recent --output, so it is rejected if no output has been
      // given yet.
      if (outputs.empty()) return UsageError("--opt must follow an --output");
      if (v->find('=') == std::string::npos) return UsageError("--opt needs NAME=VALUE, got '" + *v + "'");
      outputs.back().options += *v + "\n";
    } else if (a == "--progress" && (v = value())) {
      if (!ParseProgressStyle(*v, &style)) return UsageError("--progress takes bar, json or none");
    } else {
      return UsageError("unknown or incomplete argument '" + a + "'");
    }
  }
  if (input.empty()) return UsageError("--input FILE is required");
  if (outputs.empty()) return UsageError("at least one --output FILE is required");
  // The arguments are fully checked before the libraries are loaded, so a usage error exits with 2
  // even when the libraries are missing.
  if (!LoadEngineLibraries()) return 1;

  TConversionRun run;
  TProgressPrinter printer(style);
  TTerminateInfo result;
  run.OnProgress = [&](const TProgressInfo& p) { printer.Progress(p); };
  // Only the last report is kept, because raw mode adds a single task.
  run.OnFileDone = [&](const TRunFile&, const TTerminateInfo& info) { result = info; };
  std::vector<std::pair<std::string, std::string>> outputLines;
  for (const Output& o : outputs) outputLines.emplace_back(o.file, o.options);
  if (!run.AddRawTask(input, inputOptions, outputLines)) {
    std::fprintf(stderr, "%s\n", result.ExceptionMsg.c_str());
    return 1;
  }
  // Interrupts are caught only once the task has been added, so a Ctrl-C before this point ends
  // the process in the default way.
  CatchInterrupts();
  run.Run(1, Interrupted);
  // The bar line is ended first, so the terminate line and any error message start on a line of
  // their own.
  printer.EndBar();
  printer.Terminate(result);
  // An exception takes precedence over an interrupt, and an interrupt over an unfinished result.
  // The codes match those listed in the help: 1, then 130.
  if (result.Exception) {
    std::fprintf(stderr, "%s\n", result.ExceptionMsg.c_str());
    return 1;
  }
  if (Interrupted()) return 130;
  return result.Finished ? 0 : 1;
}
