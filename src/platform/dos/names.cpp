/*
 * Checks and normalises the names of DOS paths, turns names and patterns into the 11-character FCB
 * form that MatchFcb compares, and gives host file names stable 8.3 names. AssignDosNames sorts
 * the host names, lets valid upper-case names keep themselves first-come in byte order, then gives
 * the rest MakeDosAlias with a rising salt until unused. FindHostNameFor answers the reverse
 * question, scanning directly for names without "~" and rerunning AssignDosNames otherwise. The
 * helpers in the unnamed namespace upper-case ASCII only, whatever the host locale.
 */
#include "platform/dos/names.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace tavik::platform {

namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// FNV-1a, 32 bits: small, fixed and the same on every host.
uint32_t Fnv1a(std::string_view bytes, uint32_t hash = 2166136261u) {
  // Bytes are read as unsigned, so a UTF-8 byte hashes the same whether char is signed or not.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// Up to max_chars DOS characters of text, upper case; other characters are skipped.
std::string CleanPart(std::string_view text, size_t max_chars) {
  std::string out;
  for (char c : text) {
    // The limit counts only kept characters: CleanPart("a.b-cd", 4) skips the dot and gives
    // "AB-C".
    if (out.size() >= max_chars) break;
    const char upper = AsciiUpper(c);
    if (IsDosNameChar(upper)) out.push_back(upper);
  }
  return out;
}

}  // namespace

bool IsDosNameChar(char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool IsDeviceName(std::string_view name) {
  // With no dot, find gives npos and the whole name is the base; "con.txt" gives "CON".
  const std::string base = AsciiUpper(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 5> kPlain = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (std::string_view device : kPlain) {
    if (base == device) return true;
  }
  // Only one digit 1..9 counts: "COM0" and "COM10" are ordinary names.
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
      base[3] <= '9') {
    return true;
  }
  return false;
}

bool IsValidShortName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  // Unlike NormalizeDosName, a trailing dot is refused here: "ABC." is not a valid short name.
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base) {
    if (!IsDosNameChar(c)) return false;
  }
  for (char c : ext) {
    if (!IsDosNameChar(c)) return false;
  }
  return !IsDeviceName(name);
}

NameCheck NormalizeDosName(std::string_view text, bool allow_wildcards, std::string& normalized) {
  normalized.clear();
  if (text.empty()) return NameCheck::kInvalid;
  std::string base;
  std::string ext;
  bool in_ext = false;
  bool wild = false;
  for (char raw : text) {
    const unsigned char byte = static_cast<unsigned char>(raw);
    // The range test is on the raw byte, before upper-casing.
    if (byte < 0x20 || byte > 0x7F) return NameCheck::kInvalid;
    const char c = AsciiUpper(raw);
    if (c == '.') {
      // A second dot is refused: "A.B.C" is invalid.
      if (in_ext) return NameCheck::kInvalid;
      in_ext = true;
      continue;
    }
    if (c == '?' || c == '*') {
      if (!allow_wildcards) return NameCheck::kInvalid;
      wild = true;
    } else if (!IsDosNameChar(c)) {
      return NameCheck::kInvalid;
    }
    (in_ext ? ext : base).push_back(c);
  }
  // A name starting with a dot (".TXT", or "." itself) has an empty base and is refused.
  if (base.empty()) return NameCheck::kInvalid;
  // Cutting happens after the loop, so "LONGFILENAME.TEXT" becomes "LONGFILE.TEX" rather than
  // failing.
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  normalized = ext.empty() ? base : base + "." + ext;
  // Patterns are not checked, so "CON*" stays an ordinary pattern.
  if (!wild && IsDeviceName(normalized)) return NameCheck::kDevice;
  return NameCheck::kOk;
}

std::string ToFcbName(std::string_view name) {
  if (name == "." || name == "..") {
    std::string out(name);
    out.resize(11, ' ');
    return out;
  }
  std::string out(11, ' ');
  const size_t dot = name.find('.');
  auto fill = [&](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      // A '*' ends the field: "AB*" fills positions 2..7 with '?', and anything after the '*' is
      // ignored.
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[start + j] = '?';
        return;
      }
      out[start + i] = part[i];
    }
  };
  fill(name.substr(0, dot), 0, 8);
  // Without a dot the extension stays blank, so the pattern "ABC" matches only names with no
  // extension.
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), 8, 3);
  return out;
}

