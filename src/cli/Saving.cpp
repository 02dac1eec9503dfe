/*
 * Parses the save options the writing commands share, then either saves the tags and reports each
 * failing tag on standard error, or, on a dry run, prints the plan and writes nothing. The dry-run
 * plan for the automatic choice is built from each tag type's load state, the detected file kind,
 * the upper-case extension and whether pictures exist, and is passed to PlanAutomaticSave; a
 * chosen tag type is printed alone.
 */
#include "cli/Saving.h"

#include <ostream>

#include "core/FileInfo.h"
#include "formats/ape/APEv2Tag.h"

namespace bexo::cli {

const char* kSaveOptionsHelp =
    "  --tag TYPE        write only that native tag: id3v1, id3v2, ape, flac, ogg, mp4, wav, wma\n"
    "                    (default: the automatic choice: the tags the file carries, else by content,\n"
    "                    else by extension)\n"
    "  --preserve-date   keep the file's modification time\n"
    "  --dry-run         print what would be written and change nothing\n";

// A linear search over a short table; "ape" and "apev2" both give APEv2, and "auto" gives the
// automatic choice.
std::optional<TTagType> TagTypeFromName(const std::string& name) {
  static const std::pair<const char*, TTagType> names[] = {
      {"id3v1", ttID3v1}, {"id3v2", ttID3v2}, {"ape", ttAPEv2}, {"apev2", ttAPEv2}, {"flac", ttFlac},
      {"ogg", ttOpusVorbis}, {"mp4", ttMP4}, {"wav", ttWAV}, {"wma", ttWMA}, {"auto", ttAutomatic}};
  for (const auto& [n, t] : names)
    if (name == n) return t;
  return std::nullopt;
}

int ParseSaveOption(const std::vector<std::string>& args, size_t& i, TSaveOptions& opts, TContext& ctx,
                    const char* command) {
  const std::string& a = args[i];
  if (a == "--preserve-date") {
    opts.preserveDate = true;
    return 1;
  }
  if (a == "--dry-run") {
    opts.dryRun = true;
    return 1;
  }
  std::string v;
  // A nonzero rc means args[i] was --tag; a negative one ends parsing with -1, otherwise v holds
  // the type's name.
  if (int rc = OptionValue(args, i, "--tag", v, ctx, command); rc != 0) {
    if (rc < 0) return -1;
    auto t = TagTypeFromName(v);
    if (!t) {
      ctx.err << "bexo-tag " << command << ": unknown tag type '" << DisplayPath(v)
              << "' (id3v1, id3v2, ape, flac, ogg, mp4, wav, wma)\n";
      return -1;
    }
    opts.tagType = *t;
    return 1;
  }
  return 0;
}

namespace {

void PrintPlan(TTags& tags, const std::string& path, const TSaveOptions& opts, TContext& ctx) {
  ctx.out << DisplayPath(path) << ": would write";
  // With a chosen type, the tag counts as carried only if it was loaded from the file; an
  // unchanged carried tag writes nothing, while a chosen tag the file lacks is still reported as
  // written.
  bool carried = opts.tagType == ttAutomatic || tags.LoadStates[size_t(opts.tagType)] == TLoadState::Loaded;
  if (carried && !tags.Changes().Any()) {
    ctx.out << " nothing (no value changed)\n";
    return;
  }
  if (opts.tagType != ttAutomatic) {
    ctx.out << " " << TagTypeName(opts.tagType) << "\n";
    return;
  }
  TSavePlanInput in;
  // The plan assumes the file being saved is the one the tags came from; loaded and failed types
  // are gathered as bit sets.
  in.sameFileAsLoaded = true;
  for (TTagType t : {ttAPEv2, ttFlac, ttID3v1, ttID3v2, ttMP4, ttOpusVorbis, ttWAV, ttWMA}) {
    TLoadState s = tags.LoadStates[size_t(t)];
    if (s == TLoadState::Loaded) in.loaded |= TagBit(t);
    if (s == TLoadState::Failed) in.failed |= TagBit(t);
  }
  in.kind = DetectFileKind(path);
  in.upperExtension = fileinfo::UpperExtension(path);
  in.hasPictures = tags.CoverArtCount() > 0;
  TSavePlan plan = PlanAutomaticSave(in);
  if (plan.stages.empty())
    ctx.out << (plan.skippedBecauseLoadFailed.empty() ? " nothing (no tag is written into a file of unknown kind)" : " nothing");
  bool firstStage = true;
  for (const auto& st : plan.stages) {
    // Stages are joined by ';', as in " stage 1: A B; stage 2: C (if nothing before succeeded)".
    ctx.out << (firstStage ? "" : ";") << " stage " << st.stage << ":";
    for (TTagType t : st.writes) ctx.out << " " << TagTypeName(t);
    if (st.stage > 1) ctx.out << " (if nothing before succeeded)";
    firstStage = false;
  }
  for (TTagType t : plan.skippedBecauseLoadFailed)
    ctx.out << "; not " << TagTypeName(t) << " (it could not be read)";
  ctx.out << "\n";
}

}  // namespace

int SaveAndReport(TTags& tags, const std::string& path, const TSaveOptions& opts, TContext& ctx) {
  if (opts.dryRun) {
    PrintPlan(tags, path, opts, ctx);
    return 0;
  }
  tags.PreserveFileDate = opts.preserveDate;
  int rc = tags.SaveToFile(path, opts.tagType);
  if (rc != 0) {
    bool named = false;
    // Each tag whose save result is nonzero is reported on its own line; an APEv2 failure adds
    // that tag's last error text.
    for (const auto& [type, code] : tags.LastSaveResults) {
      if (code == 0) continue;
      std::string detail = type == ttAPEv2 && !tags.APEv2Tag->LastError.empty() ? " (" + tags.APEv2Tag->LastError + ")" : "";
      ReportFailure(ctx, path, std::string(TagTypeName(type)) + ": " + ResultText(code) + detail);
      named = true;
    }
    // With no per-tag result at all, an unsupported-format code means no tag fits the file's kind;
    // any other unnamed failure is reported with its bare code text.
    if (!named && rc == urFormatNotSupported && tags.LastSaveResults.empty())
      ReportFailure(ctx, path, std::string(ResultText(rc)) + " (no tag is written into a file of unknown kind)");
    else if (!named)
      ReportFailure(ctx, path, ResultText(rc));
  }
  // Returns the save's code even after reporting; a dry run always returns 0.
  return rc;
}

}  // namespace bexo::cli
