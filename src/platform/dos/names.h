// DOS 8.3 names: checking and normalising names from DOS paths, the 11-character FCB form and
// DOS 3.3 wildcard matching, and the stable 8.3 names shown for host file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

// A character DOS accepts in a file name: A-Z, 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
// (Lower-case letters are upper-cased before this test; bytes >= 0x80 are refused here because
// host names are UTF-8.)
bool IsDosNameChar(char c);

// True when the name part (before the first dot) is a reserved device name: CON, PRN, AUX,
// NUL, COM1..COM9, LPT1..LPT9, CLOCK$, in any case and with any extension.
bool IsDeviceName(std::string_view name);

// A strictly valid upper-case 8.3 name: 1..8 name characters, optionally a dot and 1..3
// extension characters, all IsDosNameChar, not a device name.
bool IsValidShortName(std::string_view name);

enum class NameCheck : uint8_t { kOk, kInvalid, kDevice };

// Normalises one name of a DOS path as DOS 3.3 does: upper case, the name part cut to 8 and the
// extension to 3 characters, a trailing dot dropped ("ABC." is "ABC"). Refused (kInvalid):
// empty names, an empty name part, more than one dot, bytes below 0x20 or above 0x7F,
// characters DOS does not allow, and wildcards unless allow_wildcards. kDevice: a device name
// (only checked for names without wildcards).
NameCheck NormalizeDosName(std::string_view text, bool allow_wildcards, std::string& normalized);

// The 11-character FCB form of a normalised name or pattern: name and extension blank-padded to
// 8 and 3; a '*' fills the rest of its field with '?'. "." and ".." keep their dots.
std::string ToFcbName(std::string_view name);

// DOS wildcard matching on FCB forms: a '?' in the pattern matches any character (a blank too).
bool MatchFcb(std::string_view fcb_pattern, std::string_view fcb_name);

// The 8.3 names of the entries of one host directory.
struct DosNameAssignment {
  std::string host_name;
  std::string dos_name;
};

// Assigns every host name of a directory its DOS name; the result is in byte order of the host
// names (the order directory searches show). Rules, so that a name gets the same DOS name on
// every run whatever order the directory is read in:
// 1. Names that are valid 8.3 names when upper-cased keep that name, upper case. When several
//    host names give the same upper-case name (a.txt and A.TXT), the first in byte order gets
//    it (A.TXT) and the others are treated as invalid.
// 2. Every other name, in byte order, gets MakeDosAlias(name, salt) with salt 0, 1, 2, ... until
//    the alias is not taken by a name of step 1 or an earlier alias. An alias depends only on
//    the name itself unless such a collision happens.
std::vector<DosNameAssignment> AssignDosNames(std::vector<std::string> host_names);

// The DOS name a host name gets when no other name of its directory wants the same one: its
// upper-case form when that is a valid 8.3 name, else MakeDosAlias(host_name, 0).
std::string DosNameAlone(std::string_view host_name);

// The host name that a DOS name stands for among the names of one directory (the same answer
// as AssignDosNames, faster for names without "~", which can only be valid names); false when
// none.
bool FindHostNameFor(const std::vector<std::string>& host_names, const std::string& dos_name,
                     std::string& host_name);

// The alias of a host name that is not a valid 8.3 name: up to 4 characters of the name (DOS
// characters only, upper case, leading dots skipped), "~", 3 base-36 characters of a hash of
// the raw name (and the salt, if not 0), and up to 3 characters of the last extension:
// "LongFileName.text" gives "LONG~xxx.TEX". Never a device name (it always has a "~").
std::string MakeDosAlias(std::string_view host_name, uint32_t salt);

}  // namespace tavik::platform
