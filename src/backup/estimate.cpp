#include "backup/estimate.h"

#include <array>
#include <string>

#include "backup/configuration.h"
#include "backup/selection.h"
#include "diskette/disk_geometry.h"
#include "tree/dir_tree.h"
#include "tree/file_list.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::backup {
namespace {

// The identification file written first on every diskette after the first, in whole clusters.
constexpr uint64_t kIdFileBytes = 20384;
// The set's index: the directory tree's image and one record per file.
constexpr uint64_t kIndexFixedBytes = tree::kDirTreeBytes;
constexpr uint64_t kIndexBytesPerFile = 24;

// Minutes a diskette of each `DriveType` takes to write, uncompressed and reusing its format.
constexpr std::array<double, 5> kMinutesPerDisk{0, 0.6, 1.5, 1.2, 1.67};

uint64_t RoundUpToClusters(uint64_t size_bytes, uint64_t cluster_bytes) {
  return (size_bytes + cluster_bytes - 1) / cluster_bytes * cluster_bytes;
}

// The diskette kind the estimate fills, from the tables of its `DriveType`.
struct DisketteKind {
  uint64_t data_bytes = 0;
  uint64_t cluster_bytes = 0;
  uint64_t max_files = 0;
};

// The simulated diskettes: how many so far and how full the last one is. The first one starts
// empty, without the identification file's space.
struct SimulatedDisks {
  uint64_t disks = 1;
  uint64_t files_on_disk = 0;
  uint64_t bytes_used = 0;
};

// Stores `stored_bytes` of one file the way the backup run splits it: what does not fit on the
// current diskette continues on the next ones.
void PlaceFile(SimulatedDisks& fill, const DisketteKind& kind, uint64_t stored_bytes) {
  const uint64_t reserved_bytes = RoundUpToClusters(kIdFileBytes, kind.cluster_bytes);
  uint64_t left_bytes = stored_bytes;
  do {
    if (fill.bytes_used >= kind.data_bytes || fill.files_on_disk > kind.max_files) {
      ++fill.disks;
      fill.files_on_disk = 1;
      fill.bytes_used = reserved_bytes;
    }
    if (fill.bytes_used + left_bytes <= kind.data_bytes) {
      fill.bytes_used += left_bytes;
      left_bytes = 0;
    } else {
      left_bytes -= kind.data_bytes - fill.bytes_used;
      fill.bytes_used = kind.data_bytes;
    }
  } while (left_bytes > 0);
}

struct EstimateRun {
  const BackupConfiguration& config;
  DisketteKind kind;
  SimulatedDisks fill;
  EstimateTotals totals;
};

void CountFile(EstimateRun& run, uint64_t size_bytes) {
  ++run.totals.total_files;
  ++run.fill.files_on_disk;
  run.totals.total_bytes += size_bytes;
  const uint64_t payload_bytes = run.config.compress != 0 ? size_bytes / 2 : size_bytes;
  PlaceFile(run.fill, run.kind, RoundUpToClusters(payload_bytes, run.kind.cluster_bytes));
}

// Every file the backup would take from one directory.
void CountDirectory(Context& ctx, EstimateRun& run, int node, const std::string& include) {
  tree::ReadFiles(ctx, ui::SetTrailingBackslash(tree::NodePath(ctx, node), 1) + include);
  for (const tree::FileEntry& file : ctx.tree.files) {
    if (!SelectForBackup(run.config, file.name, file.attributes, IndexPass::kNo)) continue;
    // The list keeps DOS's 32-bit size field; it is never negative, but a wrap must not turn
    // into a size of many gigabytes.
    CountFile(run, static_cast<uint32_t>(file.size_bytes));
  }
}

// The directory of a source line and, with `Trails`, every directory below it. A path the tree
// does not know is skipped: the backup run reports it.
void CountSourceLine(Context& ctx, EstimateRun& run, const SourcePathLine& line) {
  uint8_t start = 0;
  if (!tree::FindNodeByPath(ctx, ui::SetTrailingBackslash(line.path, 1), start)) return;
  const tree::DirTree& nodes = ctx.tree.nodes;
  const int16_t start_level = nodes[start].level;
  for (int node = start; node != tree::kNoNode; node = nodes[static_cast<size_t>(node)].next) {
    if (node != start &&
        (line.trails == 0 || nodes[static_cast<size_t>(node)].level <= start_level)) {
      break;
    }
    CountDirectory(ctx, run, node, line.include);
  }
}

double MinutesFactor(const BackupConfiguration& config) {
  const bool format = config.force_format != 0;
  if (config.compress != 0) return format ? 6.0 : 4.0;
  return format ? 2.5 : 1.0;
}

// A number right-aligned in a field of `width`; one that does not fit fills the field with "*"
// rather than pushing the texts after it out of place.
std::string InField(std::string digits, int width) {
  if (digits.size() > static_cast<size_t>(width))
    return std::string(static_cast<size_t>(width), '*');
  return ui::PadLeft(digits, ' ', width);
}

std::string Minutes(double minutes) {
  ui::FieldValue value;
  value.real = minutes;
  return InField(ui::FormatField(value, 0, 0, 'R', ""), 4);
}

void ShowEstimate(Context& ctx, const BackupConfiguration& config, const EstimateTotals& totals) {
  const std::string low = ui::Colour(settings::kLowText);
  const std::string norm = ui::Colour(settings::kNormText);
  const std::string inv = ui::Colour(settings::kInvText);
  const uint8_t norm_attr = ui::ColorOf(ctx, settings::kNormText);
  ui::DrawBox(ctx, 1, 17, 80, 23, norm_attr, 1, 0, "");
  ui::WriteColored(
      ctx, 3, 18,
      "ESTIMATED BACKUP STATISTICS" + low + " (includes space and file count for backup index)");
  ui::WriteColored(ctx, 3, 20,
                   "Total Disks " + inv + InField(std::to_string(totals.disks), 5) + norm +
                       "    Est Time (mins): " + inv + Minutes(totals.minutes));
  ui::WriteColored(ctx, 3, 22,
                   "Total Files " + inv + InField(std::to_string(totals.total_files), 5) + norm +
                       "    Total Bytes " + inv + InField(std::to_string(totals.total_bytes), 9));
  if (config.compress != 0) ui::WriteAt(ctx, 47, 22, norm_attr, "(50% estimated compression)");
  // A set numbers its diskettes in one byte, so such a backup cannot be written as one set.
  if (totals.disks > kMaxDisksInSet) {
    ui::ShowMessage(ctx,
                    "This backup needs more than " + std::to_string(kMaxDisksInSet) + " disks");
  } else {
    ui::ShowMessage(ctx, " ");
  }
}

}  // namespace

