/*
 * Builds the picture of a backup set from its read diskette images: the images are put in
 * diskette-number order, faults of the images and their numbering are reported, the index is found
 * and read, files are gathered from their pieces across consecutive diskettes, files are paired
 * with index records when the index is usable, and each file gets its original size. Every finding
 * goes to set.problems, and a file's first reason for not coming back goes to its fault. The steps
 * share first_of_, orphans_ and last_mark_found_, so they must run in the order Run gives.
 */
#include "restore/backup_set.h"

#include <algorithm>
#include <map>

namespace tavik::restore {

namespace {

using backup::DiskFileRecord;

// Diskette numbers beyond what the restore counts (16 bits) are damage, not a set that long.
constexpr uint32_t kHighestDiskNumber = 65535;

// DisketteRange(3, 3) gives "diskette 3 is missing"; (3, 5) gives "diskettes 3 to 5 are missing".
std::string DisketteRange(uint32_t first, uint32_t last) {
  return first == last ? "diskette " + std::to_string(first) + " is missing"
                       : "diskettes " + std::to_string(first) + " to " + std::to_string(last) +
                             " are missing";
}

// Why a record's texts cannot be used; the drive letter does not matter here.
std::string RecordNamesFault(const DiskFileRecord& record) {
  // Every letter is allowed so that the drive check never fails; kDrive still maps to no fault.
  AllowedDrives every_drive;
  every_drive.letters.set();
  switch (CheckRecordNames(record, every_drive)) {
    case RecordFault::kNone:
    case RecordFault::kDrive:
      return "";
    case RecordFault::kBadLength:
      return "a length byte of its record lies beyond its field";
    case RecordFault::kBadPath:
      return "its directory is not a valid DOS path";
    case RecordFault::kBadName:
      return "its name is not a valid DOS file name";
    case RecordFault::kBadStoredName:
      return "the name of its piece is not a valid DOS file name";
  }
  // Reached only by a value outside the listed enumerators.
  return "";
}

std::string Trimmed(std::string text) {
  // "ABC  " becomes "ABC"; for a text that is empty or all spaces find_last_not_of gives npos,
  // npos + 1 wraps to 0, and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class Assembler {
 public:
  explicit Assembler(BackupSet& set) : set_(set) {}

  void Run() {
    // Every output is reset first, so assembling a set again starts from its diskettes alone.
    set_.files.clear();
    set_.problems.clear();
    set_.index_diskette = -1;
    set_.index_fault = IndexFault::kNone;
    set_.index = BackupIndexContents{};
    set_.index_usable = false;
    set_.last_number = 0;
    OrderByNumber();
    CheckImages();
    CheckNumbers();
    FindIndex();
    CollectFiles();
    if (set_.index_usable) PairWithIndex();
    for (SetFile& file : set_.files) FinishFile(file);
  }

 private:
  void Problem(std::string where, std::string text) {
    set_.problems.push_back({std::move(where), std::move(text)});
  }
  // A file's first fault is what keeps it from coming back; a problem of the set names it
  // unless `explained` (a missing diskette already said).
  void FileFault(SetFile& file, const std::string& text, bool explained = false) {
    if (file.fault.empty()) file.fault = text;
    // The problem is filed under the file's DOS path, passed through Printable.
    if (!explained) Problem(Printable(file.DosPath()), text);
  }
  const SetDiskette& Diskette(size_t i) const { return set_.diskettes[i]; }
  bool Present(uint32_t number) const { return first_of_.count(number) != 0; }

  // A restore asks for its diskettes by number, whatever the images are called. Stable, so a
  // number twice keeps box order and the second image is the one named as a repeat.
  void OrderByNumber() {
    struct Place {
      uint32_t number;  // its own, or that of the numbered diskette it followed
      bool numbered;
      size_t box;
    };
    std::vector<Place> places;
    // An image without a number takes the number of the data diskette before it in the box, or 0
    // if none came first. Box order A (diskette 2), B (index only), C (diskette 1) gives places
    // {2, numbered}, {2, not}, {1, numbered}, which sort to C, A, B, so B stays right after the
    // diskette it followed.
    uint32_t before = 0;
    for (size_t i = 0; i < set_.diskettes.size(); ++i) {
      const bool numbered = Diskette(i).kind == DisketteKind::kData;
      if (numbered) before = Diskette(i).number;
      places.push_back({before, numbered, i});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
      return a.number != b.number ? a.number < b.number : a.numbered && !b.numbered;
    });
    std::vector<SetDiskette> ordered;
    ordered.reserve(places.size());
    for (const Place& p : places) ordered.push_back(std::move(set_.diskettes[p.box]));
    set_.diskettes = std::move(ordered);
  }

