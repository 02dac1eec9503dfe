#pragma once
// bexo-tag: the tag library and the program logic from the shell. One process for all files.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace bexo::cli {

constexpr int kExitUsage = 64;

struct TContext {
  std::ostream& out;
  std::ostream& err;
};

using TCommandFn = int (*)(const std::vector<std::string>& args, TContext& ctx);

struct TCommand {
  const char* name;
  const char* summary;
  TCommandFn run;
};

// The sub-commands, in the order `--help` lists them.
const std::vector<TCommand>& Commands();

int Run(int argc, char** argv);
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Sub-commands (each in its own file).
int CmdShow(const std::vector<std::string>& args, TContext& ctx);
int CmdEdit(const std::vector<std::string>& args, TContext& ctx);
int CmdPicture(const std::vector<std::string>& args, TContext& ctx);
int CmdSettings(const std::vector<std::string>& args, TContext& ctx);
int CmdFrames(const std::vector<std::string>& args, TContext& ctx);
int CmdList(const std::vector<std::string>& args, TContext& ctx);
int CmdLocations(const std::vector<std::string>& args, TContext& ctx);
int CmdFind(const std::vector<std::string>& args, TContext& ctx);
int CmdDuplicates(const std::vector<std::string>& args, TContext& ctx);
int CmdEditor(const std::vector<std::string>& args, TContext& ctx);
int CmdBatchEdit(const std::vector<std::string>& args, TContext& ctx);
int CmdRename(const std::vector<std::string>& args, TContext& ctx);
int CmdInfo(const std::vector<std::string>& args, TContext& ctx);
int CmdPlaylist(const std::vector<std::string>& args, TContext& ctx);

// Shared helpers.
// A file name for messages and JSON: invalid UTF-8 bytes become U+FFFD.
std::string DisplayPath(const std::string& path);
std::string HexOf(const std::string& bytes);
// Reports a failure on standard error: "bexo-tag: FILE: words".
void ReportFailure(TContext& ctx, const std::string& file, const std::string& what);
// Parses the arguments of a reading sub-command, "[--json] FILE...", with --help. Returns -1 to go
// on, else the exit status (0 after --help, 64 for a usage error, already reported).
int ParseJsonAndFiles(const std::vector<std::string>& args, TContext& ctx, const char* command, const char* help,
                      bool& asJson, std::vector<std::string>& files);
// The same, naming the files inside `args` (which must outlive `files`).
int ParseJsonAndFiles(const std::vector<std::string>& args, TContext& ctx, const char* command, const char* help,
                      bool& asJson, std::vector<std::string_view>& files);
// The same, taking also "--jobs N" (1 to 64: how many files are read at once) into `jobs` when it is
// not null.
int ParseJsonAndFiles(const std::vector<std::string>& args, TContext& ctx, const char* command, const char* help,
                      bool& asJson, std::vector<std::string_view>& files, unsigned* jobs);
// Whether an argument is an operand (a file, a path): every argument after "--", the lone "-", and
// every one that does not start with '-'.
inline bool IsOperand(const std::string& a, bool endOfOptions) {
  return endOfOptions || a.empty() || a[0] != '-' || a == "-";
}
// Takes the argument after args[i] as the value of the option at args[i], advancing i; false when
// there is none (the caller reports it).
inline bool NextValue(const std::vector<std::string>& args, size_t& i, std::string& out) {
  if (i + 1 >= args.size()) return false;
  out = args[++i];
  return true;
}
// Reads the value of the option `name` (such as "--tag") given as "--tag VALUE" or "--tag=VALUE" at
// args[i], advancing i past it. Returns 1 with `value` set, 0 when args[i] is not that option, -1 when
// the value is missing (already reported).
int OptionValue(const std::vector<std::string>& args, size_t& i, std::string_view name, std::string& value,
                TContext& ctx, const char* command);
// Reads "--jobs N" or "--jobs=N" (1 to 64) at args[i] into `jobs`, advancing i past its value.
// Returns 1 when args[i] was that option, 0 when it was not, -1 on a usage error (already reported).
int ParseJobsOption(const std::vector<std::string>& args, size_t& i, unsigned& jobs, TContext& ctx,
                    const char* command);
// Splits NAME=VALUE; false when there is no '=' or the name is empty.
bool SplitAssignment(const std::string& arg, std::string& name, std::string& value);

}  // namespace bexo::cli
