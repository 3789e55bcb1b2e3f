// corvane_open_check --source DIR --allow FILE [--depfile FILE --output FILE]
//
// Holds the readers and writers of data files to the confined open: in the product code of
// engine/, cvx/ and the plug-ins (tests/cl_*/) and of the host (qtuimodule/common/, syncdir/src/),
// test/ folders aside, no file is opened, made, renamed or removed except through
// zu::openConfined and zu::ConfinedWrite, unless the allow-list (cmake/data-opens.txt) lets that
// file use that way of opening: the confined open itself and what is no data file (the machine's
// facts in /proc, the log files, the program build lock). The code is read as the compiler's
// tokens, so a call split across lines, a #define's body and a function taken as a value count;
// comments, texts and the other preprocessor lines do not. Prints one "file:line: ..." line per
// offence and fails when there is one.
#include "checks/CodeTokens.h"
#include "checks/TreeFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using checks::Token;

namespace
{

const std::set<std::string> codeExtensions = {".h", ".hpp", ".c", ".cc", ".cpp"};
constexpr size_t many = std::numeric_limits<size_t>::max();

struct Offence
{
    std::string place; // "path:line"
    std::string text;
};

// A name as a line of code uses it.
struct Use
{
    const std::vector<Token>& tokens;
    size_t name;
    // The first token of its qualifiers ("std::filesystem::", "::"), or the name.
    size_t first;
    // "" stands for a leading "::".
    std::vector<std::string> qualifiers;
    // After "." or "->".
    bool member;
    bool inDefine;
    bool inHost;
    // The file declares a variable, parameter or function of this name, which a bare use means.
    bool declaredHere;
    // "(" follows the name.
    bool called;
    // Of the call: the first and the past-the-end token of each argument.
    std::vector<std::pair<size_t, size_t>> arguments;

