#pragma once

#include "qtuimodule/common/info/InfoRecords.h"

#include <string>
#include <vector>

namespace sysinfo
{
class Store;
}

// The machine description as the information page shows it: one summary row per category, the
// OpenCL listing per platform and device, and the OpenGL limits. They only read the store.
std::vector<InfoSummaryRow> buildSystemInfoSummary(const sysinfo::Store& store);
std::vector<InfoDetailSection> buildOpenCLDetails(const sysinfo::Store& store);
InfoDetailEntries buildOpenGLFeatureList(const sysinfo::Store& store);

// The common name of a resolution, larger dimension first; "" for an unnamed one.
std::string resolutionName(int width, int height);

// Each sets the row's text from group/index/major (or minor, or group/major, group/minor) and
// returns true when that key is present; otherwise leaves the row as it was.
bool applyItemMajor(const sysinfo::Store& store, InfoSummaryRow& row, const std::string& group, int index);
bool applyItemMinor(const sysinfo::Store& store, InfoSummaryRow& row, const std::string& group, int index);
bool applyGroupMajor(const sysinfo::Store& store, InfoSummaryRow& row, const std::string& group);
bool applyGroupMinor(const sysinfo::Store& store, InfoSummaryRow& row, const std::string& group);
