// corvane_open_check --source DIR --allow FILE [--depfile FILE --output FILE]
//
// Holds every file of the program to its one file layer: in the product code of every product
// folder (engine/, cvx/, the plug-ins tests/cl_*/, the host qtuimodule/common/, syncdir/,
// platform/, sysinfo/, testfw/ and the runtime library tolvra/), test/ and testing/ folders aside,
// no file is opened, made, renamed or removed, no program started (nor a URL handed to the
// desktop's), no library loaded by path (dlopen, QLibrary, QPluginLoader), no lock taken, no
// OpenCL kernel launched (which makes the runtime write its compile into the kernel cache) and no
// signal's handler, mask or wait set (the end signals of zu/EndSignals.h remove the program's
// files) but through the layer (zu/ConfinedOpen.h, zu/FileRead.h, zu/FileWrite.h,
// zu/FolderEntries.h, zu/FileLock.h) or where the allow-list (cmake/data-opens.txt) lets that
// function of that file use that way: the layer itself, the one loader of each kind of library,
// the one launch, the end signals, and what is no file of ours (the machine's facts in /proc and
// /sys, compiled-in resources); no process is forked or waited for (fork, vfork, clone, the waits)
// but where the allow-list names the function. In every test/ and testing/ folder (of those, of a
// tool, of a check), two ways alone are held: no process is forked or waited for, and no program is
// started (QProcess, posix_spawn, the exec calls, system, popen), but through the tests' one child
// process (zu/testing/ChildProcess.h), which fails a case saying how its child ended and ends a
// hang: the functions of its library that fork, wait and start a program are named in the
// allow-list as any other that may. The code is read as the compiler's tokens, so a call split
// across lines, a #define's body, a qualified name and a function taken as a value count;
// comments, texts and the other preprocessor lines do not. Prints one "file:line: ..." line per
// offence, and one per allowance that allows nothing, and fails when there is one.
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
#include <tuple>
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

