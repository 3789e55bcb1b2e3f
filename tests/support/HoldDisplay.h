#pragma once

namespace plugintest
{

// Keeps one connection to the X display for the whole test program. A virtual X server resets
// when its last client leaves (another test program's, too) and refuses connections meanwhile:
// the first connection is retried for a while, and holding it keeps later ones from failing.
void holdDisplay();

} // namespace plugintest