  void CheckImages() {
    for (const SetDiskette& d : set_.diskettes) {
      // An unreadable image reports only its read fault; damage and the no-backup check are
      // skipped for it.
      if (d.kind == DisketteKind::kUnreadable) {
        Problem(d.image, d.fault);
        continue;
      }
      if (!d.damage.empty()) Problem(d.image, d.damage);
      if (d.kind == DisketteKind::kNoBackup) {
        Problem(d.image, "holds no backup: neither TAVIKID.DAT nor TAVIKID.IDX");
      }
    }
  }

  // Every diskette once, up to the one with the last-diskette mark.
  void CheckNumbers() {
    bool any = false;
    for (size_t i = 0; i < set_.diskettes.size(); ++i) {
      const SetDiskette& d = Diskette(i);
      if (d.kind != DisketteKind::kData) continue;
      any = true;
      // A rejected number is never entered in first_of_, so its diskette counts as missing later.
      if (d.number == 0 || d.number > kHighestDiskNumber) {
        Problem(d.image, "TAVIKID.DAT gives the diskette number " + std::to_string(d.number));
        continue;
      }
      // With a number twice, the first image in sorted order keeps the number and each later one
      // is reported as a repeat.
      if (const auto other = first_of_.find(d.number); other != first_of_.end()) {
        Problem(d.image, "diskette " + std::to_string(d.number) +
                             " again: " + Diskette(other->second).image + " is diskette " +
                             std::to_string(d.number) + " too");
        continue;
      }
      first_of_[d.number] = i;
    }
    if (!any) {
      // With no numbered diskette last_number stays 0, so the later steps find no diskettes to
      // walk.
      if (!set_.diskettes.empty()) Problem("the set", "no diskette carries a TAVIKID.DAT");
      return;
    }
    uint32_t last = 0;
    // first_of_ is ordered by number, so last ends as the highest number carrying the mark.
    for (const auto& [number, i] : first_of_) {
      if (Diskette(i).last_mark) last = number;
    }
    const uint32_t highest = first_of_.empty() ? 0 : first_of_.rbegin()->first;
    last_mark_found_ = last != 0;
    if (last == 0) {
      // Without a mark the highest number present serves as the last diskette.
      last = highest;
      Problem("the set",
              "no diskette carries the last-diskette mark: the set's last diskette is missing");
    }
    for (const auto& [number, i] : first_of_) {
      if (number < last && Diskette(i).last_mark) {
        Problem(Diskette(i).image, "diskette " + std::to_string(number) +
                                       " carries the last-diskette mark, but diskette " +
                                       std::to_string(last) + " follows");
      }
      if (number > last) {
        Problem(Diskette(i).image, "diskette " + std::to_string(number) +
                                       " follows the set's last diskette, " + std::to_string(last));
      }
    }
    set_.last_number = last;
    uint32_t gap_start = 0;
    // The loop runs to last + 1 so that a gap reaching the last diskette is closed and reported.
    // With 1, 2 and 5 present and last 6, n = 3 opens a gap, n = 5 reports "diskettes 3 to 4", n =
    // 6 opens another and n = 7 reports "diskette 6 is missing".
    for (uint32_t n = 1; n <= last + 1; ++n) {
      const bool missing = n <= last && !Present(n);
      if (missing && gap_start == 0) gap_start = n;
      if (!missing && gap_start != 0) {
        Problem("the set", DisketteRange(gap_start, n - 1));
        gap_start = 0;
      }
    }
  }

