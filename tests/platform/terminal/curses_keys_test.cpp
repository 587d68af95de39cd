/*
 * Checks StandardCursesKey, which sorts an ncurses key code by kind. Codes with a fixed BIOS key
 * yield kKey with a BiosKey of character and scan code. KEY_F(13) yields kFunction with its
 * number, KEY_RESIZE yields kResize, KEY_B2 and KEY_MOUSE are swallowed, and anything else is
 * kUnknown.
 */
#include "platform/terminal/curses_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

TEST(StandardCursesKey, MapsFixedCodes) {
  EXPECT_EQ(StandardCursesKey(KEY_UP).key, (BiosKey{0, 72}));
  EXPECT_EQ(StandardCursesKey(KEY_NPAGE).key, (BiosKey{0, 81}));
  EXPECT_EQ(StandardCursesKey(KEY_F(1)).key, (BiosKey{0, 59}));
  EXPECT_EQ(StandardCursesKey(KEY_F(10)).key, (BiosKey{0, 68}));
  EXPECT_EQ(StandardCursesKey(KEY_BACKSPACE).key, (BiosKey{8, 14}));
  EXPECT_EQ(StandardCursesKey(KEY_ENTER).key, (BiosKey{13, 28}));
  EXPECT_EQ(StandardCursesKey(KEY_BTAB).key, (BiosKey{0, 15}));
  EXPECT_EQ(StandardCursesKey(KEY_FIND).key, (BiosKey{0, 71}));    // Home of screen/tmux
  EXPECT_EQ(StandardCursesKey(KEY_SELECT).key, (BiosKey{0, 79}));  // End of screen/tmux
  EXPECT_EQ(StandardCursesKey(KEY_SLEFT).key, (BiosKey{0, 75}));
  EXPECT_EQ(StandardCursesKey(KEY_UP).kind, CursesKeyKind::kKey);
  EXPECT_EQ(StandardCursesKey(KEY_RESIZE).kind, CursesKeyKind::kResize);
  // F13 gets no BiosKey here; it comes back as kFunction with its number, 13.
  EXPECT_EQ(StandardCursesKey(KEY_F(13)).kind, CursesKeyKind::kFunction);
  EXPECT_EQ(StandardCursesKey(KEY_F(13)).function_number, 13);
  EXPECT_EQ(StandardCursesKey(KEY_B2).kind, CursesKeyKind::kSwallow);
  EXPECT_EQ(StandardCursesKey(KEY_MOUSE).kind, CursesKeyKind::kSwallow);
  // A code beyond KEY_MAX names no curses key, so it must come back kUnknown and not land on any
  // mapped kind.
  EXPECT_EQ(StandardCursesKey(KEY_MAX + 5).kind, CursesKeyKind::kUnknown);
}

}  // namespace
}  // namespace tavik::platform
