#include "uninstall/removal_plan.h"

#include "common/text_format.h"
#include "common/find_text.h"

namespace {

enum RemovalPhase : uint32_t { kFiles, kFolders, kLinks, kUninstallKey, kStartupLink, kDone };

// The help viewer's index files beside a help file: the same name, another extension.
constexpr const char* kHelpCompanions[] = {".gid", ".fts"};

void Clear(RemovalStep& step, RemovalAction action) {
  step.action = action;
  step.path[0] = '\0';
  step.link_format[0] = '\0';
  step.folder = kProgramsFolder;
}

// Part `part` of list position `position`: the file itself (0), or for a help file
// its companions (1, 2). False when that part does not exist or does not fit.
bool FileStep(const ConfigRecord& record, const char* installDir, uint32_t position, uint32_t part,
              RemovalStep& step) {
  Clear(step, kDeleteFile);
  if (!InstalledFilePath(record, installDir, position, step.path, sizeof step.path)) return false;
  if (part == 0) return true;
  if (!EndsWithNoCase(step.path, ".hlp")) return false;
  char* extension = step.path;
  while (*extension != '\0') ++extension;
  extension -= 4;
  for (int i = 0; i < 4; ++i) extension[i] = kHelpCompanions[part - 1][i];
  return true;
}

}  // namespace

bool NextRemovalStep(const ConfigRecord& record, const char* installDir, RemovalPlan& plan, RemovalStep& step) {
  const uint32_t positions = ConfigListCount(record);
  while (plan.phase != kDone) {
    switch (plan.phase) {
      case kFiles: {
        if (plan.position >= positions) {
          plan = {kFolders, 0, 0};
          break;
        }
        const uint32_t position = plan.position;
        const uint32_t part = plan.part;
        if (++plan.part > 2) {
          plan.part = 0;
          ++plan.position;
        }
        if (FileStep(record, installDir, position, part, step)) return true;
        break;
      }
      case kFolders: {
        const uint32_t part = plan.part++;
        if (plan.part > 1) plan = {kLinks, 0, 0};
        Clear(step, kRemoveFolder);
        // The "Samples" folder has the folder rule of the first sample position.
        if (FormatInstallFolder(installDir, part == 0 ? kSamplesPosition : 0, step.path, sizeof step.path)) {
          return true;
        }
        break;
      }
      case kLinks: {
        if (plan.position >= positions) {
          plan = {kUninstallKey, 0, 0};
          break;
        }
        const uint32_t position = plan.position++;
        Clear(step, kRemoveLink);
        bool uninstallIcon = false;
        if (LinkFormatAt(record, position, step.link_format, &uninstallIcon)) return true;
        break;
      }
      case kUninstallKey:
        plan = {kStartupLink, 0, 0};
        Clear(step, kDeleteUninstallKey);
        if (FormatUninstallKeyPath(record, step.path, sizeof step.path)) return true;
        break;
      case kStartupLink:
        plan = {kDone, 0, 0};
        Clear(step, kRemoveLink);
        step.folder = kStartupFolder;
        if (WantsStartupLink(record)) {
          FormatText(step.link_format, "%s", kProductLinkFormat);
          return true;
        }
        break;
      default:
        plan = {kDone, 0, 0};
        break;
    }
  }
  return false;
}