// A call of the function with so many arguments, or the function taken as a value; its
// declarations open nothing.
bool functionUse(const Use& use, size_t fewest, size_t most)
{
    if (use.member)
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

// A QFile opens, renames and removes files; of its statics only the name conversions touch none.
bool fileObject(const Use& use)
{
    if (use.member)
        return false;
    if (!isPunct(use.after(), "::"))
        return true;
    const Token* member = use.at(use.name + 2);
    return !(isWord(member, "encodeName") || isWord(member, "decodeName"));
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

// Every QSettings made opens a file, its default one too: "QSettings s;", "QSettings()", "new
// QSettings(path, format)", "std::make_unique<QSettings>()"; and QSettings::setPath moves them.
// A reference, a pointer or a type named in a template opens nothing.
bool settingsFile(const Use& use)
{
    if (use.member)
        return false;
    const Token* after = use.after();
    if (isPunct(after, "::"))
        return isWord(use.at(use.name + 2), "setPath") || isWord(use.at(use.name + 2), "setDefaultFormat");
    if (isPunct(after, "(") || isPunct(after, "{"))
        return !looksLikeParameters(use.tokens, use.arguments);
    if (isPunct(after, ">"))
    {
        const Token* maker = use.first >= 2 ? use.at(use.first - 2) : nullptr;
        return isWord(maker) && (maker->text == "make_unique" || maker->text == "make_shared");
    }
    // "QSettings name;", "QSettings name(...)": a variable; "QSettings name)" would be a parameter.
    const Token* next = use.at(use.name + 2);
    return isWord(after) && !isPunct(next, ")") && !isPunct(next, ",");
}

// Poco's File, by path: any File that Poco qualifies.
bool pocoFile(const Use& use)
{
    return !use.member && !use.qualifiers.empty() && use.qualifiers.back() == "Poco";
}

// Poco::File's remove(): no argument or the recursive flag; a container's remove(key) is no file.
bool removesItself(const Use& use)
{
    if (!use.member || !use.called)
        return false;
    return use.arguments.empty() ||
           (use.arguments.size() == 1 && use.arguments[0].second == use.arguments[0].first + 1 &&
            (isWord(&use.tokens[use.arguments[0].first], "true") ||
             isWord(&use.tokens[use.arguments[0].first], "false")));
}

// A static of a Qt class that loads a file by path, called through its class.
bool qtStatic(const Use& use)
{
    return !use.member && use.called && !use.qualifiers.empty();
}

// A static that no other class has by that name, called through its class, through an object or
// taken as a value: "QDesktopServices::openUrl(url)", "server.removeServer(name)".
bool calledThroughAnything(const Use& use)
{
    return use.member ? use.called : functionUse(use, 1, many);
}

// A local socket's class, but where it only qualifies removeServer, which is a way of its own.
bool localSocketClass(const Use& use)
{
    return !use.member && !(isPunct(use.after(), "::") && isWord(use.at(use.name + 2), "removeServer"));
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
        // Shared memory is a file of /dev/shm, made and removed by name.
        {"open", {"shm_open"}, called},
        {"rename", {"shm_unlink"}, called},
        {"rename", {"removeServer"}, calledThroughAnything},
        // A local socket is a file of the temporary folder, made and opened by name.
        {"open", {"QLocalServer", "QLocalSocket"}, localSocketClass},
        // How the program ends when its user's session tells it to: a handler, a mask or a wait of a
        // signal's own would end it otherwise than the one way its files and sockets are removed.
        {"signal",
         {"signal", "sigaction", "sigset", "bsd_signal", "sysv_signal", "sigprocmask", "pthread_sigmask",
          "sigwait", "sigwaitinfo", "sigtimedwait", "signalfd"},
         called},
        {"syscall", {"syscall"}, called},
        {"syscall", {"SYS_*", "__NR_*", "asm", "__asm", "__asm__"}, mentioned},
        // Poco's files and folders, zlib's gzopen, TinyXML's documents read and written by name.
        {"library",
         {"FileInputStream", "FileOutputStream", "FileStream", "TemporaryFile", "DirectoryIterator",
          "RecursiveDirectoryIterator", "SortedDirectoryIterator"},
         mentioned},
        {"library", {"gzopen", "gzopen64"}, called},
        {"library", {"LoadFile", "SaveFile"}, calledMember},
        {"library", {"sqlite3_open", "sqlite3_open_v2", "sqlite3_open16"}, called},
        {"library", {"File"}, pocoFile},
        {"library",
         {"renameTo", "copyTo", "moveTo", "linkTo", "setSize", "setLastModified", "setWriteable",
          "setReadOnly", "setExecutable"},
         memberCall},
        {"library", {"createFile", "createDirectory", "createDirectories"}, calledMember},
        {"library", {"remove"}, removesItself},
        {"QFile", {"QFile"}, fileObject},
        {"QFile", {"QSaveFile", "QTemporaryFile", "QLockFile"}, mentioned},
        {"QDir", {"QDir"}, folderObject},
        {"QDir", {"QDirIterator", "QTemporaryDir"}, mentioned},
        {"QDir", {"mkpath", "rmpath", "mkdir", "rmdir", "removeRecursively", "rename"}, memberCall},
        {"QSettings", {"QSettings"}, settingsFile},
        {"QImage", {"QImage", "QPixmap", "QBitmap", "QIcon", "QMovie"}, pictureByPath},
        {"QImage", {"QImageReader", "QImageWriter"}, mentioned},
        {"QImage", {"load", "save", "addFile"}, hostLoad},
        {"QSqlDatabase", {"setDatabaseName"}, memberCall},
        {"QResource", {"registerResource", "addApplicationFont"}, qtStatic},
        // A library loaded by path runs whatever code the file at that path holds.
        {"load", {"dlopen", "dlmopen"}, called},
        {"load", {"QLibrary", "QPluginLoader"}, mentioned},
        // A lock, which must hold on a network home too: flock on a file open as NFS wants it.
        {"lock", {"flock", "lockf", "lockf64"}, called},
        {"lock",
         {"F_SETLK", "F_SETLKW", "F_SETLK64", "F_SETLKW64", "F_OFD_SETLK", "F_OFD_SETLKW"},
         mentioned},
        // The desktop's program for what a URL names, a file:// one too.
        {"url", {"openUrl"}, calledThroughAnything},
        // A reader that opens its own confined file sizes and charges nothing: a run's data file is
        // read through the charged read.
        {"confined", {"openConfined"}, called},
        // A kernel's first launch in a new shape makes the OpenCL runtime write its compile into the
        // kernel cache folder: one launch looks at that folder's room first.
        {"launch", {"clEnqueueNDRangeKernel", "clEnqueueTask", "clEnqueueNativeKernel"}, mentioned},
    };
    return table;
}

// A program started: through the shell, by the C library's calls, or by Qt's process.
const std::vector<Spelling>& programSpellings()
{
    static const std::vector<Spelling> table = {
        {"popen", {"popen", "system"}, called},
        {"exec",
         {"execl", "execlp", "execle", "execv", "execvp", "execvpe", "execve", "execveat", "fexecve",
          "posix_spawn", "posix_spawnp"},
         called},
        {"exec", {"QProcess"}, mentioned},
    };
    return table;
}

// clone(function, stack, flags, ...): a member clone() of a class copies an object.
bool clones(const Use& use)
{
    return functionUse(use, 3, many);
}

// wait(&status); a call of a function of the file's own that is so named is no wait for a process.
bool waitsForAChild(const Use& use)
{
    return !use.declaredHere && functionUse(use, 1, 1);
}

// A process forked or waited for. The product forks nowhere of its own but where the allow-list
// names the function; in test code, a process of the test program's own, and a program it starts
// (programSpellings), go through the tests' one child process (zu/testing/ChildProcess.h), which
// fails the case saying how it ended, and whose watchdog ends a hang.
const std::vector<Spelling>& processSpellings()
{
    static const std::vector<Spelling> table = {
        {"process",
         {"fork", "vfork", "_Fork", "daemon", "waitpid", "wait3", "wait4", "waitid"},
         calledEvenBare},
        {"process", {"clone"}, clones},
        {"process", {"wait"}, waitsForAChild},
    };
    return table;
}

// The spellings a name may be in test code: a process's and a program's only.
std::vector<const Spelling*> testSpellingsOf(const std::string& name)
{
    std::vector<const Spelling*> found;
    for (const auto* table : {&processSpellings(), &programSpellings()})
        for (const Spelling& spelling : *table)
            if (std::find(spelling.names.begin(), spelling.names.end(), name) != spelling.names.end())
                found.push_back(&spelling);
    return found;
}

// The spellings a name may be in product code: every way.
std::vector<const Spelling*> spellingsOf(const std::string& name)
{
    using Index = std::map<std::string, std::vector<const Spelling*>>;
    // Whole names, and the beginnings of names that end in "*".
    static const auto index = []
    {
        Index whole;
        Index beginnings;
        for (const auto* table : {&spellings(), &processSpellings(), &programSpellings()})
            for (const Spelling& spelling : *table)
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

// The product code the check holds: below a product folder, in no test/ or testing/ folder.
bool isProductCode(const std::string& file)
{
    const fs::path path(file);
    if (!codeExtensions.count(path.extension().string()))
        return false;
    for (const fs::path& part : path.parent_path())
        if (part == "test" || part == "testing")
            return false;
    static const std::regex roots(
        R"(^(engine|cvx|tests/cl_[^/]+|qtuimodule/common|syncdir|platform|sysinfo|testfw|tolvra)/)");
    return std::regex_search(file, roots);
}

// The test code the check holds to the tests' one child process: in any test/ or testing/ folder,
// a tool's, a check's and the build-time pictures' too.
bool isTestCode(const std::string& file)
{
    const fs::path path(file);
    if (!codeExtensions.count(path.extension().string()))
        return false;
    for (const fs::path& part : path.parent_path())
        if (part == "test" || part == "testing")
            return true;
    return false;
}

// The host, where a member load(path) or save(path) is Qt's, by path; the engine's own load(path)
// readers open through the file layer.
bool isHostCode(const std::string& file)
{
    return file.rfind("qtuimodule/", 0) == 0 || file.rfind("syncdir/", 0) == 0;
}

// The ways a function of a file may use: "<file> <function> : <ways>".
struct Allowance
{
    std::set<std::string> ways;
    std::string place; // "allow-list:line"
    bool used = false;
};
using AllowList = std::map<std::string, std::map<std::string, Allowance>>;

bool readAllowList(const fs::path& path, AllowList& allowed, std::vector<Offence>& offences)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::set<std::string> known;
    for (const Spelling& spelling : spellings())
        known.insert(spelling.way);
    for (const Spelling& spelling : processSpellings())
        known.insert(spelling.way);
    for (const Spelling& spelling : programSpellings())
        known.insert(spelling.way);
    int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        ++number;
        const std::string place = path.string() + ":" + std::to_string(number);
        const std::string text = line.substr(0, line.find('#'));
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const size_t colon = text.find(" : ");
        std::istringstream names(text.substr(0, colon));
        std::string file;
        std::string function;
        std::string extra;
        names >> file >> function >> extra;
        if (colon == std::string::npos || function.empty() || !extra.empty())
        {
            offences.push_back({place, "not \"<file> <function> : <ways of opening>\""});
            continue;
        }
        Allowance& allowance = allowed[file][function];
        allowance.place = place;
        std::istringstream ways(text.substr(colon + 3));
        for (std::string way; ways >> way;)
        {
            if (!known.count(way))
                offences.push_back({place, "no way of opening is called " + way});
            allowance.ways.insert(way);
        }
    }
    return true;
}

// The function each token lies in, by the name its definition gives it ("File::open",
// "readTextFile", "SettingsStore::value"; a member defined in its class takes the class's name);
// "" outside every function. A lambda belongs to the function it is written in.
class Functions
{
public:
    explicit Functions(const std::vector<Token>& tokens) : tokens_(tokens), of_(tokens.size())
    {
        std::vector<std::string> scopes; // class names, "" for any other brace
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            if (tokens[i].kind == Token::Kind::Define)
            {
                i = past(i, Token::Kind::Define);
                continue;
            }
            if (isWord(&tokens[i], "class") || isWord(&tokens[i], "struct") || isWord(&tokens[i], "union"))
            {
                const auto [name, open] = classAt(i);
                if (open != many)
                {
                    for (; i < open; ++i)
                        of_[i] = "";
                    scopes.push_back(name);
                    continue;
                }
            }
            if (isWord(&tokens[i]) && isPunct(at(i + 1), "("))
            {
                const size_t body = functionBody(i);
                if (body != many)
                {
                    const std::string name = qualified(scopes, nameEndingAt(i));
                    const size_t end = closing(body);
                    for (size_t k = i; k <= end && k < tokens.size(); ++k)
                        of_[k] = name;
                    i = end;
                    continue;
                }
            }
            if (isPunct(&tokens[i], "{"))
                scopes.push_back("");
            else if (isPunct(&tokens[i], "}") && !scopes.empty())
                scopes.pop_back();
        }
    }

    const std::string& of(size_t token) const { return of_[token]; }

private:
    const Token* at(size_t i) const { return i < tokens_.size() ? &tokens_[i] : nullptr; }

    size_t past(size_t i, Token::Kind kind) const
    {
        for (++i; i < tokens_.size() && tokens_[i].kind != kind; ++i)
        {
        }
        return i;
    }

    // The bracket that closes the one at open.
    size_t closing(size_t open) const
    {
        int depth = 0;
        for (size_t i = open; i < tokens_.size(); ++i)
        {
            if (tokens_[i].kind != Token::Kind::Punct)
                continue;
            const std::string& t = tokens_[i].text;
            if (t == "(" || t == "[" || t == "{")
                ++depth;
            else if ((t == ")" || t == "]" || t == "}") && --depth == 0)
                return i;
        }
        return tokens_.size();
    }

    // "class Name ... {": the name and its brace; many when it declares or names a type only.
    std::pair<std::string, size_t> classAt(size_t keyword) const
    {
        std::string name;
        for (size_t i = keyword + 1; i < tokens_.size(); ++i)
        {
            if (isPunct(&tokens_[i], "{"))
                return {name, i};
            if (isPunct(&tokens_[i], ";") || isPunct(&tokens_[i], "(") || isPunct(&tokens_[i], ")") ||
                isPunct(&tokens_[i], "=") || isPunct(&tokens_[i], ","))
                return {name, many};
            if (name.empty() && isWord(&tokens_[i]) && tokens_[i].text != "final" &&
                tokens_[i].text != "alignas")
                name = tokens_[i].text;
        }
        return {name, many};
    }

    // The name whose last word is at i: "A::B::f", "A::~A", "::f".
    std::string nameEndingAt(size_t i) const
    {
        std::string name = tokens_[i].text;
        size_t first = i;
        if (first > 0 && isPunct(at(first - 1), "~"))
        {
            name = "~" + name;
            --first;
        }
        while (first >= 2 && isPunct(at(first - 1), "::") && isWord(at(first - 2)))
        {
            name = tokens_[first - 2].text + "::" + name;
            first -= 2;
        }
        return name;
    }

    static std::string qualified(const std::vector<std::string>& scopes, const std::string& name)
    {
        std::string prefix;
        for (const std::string& scope : scopes)
            if (!scope.empty())
                prefix += scope + "::";
        return prefix + name;
    }

    // The opening brace of the body when the name at i with its parameters starts a function's
    // definition: qualifiers, a trailing return type and a constructor's initializers may stand
    // between; many otherwise.
    size_t functionBody(size_t i) const
    {
        if (isExpressionWord(&tokens_[i]))
            return many;
        size_t k = closing(i + 1) + 1;
        static const std::set<std::string> qualifiers = {"const", "volatile", "noexcept", "override",
                                                         "final", "mutable",  "throw"};
        while (k < tokens_.size())
        {
            if (isWord(&tokens_[k]) && qualifiers.count(tokens_[k].text))
            {
                ++k;
                if (isPunct(at(k), "("))
                    k = closing(k) + 1;
            }
            else if (isPunct(&tokens_[k], "&") || isPunct(&tokens_[k], "&&"))
                ++k;
            else if (isPunct(&tokens_[k], "->"))
            {
                for (++k; k < tokens_.size() && !isPunct(&tokens_[k], "{") && !isPunct(&tokens_[k], ";") &&
                          !isPunct(&tokens_[k], "=");
                     ++k)
                {
                }
            }
            else
                break;
        }
        if (isPunct(at(k), ":") && !isPunct(at(k + 1), ":"))
        {
            // Initializers: "name(...)" or "name{...}", a comma between.
            for (++k; k < tokens_.size();)
            {
                while (k < tokens_.size() && (isWord(&tokens_[k]) || isPunct(&tokens_[k], "::")))
                    ++k;
                if (isPunct(at(k), "<"))
                {
                    for (int depth = 0; k < tokens_.size(); ++k)
                    {
                        depth += isPunct(&tokens_[k], "<") ? 1 : isPunct(&tokens_[k], ">") ? -1 : 0;
                        if (depth == 0)
                            break;
                    }
                    ++k;
                }
                if (!isPunct(at(k), "(") && !isPunct(at(k), "{"))
                    return many;
                k = closing(k) + 1;
                if (!isPunct(at(k), ","))
                    break;
                ++k;
            }
        }
        return isPunct(at(k), "{") ? k : many;
    }

    const std::vector<Token>& tokens_;
    std::vector<std::string> of_;
};