void Estimate(Context& ctx, EstimateDisplay display) {
  const BackupConfiguration config =
      DecodeConfiguration(ctx.install.configuration(ctx.backup.current_configuration));
  ctx.backup.estimate = EstimateTotals{};
  // A damaged record's type has no diskette to simulate: nothing is estimated.
  if (!diskette::ValidDriveType(config.disk_type)) {
    if (display == EstimateDisplay::kShow) {
      ui::ShowMessage(ctx, "Illegal drive type specified for backup target (must be 1..4)");
    }
    return;
  }
  const diskette::DriveType type = config.disk_type;
  EstimateRun run{.config = config,
                  .kind = {.data_bytes = diskette::kDataBytes[type],
                           .cluster_bytes = diskette::kClusterBytes[type],
                           .max_files = diskette::kMaxFiles[type]},
                  .fill = {},
                  .totals = {}};
  for (const SourcePathLine& line : config.source_lines) {
    if (!line.path.empty()) CountSourceLine(ctx, run, line);
  }

  EstimateTotals& totals = run.totals;
  const uint64_t index_bytes = totals.total_files * kIndexBytesPerFile + kIndexFixedBytes;
  totals.disks = totals.total_files == 0 ? 0 : run.fill.disks;
  if (totals.disks > 0) {
    // The index goes on the last diskette, or on one of its own when that one is full.
    if (run.fill.files_on_disk >= run.kind.max_files ||
        index_bytes + run.fill.bytes_used > run.kind.data_bytes) {
      ++totals.disks;
    }
    ++totals.total_files;
    totals.total_bytes += index_bytes;
  }
  totals.minutes =
      static_cast<double>(totals.disks) * kMinutesPerDisk[type] * MinutesFactor(config);
  ctx.backup.estimate = totals;
  if (display == EstimateDisplay::kShow) ShowEstimate(ctx, config, totals);
}

}  // namespace tavik::backup