  // The set's index is on its last diskette, or alone on one after it.
  void FindIndex() {
    const int last = set_.DisketteNumbered(set_.last_number);
    // An index on the last data diskette takes precedence over any index-only image.
    if (last >= 0 && Diskette(static_cast<size_t>(last)).has_index) set_.index_diskette = last;
    for (size_t i = 0; i < set_.diskettes.size(); ++i) {
      const SetDiskette& d = Diskette(i);
      if (!d.has_index || static_cast<int>(i) == set_.index_diskette) continue;
      // Otherwise the first index-only image in sorted order becomes the index; every other image
      // with an index is reported.
      if (set_.index_diskette < 0 && d.kind == DisketteKind::kIndexOnly) {
        set_.index_diskette = static_cast<int>(i);
        if (last >= 0 && static_cast<int>(i) < last) {
          Problem(d.image, "holds the set's index alone but comes before its last diskette, " +
                               Diskette(static_cast<size_t>(last)).image);
        }
        continue;
      }
      Problem(d.image, d.kind == DisketteKind::kData && d.number != set_.last_number
                           ? "holds a TAVIKID.IDX but is not the set's last diskette"
                           : "holds a second TAVIKID.IDX");
    }
    if (set_.index_diskette < 0) {
      // A missing index is reported only when some diskette got a valid number.
      if (!first_of_.empty()) Problem("the set", "the set's index TAVIKID.IDX is missing");
      return;
    }
    const SetDiskette& d = Diskette(static_cast<size_t>(set_.index_diskette));
    if (!d.index_fault.empty()) {
      Problem(d.image, "TAVIKID.IDX cannot be read: " + d.index_fault);
      return;
    }
    set_.index_fault = ReadBackupIndex(d.index_image, set_.index);
    if (set_.index_fault != IndexFault::kNone) {
      std::string text = IndexFaultText(set_.index_fault);
      // A fault_record of 0 means the fault names no particular record.
      if (set_.index.fault_record != 0) {
        text += " (index record " + std::to_string(set_.index.fault_record) + ")";
      }
      Problem(d.image, text);
      return;
    }
    set_.index_usable = true;
    // A bad sibling link is reported but leaves the index usable.
    CheckSiblingLinks(d);
  }

  // The restore's check leaves the next-sibling links out, as the restore only shows whether
  // a directory has one and never follows them. The backup writes each as a later directory
  // of the same parent, or none; any other (a directory its own sibling, one before it or
  // elsewhere in the tree) is damage all the same. One line for the table, as for the others.
  void CheckSiblingLinks(const SetDiskette& d) {
    const BackupIndexContents& index = set_.index;
    for (int i = 0; i <= index.last_node; ++i) {
      const tree::DirNode& node = index.nodes[static_cast<size_t>(i)];
      const int sibling = node.next_sibling;
      // A link is accepted when it is kNoNode or a later node, no beyond last_node, with the same
      // parent.
      if (sibling == tree::kNoNode ||
          (sibling > i && sibling <= index.last_node &&
           index.nodes[static_cast<size_t>(sibling)].parent == node.parent)) {
        continue;
      }
      std::string text = "the index's directory table gives " +
                         Printable(IndexDirectoryPath(index, static_cast<uint8_t>(i)));
      if (sibling == i) {
        text += " itself as its next sibling";
      } else if (sibling > index.last_node) {
        text += " the next sibling entry " + std::to_string(sibling) +
                ", which the table does not list";
      } else {
        text += " the next sibling " +
                Printable(IndexDirectoryPath(index, static_cast<uint8_t>(sibling))) +
                ", not a later directory of the same parent";
      }
      Problem(d.image, text);
      // Only the first bad link is reported.
      return;
    }
  }