// What the one allowed way is, for the line of an offence.
std::string remedy(const std::string& way, bool testCode)
{
    if (way == "confined")
        return "a run's data file is read through QXE::readCharged (engine/files/ChargedRead.h), sized and "
               "charged to its run's budget before a byte is read; the readers that open it themselves are "
               "named in the allow-list";
    if (way == "lock")
        return "a lock is taken through zu/FileLock.h, on a lock file open for reading and writing";
    if (way == "signal")
        return "the signals that end the program are blocked from main and heard through zu/EndSignals.h "
               "(its signalfd, or the set the server waits for), so that it ends as its user's quit does; "
               "no other handler, mask or wait";
    if ((way == "process" || way == "exec" || way == "popen") && testCode)
        return "a test's process of its own is a zutest::ChildProcess (zu/testing/ChildProcess.h), which "
               "fails the case saying how it ended and ends a hang, and starts a program too "
               "(zutest::Program); a shell command runs through zutest::runCommand";
    if (way == "process")
        return "the program forks or waits for a process only in a function the allow-list names, whose "
               "child makes only the calls that are safe in a fork of a process whose threads run";
    if (way == "load")
        return "a library is loaded by path only where the allow-list names the one function that loads it "
               "(the plug-in loader, the OpenCL runtime's loader)";
    return "a file is read through zu/FileRead.h and written through zu/FileWrite.h, its folder's names "
           "moved and removed through zu/FolderEntries.h; what is no file of ours is named, function by "
           "function, in the allow-list";
}

