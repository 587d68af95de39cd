/*
 * Table tests for the key decoder. DecodeKeys turns a string of terminal input into BIOS keys,
 * each a character plus a scan code, and KeyDecoder does the same step by step across Feed calls,
 * holding an unfinished escape or UTF-8 sequence as pending until more bytes or a Timeout arrive.
 * The cases cover plain ASCII, Alt letters, the escape dialects of xterm, tmux/screen, the Linux
 * console and rxvt, modifyOtherKeys and CSI u, and UTF-8 folded into CP437. Keys with no BIOS
 * equivalent and terminal reports must decode to nothing without eating the keys around them.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::platform {
namespace {

// Extended keys (character 0).
constexpr BiosKey Ext(uint8_t scan_code) {
  // Character 0 marks an extended key, which is told apart by its scan code alone.
  return BiosKey{0, scan_code};
}

// Ctrl variants have scan codes of their own (115 to 119 and 132), so the modifier changes the
// scan code rather than adding a flag to the plain key.
const BiosKey kUp = Ext(72), kDown = Ext(80), kLeft = Ext(75), kRight = Ext(77);
const BiosKey kHome = Ext(71), kEnd = Ext(79), kPgUp = Ext(73), kPgDn = Ext(81);
const BiosKey kIns = Ext(82), kDel = Ext(83);
const BiosKey kCtrlLeft = Ext(115), kCtrlRight = Ext(116), kCtrlEnd = Ext(117),
              kCtrlPgDn = Ext(118), kCtrlHome = Ext(119), kCtrlPgUp = Ext(132);
// These keys keep a nonzero character beside the scan code: ESC 27, CR 13, BS 8, TAB 9.
const BiosKey kEsc{27, 1}, kEnter{13, 28}, kBackspace{8, 14}, kTab{9, 15};
// F1 to F10 have consecutive scan codes, so F(1) is Ext(59) and F(10) is Ext(68).
BiosKey F(int n) {
  return Ext(static_cast<uint8_t>(58 + n));
}

// Renders raw input for failure messages, with ESC as \e, other control and high bytes as \xNN,
// and printable ASCII as it is; "\x1b[A" prints as \e[A.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) {
      out += "\\e";
    } else if (b < 0x20 || b >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

// Flattens keys to text such as {0,72}{13,28}, so a mismatch in a whole sequence shows up as one
// readable string.
std::string KeysText(const std::vector<BiosKey>& keys) {
  std::string out;
  for (const BiosKey& k : keys) {
    out += "{" + std::to_string(k.character) + "," + std::to_string(k.scan_code) + "}";
  }
  return out;
}

// One table row: the input bytes and every key they must decode to, in order; an empty list means
// the input must be swallowed.
struct Case {
  std::string bytes;
  std::vector<BiosKey> keys;
};

// Each case is decoded on its own, so no state carries over between rows. The terminal name and
// the printable bytes label any failure.
void ExpectTable(const char* terminal, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(KeysText(DecodeKeys(c.bytes)), KeysText(c.keys))
        << terminal << ": " << Printable(c.bytes);
  }
}

TEST(KeyDecoder, PlainCharactersAndControls) {
  // A character keeps its byte and gains the scan code of its physical key, so 'a' and 'A' both
  // carry 30 and '/' and '?' both carry 53. DEL and BS both become Backspace, CR and LF both
  // become Enter, and NUL becomes the extended key with scan code 3.
  ExpectTable("any", {
                         {"a", {{'a', 30}}},
                         {"A", {{'A', 30}}},
                         {"q1 ", {{'q', 16}, {'1', 2}, {' ', 57}}},
                         {"/?", {{'/', 53}, {'?', 53}}},
                         {"\x7f", {kBackspace}},
                         {"\x08", {kBackspace}},
                         {"\r", {kEnter}},
                         {"\n", {kEnter}},
                         {"\t", {kTab}},
                         {"\x03", {{3, 46}}},  // Ctrl-C arrives as a character in raw mode
                         {"\x1a", {{26, 44}}},
                         {std::string(1, '\0'), {Ext(3)}},
                     });
}

TEST(KeyDecoder, EscapeAlone) {
  // A lone ESC is Esc only once the input is idle.
  EXPECT_TRUE(DecodeKeys("\x1b", false).empty());
  // The second argument tells whether input went idle after these bytes. The one-argument calls
  // below decode as if it did, since "\eO" alone gives Alt-O further down.
  EXPECT_EQ(KeysText(DecodeKeys("\x1b", true)), KeysText({kEsc}));
  // ESC followed by what cannot continue a sequence: Esc, then that key.
  EXPECT_EQ(KeysText(DecodeKeys("\x1b\r")), KeysText({kEsc, kEnter}));
  EXPECT_EQ(KeysText(DecodeKeys("\x1b\x1b")), KeysText({kEsc, kEsc}));
  // The second ESC ends the first and starts a new sequence, which "[A" then completes as Up.
  EXPECT_EQ(KeysText(DecodeKeys("\x1b\x1b[A")), KeysText({kEsc, kUp}));
  // '!' keeps the scan code 2 that it shares with '1'.
  EXPECT_EQ(KeysText(DecodeKeys("\x1b!")), KeysText({kEsc, BiosKey{'!', 2}}));
  EXPECT_EQ(KeysText(DecodeKeys("\x1b\x7f")), KeysText({kEsc, kBackspace}));
}

TEST(KeyDecoder, AltLetters) {
  // ESC followed by a letter is Alt plus that letter: an extended key whose scan code is the
  // letter's key, with case ignored. The digits have their own Alt codes, 120 for '1' and 129 for
  // '0'. Only the byte right after ESC is taken, so "\exy" gives Alt-X and then a plain y.
  ExpectTable("any", {
                         {"\x1bq", {Ext(16)}},
                         {"\x1bp", {Ext(25)}},
                         {"\x1b"
                          "a",
                          {Ext(30)}},
                         {"\x1bl", {Ext(38)}},
                         {"\x1bz", {Ext(44)}},
                         {"\x1bm", {Ext(50)}},
                         {"\x1bX", {Ext(45)}},  // Alt-Shift-X is Alt-X
                         {"\x1bO", {Ext(24)}},  // Alt-O: "\eO" then idle
                         {"\x1b"
                          "1",
                          {Ext(120)}},
                         {"\x1b"
                          "0",
                          {Ext(129)}},
                         {"\x1bxy", {Ext(45), {'y', 21}}},
                     });
  // Alt-O followed by a byte that is no SS3 final.
  EXPECT_EQ(KeysText(DecodeKeys("\x1bO\r")), KeysText({Ext(24), kEnter}));
  // Every letter maps to the scan code table of the notes.
  const std::string top = "qwertyuiop", middle = "asdfghjkl", bottom = "zxcvbnm";
  // Each letter row has consecutive scan codes starting at 16, 30 and 44, so Alt plus the i-th
  // letter of a row is the row start plus i; for example 'e' is 16 + 2 = 18.
  for (size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(KeysText(DecodeKeys(std::string("\x1b") + top[i])), KeysText({Ext(16 + i)}));
  }
  for (size_t i = 0; i < middle.size(); ++i) {
    EXPECT_EQ(KeysText(DecodeKeys(std::string("\x1b") + middle[i])), KeysText({Ext(30 + i)}));
  }
  for (size_t i = 0; i < bottom.size(); ++i) {
    EXPECT_EQ(KeysText(DecodeKeys(std::string("\x1b") + bottom[i])), KeysText({Ext(44 + i)}));
  }
}

TEST(KeyDecoder, Xterm) {
  // Both the SS3 (\eO) and CSI (\e[) forms decode. In "1;N" the N is the modifier: 5 is Ctrl, 2
  // Shift, 3 Alt and 6 Ctrl-Shift. Shift alone leaves an arrow unchanged, and Ctrl-Shift maps like
  // Ctrl. Shift, Ctrl and Alt function keys start at scan codes 84, 94 and 104, so "\e[21;2~"
  // (Shift-F10) is 84 + 9 = 93. The keypad application forms \eOp, \eOx and \eOk become '0', '8'
  // and '+' with keypad scan codes.
  ExpectTable(
      "xterm",
      {
          {"\x1bOP", {F(1)}},          {"\x1bOQ", {F(2)}},         {"\x1bOR", {F(3)}},
          {"\x1bOS", {F(4)}},          {"\x1b[15~", {F(5)}},       {"\x1b[17~", {F(6)}},
          {"\x1b[18~", {F(7)}},        {"\x1b[19~", {F(8)}},       {"\x1b[20~", {F(9)}},
          {"\x1b[21~", {F(10)}},       {"\x1b[A", {kUp}},          {"\x1b[B", {kDown}},
          {"\x1b[C", {kRight}},        {"\x1b[D", {kLeft}},        {"\x1bOA", {kUp}},
          {"\x1bOB", {kDown}},         {"\x1bOC", {kRight}},       {"\x1bOD", {kLeft}},
          {"\x1b[H", {kHome}},         {"\x1b[F", {kEnd}},         {"\x1bOH", {kHome}},
          {"\x1bOF", {kEnd}},          {"\x1b[5~", {kPgUp}},       {"\x1b[6~", {kPgDn}},
          {"\x1b[2~", {kIns}},         {"\x1b[3~", {kDel}},        {"\x1b[1;5D", {kCtrlLeft}},
          {"\x1b[1;5C", {kCtrlRight}}, {"\x1b[1;5F", {kCtrlEnd}},  {"\x1b[6;5~", {kCtrlPgDn}},
          {"\x1b[1;5H", {kCtrlHome}},  {"\x1b[5;5~", {kCtrlPgUp}}, {"\x1b[1;2D", {kLeft}},
          {"\x1b[1;6C", {kCtrlRight}}, {"\x1b[1;2P", {Ext(84)}},   {"\x1b[1;5P", {Ext(94)}},
          {"\x1b[1;3P", {Ext(104)}},   {"\x1b[21;2~", {Ext(93)}},  {"\x1b[Z", {Ext(15)}},
          {"\x1bOM", {kEnter}},        {"\x1bOp", {{'0', 82}}},    {"\x1bOx", {{'8', 72}}},
          {"\x1bOk", {{'+', 78}}},     {"\x1bO5D", {kCtrlLeft}},
      });
}

TEST(KeyDecoder, TmuxAndScreen) {
  // tmux and screen send Home and End as \e[1~ and \e[4~, and may give the modifier as a lone
  // parameter, so \e[5D is Ctrl-Left. \e[11~ to \e[14~ are F1 to F4.
  ExpectTable("tmux/screen", {
                                 {"\x1b[1~", {kHome}},
                                 {"\x1b[4~", {kEnd}},
                                 {"\x1bOA", {kUp}},
                                 {"\x1b[6;5~", {kCtrlPgDn}},
                                 {"\x1b[1;5F", {kCtrlEnd}},
                                 {"\x1b[5D", {kCtrlLeft}},  // old-style modifier
                                 {"\x1b[5C", {kCtrlRight}},
                                 {"\x1b[5F", {kCtrlEnd}},
                                 {"\x1b[11~", {F(1)}},
                                 {"\x1b[12~", {F(2)}},
                                 {"\x1b[13~", {F(3)}},
                                 {"\x1b[14~", {F(4)}},
                             });
}

TEST(KeyDecoder, LinuxConsole) {
  // The Linux console sends F1 to F5 as \e[[ followed by A to E. Its F13 and above stand for
  // shifted keys, so \e[25~ becomes Shift-F3, which is 84 + 2 = 86.
  ExpectTable("linux", {
                           {"\x1b[[A", {F(1)}},
                           {"\x1b[[B", {F(2)}},
                           {"\x1b[[C", {F(3)}},
                           {"\x1b[[D", {F(4)}},
                           {"\x1b[[E", {F(5)}},
                           {"\x1b[17~", {F(6)}},
                           {"\x1b[21~", {F(10)}},
                           {"\x1b[1~", {kHome}},
                           {"\x1b[4~", {kEnd}},
                           {"\x1b[2~", {kIns}},
                           {"\x1b[3~", {kDel}},
                           {"\x1b[5~", {kPgUp}},
                           {"\x1b[6~", {kPgDn}},
                           {"\x1b[A", {kUp}},
                           {"\x1b[25~", {Ext(86)}},  // Shift-F3 (sent as F13)
                           {"\x1b[34~", {Ext(93)}},  // Shift-F10 (F20)
                       });
}

TEST(KeyDecoder, Rxvt) {
  // rxvt marks Ctrl with a '^' final and Shift with a '$' final instead of a parameter. It uses
  // lowercase finals for shifted arrows after CSI and for Ctrl arrows after SS3. Shift keeps the
  // plain key, but Ctrl-Up has no BIOS code and yields nothing.
  ExpectTable("rxvt", {
                          {"\x1b[11~", {F(1)}},
                          {"\x1b[14~", {F(4)}},
                          {"\x1b[7~", {kHome}},
                          {"\x1b[8~", {kEnd}},
                          {"\x1bOd", {kCtrlLeft}},
                          {"\x1bOc", {kCtrlRight}},
                          {"\x1b[8^", {kCtrlEnd}},
                          {"\x1b[6^", {kCtrlPgDn}},
                          {"\x1b[7^", {kCtrlHome}},
                          {"\x1b[5^", {kCtrlPgUp}},
                          {"\x1b[a", {kUp}},  // Shift-Up
                          {"\x1b[d", {kLeft}},
                          {"\x1b[2$", {kIns}},      // Shift-Ins
                          {"\x1b[11^", {Ext(94)}},  // Ctrl-F1
                          {"\x1b[11$", {Ext(84)}},  // Shift-F1
                          {"\x1bOa", {}},           // Ctrl-Up: not a function-0 key
                      });
}

TEST(KeyDecoder, KeysWithoutBiosEquivalentAreSwallowed) {
  // Every input here is either complete with no BIOS key, a terminal report, or cut short and then
  // idle, and each must yield no key at all.
  ExpectTable("any", {
                         {"\x1b[1;5A", {}},    // Ctrl-Up
                         {"\x1b[1;3D", {}},    // Alt-Left
                         {"\x1b[23~", {}},     // F11
                         {"\x1b[24~", {}},     // F12
                         {"\x1b[E", {}},       // keypad 5
                         {"\x1bOE", {}},       // keypad 5
                         {"\x1b[99~", {}},     // unknown number
                         {"\x1b[?1;2c", {}},   // a device attributes report
                         {"\x1b[12;40R", {}},  // cursor position report
                         {"\x1b[5;3R", {}},    // another one (not Alt-F3)
                         {"\x1b[I", {}},       // focus in
                         {"\x1b[200~", {}},    // bracketed paste start
                         {"\x1b[>1;2m", {}},   // private
                         {"\x1b[[Z", {}},      // unknown linux form
                         {"\x1b[", {}},        // Alt-[ (not reported) / unfinished
                         {"\x1b[1;5", {}},     // unfinished, then idle
                         {"\x1bO5", {}},
                     });
  // Garbage around real keys does not eat them.
  EXPECT_EQ(KeysText(DecodeKeys("a\x1b[99~b\x1b[Ic")), KeysText({{'a', 30}, {'b', 48}, {'c', 46}}));
  // A sequence cut by a control byte: dropped, the byte taken afresh.
  EXPECT_EQ(KeysText(DecodeKeys("\x1b[1\r")), KeysText({kEnter}));
  // An overlong run of parameters is dropped (not the whole input), and what follows is read
  // as typed text.
  const std::vector<BiosKey> keys = DecodeKeys("\x1b[" + std::string(100, '1') + "~x");
  // The test pins only the shape of the result: fewer than 100 keys, all of them typed '1' keys
  // except the last two, which are '~' and 'x'. How many digits survive is left open.
  ASSERT_GE(keys.size(), 2u);
  EXPECT_LT(keys.size(), 100u);
  for (size_t i = 0; i + 2 < keys.size(); ++i) EXPECT_EQ(keys[i], (BiosKey{'1', 2}));
  EXPECT_EQ(keys[keys.size() - 2], (BiosKey{'~', 41}));
  EXPECT_EQ(keys.back(), (BiosKey{'x', 45}));
}

TEST(KeyDecoder, ModifyOtherKeysAndCsiU) {
  // modifyOtherKeys (\e[27;mod;code~) and CSI u (\e[code;modu) carry the character code and the
  // modifier explicitly. Ctrl with 99 ('c') folds to control character 3 on key 46, Alt with a
  // letter folds to the Alt-letter key, and code 27 with no modifier is Esc.
  ExpectTable("xterm/kitty", {
                                 {"\x1b[27;5;99~", {{3, 46}}},   // Ctrl-C
                                 {"\x1b[27;3;120~", {Ext(45)}},  // Alt-X
                                 {"\x1b[27;2;13~", {kEnter}},
                                 {"\x1b[99;5u", {{3, 46}}},
                                 {"\x1b[113;3u", {Ext(16)}},
                                 {"\x1b[27u", {kEsc}},
                             });
}

TEST(KeyDecoder, Utf8MapsToCp437) {
  // Each code point becomes its CP437 byte with scan code 0, for example é (U+00E9) becomes 0x82.
  // Code points outside CP437 and invalid or overlong sequences are dropped. When a sequence
  // breaks, the byte that broke it is decoded afresh as its own key.
  ExpectTable("utf-8", {
                           {"\xc3\xa9", {{0x82, 0}}},      // é
                           {"\xc3\x84", {{0x8E, 0}}},      // Ä
                           {"\xe2\x94\x80", {{0xC4, 0}}},  // ─
                           {"\xe2\x96\x91", {{0xB0, 0}}},  // ░
                           {"\xc2\xa0", {{0xFF, 0}}},      // no-break space
                           {"\xe2\x82\xac", {}},           // € is not in CP437: ignored
                           {"\xf0\x9f\x98\x80", {}},       // emoji: ignored
                           {"\xc3", {}},                   // cut short, then idle
                           {"\xc3x", {{'x', 45}}},         // broken: dropped, x kept
                           {"\x80x", {{'x', 45}}},         // stray continuation byte
                           {"\xc0\xa1", {}},               // invalid lead byte (overlong)
                           {"\x1b\xc3\xa9", {kEsc, {0x82, 0}}},
                       });
}

TEST(KeyDecoder, SplitFeedsAndTimeouts) {
  // KeyDecoder is driven directly here. Pending reports a sequence held between Feed calls, HasKey
  // and PopKey drain the decoded keys in order, and Timeout is the idle signal that settles a
  // pending lone ESC.
  KeyDecoder decoder;
  // A CSI sequence split across two reads must join up; the first half leaves only pending state
  // and no key.
  decoder.Feed("\x1b[1;");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("5D");
  EXPECT_FALSE(decoder.Pending());
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.PopKey(), kCtrlLeft);

  // Feed also takes a single byte. A lone ESC stays pending until Timeout turns it into Esc.
  decoder.Feed(0x1b);
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.PopKey(), kEsc);
  EXPECT_FALSE(decoder.HasKey());

  // A key decoded by ncurses ends a pending ESC (Esc comes first).
  decoder.Feed(0x1b);
  // FeedKey takes a key that is already decoded. It settles the pending ESC first, so the order is
  // Esc, then Up.
  decoder.FeedKey(kUp);
  EXPECT_EQ(decoder.PopKey(), kEsc);
  EXPECT_EQ(decoder.PopKey(), kUp);

  // Code points from get_wch.
  decoder.FeedCodePoint(U'ü');
  decoder.FeedCodePoint(U'x');
  decoder.FeedCodePoint(U'€');
  // ü maps to CP437 0x81 and € has no CP437 byte, so three code points give only two keys.
  EXPECT_EQ(decoder.PopKey(), (BiosKey{0x81, 0}));
  EXPECT_EQ(decoder.PopKey(), (BiosKey{'x', 45}));
  EXPECT_FALSE(decoder.HasKey());

  decoder.Feed("ab\x1b[");
  // Clear drops both the queued keys "ab" and the partial \e[ sequence.
  decoder.Clear();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, CapabilityNames) {
  // TermKeyForCapName reads a terminfo key capability name into a key and modifier bits. A
  // trailing digit follows the same numbering as CSI modifiers, 5 for Ctrl and 3 for Alt, and the
  // capital-letter kUP is shifted Up. Keypad, extended-only and bare names fail.
  TermKey key;
  int modifiers = 0;
  ASSERT_TRUE(TermKeyForCapName("kLFT5", key, modifiers));
  EXPECT_EQ(key, TermKey::kLeft);
  EXPECT_EQ(modifiers, kModCtrl);
  ASSERT_TRUE(TermKeyForCapName("kNXT5", key, modifiers));
  EXPECT_EQ(key, TermKey::kPgDn);
  ASSERT_TRUE(TermKeyForCapName("kEND5", key, modifiers));
  EXPECT_EQ(key, TermKey::kEnd);
  ASSERT_TRUE(TermKeyForCapName("kRIT3", key, modifiers));
  EXPECT_EQ(modifiers, kModAlt);
  ASSERT_TRUE(TermKeyForCapName("kUP", key, modifiers));
  EXPECT_EQ(key, TermKey::kUp);
  EXPECT_EQ(modifiers, kModShift);
  EXPECT_FALSE(TermKeyForCapName("kpADD", key, modifiers));
  EXPECT_FALSE(TermKeyForCapName("kxIN", key, modifiers));
  EXPECT_FALSE(TermKeyForCapName("k", key, modifiers));

  // BiosKeyFor fails where no BIOS scan code exists, as for Ctrl-Up and Alt-Home, while Ctrl-Left
  // gives 115.
  BiosKey bios;
  ASSERT_TRUE(BiosKeyFor(TermKey::kLeft, kModCtrl, bios));
  EXPECT_EQ(bios, kCtrlLeft);
  EXPECT_FALSE(BiosKeyFor(TermKey::kUp, kModCtrl, bios));
  EXPECT_FALSE(BiosKeyFor(TermKey::kHome, kModAlt, bios));
}

}  // namespace
}  // namespace tavik::platform
