#pragma once

#include <string>

// Refuses a data file a scene names unless it lies inside folder, where the opener looks it up as
// folder + "/" + name: an absolute name, a ".." step, a link that leads out of the folder or
// anything but a regular file (a device such as /dev/zero, a pipe) raises a DataFileError whose
// text names what and the path. A name that leads to nothing is left for the opener to report.
void requireInsideFolder(const std::string& folder, const std::string& name, const std::string& what);
