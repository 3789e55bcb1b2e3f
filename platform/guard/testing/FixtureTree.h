#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace guard::testing
{

// A temporary folder standing in for "/": tests write the few /sys and /proc
// files a case needs and hand root() to the stand-in. Removed again on destruction.
// Header only, so every test program can use it without another library.
class FixtureTree
{
public:
    FixtureTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-root-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a fixture folder");
        rootFolder = pattern;
    }

    ~FixtureTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(rootFolder, ignored);
    }

    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::string& root() const { return rootFolder; }

    // Writes a file below the root, making its folders.
    void write(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path file = std::filesystem::path(rootFolder) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            throw std::runtime_error("cannot write fixture file " + file.string());
    }

    std::string read(const std::string& relative) const
    {
        std::ifstream in(std::filesystem::path(rootFolder) / relative, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void makeFolder(const std::string& relative) const
    {
        std::filesystem::create_directories(std::filesystem::path(rootFolder) / relative);
    }

    // A device of the power-supply class with a type and (file, contents) pairs.
    void addPowerSupply(const std::string& name, const std::string& type,
                        std::initializer_list<std::pair<std::string, std::string>> files) const
    {
        const std::string folder = "sys/class/power_supply/" + name + "/";
        write(folder + "type", type + "\n");
        for (const auto& [file, contents] : files)
            write(folder + file, contents + "\n");
    }

    // One row of /proc/net/route per (interface, destination, flags) and the interfaces' states.
    void writeRoutes(std::initializer_list<std::pair<std::string, std::string>> defaultRoutes) const
    {
        std::string table =
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        for (const auto& [interface, flags] : defaultRoutes)
            table += interface + "\t00000000\t010200C0\t" + flags + "\t0\t0\t0\t00000000\t0\t0\t0\n";
        write("proc/net/route", table);
    }

    void addInterface(const std::string& name, const std::string& operstate, const std::string& flags) const
    {
        write("sys/class/net/" + name + "/operstate", operstate + "\n");
        write("sys/class/net/" + name + "/flags", flags + "\n");
    }

private:
    std::string rootFolder;
};

} // namespace guard::testing
