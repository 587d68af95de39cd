// The configuration editor reached through Update: edits the records of the ten backup
// configurations on the configuration screen and saves them into the program file with F10.
#pragma once

#include "context.h"

namespace tavik::backup {

// `ConfigEditor`: edits from field 1 of the current configuration, which the screen shows
// (ShowConfiguration with its fields defined) when it is called. PgUp and PgDn step through the
// configurations; F10 saves all ten, Esc (confirmed) puts all ten back as they were.
void ConfigEditor(Context& ctx);

}  // namespace tavik::backup
