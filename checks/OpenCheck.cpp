// corvane_open_check --source DIR --allow FILE [--depfile FILE --output FILE]
//
// Holds every file of the program to its one file layer, its one end signals and the tests' one
// child process. In the product code of every product folder (engine/, cvx/, the plug-ins
// tests/cl_*/, the host qtuimodule/common/, syncdir/, platform/, sysinfo/, testfw/ and the runtime
// library tolvra/; test/ and testing/ folders aside) it refuses every way its tables
// (checks/OpenWays.cpp) name: a file opened, made, renamed or removed, a program started, a library
// loaded by path, a lock taken, an OpenCL kernel launched, a signal's handler, mask or wait, a
// process forked or waited for, but through the layer (zu/ConfinedOpen.h, zu/FileRead.h,
// zu/FileWrite.h, zu/FolderEntries.h, zu/FileLock.h) or where the allow-list (cmake/data-opens.txt)
// lets that function of that file use that way. In every test/ and testing/ folder (of those, of a
// tool, of a check) it refuses a process forked or waited for and a program started, but through
// the tests' one child process (zu/testing/ChildProcess.h), which fails a case saying how its child
// ended and ends a hang, or where the allow-list lets that function do so (the functions of that
// library that fork, wait and start a program are named there as any other that may).
//
// The method, file by file: the file's room; its code as the compiler's tokens, so that a call split
// across lines, a #define's body, a qualified name and a function taken as a value count, and
// comments, texts and the other preprocessor lines do not; for each name of the tables, the
// spellings it may be in that room and whether its use makes one (checks/NameUses.cpp); the
// function it lies in (checks/CodeFunctions.cpp) and that function's allowance. Prints one
// "file:line: ..." line per offence, and one per allowance that allows nothing, and fails when
// there is one.
#include "checks/AllowList.h"
#include "checks/CodeFunctions.h"
#include "checks/CodeTokens.h"
#include "checks/NameUses.h"
#include "checks/OpenWays.h"
#include "checks/TreeFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace checks;

namespace
{

// What the check holds a file to: every way in product code; in test code, the kinds the tests'
// one child process is the way of; nothing elsewhere.
enum class Room
{
    Elsewhere,
    Product,
    Tests,
};

Room roomOf(const std::string& file)
{
    const fs::path path(file);
    if (!folders().code.count(path.extension().string()))
        return Room::Elsewhere;
    for (const fs::path& part : path.parent_path())
        if (folders().tests.count(part.string()))
            return Room::Tests;
    static const std::regex product(folders().product);
    return std::regex_search(file, product) ? Room::Product : Room::Elsewhere;
}

bool isHostCode(const std::string& file)
{
    for (const std::string& folder : folders().host)
        if (file.rfind(folder, 0) == 0)
            return true;
    return false;
}

// A spelling a name may be, and the qualifier the name must carry for it ("" for none).
struct Candidate
{
    const Kind* kind;
    const Spelling* spelling;
    std::string qualifier;
};

// The names code spells a spelling with: a kernel's call by the names of its number.
std::vector<std::string> namesOf(const Spelling& spelling)
{
    if (spelling.match != Match::SystemCallNumber)
        return spelling.names;
    std::vector<std::string> numbers;
    for (const std::string& call : spelling.names)
        for (const std::string& prefix : systemCallNumberPrefixes())
            numbers.push_back(prefix + call);
    return numbers;
}

// The spellings each name of the tables may be: by its whole name, or else by its beginning.
class Spellings
{
public:
    Spellings()
    {
        for (const Kind& kind : kinds())
            for (const Spelling& spelling : kind.spellings)
                for (const std::string& name : namesOf(spelling))
                    add(kind, spelling, name);
    }

    std::vector<Candidate> of(const std::string& name, Room room) const
    {
        std::vector<Candidate> found;
        if (const auto each = whole_.find(name); each != whole_.end())
            found = each->second;
        else
            for (const auto& [beginning, each] : beginnings_)
                if (name.rfind(beginning, 0) == 0)
                    found.insert(found.end(), each.begin(), each.end());
        if (room == Room::Tests)
            found.erase(std::remove_if(found.begin(), found.end(),
                                       [](const Candidate& each) { return each.kind->testRemedy.empty(); }),
                        found.end());
        return found;
    }

private:
    void add(const Kind& kind, const Spelling& spelling, const std::string& name)
    {
        const size_t qualified = name.rfind("::");
        const std::string word = qualified == std::string::npos ? name : name.substr(qualified + 2);
        const Candidate candidate{&kind, &spelling,
                                  qualified == std::string::npos ? "" : name.substr(0, qualified)};
        if (word.back() == '*')
            beginnings_[word.substr(0, word.size() - 1)].push_back(candidate);
        else
            whole_[word].push_back(candidate);
    }

