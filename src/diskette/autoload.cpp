/*
 * Hands diskette requests to the BIOS disk layer's autoloader and reports what it loaded; it also
 * tells that layer when a prompt was answered.
 */
#include "diskette/autoload.h"

#include <string>

#include "ui/keys.h"

namespace tavik::diskette {

bool Autoload(Context& ctx, uint8_t unit, char letter, const platform::DisketteRequest& request) {
  const std::string loaded = ctx.machine.bios_disk().Autoload(unit, request);
  // An empty name means nothing was loaded, so no help line is shown.
  if (loaded.empty()) return false;
  ui::ShowHelpLine(ctx, "Autoloader: " + loaded + " in drive " + std::string(1, letter));
  return true;
}

void DisketteAnswered(Context& ctx, uint8_t unit) {
  ctx.machine.bios_disk().DisketteMayHaveChanged(unit);
}

}  // namespace tavik::diskette