  void CollectFiles() {
    // open_file is a position in set_.files; open_number is the diskette last walked, so a
    // continuation must sit on open_number + 1.
    int open_file = -1;  // the file whose piece ended the diskette before
    uint32_t open_number = 0;
    for (uint32_t n = 1; n <= set_.last_number; ++n) {
      if (!Present(n)) {
        // Without an index nothing tells whether the file before went on to here.
        if (open_file >= 0 && !set_.index_usable) {
          FileFault(set_.files[static_cast<size_t>(open_file)],
                    "it may continue on diskette " + std::to_string(n) + ", which is missing",
                    true);
        }
        open_file = -1;
        continue;
      }
      const size_t i = first_of_.at(n);
      const SetDiskette& d = Diskette(i);
      for (size_t k = 1; k <= d.records.size(); ++k) {
        const DiskFileRecord& record = d.records[k - 1];
        const bool continued = (record.flags & backup::record_flag::kContinued) != 0;
        const std::string key = RecordPath(record) + RecordName(record);
        // A continued record joins the open file only as the first record of the diskette right
        // after it and with the same DOS path; anything else starts a file of its own.
        if (continued && k == 1 && open_file >= 0 && open_number + 1 == n &&
            set_.files[static_cast<size_t>(open_file)].DosPath() == key) {
          AddPiece(set_.files[static_cast<size_t>(open_file)], i, k, record);
        } else {
          SetFile file;
          file.directory = RecordPath(record);
          file.name = RecordName(record);
          file.time_stamp = record.time_stamp;
          file.attributes = record.attributes;
          file.compressed = (record.flags & backup::record_flag::kCompressed) != 0;
          if (continued) {
            // The orphan's position is the size before the push below, which is its index in
            // set_.files.
            orphans_.push_back(set_.files.size());
            // When the diskette before is missing, the fault is explained by the missing-diskette
            // problem and adds none of its own.
            if (k == 1 && n > 1 && !Present(n - 1)) {
              FileFault(file, "its part on diskette " + std::to_string(n - 1) + " is missing",
                        true);
            } else {
              FileFault(file,
                        "record " + std::to_string(k) + " of " + d.image +
                            " continues it, but its first part is not on the diskette before");
            }
          } else if (const std::string fault = RecordNamesFault(record); !fault.empty()) {
            FileFault(file, d.image + " record " + std::to_string(k) + ": " + fault);
          }
          // AddPiece runs before the push so its checks see the fault already set here, and then
          // stay silent.
          AddPiece(file, i, k, record);
          set_.files.push_back(std::move(file));
        }
        // After each record the file just handled is the open one, so the file that ends a
        // diskette is the candidate to continue on the next.
        open_file = static_cast<int>(set_.files.size()) - 1;
      }
      if (d.records.empty()) open_file = -1;
      open_number = n;
    }
    // With no last mark and no index, the last file may go on past the highest diskette present.
    if (!last_mark_found_ && open_file >= 0 && !set_.index_usable) {
      FileFault(set_.files[static_cast<size_t>(open_file)],
                "it may continue on diskette " + std::to_string(set_.last_number + 1) +
                    ", which is missing",
                true);
    }
  }

  // A piece joins its file when the diskette holds it with the size its record gives.
  void AddPiece(SetFile& file, size_t diskette, size_t record_number,
                const DiskFileRecord& record) {
    const SetDiskette& d = Diskette(diskette);
    file.pieces.push_back({diskette, record_number, record});
    // stored_bytes adds every piece's size, and diskettes gets one entry per piece.
    file.stored_bytes += record.size_bytes;
    file.diskettes.push_back(d.number);
    if (!file.fault.empty()) return;  // said once for the file
    const std::string stored = RecordStoredName(record);
    // Only root entries that are not directories can hold the piece, found by its stored name.
    const auto entry = std::find_if(d.root.begin(), d.root.end(), [&](const auto& e) {
      return e.name == stored && (e.attributes & platform::dos_attr::kDirectory) == 0;
    });
    if (entry == d.root.end()) {
      FileFault(file, "its piece " + Printable(stored) + " is not on " + d.image);
    } else if (entry->size_bytes != record.size_bytes) {
      FileFault(file, "its piece " + stored + " on " + d.image + " holds " +
                          std::to_string(entry->size_bytes) + " bytes, its record says " +
                          std::to_string(record.size_bytes));
    }
  }

  // The header of a compressed file's first piece, as read with the diskette.
  const compress::CompressedFile* HeaderOf(const SetFile& file) const {
    if (!file.compressed || file.pieces.empty()) return nullptr;
    const SetPiece& first = file.pieces.front();
    const auto& headers = Diskette(first.diskette).headers;
    // headers is indexed by record number less one; an out-of-range number or an empty entry gives
    // no header.
    if (first.record_number == 0 || first.record_number > headers.size()) return nullptr;
    const auto& header = headers[first.record_number - 1];
    return header ? &*header : nullptr;
  }

  bool Matches(const backup::IndexRecord& record, const SetFile& file) const {
    // A record matches by trimmed name, its directory path in the index, and the file's first
    // diskette.
    return !file.pieces.empty() && Trimmed(record.name) == file.name &&
           IndexDirectoryPath(set_.index, record.directory_number) == file.directory &&
           record.first_disk == file.diskettes.front();
  }