    const Token* at(size_t index) const { return index < tokens.size() ? &tokens[index] : nullptr; }
    const Token* before() const { return first == 0 ? nullptr : &tokens[first - 1]; }
    const Token* after() const { return at(name + 1); }
};

bool isPunct(const Token* token, const char* text)
{
    return token && token->kind == Token::Kind::Punct && token->text == text;
}

bool isWord(const Token* token)
{
    return token && token->kind == Token::Kind::Word;
}

bool isWord(const Token* token, const char* text)
{
    return isWord(token) && token->text == text;
}

// Words that may stand before a call; any other word before a name makes it a declaration.
bool isExpressionWord(const Token* token)
{
    static const std::set<std::string> words = {
        "return", "throw",  "co_return", "co_yield", "co_await", "else",  "do",    "case", "new",
        "delete", "sizeof", "alignof",   "decltype", "typeid",   "not",   "and",   "or",   "xor",
        "bitand", "bitor",  "compl",     "not_eq",   "and_eq",   "or_eq", "xor_eq"};
    return isWord(token) && words.count(token->text);
}

// The arguments of the bracket at open, up to its closing bracket.
std::vector<std::pair<size_t, size_t>> argumentsFrom(const std::vector<Token>& tokens, size_t open)
{
    std::vector<std::pair<size_t, size_t>> arguments;
    size_t start = open + 1;
    int depth = 0;
    for (size_t i = open; i < tokens.size() && tokens[i].kind != Token::Kind::Define; ++i)
    {
        const Token& token = tokens[i];
        if (token.kind != Token::Kind::Punct)
            continue;
        if (token.text == "(" || token.text == "[" || token.text == "{")
            ++depth;
        else if (token.text == ")" || token.text == "]" || token.text == "}")
        {
            if (--depth == 0)
            {
                if (i > start)
                    arguments.push_back({start, i});
                return arguments;
            }
        }
        else if (token.text == "," && depth == 1)
        {
            arguments.push_back({start, i});
            start = i + 1;
        }
    }
    return arguments;
}

// A first argument that names a type and then a parameter declares: "(const char* path, int)",
// "(std::string path)", "(QString& path)"; "(path, flags)" and "(static_cast<const char*>(path))"
// pass.
bool looksLikeParameters(const std::vector<Token>& tokens,
                         const std::vector<std::pair<size_t, size_t>>& arguments)
{
    if (arguments.empty())
        return false;
    const auto [begin, end] = arguments.front();
    if (isWord(&tokens[begin], "const") || isWord(&tokens[begin], "volatile"))
        return true;
    if (!isWord(&tokens[begin]) || isExpressionWord(&tokens[begin]))
        return false;
    size_t i = begin + 1;
    while (i + 1 < end && isPunct(&tokens[i], "::") && isWord(&tokens[i + 1]))
        i += 2;
    if (i < end && isPunct(&tokens[i], "<"))
    {
        for (int depth = 0; i < end; ++i)
        {
            depth += isPunct(&tokens[i], "<") ? 1 : isPunct(&tokens[i], ">") ? -1 : 0;
            if (depth == 0)
                break;
        }
        ++i;
    }
    while (i < end && (isPunct(&tokens[i], "*") || isPunct(&tokens[i], "&") || isPunct(&tokens[i], "&&")))
        ++i;
    return i < end && isWord(&tokens[i]);
}

Use useAt(const std::vector<Token>& tokens, size_t name, bool inDefine, bool inHost, bool declaredHere)
{
    Use use{tokens, name, name, {}, false, inDefine, inHost, declaredHere, false, {}};
    while (isPunct(use.before(), "::"))
    {
        if (use.first >= 2 && isWord(&tokens[use.first - 2]))
        {
            use.qualifiers.insert(use.qualifiers.begin(), tokens[use.first - 2].text);
            use.first -= 2;
        }
        else
        {
            use.qualifiers.insert(use.qualifiers.begin(), "");
            use.first -= 1;
            break;
        }
    }
    use.member = isPunct(use.before(), ".") || isPunct(use.before(), "->");
    use.called = isPunct(use.after(), "(");
    if (use.called)
        use.arguments = argumentsFrom(tokens, name + 1);
    return use;
}

// "&" before an operand, not after a type: "= &open", "(&::open"; not "Link& link".
bool takesAnAddress(const std::vector<Token>& tokens, size_t at)
{
    if (!isPunct(&tokens[at], "&"))
        return false;
    const Token* before = at == 0 ? nullptr : &tokens[at - 1];
    if (isWord(before))
        return isExpressionWord(before);
    return !(isPunct(before, ")") || isPunct(before, "]") || isPunct(before, ">"));
}

// The names the file declares: "bool copy)", "const Link& link :", "int open = ...", "QString
// open(const QString&)".
std::set<std::string> declaredNames(const std::vector<Token>& tokens)
{
    std::set<std::string> names;
    for (size_t i = 1; i + 1 < tokens.size(); ++i)
    {
        if (!isWord(&tokens[i]))
            continue;
        const Token& next = tokens[i + 1];
        if (next.kind != Token::Kind::Punct || std::string("=;,):{[(").find(next.text) == std::string::npos)
            continue;
        size_t type = i - 1;
        if ((isPunct(&tokens[type], "&") || isPunct(&tokens[type], "*") || isPunct(&tokens[type], "&&")) &&
            type > 0)
            --type;
        const Token* before = &tokens[type];
        if ((isWord(before) && !isExpressionWord(before)) || isPunct(before, ">"))
            names.insert(tokens[i].text);
    }
    return names;
}

// The function named, not called, so that something else calls it: "&::open", "f = fopen",
// "std::invoke(std::fopen, ...)", or a #define that stands for it.
bool takenAsValue(const Use& use)
{
    const Token* before = use.before();
    const Token* after = use.after();
    if (use.inDefine)
        return true;
    if (!use.qualifiers.empty())
        return !isWord(before, "using");
    if (use.declaredHere)
        return false;
    if (use.first > 0 && takesAnAddress(use.tokens, use.first - 1))
        return true;
    const bool valueBefore = isPunct(before, "=") || isPunct(before, "(") || isPunct(before, ",") ||
                             isPunct(before, "{") || isPunct(before, "?") || isPunct(before, ":") ||
                             isWord(before, "return");
    const bool valueAfter =
        !after || isPunct(after, ";") || isPunct(after, ",") || isPunct(after, ")") || isPunct(after, "}");
    return valueBefore && valueAfter;
}

// A Qt class says through its own way what its statics do. Its name has lower-case letters, which
// the engine's namespace QXE has not.
bool qualifiedByQt(const Use& use)
{
    if (use.qualifiers.empty())
        return false;
    const std::string& last = use.qualifiers.back();
    return last.size() > 1 && last[0] == 'Q' && std::isupper(static_cast<unsigned char>(last[1])) &&
           std::any_of(last.begin(), last.end(), [](unsigned char c) { return std::islower(c); });
}

// A call of the function with so many arguments, or the function taken as a value; its
// declarations open nothing.
bool functionUse(const Use& use, size_t fewest, size_t most)
{
    if (use.member || qualifiedByQt(use))
        return false;
    if (!use.called)
        return takenAsValue(use);
    const Token* before = use.before();
    if ((isWord(before) && !isExpressionWord(before)) || looksLikeParameters(use.tokens, use.arguments))
        return false;
    return use.arguments.size() >= fewest && use.arguments.size() <= most;
}

bool called(const Use& use)
{
    return functionUse(use, 1, many);
}

bool calledEvenBare(const Use& use)
{
    return functionUse(use, 0, many);
}

// std::remove(first, last, value) is the algorithm.
bool removes(const Use& use)
{
    return functionUse(use, 1, 2);
}

// permissions(path) and last_write_time(path) only read.
bool setsAnAttribute(const Use& use)
{
    return functionUse(use, 2, many);
}

// std::copy and std::ranges::copy are the algorithm; std::filesystem::copy, through any alias or
// found through its arguments, copies files.
bool copiesFiles(const Use& use)
{
    const bool algorithm = use.qualifiers == std::vector<std::string>{"std"} ||
                           (!use.qualifiers.empty() && use.qualifiers.back() == "ranges");
    return !algorithm && functionUse(use, 1, many);
}

bool mentioned(const Use& use)
{
    return !use.member;
}

bool memberCall(const Use& use)
{
    return use.member && use.called && !use.arguments.empty();
}

// With its arguments or without: TiXmlDocument(path).LoadFile().
bool calledMember(const Use& use)
{
    return use.member && use.called;
}

// A QDir object reads, makes, renames and removes folders; of its statics only these reach one.
bool folderObject(const Use& use)
{
    static const std::set<std::string> folderStatics = {"current", "home",       "root",
                                                        "temp",    "setCurrent", "drives"};
    if (use.member)
        return false;
    if (!isPunct(use.after(), "::"))
        return true;
    const Token* member = use.at(use.name + 2);
    return isWord(member) && folderStatics.count(member->text);
}

// The arguments a Qt class is built with: "QPixmap(a)", "QPixmap name(a)", "QPixmap name{a}",
// "std::make_unique<QPixmap>(a)"; none when it is not built here or its constructor is declared.
std::optional<std::vector<std::pair<size_t, size_t>>> constructionArguments(const Use& use)
{
    if (use.member)
        return std::nullopt;
    size_t open = use.name + 1;
    if (isWord(use.at(open)) || isPunct(use.at(open), ">"))
        ++open;
    if (!isPunct(use.at(open), "(") && !isPunct(use.at(open), "{"))
        return std::nullopt;
    auto arguments = argumentsFrom(use.tokens, open);
    if (looksLikeParameters(use.tokens, arguments))
        return std::nullopt;
    return arguments;
}

// QPixmap(path), QImage(path, "PNG"), QIcon(path), QMovie(path); not QPixmap(width, height).
bool pictureByPath(const Use& use)
{
    const auto arguments = constructionArguments(use);
    if (!arguments || arguments->empty())
        return false;
    if (arguments->size() == 1)
        return true;
    const Token& format = use.tokens[(*arguments)[1].first];
    return format.kind == Token::Kind::Text || format.text == "nullptr";
}

// Pictures and translations load by path in the host: "picture.load(path)", "image.save(path)";
// an atomic's load(std::memory_order_...) is no file.
bool hostLoad(const Use& use)
{
    if (!use.inHost || !memberCall(use))
        return false;
    const auto [begin, end] = use.arguments.front();
    for (size_t i = begin; i < end; ++i)
        if (use.tokens[i].text.rfind("memory_order", 0) == 0)
            return false;
    return true;
}

// QSettings(path, QSettings::IniFormat) and QSettings::setPath; not QSettings() nor
// QSettings("organisation", "application") nor QSettings(QSettings::IniFormat, scope, ...).
bool settingsFile(const Use& use)
{
    if (isPunct(use.after(), "::"))
        return !use.member && isWord(use.at(use.name + 2), "setPath");
    const auto arguments = constructionArguments(use);
    if (!arguments || arguments->size() < 2)
        return false;
    return !isWord(&use.tokens[(*arguments)[0].first], "QSettings") &&
           use.tokens[(*arguments)[1].first].kind != Token::Kind::Text;
}

// One spelling of a way of opening: the names it goes by ("SYS_*": every name so beginning) and
// how their use opens a file.
struct Spelling
{
    const char* way;
    std::vector<std::string> names;
    bool (*opens)(const Use&);
};

const std::vector<Spelling>& spellings()
{
    static const std::vector<Spelling> table = {
        {"ifstream", {"ifstream", "basic_ifstream", "wifstream"}, mentioned},
        {"ofstream", {"ofstream", "basic_ofstream", "wofstream"}, mentioned},
        {"fstream", {"fstream", "basic_fstream", "wfstream"}, mentioned},
        {"filebuf", {"filebuf", "basic_filebuf", "wfilebuf"}, mentioned},
        {"fopen", {"fopen", "fopen64", "freopen", "freopen64"}, called},
        {"open", {"open", "open64", "open_by_handle_at"}, called},
        {"openat", {"openat", "openat64", "openat2"}, called},
        {"creat", {"creat", "creat64", "mkfifo", "mkfifoat", "mknod", "mknodat"}, called},
        {"mkstemp",
         {"mkstemp", "mkstemp64", "mkstemps", "mkostemp", "mkostemp64", "mkostemps", "mkdtemp"},
         called},
        {"mkstemp", {"tmpfile", "tmpfile64"}, calledEvenBare},
        {"opendir", {"opendir", "fdopendir", "scandir", "scandirat", "ftw", "nftw"}, called},
        {"opendir", {"directory_iterator", "recursive_directory_iterator"}, mentioned},
        {"mkdir", {"mkdir", "mkdirat", "create_directory", "create_directories"}, called},
        {"rename",
         {"rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "remove_all", "link", "linkat",
          "symlink", "symlinkat", "create_symlink", "create_hard_link", "create_directory_symlink"},
         called},
        {"rename", {"remove"}, removes},
        {"copy", {"copy_file", "copy_symlink"}, called},
        {"copy", {"copy"}, copiesFiles},
        {"modify",
         {"truncate", "truncate64", "chmod", "fchmodat", "chown", "lchown", "fchownat", "utime", "utimes",
          "lutimes", "utimensat", "futimesat"},
         called},
        {"modify", {"permissions", "last_write_time", "resize_file"}, setsAnAttribute},
        {"popen", {"popen", "system"}, called},
        {"syscall", {"syscall"}, called},
        {"syscall", {"SYS_*", "__NR_*", "asm", "__asm", "__asm__"}, mentioned},
        // Poco's files and folders, zlib's gzopen, TinyXML's documents read and written by name.
        {"library",
         {"FileInputStream", "FileOutputStream", "FileStream", "TemporaryFile", "DirectoryIterator",
          "RecursiveDirectoryIterator", "SortedDirectoryIterator"},
         mentioned},
        {"library", {"gzopen", "gzopen64"}, called},
        {"library", {"LoadFile", "SaveFile"}, calledMember},
        {"QFile", {"QFile", "QSaveFile", "QTemporaryFile", "QLockFile"}, mentioned},
        {"QDir", {"QDir"}, folderObject},
        {"QDir", {"QDirIterator", "QTemporaryDir"}, mentioned},
        {"QDir", {"mkpath", "rmpath", "mkdir", "rmdir", "removeRecursively", "rename"}, memberCall},
        {"QSettings", {"QSettings"}, settingsFile},
        {"QImage", {"QImage", "QPixmap", "QBitmap", "QIcon", "QMovie"}, pictureByPath},
        {"QImage", {"QImageReader", "QImageWriter"}, mentioned},
        {"QImage", {"load", "save", "addFile"}, hostLoad},
        {"QSqlDatabase", {"setDatabaseName"}, memberCall},
        // A reader that opens its own confined file sizes and charges nothing: a run's data file is
        // read through the charged read.
        {"confined", {"openConfined"}, called},
    };
    return table;
}

// The spellings a name may be.
std::vector<const Spelling*> spellingsOf(const std::string& name)
{
    using Index = std::map<std::string, std::vector<const Spelling*>>;
    // Whole names, and the beginnings of names that end in "*".
    static const auto index = []
    {
        Index whole;
        Index beginnings;
        for (const Spelling& spelling : spellings())
            for (const std::string& each : spelling.names)
                if (each.back() == '*')
                    beginnings[each.substr(0, each.size() - 1)].push_back(&spelling);
                else
                    whole[each].push_back(&spelling);
        return std::pair(whole, beginnings);
    }();
    const auto& [whole, beginnings] = index;
    std::vector<const Spelling*> found;
    if (const auto it = whole.find(name); it != whole.end())
        found = it->second;
    for (const auto& [beginning, each] : beginnings)
        if (name.rfind(beginning, 0) == 0)
            found.insert(found.end(), each.begin(), each.end());
    return found;
}

// The product code the check holds: below engine/, cvx/, tests/cl_<name>/, qtuimodule/common/ or
// syncdir/src/, in no test/ folder.
bool isProductCode(const std::string& file)
{
    const fs::path path(file);
    if (!codeExtensions.count(path.extension().string()))
        return false;
    for (const fs::path& part : path.parent_path())
        if (part == "test")
            return false;
    static const std::regex roots(R"(^(engine|cvx|tests/cl_[^/]+|qtuimodule/common|syncdir/src)/)");
    return std::regex_search(file, roots);
}

// The host, where a member load(path) or save(path) is Qt's, by path; the engine's own load(path)
// readers open through the confined open.
bool isHostCode(const std::string& file)
{
    return file.rfind("qtuimodule/", 0) == 0 || file.rfind("syncdir/", 0) == 0;
}

// "<file> : <ways>" per line, "#" comments; "*" is every way.
bool readAllowList(const fs::path& path, std::map<std::string, std::set<std::string>>& allowed,
                   std::vector<Offence>& offences)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::set<std::string> known;
    for (const Spelling& spelling : spellings())
        known.insert(spelling.way);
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

// Each way at most once a line.
void checkFile(const fs::path& root, const std::string& file, const std::set<std::string>& allowed,
               std::vector<Offence>& offences)
{
    if (allowed.count("*"))
        return;
    std::ifstream in(root / file, std::ios::binary);
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<Token> tokens = checks::codeTokens(source);
    const std::set<std::string> declared = declaredNames(tokens);
    std::set<std::pair<size_t, std::string>> found;
    bool inDefine = false;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i].kind == Token::Kind::Define)
            inDefine = !inDefine;
        if (tokens[i].kind != Token::Kind::Word)
            continue;
        const std::vector<const Spelling*> candidates = spellingsOf(tokens[i].text);
        if (candidates.empty())
            continue;
        const Use use = useAt(tokens, i, inDefine, isHostCode(file), declared.count(tokens[i].text) > 0);
        for (const Spelling* spelling : candidates)
            if (!allowed.count(spelling->way) && spelling->opens(use))
                found.insert({tokens[i].line, spelling->way});
    }
    for (const auto& [line, way] : found)
        offences.push_back({file + ":" + std::to_string(line),
                            way == "confined"
                                ? way + ": a data file is read through QXE::readCharged (engine/files/"
                                        "ChargedRead.h), sized and charged to its run's budget before a byte "
                                        "is read; the readers that open it themselves are named in the "
                                        "allow-list"
                                : way + ": a data file is opened through zu::openConfined or written "
                                        "through zu::ConfinedWrite (zu/ConfinedOpen.h); what is no "
                                        "data file is named in the allow-list"});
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
