#pragma once

#include <string>
#include <utility>
#include <vector>

// What the machine-description builders hand to the information page: summary rows with their
// feature flags, and the OpenCL listing as sections (platforms) of groups (devices).

struct InfoFeatureFlag
{
    std::string name;
    bool present = false;
};

class InfoSummaryRow
{
public:
    std::string getTitle() const { return title; }
    std::string getMajor() const { return major; }
    std::string getMinor() const { return minor; }
    const std::vector<InfoFeatureFlag>& getFeatures() const { return features; }

    void setTitle(std::string text) { title = std::move(text); }
    void setMajor(std::string text) { major = std::move(text); }
    void setMinor(std::string text) { minor = std::move(text); }
    void addFeature(std::string name, bool present) { features.push_back({std::move(name), present}); }

private:
    std::string title;
    std::string major;
    std::string minor;
    std::vector<InfoFeatureFlag> features;
};

using InfoDetailEntries = std::vector<std::pair<std::string, std::string>>;

struct InfoDetailGroup
{
    std::string title;
    // Label and value, in key order.
    InfoDetailEntries entries;
};

struct InfoDetailSection
{
    std::string title;
    std::vector<InfoDetailGroup> groups;
};