  SetFile FromIndex(const backup::IndexRecord& record, size_t k) const {
    SetFile file;
    file.directory = IndexDirectoryPath(set_.index, record.directory_number);
    file.name = Trimmed(record.name);
    file.time_stamp = record.time_stamp;
    file.original_bytes = record.size_bytes;
    file.index_record = static_cast<int>(k);
    // A file built from the index alone has no pieces; its diskettes run from first_disk to
    // last_disk, and none when last_disk is lower.
    for (uint32_t n = record.first_disk; n <= record.last_disk; ++n) file.diskettes.push_back(n);
    return file;
  }

  // The index lists the files in the order of their pieces, as the records do. A file the
  // index does not list, or lists otherwise, is a problem of the set but still comes back as
  // its pieces hold it (the restore reads no index); a file the index alone knows cannot.
  void PairWithIndex() {
    const std::vector<backup::IndexRecord>& records = set_.index.records;
    // set_.files stays empty until the merge below puts the paired list back.
    const std::vector<SetFile> files = std::move(set_.files);
    std::vector<bool> orphan(files.size(), false);
    for (const size_t o : orphans_) orphan[o] = true;
    std::vector<SetFile> paired;
    // Orphans are skipped in the look-ahead, as they are paired by first_missing instead.
    auto next_file = [&](size_t from) {
      while (from < files.size() && orphan[from]) ++from;
      return from;
    };
    size_t i = 0, j = 0;
    // Records and files are walked together, each pass using up at least one of them.
    while (i < records.size() || j < files.size()) {
      const bool have_record = i < records.size(), have_file = j < files.size();
      // A record whose first diskette lies within the set but is missing.
      const bool first_missing = have_record && records[i].first_disk <= set_.last_number &&
                                 !Present(records[i].first_disk);
      if (have_file && orphan[j]) {
        // The rest of a file whose first part is on a missing diskette: the index knows it.
        SetFile file = files[j++];
        // The index record is used up with the orphan only when it names the same DOS path.
        if (first_missing && FromIndex(records[i], i).DosPath() == file.DosPath()) {
          file.index_record = static_cast<int>(i);
          file.original_bytes = records[i].size_bytes;
          ++i;
        }
        paired.push_back(std::move(file));
        continue;
      }
      if (first_missing) {
        // Its diskette is missing, as the set's problems say: the index alone knows the file.
        SetFile file = FromIndex(records[i], i);
        FileFault(file, "diskette " + std::to_string(records[i].first_disk) + " is missing", true);
        paired.push_back(std::move(file));
        ++i;
        continue;
      }
      if (have_record && have_file && Matches(records[i], files[j])) {
        paired.push_back(files[j++]);
        CheckAgainstIndex(paired.back(), records[i], i);
        ++i;
        continue;
      }
      // One step of look-ahead: the file is extra when the next non-orphan file matches this
      // record, and the record is extra when the next record matches this file. With records [A,
      // B] and files [B], record_extra holds, so A becomes an index-only file with a fault and B
      // pairs on the next pass.
      const size_t after = have_file ? next_file(j + 1) : files.size();
      const bool file_extra =
          have_file &&
          (!have_record || (after < files.size() && Matches(records[i], files[after])));
      const bool record_extra =
          have_record &&
          (!have_file || (i + 1 < records.size() && Matches(records[i + 1], files[j])));
      // Neither look-ahead fits, so file and record are taken as the same entry under two names;
      // the file is kept and the record used up.
      if (have_record && have_file && !file_extra && !record_extra) {
        // The same place, named otherwise.
        paired.push_back(files[j++]);
        Problem(Printable(paired.back().DosPath()),
                "index record " + std::to_string(i + 1) + " names " +
                    Printable(FromIndex(records[i], i).DosPath()) + " on diskette " +
                    std::to_string(records[i].first_disk) + " in its place");
        ++i;
        continue;
      }
      if (file_extra) {
        paired.push_back(files[j++]);
        Problem(Printable(paired.back().DosPath()), "not in the set's index");
        continue;
      }
      // Reached when the record is extra or no file is left: the file is known from the index
      // alone and cannot come back.
      SetFile file = FromIndex(records[i], i);
      FileFault(file, "index record " + std::to_string(i + 1) + " lists it on diskette " +
                          std::to_string(records[i].first_disk) + ", which does not hold it");
      paired.push_back(std::move(file));
      ++i;
    }
    set_.files = std::move(paired);
  }

