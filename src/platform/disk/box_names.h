// The names of the images in a diskette box: which files are images, the order a drive steps
// through them, and the names of new blank diskettes.
//
// The order is natural: runs of digits compare as numbers, so DISK100.IMG comes after
// DISK99.IMG and DISK013.IMG after DISK12.IMG, which keeps boxes numbered with two digits in
// order beside the three-digit names of newer diskettes. Everything else compares without
// regard to case. Whoever steps through a box (the drive, the chooser, a reader of its sets)
// takes this order, so that all of them agree on which diskette comes next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

// *.img, *.ima, *.vfd, *.flp or *.dsk in any case, not starting with a dot.
bool IsBoxImageName(std::string_view name);

// The box order (see above). Names equal but for case or leading zeros still come in a fixed
// order, so that sorting a box gives the same list every time.
bool BoxNameLess(std::string_view a, std::string_view b);

// The number n of a DISKn.IMG name of any case and any count of digits (up to six), -1 for any
// other name.
int BlankDisketteNumber(std::string_view name);

// DISKnnn.IMG: three digits at least (DISK001.IMG, DISK255.IMG, DISK1000.IMG).
std::string BlankDisketteName(int number);

// The name of a new blank diskette for a box holding these names: numbered one past the
// highest DISKn.IMG there, whatever its count of digits.
std::string NextBlankDisketteName(const std::vector<std::string>& names);

}  // namespace tavik::platform
