/*
 * Translates the fixed ncurses KEY_ codes into BIOS keys. Cursor and F1..F10 keys go through
 * BiosKeyFor, so they get the same scan codes as the sequences KeyDecoder decodes. Codes this
 * table cannot settle are sorted into the other CursesKeyKind outcomes for the caller to resolve.
 */
#include "platform/terminal/curses_keys.h"

#ifndef NCURSES_WIDECHAR
// Set before curses.h is included, so that the header declares its wide-character interfaces.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "platform/terminal/key_decoder.h"

namespace tavik::platform {

namespace {

// Any key BiosKeyFor rejects becomes kSwallow and is dropped, rather than left as kUnknown for a
// lookup by name.
CursesKey Key(TermKey key, int modifiers = 0) {
  CursesKey result;
  BiosKey bios;
  if (BiosKeyFor(key, modifiers, bios)) {
    result.kind = CursesKeyKind::kKey;
    result.key = bios;
  } else {
    result.kind = CursesKeyKind::kSwallow;
  }
  return result;
}

}  // namespace

CursesKey StandardCursesKey(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) {
    return Key(static_cast<TermKey>(static_cast<int>(TermKey::kF1) + code - KEY_F(1)));
  }
  // F11 and above have no fixed BIOS key. function_number is the n of KEY_F(n), e.g. KEY_F(13)
  // gives 13, for the caller's kf13 lookup.
  if (code > KEY_F(10) && code <= KEY_F(63)) {
    CursesKey result;
    result.kind = CursesKeyKind::kFunction;
    result.function_number = code - KEY_F0;
    return result;
  }
  switch (code) {
    case KEY_UP:
    // Shifted curses codes such as KEY_SR or KEY_SLEFT map to the plain key, so the Shift is
    // dropped.
    case KEY_SR:
      return Key(TermKey::kUp);
    case KEY_DOWN:
    case KEY_SF:
      return Key(TermKey::kDown);
    case KEY_LEFT:
    case KEY_SLEFT:
      return Key(TermKey::kLeft);
    case KEY_RIGHT:
    case KEY_SRIGHT:
      return Key(TermKey::kRight);
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
    case KEY_SHOME:
      return Key(TermKey::kHome);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
    case KEY_SEND:
      return Key(TermKey::kEnd);
    case KEY_PPAGE:
    case KEY_A3:
    case KEY_SPREVIOUS:
      return Key(TermKey::kPgUp);
    case KEY_NPAGE:
    case KEY_C3:
    case KEY_SNEXT:
      return Key(TermKey::kPgDn);
    case KEY_IC:
    case KEY_SIC:
      return Key(TermKey::kIns);
    case KEY_DC:
    case KEY_SDC:
      return Key(TermKey::kDel);
    case KEY_BACKSPACE:
      return CursesKey{CursesKeyKind::kKey, BiosKeyForAscii(8), 0};
    case KEY_ENTER:
      return CursesKey{CursesKeyKind::kKey, BiosKeyForAscii(13), 0};
    case KEY_BTAB:
      return CursesKey{CursesKeyKind::kKey, BiosKey{0, scan::kTab}, 0};
    case KEY_RESIZE:
      return CursesKey{CursesKeyKind::kResize, BiosKey{}, 0};
    default:
      break;
  }
  // Other codes within the curses key range are swallowed; codes outside it keep the default
  // kUnknown, to be looked up by name.
  if (code >= KEY_MIN && code <= KEY_MAX) return CursesKey{CursesKeyKind::kSwallow, BiosKey{}, 0};
  return CursesKey{};
}

}  // namespace tavik::platform