  void CheckAgainstIndex(SetFile& file, const backup::IndexRecord& record, size_t k) {
    // The record number and original size are taken even when the file already has a fault.
    file.index_record = static_cast<int>(k);
    file.original_bytes = record.size_bytes;
    if (!file.fault.empty()) return;  // already known not to come back whole
    const std::string where = Printable(file.DosPath());
    const uint32_t last = file.diskettes.back();
    if (record.last_disk > last) {
      // A missing next diskette explains the shortfall, so no problem of its own is filed.
      if (last + 1 <= set_.last_number && !Present(last + 1)) {
        FileFault(file, "its part on diskette " + std::to_string(last + 1) + " is missing", true);
        return;
      }
      const std::string text = "the index has it end on diskette " +
                               std::to_string(record.last_disk) + ", its pieces on diskette " +
                               std::to_string(last);
      // A stored file whose pieces hold fewer bytes than the index gives has lost a part; a
      // compressed one is judged by its own header and CRC.
      if (!file.compressed && file.stored_bytes < record.size_bytes) {
        FileFault(file, text);
      } else {
        Problem(where, text);
      }
      return;
    }
    if (record.last_disk < last) {
      Problem(where, "the index has it end on diskette " + std::to_string(record.last_disk) +
                         ", its pieces on diskette " + std::to_string(last));
      return;
    }
    if (record.time_stamp != file.time_stamp) {
      Problem(where, "the index gives it another date and time than its record");
      return;
    }
    // Compressed pieces hold compressed bytes, so their sizes are compared through the header
    // below.
    if (!file.compressed && record.size_bytes != file.stored_bytes) {
      Problem(where, "the index gives it " + std::to_string(record.size_bytes) +
                         " bytes, its pieces hold " + std::to_string(file.stored_bytes));
      return;
    }
    const compress::CompressedFile* header = HeaderOf(file);
    if (header != nullptr && header->uncompressed_size != record.size_bytes) {
      Problem(where, "the index gives it " + std::to_string(record.size_bytes) +
                         " bytes, its compressed header " +
                         std::to_string(header->uncompressed_size));
    }
  }

  void FinishFile(SetFile& file) {
    // A nonzero size from the index is kept; zero counts as not yet known.
    if (file.original_bytes) return;
    if (!file.compressed) {
      // An index-only file has no pieces and keeps 0.
      if (!file.pieces.empty()) file.original_bytes = static_cast<uint32_t>(file.stored_bytes);
    } else if (const compress::CompressedFile* header = HeaderOf(file)) {
      file.original_bytes = header->uncompressed_size;
    }
  }

  BackupSet& set_;
  std::map<uint32_t, size_t> first_of_;  // diskette number -> its first image
  std::vector<size_t> orphans_;          // continuations without their first part
  bool last_mark_found_ = false;
};

}  // namespace

// Only data diskettes are searched, the first match in the present order wins, and -1 means none.
int BackupSet::DisketteNumbered(uint32_t number) const {
  for (size_t i = 0; i < diskettes.size(); ++i) {
    if (diskettes[i].kind == DisketteKind::kData && diskettes[i].number == number) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void AssembleSet(BackupSet& set) {
  Assembler(set).Run();
}

std::string IndexDirectoryPath(const BackupIndexContents& index, uint8_t directory_number) {
  std::string path;
  int node = directory_number;
  // Walks from the node up through its parents, putting each name and a backslash in front, until
  // the node number leaves the table; the depth cap stops a cycle of parents. For a node "SUB"
  // whose parent is "DIR" and whose grandparent number lies outside the table, the result is
  // "DIR\SUB\".
  for (int depth = 0; node >= 0 && node < tree::kDirNodeCount && depth < tree::kDirNodeCount;
       ++depth) {
    path = index.nodes[static_cast<size_t>(node)].name + "\\" + path;
    node = index.nodes[static_cast<size_t>(node)].parent;
  }
  return path;
}

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Each byte outside printable ASCII is shown as \x and two upper-case hex digits: byte 0x1B
    // gives "\x1B", 0xE9 gives "\xE9".
    if (byte < 0x20 || byte > 0x7E) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace tavik::restore
