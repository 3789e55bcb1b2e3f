// corvane_open_check --source DIR --allow FILE [--depfile FILE --output FILE]
//
// Holds the readers and writers of a run's data to the confined open: in the product code of
// engine/, cvx/ and the plug-ins (tests/cl_*/, their test/ folders aside) no file is opened,
// made or renamed except through QXE::openConfined and QXE::ConfinedWrite, unless the allow-list
// (cmake/data-opens.txt) lets that file use that way of opening: the confined open itself and
// what is no data file (the machine's facts in /proc, the log files, the program build lock).
// Comments, texts and preprocessor lines are not code. Prints one "file:line: ..." line per
// offence and fails when there is one.
#include "checks/TreeFiles.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const std::set<std::string> codeExtensions = {".h", ".hpp", ".c", ".cc", ".cpp"};

struct Offence
{
    std::string place; // "path:line"
    std::string text;
};

// One way of opening a file, as the code spells it.
struct OpenWay
{
    const char* name;
    std::regex pattern;
};

// A call, plain or through its namespaces, with an argument: "void open();" declares a member,
// "file.open()" calls one.
std::string callOf(const std::string& names)
{
    return R"((^|[^\w.>:])(::)?(\w+::)*()" + names + R"()\s*\(\s*[^)\s])";
}

const std::vector<OpenWay>& openWays()
{
    static const std::vector<OpenWay> ways = {
        {"ifstream", std::regex(R"(\b(std::)?(basic_)?ifstream\b)")},
        {"ofstream", std::regex(R"(\b(std::)?(basic_)?ofstream\b)")},
        {"fstream", std::regex(R"((^|[^\w])(std::)?(basic_)?fstream\b)")},
        {"filebuf", std::regex(R"((^|[^\w])(std::)?(basic_)?filebuf\b)")},
        {"fopen", std::regex(callOf("fopen|fopen64|freopen"))},
        {"QFile", std::regex(R"(\bQ(File|SaveFile|TemporaryFile)\b)")},
        {"open", std::regex(callOf("open|open64"))},
        {"openat", std::regex(callOf("openat|openat64|openat2") + R"(|\bSYS_openat2\b)")},
        {"creat", std::regex(callOf("creat|creat64|mkfifo|mkfifoat|mknod|mknodat"))},
        {"opendir", std::regex(callOf("opendir|fdopendir"))},
        {"mkdir", std::regex(callOf("mkdir|mkdirat|create_directory|create_directories|copy_file"))},
        {"rename",
         std::regex(callOf("rename|renameat|renameat2|unlink|unlinkat|link|linkat|symlink|symlinkat"))},
    };
    return ways;
}

// The code of each line: comments, texts and preprocessor lines blanked, line ends kept.
std::vector<std::string> codeLines(std::istream& in)
{
    std::vector<std::string> lines;
    bool inBlockComment = false;
    std::string rawEnd; // the end of the raw text being read, empty outside one
    for (std::string line; std::getline(in, line);)
    {
        std::string code;
        const size_t first = line.find_first_not_of(" \t");
        if (!inBlockComment && rawEnd.empty() && first != std::string::npos && line[first] == '#')
        {
            lines.push_back("");
            continue;
        }
        for (size_t i = 0; i < line.size(); ++i)
        {
            if (!rawEnd.empty())
            {
                if (line.compare(i, rawEnd.size(), rawEnd) == 0)
                {
                    i += rawEnd.size() - 1;
                    rawEnd.clear();
                }
                continue;
            }
            if (inBlockComment)
            {
                if (line.compare(i, 2, "*/") == 0)
                {
                    inBlockComment = false;
                    ++i;
                }
                continue;
            }
            if (line.compare(i, 2, "//") == 0)
                break;
            if (line.compare(i, 2, "/*") == 0)
            {
                inBlockComment = true;
                ++i;
                continue;
            }
            if (line.compare(i, 2, "R\"") == 0 &&
                (i == 0 || !(std::isalnum(static_cast<unsigned char>(line[i - 1])) || line[i - 1] == '_')))
            {
                const size_t open = line.find('(', i + 2);
                if (open != std::string::npos)
                {
                    rawEnd = ")" + line.substr(i + 2, open - i - 2) + "\"";
                    i = open;
                    code += ' ';
                    continue;
                }
            }
            if (line[i] == '"' || line[i] == '\'')
            {
                const char quote = line[i];
                for (++i; i < line.size() && line[i] != quote; ++i)
                    if (line[i] == '\\')
                        ++i;
                code += ' ';
                continue;
            }
            code += line[i];
        }
        lines.push_back(code);
    }
    return lines;
}