// Each way at most once a line; the allowances of the file that were taken are marked.
void checkFile(const fs::path& root, const std::string& file, std::map<std::string, Allowance>* allowed,
               bool testCode, std::vector<Offence>& offences)
{
    std::ifstream in(root / file, std::ios::binary);
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<Token> tokens = checks::codeTokens(source);
    const Functions functions(tokens);
    const std::set<std::string> declared = declaredNames(tokens);
    std::set<std::tuple<size_t, std::string, std::string>> found;
    bool inDefine = false;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i].kind == Token::Kind::Define)
            inDefine = !inDefine;
        if (tokens[i].kind != Token::Kind::Word)
            continue;
        const std::vector<const Spelling*> candidates =
            testCode ? testSpellingsOf(tokens[i].text) : spellingsOf(tokens[i].text);
        if (candidates.empty())
            continue;
        const Use use = useAt(tokens, i, inDefine, isHostCode(file), declared.count(tokens[i].text) > 0);
        for (const Spelling* spelling : candidates)
        {
            if (!spelling->opens(use))
                continue;
            const std::string& function = functions.of(i);
            if (allowed && !function.empty())
            {
                const auto allowance = allowed->find(function);
                if (allowance != allowed->end() &&
                    (allowance->second.ways.count(spelling->way) || allowance->second.ways.count("*")))
                {
                    allowance->second.used = true;
                    continue;
                }
            }
            found.insert({tokens[i].line, spelling->way, function});
        }
    }
    for (const auto& [line, way, function] : found)
        offences.push_back({file + ":" + std::to_string(line),
                            way +
                                (function.empty() ? std::string(" outside a function") : " in " + function) +
                                ": " + remedy(way, testCode)});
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
    if (!readAllowList(options["--allow"], allowed, offences))
    {
        std::cerr << "corvane_open_check: cannot read " << options["--allow"] << "\n";
        return 2;
    }
    std::vector<fs::path> inputs{fs::absolute(options["--allow"])};
    size_t checked = 0;
    size_t testsChecked = 0;
    for (const std::string& file : checks::trackedFiles(root))
    {
        // Deleted but not yet committed.
        const bool testCode = isTestCode(file);
        if (!(isProductCode(file) || testCode) || !fs::is_regular_file(root / file))
            continue;
        checked += !testCode;
        testsChecked += testCode;
        inputs.push_back(root / file);
        const auto allowances = allowed.find(file);
        checkFile(root, file, allowances == allowed.end() ? nullptr : &allowances->second, testCode,
                  offences);
    }
    // An allowance that allows nothing would let a later open in without a look.
    for (const auto& [file, functions] : allowed)
        for (const auto& [function, allowance] : functions)
            if (!allowance.used)
                offences.push_back({allowance.place, "allows what " + file + " " + function +
                                                         " does not do: the allowance goes"});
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
    std::cout << "open check: " << checked << " files of product code, " << testsChecked << " of tests, "
              << offences.size() << " offences\n";
    return offences.empty() ? 0 : 1;
}
