#include "cli/Cli.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "core/Checksum.h"
#include "core/Text.h"
#include "model/ModelVersion.h"

namespace bexo::cli {

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"show", "print the tags, pictures and stream attributes of files", CmdShow},
      {"edit", "set, add or remove tag values and save the files", CmdEdit},
      {"picture", "add, export or remove embedded pictures", CmdPicture},
      {"settings", "print or change the program's settings", CmdSettings},
      {"frames", "list, dump or delete the raw ID3v2 frames of files", CmdFrames},
      {"list", "add files to a list as the desktop program does and print their records", CmdList},
      {"locations", "print or rewrite a collection file as it is read", CmdLocations},
      {"find", "find the audio files under folders whose tags hold given values", CmdFind},
      {"duplicates", "find files of equal name and size (and dates or contents) and act on them", CmdDuplicates},
      {"editor", "show a file's fields as the tag editor does, or save edits made as in the editor", CmdEditor},
      {"batch-edit", "save the same fields into many files as the multiple-files editor does", CmdBatchEdit},
      {"rename", "rename files after their tags, never over another file", CmdRename},
      {"info", "print the file information lines and stream facts of files", CmdInfo},
      {"playlist", "write the playlist of files added as list adds them", CmdPlaylist},
  };
  return commands;
}

namespace {

void PrintHelp(std::ostream& out) {
  out << "Usage: bexo-tag SUB-COMMAND [OPTIONS] FILE...\n\n"
         "Reads and writes the tags of audio files: ID3v1 and Lyrics3, ID3v2, APEv2, FLAC, Ogg Vorbis,\n"
         "Opus and Theora, MP4, WMA, WAV and RF64, AIFF, DSF and DFF.\n\nSub-commands:\n";
  // Summaries line up after the longest name, two blanks at least ("duplicates" is ten letters).
  size_t width = 0;
  for (const auto& c : Commands()) width = std::max(width, std::string(c.name).size() + 2);
  for (const auto& c : Commands()) out << "  " << c.name << std::string(width - std::string(c.name).size(), ' ') << c.summary << "\n";
  out << "\n'bexo-tag SUB-COMMAND --help' describes each one; 'bexo-tag --version' prints the version.\n"
         "Exit status: 0 when every file succeeded; else the result code of the first failure\n"
         "(1-20; 255 for any other failure); 64 for a usage error, with nothing changed.\n";
}

}  // namespace

namespace {

// Runs the sub-command `args[0]` with the rest of `args`, which it takes over (a list of thousands of
// files is never copied for it).
int Dispatch(std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TContext ctx{out, err};
  if (args.empty()) {
    PrintHelp(err);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(out);
    return 0;
  }
  if (args[0] == "--version") {
    out << "bexo-tag " << model::ProgramVersion() << "\n";
    return 0;
  }
  for (const auto& c : Commands()) {
    if (args[0] == c.name) {
      args.erase(args.begin());
      return c.run(args, ctx);
    }
  }
  err << "bexo-tag: unknown sub-command '" << DisplayPath(args[0]) << "' (see 'bexo-tag --help')\n";
  return kExitUsage;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> own = args;
  return Dispatch(own, out, err);
}

int Run(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(size_t(argc > 1 ? argc - 1 : 0));
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::ios::sync_with_stdio(false);
  // Reading many files makes and drops many buffers, on several threads. Memory freed is kept for
  // the next file rather than handed back to the system at once and faulted in again (which costs a
  // sixth of the reading threads' time otherwise); large buffers come from the same pool.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  // A batch of edits keeps the files it wrote open until they are durable, a batch on each thread:
  // the usual limit of 1,024 open files is raised as far as the system allows (at most 65,536).
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    rlim_t want = files.rlim_max == RLIM_INFINITY ? rlim_t(65536) : std::min<rlim_t>(files.rlim_max, 65536);
    if (want > files.rlim_cur) {
      files.rlim_cur = want;
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
  }
  // The command line uses libcrypto for its digests only.
  checksum::UseLeanStart();
  int rc = Dispatch(args, std::cout, std::cerr);
  std::cout.flush();
  return rc;
}

std::string DisplayPath(const std::string& path) {
  std::string s = text::SanitizeUtf8(path);
  // A CR or LF in a name must never split a line of output.
  for (char& c : s)
    if (c == '\n' || c == '\r') c = '?';
  return s;
}

std::string HexOf(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

void ReportFailure(TContext& ctx, const std::string& file, const std::string& what) {
  ctx.err << "bexo-tag: " << DisplayPath(file) << ": " << what << "\n";
}

int ParseJsonAndFiles(const std::vector<std::string>& args, TContext& ctx, const char* command, const char* help,
                      bool& asJson, std::vector<std::string>& files) {
  std::vector<std::string_view> named;
  int rc = ParseJsonAndFiles(args, ctx, command, help, asJson, named);
  files.assign(named.begin(), named.end());
  return rc;
}

int OptionValue(const std::vector<std::string>& args, size_t& i, std::string_view name, std::string& value,
                TContext& ctx, const char* command) {
  const std::string& a = args[i];
  if (a == name) {
    if (NextValue(args, i, value)) return 1;
    ctx.err << "bexo-tag " << command << ": " << name << " needs a value\n";
    return -1;
  }
  if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return 1;
  }
  return 0;
}

int ParseJobsOption(const std::vector<std::string>& args, size_t& i, unsigned& jobs, TContext& ctx,
                    const char* command) {
  std::string value;
  if (int rc = OptionValue(args, i, "--jobs", value, ctx, command); rc <= 0) return rc;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 64) {
    ctx.err << "bexo-tag " << command << ": --jobs takes a number from 1 to 64, got '" << DisplayPath(value) << "'\n";
    return -1;
  }
  jobs = n;
  return 1;
}

int ParseJsonAndFiles(const std::vector<std::string>& args, TContext& ctx, const char* command, const char* help,
                      bool& asJson, std::vector<std::string_view>& files) {
  return ParseJsonAndFiles(args, ctx, command, help, asJson, files, nullptr);
}

int ParseJsonAndFiles(const std::vector<std::string>& args, TContext& ctx, const char* command, const char* help,
                      bool& asJson, std::vector<std::string_view>& files, unsigned* jobs) {
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    int jo = jobs && !endOfOptions ? ParseJobsOption(args, i, *jobs, ctx, command) : 0;
    if (jo < 0) return kExitUsage;
    if (jo > 0) continue;
    if (!endOfOptions && a == "--") {
      endOfOptions = true;
    } else if (!endOfOptions && (a == "--help" || a == "-h")) {
      ctx.out << help;
      return 0;
    } else if (!endOfOptions && a == "--json") {
      asJson = true;
    } else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
      ctx.err << "bexo-tag " << command << ": unknown option '" << DisplayPath(a) << "'\n";
      return kExitUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    ctx.err << "bexo-tag " << command << ": no file given\n" << help;
    return kExitUsage;
  }
  return -1;
}

bool SplitAssignment(const std::string& arg, std::string& name, std::string& value) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = arg.substr(0, eq);
  value = arg.substr(eq + 1);
  return true;
}

}  // namespace bexo::cli