    std::map<std::string, std::vector<Candidate>> whole_;
    std::map<std::string, std::vector<Candidate>> beginnings_;
};

const Spellings& spellings()
{
    static const Spellings index;
    return index;
}

std::set<std::string> knownWays()
{
    std::set<std::string> ways;
    for (const Kind& kind : kinds())
        for (const Spelling& spelling : kind.spellings)
            ways.insert(spelling.way);
    return ways;
}

// The use makes the candidate's way: named as the table names it, used as it says.
bool makes(const Candidate& candidate, const Use& use)
{
    if (!candidate.qualifier.empty() &&
        (use.qualifiers.empty() || use.qualifiers.back() != candidate.qualifier))
        return false;
    return checks::makes(candidate.spelling->match, use);
}

// The allowance of the function that takes the way, marked as used; false when there is none.
bool allowedIn(std::map<std::string, Allowance>* allowed, const std::string& function, const std::string& way)
{
    if (!allowed || function.empty())
        return false;
    const auto allowance = allowed->find(function);
    if (allowance == allowed->end() ||
        !(allowance->second.ways.count(way) || allowance->second.ways.count("*")))
        return false;
    allowance->second.used = true;
    return true;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Line, way and function of an offence, to what the one way is.
using Found = std::map<std::tuple<size_t, std::string, std::string>, const std::string*>;

void report(const std::string& file, const Found& found, std::vector<Offence>& offences)
{
    for (const auto& [where, remedy] : found)
    {
        const auto& [line, way, function] = where;
        offences.push_back({file + ":" + std::to_string(line),
                            way +
                                (function.empty() ? std::string(" outside a function") : " in " + function) +
                                ": " + *remedy});
    }
}

// Each way at most once a line; the allowances of the file that were taken are marked.
void checkFile(const fs::path& root, const std::string& file, Room room,
               std::map<std::string, Allowance>* allowed, std::vector<Offence>& offences)
{
    const std::vector<Token> tokens = codeTokens(readFile(root / file));
    const Functions functions(tokens);
    const std::set<std::string> declared = declaredNames(tokens);
    Found found;
    bool inDefine = false;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i].kind == Token::Kind::Define)
            inDefine = !inDefine;
        if (tokens[i].kind != Token::Kind::Word)
            continue;
        const std::vector<Candidate> candidates = spellings().of(tokens[i].text, room);
        if (candidates.empty())
            continue;
        const Use use = useAt(
            tokens, i, {inDefine, isHostCode(file), declared.count(tokens[i].text) > 0, room == Room::Tests});
        for (const Candidate& candidate : candidates)
        {
            const std::string& function = functions.of(i);
            if (makes(candidate, use) && !allowedIn(allowed, function, candidate.spelling->way))
                found[{tokens[i].line, candidate.spelling->way, function}] =
                    room == Room::Tests ? &candidate.kind->testRemedy : &candidate.kind->remedy;
        }
    }
    report(file, found, offences);
}

// An allowance that allows nothing would let a later open in without a look.
void refuseUnusedAllowances(const AllowList& allowed, std::vector<Offence>& offences)
{
    for (const auto& [file, functions] : allowed)
        for (const auto& [function, allowance] : functions)
            if (!allowance.used)
                offences.push_back({allowance.place, "allows what " + file + " " + function +
                                                         " does not do: the allowance goes"});
}

// Files of product code and of tests checked.
struct Checked
{
    size_t product = 0;
    size_t tests = 0;
};

// Every file the check holds, each against the allowances of its functions; the files read are
// added to inputs.
Checked checkTree(const fs::path& root, AllowList& allowed, std::vector<Offence>& offences,
                  std::vector<fs::path>& inputs)
{
    Checked checked;
    for (const std::string& file : trackedFiles(root))
    {
        const Room room = roomOf(file);
        // Deleted but not yet committed.
        if (room == Room::Elsewhere || !fs::is_regular_file(root / file))
            continue;
        ++(room == Room::Tests ? checked.tests : checked.product);
        inputs.push_back(root / file);
        const auto allowances = allowed.find(file);
        checkFile(root, file, room, allowances == allowed.end() ? nullptr : &allowances->second, offences);
    }
    return checked;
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
    AllowList allowed;
    if (!readAllowList(options["--allow"], knownWays(), allowed, offences))
    {
        std::cerr << "corvane_open_check: cannot read " << options["--allow"] << "\n";
        return 2;
    }
    std::vector<fs::path> inputs{fs::absolute(options["--allow"])};
    const Checked checked = checkTree(root, allowed, offences, inputs);
    refuseUnusedAllowances(allowed, offences);
    if (options.count("--depfile"))
    {
        if (const auto index = gitIndex(root))
            inputs.push_back(*index);
        if (!writeDepfile(options["--depfile"], fs::absolute(options["--output"]), inputs))
        {
            std::cerr << "corvane_open_check: cannot write " << options["--depfile"] << "\n";
            return 2;
        }
    }
    for (const Offence& offence : offences)
        std::cout << offence.place << ": " << offence.text << "\n";
    std::cout << "open check: " << checked.product << " files of product code, " << checked.tests
              << " of tests, " << offences.size() << " offences\n";
    return offences.empty() ? 0 : 1;
}
