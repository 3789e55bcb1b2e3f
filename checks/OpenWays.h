#pragma once

// The open check's tables: each kind of way past the program's one file layer, its one end signals
// and the tests' one child process, with the names that make it and how their use does; and the
// folders the check reads, with what it holds each to. The method that reads code against them is
// checks/OpenCheck.cpp.

#include <set>
#include <string>
#include <vector>

namespace checks
{

// How a name's use makes its way (checks/NameUses.cpp tells).
enum class Match
{
    Mentioned,                     // any use but a member's: a type made or named, a macro
    Called,                        // called with an argument, or taken as a value
    CalledEvenBare,                // called with or without arguments, or taken as a value
    Removes,                       // remove(path) or remove(path, error); not the algorithm's three
    SetsAnAttribute,               // permissions(path, perms), last_write_time(path, when); not the reads
    CopiesFiles,                   // copy, but std::copy and std::ranges::copy, the algorithm
    MemberCall,                    // object.name(argument...)
    CalledMember,                  // object.name(...), with or without arguments
    FileObject,                    // a QFile made, or one of its statics but the name conversions
    FolderObject,                  // a QDir made, or one of its statics that reaches a folder
    PictureByPath,                 // QPixmap(path), QImage(path, "PNG"); not QPixmap(width, height)
    HostLoad,                      // picture.load(path) in the host; not an atomic's load(memory_order)
    SettingsFile,                  // a QSettings made, its default one too, or QSettings::setPath
    RemovesItself,                 // Poco::File's remove() or remove(true); not a container's remove(key)
    QtStatic,                      // Class::name(...), through its class
    CalledThroughAnything,         // through its class, an object or taken as a value
    CalledEvenBareThroughAnything, // the same, with or without arguments
    LocalSocketClass,              // QLocalServer or QLocalSocket, but qualifying removeServer
    Clones,                        // clone(function, stack, flags, ...); not an object's clone()
    WaitsForAChild,                // wait(&status); not a function of the file's own so named
    WaitsForASignal,               // pause(); not a function of the file's own or a class's so named
    WithASignalMask,               // ppoll(..., &mask): a last argument that is no null pointer
    // The number of the kernel's call named, as SYS_name or __NR_name: in product code wherever it
    // stands, in test code as the number syscall() is called with.
    SystemCallNumber,
    // syscall() with a number no SYS_ or __NR_ name spells, or taken as a value.
    SystemCallOfAnyNumber,
};

// One spelling of a way: the names it goes by and how their use makes it. A name "Q::name" is name
// qualified by Q; a name "SYS_*" is every name so beginning, but those a table names whole; the
// names of a SystemCallNumber are the kernel's calls.
struct Spelling
{
    const char* way;
    Match match;
    std::vector<std::string> names;
};

// One kind of way, held in product code and, where the tests' one child process is the way, in
// test code too; what the one way is, told with each offence.
struct Kind
{
    std::string remedy;
    // In test code; "" where test code may use the kind's ways.
    std::string testRemedy;
    std::vector<Spelling> spellings;
};

const std::vector<Kind>& kinds();

// How code names the number of a kernel's call: one of these, then the call's name.
const std::vector<std::string>& systemCallNumberPrefixes();

// The folders the check reads and what it holds each to.
struct Folders
{
    // Files of code, by extension.
    std::set<std::string> code;
    // Product code lies below one of these (a regular expression of the path's beginning)...
    std::string product;
    // ... in none of these folders, which hold test code wherever they lie.
    std::set<std::string> tests;
    // The host's folders, where a member load(path) or save(path) is Qt's, by path.
    std::vector<std::string> host;
};

const Folders& folders();

} // namespace checks