bool MatchFcb(std::string_view fcb_pattern, std::string_view fcb_name) {
  if (fcb_pattern.size() != 11 || fcb_name.size() != 11) return false;
  for (size_t i = 0; i < 11; ++i) {
    if (fcb_pattern[i] != '?' && fcb_pattern[i] != fcb_name[i]) return false;
  }
  return true;
}

std::vector<DosNameAssignment> AssignDosNames(std::vector<std::string> host_names) {
  // Sorting and removing duplicates makes the result depend only on the set of names, not the
  // order they were read in.
  std::sort(host_names.begin(), host_names.end());
  host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());
  std::vector<DosNameAssignment> result(host_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(host_names.size() * 2);
  for (size_t i = 0; i < host_names.size(); ++i) {
    result[i].host_name = host_names[i];
    std::string upper = AsciiUpper(host_names[i]);
    // Upper-case letters sort before lower-case, so "A.TXT" is inserted before "a.txt", which then
    // fails and gets an alias.
    if (IsValidShortName(upper) && taken.insert(upper).second)
      result[i].dos_name = std::move(upper);
  }
  for (DosNameAssignment& entry : result) {
    if (!entry.dos_name.empty()) continue;
    // A valid short name may itself contain "~", so an alias can collide with a step-1 name; the
    // salt is raised until it does not.
    for (uint32_t salt = 0;; ++salt) {
      std::string alias = MakeDosAlias(entry.host_name, salt);
      if (taken.insert(alias).second) {
        entry.dos_name = std::move(alias);
        break;
      }
    }
  }
  return result;
}

std::string DosNameAlone(std::string_view host_name) {
  std::string upper = AsciiUpper(host_name);
  return IsValidShortName(upper) ? upper : MakeDosAlias(host_name, 0);
}

bool FindHostNameFor(const std::vector<std::string>& host_names, const std::string& dos_name,
                     std::string& host_name) {
  if (dos_name.find('~') == std::string::npos) {
    // Aliases all have a "~": the name is a valid name's, and the first in byte order of the
    // host names that give it holds it.
    const std::string* best = nullptr;
    for (const std::string& name : host_names) {
      if (name.size() != dos_name.size() || AsciiUpper(name) != dos_name) continue;
      if (!IsValidShortName(dos_name)) return false;
      if (best == nullptr || name < *best) best = &name;
    }
    if (best == nullptr) return false;
    host_name = *best;
    return true;
  }
  // An alias may depend on collisions with other names, so the whole directory is assigned again.
  for (DosNameAssignment& assigned : AssignDosNames(host_names)) {
    if (assigned.dos_name == dos_name) {
      host_name = std::move(assigned.host_name);
      return true;
    }
  }
  return false;
}

std::string MakeDosAlias(std::string_view host_name, uint32_t salt) {
  std::string_view stripped = host_name;
  while (!stripped.empty() && stripped.front() == '.') stripped.remove_prefix(1);
  const size_t dot = stripped.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? stripped : stripped.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : stripped.substr(dot + 1);
  // The hash covers the raw name, case and leading dots included.
  uint32_t hash = Fnv1a(host_name);
  // With salt 0 the hash is the name's alone, so the first alias is the same on every run.
  if (salt != 0) {
    std::string salt_text(1, '\x01');
    salt_text += std::to_string(salt);
    hash = Fnv1a(salt_text, hash);
  }
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // 36 * 36 * 36 = 46656 tags, written most significant digit first.
  uint32_t code = hash % (36u * 36u * 36u);
  char tag[3];
  for (int i = 2; i >= 0; --i) {
    tag[i] = kDigits[code % 36];
    code /= 36;
  }
  std::string alias = CleanPart(base, 4);
  alias.push_back('~');
  alias.append(tag, 3);
  const std::string extension = CleanPart(ext, 3);
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

}  // namespace tavik::platform
