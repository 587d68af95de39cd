// The backup diskette engine: the FAT and the root directory of the diskette being filled,
// kept in memory; the sector writes, the cylinder preparation (format and verify, or the bad
// marks of a reused diskette) and the start and finish of each diskette, all through the BIOS
// with the backup's own prompts.
//
// Layout of a backup diskette: the system area (boot sector, two FAT copies, the root
// directory), then the 40-sector `IdArea` reserved for TAVIKID.DAT, then the file data cluster
// after cluster in write order; whole cylinders found bad are skipped.
#pragma once

#include <cstdint>
#include <span>

#include "backup/backup_run_state.h"
#include "diskette/disk_access.h"

namespace tavik::backup {

// The BIOS request for count sectors from `at` on the destination drive.
diskette::TrackRequest TrackRequestAt(const DisketteState& disk, SectorAddress at, int count);

// `ClusterOfSector`: 1 for a sector of the system area, else its cluster (2 and up).
uint16_t ClusterOfSector(const DisketteState& disk, SectorAddress at);
// The first cluster after the `ProtectedClusters` (22 or 42): the clusters below it hold the
// `IdArea`, and together with the system area they must be sound.
uint16_t FirstUnprotectedCluster(const DisketteState& disk);
bool IsProtectedOrSystem(const DisketteState& disk, SectorAddress at);

// The 12-bit entry of a cluster in the FAT image, standard FAT12 packing.
uint16_t FatEntry(std::span<const uint8_t> fat, uint32_t cluster);
void PutFatEntry(std::span<uint8_t> fat, uint32_t cluster, uint16_t value);

// `GetFatEntry`: the entry of the sector's cluster; 0 in the system area.
uint16_t GetFatEntry(const DisketteState& disk, SectorAddress at);
// `SetFatEntry`: nothing in the system area; kFatLinkNext links to the next cluster; a bad
// mark also takes the sector off `FreeBytes` and counts it in `BadSectors` (per sector).
void SetFatEntry(DisketteState& disk, SectorAddress at, uint16_t value);

// `ReadDiskFat`: the first FAT copy into the FAT image; false when it cannot be read (the
// diskette counts as unformatted) or the user gave up on a drive that is not ready.
bool ReadDiskFat(RunState& run);
// `WriteBackupSectors`: count sectors from `at` on one track; links each cluster written to
// the next. On failure the user has been told and the drive is released.
bool WriteBackupSectors(RunState& run, SectorAddress at, int count,
                        std::span<const uint8_t> buffer);
// `PrepareCylinder`: formats and verifies the cylinder (when the diskette is formatted as it
// fills), or skips it when a reused diskette has bad marks in it. False when the diskette
// cannot be used; the drive is then released.
bool PrepareCylinder(RunState& run, int cylinder);
// `RelinkPastCylinder`: a file open across the bad cylinder jumps over it.
void RelinkPastCylinder(RunState& run, int cylinder);

// Frees every cluster that the reserve or the data writes linked but that no root entry's
// chain reaches (bad marks stay): the whole cylinders written by the reserve link clusters
// past TAVIKID.DAT that the data may never reach.
void FreeUnreachableClusters(DisketteState& disk);

// `StartDiskette`: finishes the current diskette, asks for the next and makes it ready for
// data. False when the run is to stop (the user abandoned it, or a diskette failed).
bool StartDiskette(RunState& run);
// `FinishDiskette`: prepares the cylinders not yet prepared, writes the system area and then
// TAVIKID.DAT through DOS.
bool FinishDiskette(RunState& run);

}  // namespace tavik::backup