// The product code the check holds: below engine/, cvx/ or tests/cl_<name>/, in no test/ folder.
bool isProductCode(const std::string& file)
{
    const fs::path path(file);
    if (!codeExtensions.count(path.extension().string()))
        return false;
    for (const fs::path& part : path.parent_path())
        if (part == "test")
            return false;
    static const std::regex roots(R"(^(engine|cvx|tests/cl_[^/]+)/)");
    return std::regex_search(file, roots);
}

// "<file> : <ways>" per line, "#" comments; "*" is every way.
bool readAllowList(const fs::path& path, std::map<std::string, std::set<std::string>>& allowed,
                   std::vector<Offence>& offences)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::set<std::string> known;
    for (const OpenWay& way : openWays())
        known.insert(way.name);
    int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        ++number;
        const std::string text = line.substr(0, line.find('#'));
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const size_t colon = text.find(':');
        std::istringstream fileWords(text.substr(0, colon));
        std::string file;
        fileWords >> file;
        if (colon == std::string::npos || file.empty())
        {
            offences.push_back(
                {path.string() + ":" + std::to_string(number), "not \"<file> : <ways of opening>\""});
            continue;
        }
        std::istringstream ways(text.substr(colon + 1));
        for (std::string way; ways >> way;)
        {
            if (way != "*" && !known.count(way))
                offences.push_back(
                    {path.string() + ":" + std::to_string(number), "no way of opening is called " + way});
            allowed[file].insert(way);
        }
    }
    return true;
}

void checkFile(const fs::path& root, const std::string& file, const std::set<std::string>& allowed,
               std::vector<Offence>& offences)
{
    std::ifstream in(root / file);
    const std::vector<std::string> lines = codeLines(in);
    for (size_t i = 0; i < lines.size(); ++i)
        for (const OpenWay& way : openWays())
            if (!allowed.count("*") && !allowed.count(way.name) && std::regex_search(lines[i], way.pattern))
                offences.push_back(
                    {file + ":" + std::to_string(i + 1),
                     std::string(way.name) +
                         ": a data file is opened through QXE::openConfined or written through "
                         "QXE::ConfinedWrite (engine/files/ConfinedOpen.h); what is no data file "
                         "is named in the allow-list"});
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    if (!options.count("--source") || !options.count("--allow"))
    {
        std::cerr << "usage: corvane_open_check --source DIR --allow FILE [--depfile FILE --output FILE]\n";
        return 2;
    }
    const fs::path root = fs::absolute(options["--source"]).lexically_normal();
    std::vector<Offence> offences;
    std::map<std::string, std::set<std::string>> allowed;
    if (!readAllowList(options["--allow"], allowed, offences))
    {
        std::cerr << "corvane_open_check: cannot read " << options["--allow"] << "\n";
        return 2;
    }
    std::vector<fs::path> inputs{fs::absolute(options["--allow"])};
    size_t checked = 0;
    for (const std::string& file : checks::trackedFiles(root))
    {
        // Deleted but not yet committed.
        if (!isProductCode(file) || !fs::is_regular_file(root / file))
            continue;
        ++checked;
        inputs.push_back(root / file);
        checkFile(root, file, allowed[file], offences);
    }
    if (options.count("--depfile"))
    {
        if (const auto index = checks::gitIndex(root))
            inputs.push_back(*index);
        if (!checks::writeDepfile(options["--depfile"], fs::absolute(options["--output"]), inputs))
        {
            std::cerr << "corvane_open_check: cannot write " << options["--depfile"] << "\n";
            return 2;
        }
    }
    for (const Offence& offence : offences)
        std::cout << offence.place << ": " << offence.text << "\n";
    std::cout << "open check: " << checked << " files of product code, " << offences.size() << " offences\n";
    return offences.empty() ? 0 : 1;
}
