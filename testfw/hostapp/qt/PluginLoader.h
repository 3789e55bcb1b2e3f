#pragma once

#include <QString>

// Loads every plug-in library below folder (subfolders included) with its symbols
// made visible to later look-ups, and keeps them loaded for the life of the
// process. Returns how many loaded.
unsigned loadPlugins(const QString& folder);

// Whether a file of the plugins folder is taken: a library extension, in lower
// case, and no debug build ("_d" at the end of the name before its first ".").
bool isPluginFileName(const QString& absolutePath);
