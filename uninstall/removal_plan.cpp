/*
 * Walks the removal plan one step per call. NextRemovalStep picks up from the phase, position and
 * part saved in RemovalPlan, fills the step and returns, so the caller loops until it returns
 * false. A candidate that does not exist or does not fit is skipped by looping again within the
 * same call. The staying bits that NoteFileStays sets decide whether the script, links, key and
 * Startup link are planned, so a failure must be noted before the walk reaches those phases.
 * AddLeftover keeps its own count of the files left behind.
 */
#include "uninstall/removal_plan.h"

#include "common/text_format.h"
#include "common/find_text.h"

namespace {

enum RemovalPhase : uint32_t { kFiles, kFolders, kCleanupScript, kLinks, kUninstallKey, kStartupLink, kDone };

constexpr uint32_t kStartupTargetPosition = 1;

bool FileStays(const RemovalPlan& plan, uint32_t position) {
  // One bit per position in 32-bit words: position 37 is bit 5 of word 1. A position at or past
  // kPlanPositions reads as not staying.
  return position < kPlanPositions && ((plan.staying[position / 32] >> (position % 32)) & 1) != 0;
}

// The help viewer's index files beside a help file: the same name, another extension.
constexpr const char* kHelpCompanions[] = {".gid", ".fts"};

void Clear(RemovalStep& step, RemovalAction action, uint32_t position = 0) {
  step.action = action;
  step.position = position;
  step.path[0] = '\0';
  step.link_format[0] = '\0';
  step.folder = kProgramsFolder;
}

// Part `part` of list position `position`: the file itself (0), or for a help file
// its companions (1, 2). False when that part does not exist or does not fit.
bool FileStep(const ConfigRecord& record, const char* installDir, uint32_t position, uint32_t part,
              RemovalStep& step) {
  Clear(step, kDeleteFile, position);
  if (!InstalledFilePath(record, installDir, position, step.path, sizeof step.path)) return false;
  if (part == 0) return true;
  // The companion replaces the last four characters in place: "C:\App\Help.hlp" becomes
  // "C:\App\Help.gid". Each companion also has four characters, so the NUL stays where it was.
  if (!EndsWithNoCase(step.path, ".hlp")) return false;
  char* extension = step.path;
  while (*extension != '\0') ++extension;
  extension -= 4;
  for (int i = 0; i < 4; ++i) extension[i] = kHelpCompanions[part - 1][i];
  return true;
}

// The next phase, from its start; what stays is kept.
void Advance(RemovalPlan& plan, RemovalPhase phase) {
  plan.phase = phase;
  plan.position = 0;
  plan.part = 0;
}

}  // namespace

void NoteFileStays(RemovalPlan& plan, uint32_t position) {
  if (position < kPlanPositions) plan.staying[position / 32] |= 1u << (position % 32);
}

bool AnyFileStays(const RemovalPlan& plan) {
  uint32_t any = 0;
  for (uint32_t word : plan.staying) any |= word;
  return any != 0;
}

bool NextRemovalStep(const ConfigRecord& record, const char* installDir, RemovalPlan& plan, RemovalStep& step) {
  const uint32_t positions = PlacedPositions(record);
  while (plan.phase != kDone) {
    switch (plan.phase) {
      case kFiles: {
        if (plan.position >= positions) {
          Advance(plan, kFolders);
          break;
        }
        const uint32_t position = plan.position;
        const uint32_t part = plan.part;
        // The cursor moves on before the step is tried, so the next call resumes after this part
        // even when this part is skipped. The part cycles 0, 1, 2 and then the position advances.
        if (++plan.part > 2) {
          plan.part = 0;
          ++plan.position;
        }
        if (FileStep(record, installDir, position, part, step)) return true;
        break;
      }
      case kFolders: {
        // This phase takes two calls: part 0 gives "Samples", and part 1 gives the install folder
        // under position 0's rule before moving on.
        const uint32_t part = plan.part++;
        if (plan.part > 1) Advance(plan, kCleanupScript);
        Clear(step, kRemoveFolder);
        // The "Samples" folder has the folder rule of the first sample position.
        if (FormatInstallFolder(installDir, part == 0 ? kSamplesPosition : 0, step.path, sizeof step.path)) {
          return true;
        }
        break;
      }
      case kCleanupScript:
        Advance(plan, kLinks);
        Clear(step, kPrepareCleanupScript);
        if (!AnyFileStays(plan)) return true;
        // Marking position 0 keeps its link in the links phase, and through AnyFileStays it also
        // keeps the Uninstall key.
        NoteFileStays(plan, 0);  // no script: the uninstaller stays to be run again
        break;
      case kLinks: {
        if (plan.position >= positions) {
          Advance(plan, kUninstallKey);
          break;
        }
        const uint32_t position = plan.position++;
        Clear(step, kRemoveLink, position);
        bool uninstallIcon = false;
        if (!FileStays(plan, position) && LinkFormatAt(record, position, step.link_format, &uninstallIcon)) {
          return true;
        }
        break;
      }
      case kUninstallKey:
        Advance(plan, kStartupLink);
        Clear(step, kDeleteUninstallKey);
        // The key goes only when nothing stays, so the uninstaller can still be found and run
        // again.
        if (!AnyFileStays(plan) && FormatUninstallKeyPath(record, step.path, sizeof step.path)) return true;
        break;
      case kStartupLink:
        Advance(plan, kDone);
        Clear(step, kRemoveLink, kStartupTargetPosition);
        step.folder = kStartupFolder;
        if (WantsStartupLink(record) && !plan.no_startup_link && !FileStays(plan, kStartupTargetPosition)) {
          CopyText(step.link_format, kProductLinkFormat);
          return true;
        }
        break;
      // Any other phase value ends the walk.
      default:
        Advance(plan, kDone);
        break;
    }
  }
  return false;
}

void AddLeftover(Leftovers& leftovers, const char* path) {
  // Every call is counted, but only the first kNamedLeftovers paths are stored.
  if (leftovers.count++ >= kNamedLeftovers) return;
  char* end = leftovers.named;
  while (*end != '\0') ++end;
  // At most kPathSize - 1 bytes plus "\n" go in, so the four entries and the final NUL fit in
  // named.
  for (uint32_t n = 0; n + 1 < kPathSize && path[n] != '\0'; ++n) *end++ = path[n];
  *end++ = '\n';
  *end = '\0';
}
