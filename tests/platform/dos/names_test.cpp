/*
 * Checks the pure name rules of the DOS layer: which strings are valid 8.3 names and device names,
 * how a typed name is normalised, how names become the 11-byte FCB form that wildcard matching
 * compares, and how host names are given DOS names. The assignment tests pin that AssignDosNames
 * depends only on the set of host names and not their order, that host names already valid as 8.3
 * are kept before any alias is handed out, and that FindHostNameFor, which resolves one DOS name,
 * agrees with the full assignment.
 */
#include "platform/dos/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace tavik::platform {
namespace {

// A valid short name is one to eight characters, optionally a dot and one to three more, all in
// upper case, with the punctuation shown allowed but not space or '+'. A device stem makes a name
// invalid even with an extension; COM0 and CONS pass because only the exact stems count.
TEST(DosNames, ValidShortNames) {
  EXPECT_TRUE(IsValidShortName("README.TXT"));
  EXPECT_TRUE(IsValidShortName("NOEXT"));
  EXPECT_TRUE(IsValidShortName("A"));
  EXPECT_TRUE(IsValidShortName("12345678.123"));
  EXPECT_TRUE(IsValidShortName("$~!#%&'(.){}"));
  EXPECT_TRUE(IsValidShortName("@^_`-"));
  EXPECT_FALSE(IsValidShortName("123456789.TXT"));  // name too long
  EXPECT_FALSE(IsValidShortName("A.TEXT"));         // extension too long
  EXPECT_FALSE(IsValidShortName("A.B.C"));
  EXPECT_FALSE(IsValidShortName(".TXT"));
  EXPECT_FALSE(IsValidShortName("A."));
  EXPECT_FALSE(IsValidShortName("readme.txt"));  // lower case is not what DOS shows
  EXPECT_FALSE(IsValidShortName("A B.TXT"));
  EXPECT_FALSE(IsValidShortName("A+B.TXT"));
  EXPECT_FALSE(IsValidShortName("CON"));
  EXPECT_FALSE(IsValidShortName("CON.TXT"));
  EXPECT_FALSE(IsValidShortName("LPT9.DOC"));
  EXPECT_FALSE(IsValidShortName("CLOCK$"));
  EXPECT_TRUE(IsValidShortName("COM0"));
  EXPECT_TRUE(IsValidShortName("CONS"));
}

// Device matching ignores case and any extension and looks only at the part before the dot, so
// nul.txt is a device and A.CON is not; the numbered ports run 1 to 9, so COM10 and LPT0 fail.
TEST(DosNames, DeviceNames) {
  for (const char* name : {"CON", "con", "PRN", "AUX", "NUL", "COM1", "com9", "LPT1", "LPT9",
                           "CLOCK$", "nul.txt", "Con.Doc"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  for (const char* name : {"CONX", "COM", "COM10", "LPT0", "NULL", "XCON", "A.CON"}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

// The boolean admits wildcards; without it '*' and '?' are invalid. Overlong parts are cut, not
// rejected: LONGFILENAME.TEXT keeps 8 and 3 characters to give LONGFILE.TEX, and a bare trailing
// dot is dropped. Non-ASCII bytes, control bytes, spaces and path separators fail, and a device
// stem gives kDevice rather than kInvalid.
TEST(DosNames, NormaliseAsDos33) {
  std::string out;
  EXPECT_EQ(NormalizeDosName("readme.txt", false, out), NameCheck::kOk);
  EXPECT_EQ(out, "README.TXT");
  EXPECT_EQ(NormalizeDosName("LONGFILENAME.TEXT", false, out), NameCheck::kOk);
  EXPECT_EQ(out, "LONGFILE.TEX");
  EXPECT_EQ(NormalizeDosName("ABC.", false, out), NameCheck::kOk);
  EXPECT_EQ(out, "ABC");
  EXPECT_EQ(NormalizeDosName("*.TXT", true, out), NameCheck::kOk);
  EXPECT_EQ(out, "*.TXT");
  EXPECT_EQ(NormalizeDosName("*.TXT", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A?", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName(".TXT", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A.B.C", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A B", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A\x01", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A\x1f.TXT", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("M\xc3\xbcller", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A:B", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A/B", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("A\\B", false, out), NameCheck::kInvalid);
  EXPECT_EQ(NormalizeDosName("con", false, out), NameCheck::kDevice);
  EXPECT_EQ(NormalizeDosName("nul.txt", false, out), NameCheck::kDevice);
  EXPECT_EQ(NormalizeDosName("CON*", true, out), NameCheck::kOk);  // a pattern, not a device
}

// The FCB form is 8 name bytes then 3 extension bytes, blank-padded with the dot removed, while
// "." and ".." stay whole in the name field.
TEST(DosNames, FcbFormAndWildcards) {
  EXPECT_EQ(ToFcbName("README.TXT"), "README  TXT");
  EXPECT_EQ(ToFcbName("A"), "A          ");
  // A '*' fills the rest of its own field with '?', so "*.*" becomes eleven '?' while "*" leaves
  // the three extension bytes blank.
  EXPECT_EQ(ToFcbName("*.*"), "???????????");
  EXPECT_EQ(ToFcbName("*"), "????????   ");
  EXPECT_EQ(ToFcbName("A*B.T*"), "A???????T??");
  EXPECT_EQ(ToFcbName("."), ".          ");
  EXPECT_EQ(ToFcbName(".."), "..         ");

  auto match = [](const char* pattern, const char* name) {
    return MatchFcb(ToFcbName(pattern), ToFcbName(name));
  };
  EXPECT_TRUE(match("*.*", "README.TXT"));
  EXPECT_TRUE(match("*.*", "NOEXT"));
  EXPECT_TRUE(match("*.*", "."));
  EXPECT_TRUE(match("*.*", ".."));
  EXPECT_TRUE(match("*.TXT", "A.TXT"));
  EXPECT_FALSE(match("*.TXT", "A.TX"));
  EXPECT_FALSE(match("*.TXT", "A.DOC"));
  EXPECT_TRUE(match("*", "NOEXT"));  // "*" is "no extension"
  EXPECT_FALSE(match("*", "README.TXT"));
  EXPECT_TRUE(match("A?.*", "A.X"));  // '?' matches the blank too
  EXPECT_TRUE(match("A?.*", "AB.X"));
  EXPECT_FALSE(match("A?.*", "ABC.X"));
  EXPECT_TRUE(match("A*B.TXT", "AXYZ.TXT"));  // after '*' the field is all '?'
  EXPECT_TRUE(match("REPORT.TXT", "REPORT.TXT"));
  EXPECT_FALSE(match("REPORT.TXT", "REPORTS.TXT"));
  EXPECT_TRUE(match("????????.???", "NOEXT"));
}

// The second argument selects an alternative alias for the same name, so indexes 0 and 1 differ.
// The loop checks that names with spaces, non-ASCII bytes, a device stem, several dots or only
// dots still get a valid short name.
TEST(DosNames, AliasesAreFixedByTheNameAlone) {
  // Pinned: an alias must never change between versions, or files would move under users.
  EXPECT_EQ(MakeDosAlias("LongFileName.txt", 0), "LONG~494.TXT");
  EXPECT_EQ(MakeDosAlias("my documents", 0), "MYDO~4K9");
  EXPECT_EQ(MakeDosAlias("archive.tar.gz", 0), "ARCH~BY7.GZ");
  EXPECT_EQ(MakeDosAlias("con.txt", 0), "CON~QEL.TXT");
  EXPECT_EQ(MakeDosAlias("M\xc3\xbcller.doc", 0), "MLLE~XD4.DOC");
  EXPECT_EQ(MakeDosAlias("readme.markdown", 0), "READ~P1I.MAR");
  EXPECT_EQ(MakeDosAlias("LongFileName.txt", 1), "LONG~41A.TXT");
  for (const char* name :
       {"LongFileName.txt", "x y.txt", "\xe6\x97\xa5\xe6\x9c\xac", "con", "a.b.c.d", "..."}) {
    const std::string alias = MakeDosAlias(name, 0);
    EXPECT_TRUE(IsValidShortName(alias)) << name << " -> " << alias;
  }
}

// Collects an assignment into a map keyed by host name, so comparisons ignore the order in which
// AssignDosNames returns its entries.
std::map<std::string, std::string> Assign(std::vector<std::string> names) {
  std::map<std::string, std::string> result;
  for (const auto& a : AssignDosNames(std::move(names))) result[a.host_name] = a.dos_name;
  return result;
}

TEST(DosNames, AssignmentIsTheSameInAnyOrder) {
  std::vector<std::string> names = {
      "README.TXT", "readme.txt",        "ReadMe.Txt",    "LongFileName.txt",
      "x y.txt",    "con.txt",           "NUL",           "data.bin",
      "A.B.C",      "M\xc3\xbcller.doc", "Program Files", "autoexec.bat"};
  // The expected map comes from the first order, and each of 20 shuffles from a fixed seed must
  // reproduce it exactly.
  const auto expected = Assign(names);
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), random);
    EXPECT_EQ(Assign(names), expected);
  }
  EXPECT_EQ(expected.at("README.TXT"), "README.TXT");  // first in byte order wins
  // README.TXT wins because upper-case letters sort before lower-case ones in byte order;
  // readme.txt and ReadMe.Txt fold to the same 8.3 form and so must take aliases.
  EXPECT_NE(expected.at("readme.txt"), "README.TXT");
  EXPECT_NE(expected.at("ReadMe.Txt"), "README.TXT");
  EXPECT_EQ(expected.at("data.bin"), "DATA.BIN");
  EXPECT_EQ(expected.at("autoexec.bat"), "AUTOEXEC.BAT");
  EXPECT_EQ(expected.at("con.txt"), "CON~QEL.TXT");
  EXPECT_EQ(expected.at("LongFileName.txt"), "LONG~494.TXT");
  // Every DOS name once.
  std::vector<std::string> dos_names;
  for (const auto& [host, dos] : expected) dos_names.push_back(dos);
  // Sorting puts equal DOS names side by side, so adjacent_find finding nothing shows that no two
  // host names share one.
  std::sort(dos_names.begin(), dos_names.end());
  EXPECT_EQ(std::adjacent_find(dos_names.begin(), dos_names.end()), dos_names.end());
}

TEST(DosNames, OtherNamesDoNotMoveAnAlias) {
  // Neighbours with the same prefix or a different case or extension do not push LongFileName.txt
  // off its index-0 alias.
  const auto alone = Assign({"LongFileName.txt"});
  const auto crowded = Assign({"LongFileName.txt", "LongFileName.doc", "longfilename.txt",
                               "Long File Name.txt", "a", "b", "zzz zzz"});
  EXPECT_EQ(alone.at("LongFileName.txt"), crowded.at("LongFileName.txt"));
}

TEST(DosNames, ValidNamesAreReservedBeforeAliases) {
  // A host file that happens to carry the alias another name would get keeps it; the other
  // name takes its next alias.
  const std::string alias = MakeDosAlias("x y.txt", 0);
  // The alias of x y.txt is also a literal host name here; being a valid short name it is reserved
  // first, which pushes x y.txt to index 1.
  const auto names = Assign({"x y.txt", alias});
  EXPECT_EQ(names.at(alias), alias);
  EXPECT_EQ(names.at("x y.txt"), MakeDosAlias("x y.txt", 1));
}

TEST(DosNames, FindingOneNameAgreesWithTheFullAssignment) {
  const std::vector<std::string> names = {"README.TXT",
                                          "readme.txt",
                                          "ReadMe.Txt",
                                          "con.txt",
                                          "LongFileName.txt",
                                          "x y.txt",
                                          "data.bin",
                                          "CON",
                                          MakeDosAlias("x y.txt", 0),
                                          "Program Files"};
  // Each DOS name the full assignment hands out must resolve back to the same host name, including
  // the literal alias that displaced x y.txt and the case variants of README.TXT.
  for (const DosNameAssignment& assigned : AssignDosNames(names)) {
    std::string host;
    ASSERT_TRUE(FindHostNameFor(names, assigned.dos_name, host)) << assigned.dos_name;
    EXPECT_EQ(host, assigned.host_name) << assigned.dos_name;
  }
  std::string host;
  // Lookups fail for a name no file has, for a device name even when a host file is called CON,
  // and for an alias-shaped name that no host name was assigned.
  EXPECT_FALSE(FindHostNameFor(names, "MISSING.TXT", host));
  EXPECT_FALSE(FindHostNameFor(names, "CON", host));
  EXPECT_FALSE(FindHostNameFor(names, "NOPE~123.TXT", host));
}

}  // namespace
}  // namespace tavik::platform
