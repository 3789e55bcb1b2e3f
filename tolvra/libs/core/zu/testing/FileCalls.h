#pragma once

#include "zu/testing/TracedRun.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace zutest
{

// For tests of what a power cut leaves (PowerCut.h): the calls a piece of work makes on a folder
// tree, recorded by the tracer (traceRun) so that they can be replayed, each kept or lost.

enum class TreeKind
{
    FILE,
    FOLDER,
    LINK,
};

// One object of a folder tree under test.
struct TreeObject
{
    TreeKind kind = TreeKind::FILE;
    mode_t mode = 0600;
    // A file's data; a link's target.
    std::string bytes;
    // A folder's names, each naming an object.
    std::map<std::string, std::size_t> names;
};

// A folder tree: objects by number, the root folder first; an object no name reaches is gone.
// Only files, folders and links are kept (a FIFO or a device of the tree is passed over).
using Tree = std::vector<TreeObject>;

// One call that changed the tree, by the objects it changed: a file or folder is known by its
// device and inode when it is written or flushed, by its folder and name when it is named.
struct FileCall
{
    enum Kind
    {
        MADE,      // object made as name in folder (a file, a folder or a link)
        WRITTEN,   // bytes written into object at offset
        TRUNCATED, // object cut or grown to offset bytes
        FLUSHED,   // fsync of object: a file's data, a folder's names kept from here on
        RENAMED,   // name in folder renamed toName in toFolder (what stood there replaced)
        EXCHANGED, // the objects of name and toName in one folder swapped (RENAME_EXCHANGE)
        LINKED,    // the object of name in folder given toName in toFolder too
        REMOVED,   // name in folder removed
    };
    Kind kind = MADE;
    std::size_t object = 0;
    std::size_t folder = 0;
    std::string name;
    std::size_t toFolder = 0;
    std::string toName;
    std::uint64_t offset = 0;
    std::string bytes;
    // As messages give it: "rename .a.part a".
    std::string shown;
};

// Applies a call to a tree; a name that is not there changes nothing.
inline void applyCall(Tree& tree, const FileCall& call)
{
    switch (call.kind)
    {
    case FileCall::MADE:
        tree[call.folder].names[call.name] = call.object;
        break;
    case FileCall::WRITTEN:
    {
        std::string& bytes = tree[call.object].bytes;
        if (bytes.size() < call.offset + call.bytes.size())
            bytes.resize(call.offset + call.bytes.size(), '\0');
        bytes.replace(call.offset, call.bytes.size(), call.bytes);
        break;
    }
    case FileCall::TRUNCATED:
        tree[call.object].bytes.resize(call.offset, '\0');
        break;
    case FileCall::RENAMED:
    case FileCall::LINKED:
    {
        auto& from = tree[call.folder].names;
        const auto found = from.find(call.name);
        if (found == from.end())
            break;
        const std::size_t object = found->second;
        if (call.kind == FileCall::RENAMED)
            from.erase(found);
        tree[call.toFolder].names[call.toName] = object;
        break;
    }
    case FileCall::EXCHANGED:
    {
        auto& names = tree[call.folder].names;
        const auto first = names.find(call.name);
        const auto second = names.find(call.toName);
        if (first != names.end() && second != names.end())
            std::swap(first->second, second->second);
        break;
    }
    case FileCall::REMOVED:
        tree[call.folder].names.erase(call.name);
        break;
    case FileCall::FLUSHED:
        break;
    }
}

// Each path below the root with what stands there: "folder", "file: <bytes>", "link: <target>".
inline std::map<std::string, std::string> treeListing(const Tree& tree)
{
    std::map<std::string, std::string> listing;
    std::vector<std::pair<std::size_t, std::string>> folders{{0, ""}};
    // A folder renamed into itself cannot happen on a disk; the bound keeps a bad replay finite.
    for (std::size_t next = 0; next < folders.size() && next < tree.size() * 4; ++next)
    {
        const auto [folder, path] = folders[next];
        for (const auto& [name, object] : tree[folder].names)
        {
            const std::string below = path.empty() ? name : path + "/" + name;
            const TreeObject& it = tree[object];
            if (it.kind == TreeKind::FOLDER)
            {
                listing[below] = "folder";
                folders.emplace_back(object, below);
            }
            else
                listing[below] = (it.kind == TreeKind::FILE ? "file: " : "link: ") + it.bytes;
        }
    }
    return listing;
}

// The path of an object below the root, as messages give it.
inline std::string pathInTree(const Tree& tree, std::size_t object)
{
    if (object == 0)
        return ".";
    std::vector<std::pair<std::size_t, std::string>> folders{{0, ""}};
    for (std::size_t next = 0; next < folders.size() && next < tree.size() * 4; ++next)
    {
        const auto [folder, path] = folders[next];
        for (const auto& [name, below] : tree[folder].names)
        {
            const std::string named = path.empty() ? name : path + "/" + name;
            if (below == object)
                return named;
            if (tree[below].kind == TreeKind::FOLDER)
                folders.emplace_back(below, named);
        }
    }
    return "(a removed object)";
}

namespace detail
{

using Inode = std::pair<dev_t, ino_t>;

inline std::optional<Inode> inodeOf(const std::string& path, bool follow, mode_t* mode = nullptr)
{
    struct stat info;
    if ((follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0)
        return std::nullopt;
    if (mode)
        *mode = info.st_mode;
    return Inode{info.st_dev, info.st_ino};
}

// Adds what lies below the folder at path (tree[folder]) to the tree.
inline void readFolder(const std::string& path, std::size_t folder, Tree& tree,
                       std::map<Inode, std::size_t>& ids)
{
    DIR* listing = opendir(path.c_str());
    if (!listing)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : names)
    {
        const std::string below = path + "/" + name;
        mode_t mode = 0;
        const std::optional<Inode> inode = inodeOf(below, false, &mode);
        if (!inode || !(S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode)))
            continue;
        const auto known = ids.find(*inode);
        if (known != ids.end())
        {
            tree[folder].names[name] = known->second; // a second name of a file
            continue;
        }
        TreeObject object;
        object.mode = mode & 07777;
        if (S_ISDIR(mode))
            object.kind = TreeKind::FOLDER;
        else if (S_ISLNK(mode))
        {
            object.kind = TreeKind::LINK;
            std::error_code error;
            object.bytes = std::filesystem::read_symlink(below, error).string();
        }
        else
        {
            std::ifstream in(below, std::ios::binary);
            object.bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::size_t id = tree.size();
        tree.push_back(object);
        ids[*inode] = id;
        tree[folder].names[name] = id;
        if (S_ISDIR(mode))
            readFolder(below, id, tree, ids);
    }
}

inline Tree readTree(const std::filesystem::path& root, std::map<Inode, std::size_t>& ids)
{
    Tree tree(1);
    tree[0].kind = TreeKind::FOLDER;
    mode_t mode = 0;
    if (const std::optional<Inode> inode = inodeOf(root.string(), true, &mode))
    {
        tree[0].mode = mode & 07777;
        ids[*inode] = 0;
        readFolder(root.string(), 0, tree, ids);
    }
    return tree;
}

// Follows the calls of traced work, keeping a tree that each call is applied to as it is recorded.
class FileCallRecorder
{
public:
    FileCallRecorder(std::filesystem::path root, Tree& before, std::vector<FileCall>& calls)
        : root(std::move(root)), before(before), calls(calls)
    {
    }

    void workStarts()
    {
        if (!std::filesystem::is_directory(root))
            missingRoot = true;
        before = readTree(root, ids);
        tree = before;
    }

    AfterStop stopped(pid_t child, const __ptrace_syscall_info& call, std::string& why)
    {
        if (missingRoot)
        {
            why = "the folder under test " + root.string() + " does not exist";
            return AfterStop::GIVE_UP;
        }
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY)
            return entered(child, call, why);
        if (!inCall)
            return AfterStop::GO_ON;
        inCall = false;
        // EINVAL from a flush: a file system that keeps nothing to flush, as the layer takes it.
        const bool keepsNothing = args.kind == FileCallKind::FLUSH && call.exit.rval == -EINVAL;
        if (call.exit.is_error && !keepsNothing)
            return AfterStop::GO_ON;
        return left(child, static_cast<std::int64_t>(call.exit.rval), why);
    }

    const Tree& replayed() const { return tree; }

private:
    // A name as a call gives it: its folder (when the folder is in the tree) and its last step.
    struct NameAt
    {
        std::optional<std::size_t> folder;
        std::string name;
        // The name through the traced process's view, for a look at what stands there.
        std::string path;
    };

    NameAt nameAt(pid_t child, int at, std::uint64_t address) const
    {
        std::string name = childString(child, address);
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        const std::string process = "/proc/" + std::to_string(child);
        std::string base = name.empty() || name.front() != '/'
                               ? (at == AT_FDCWD ? process + "/cwd" : process + "/fd/" + std::to_string(at))
                               : "";
        const std::size_t slash = name.rfind('/');
        NameAt found;
        found.name = slash == std::string::npos ? name : name.substr(slash + 1);
        std::string folder = slash == std::string::npos ? base : base + "/" + name.substr(0, slash);
        if (folder.empty())
            folder = "/";
        found.path = folder + "/" + found.name;
        if (const std::optional<Inode> inode = inodeOf(folder, true))
        {
            const auto known = ids.find(*inode);
            if (known != ids.end() && tree[known->second].kind == TreeKind::FOLDER)
                found.folder = known->second;
        }
        return found;
    }

    std::optional<std::size_t> objectOf(pid_t child, int descriptor) const
    {
        const std::optional<Inode> inode =
            inodeOf("/proc/" + std::to_string(child) + "/fd/" + std::to_string(descriptor), true);
        if (!inode)
            return std::nullopt;
        const auto known = ids.find(*inode);
        return known == ids.end() ? std::nullopt : std::optional<std::size_t>(known->second);
    }

    static std::int64_t positionOf(pid_t child, int descriptor)
    {
        std::ifstream info("/proc/" + std::to_string(child) + "/fdinfo/" + std::to_string(descriptor));
        for (std::string key; info >> key;)
        {
            std::int64_t value = 0;
            info >> value;
            if (key == "pos:")
                return value;
        }
        return -1;
    }

    AfterStop entered(pid_t child, const __ptrace_syscall_info& call, std::string& why)
    {
        args = fileCallOf(child, call);
        inCall = args.kind != FileCallKind::NONE;
        switch (args.kind)
        {
        case FileCallKind::NEW_TASK:
            why = "the work started a thread or a process, whose calls the tracer does not see";
            return AfterStop::GIVE_UP;
        case FileCallKind::OPEN:
            first = nameAt(child, args.at, args.name);
            existed = inodeOf(first.path, false).has_value();
            break;
        case FileCallKind::MAKE_FOLDER:
        case FileCallKind::REMOVE:
            first = nameAt(child, args.at, args.name);
            break;
        case FileCallKind::RENAME:
            if ((args.flags & ~static_cast<std::uint64_t>(RENAME_NOREPLACE | RENAME_EXCHANGE)) != 0)
            {
                why = "the work renamed with flags the record does not model (" + std::to_string(args.flags) +
                      ")";
                return AfterStop::GIVE_UP;
            }
            [[fallthrough]];
        case FileCallKind::LINK:
            first = nameAt(child, args.at, args.name);
            second = nameAt(child, args.toAt, args.toName);
            break;
        case FileCallKind::SYMLINK:
            target = childString(child, args.name);
            second = nameAt(child, args.toAt, args.toName);
            break;
        default:
            break;
        }
        return AfterStop::GO_ON;
    }

    AfterStop left(pid_t child, std::int64_t result, std::string& why)
    {
        const std::string process = "/proc/" + std::to_string(child);
        FileCall call;
        switch (args.kind)
        {
        case FileCallKind::OPEN:
        {
            const int descriptor = static_cast<int>(result);
            if (!existed)
                return made(first, process + "/fd/" + std::to_string(descriptor), true, TreeKind::FILE, "",
                            why);
            const std::optional<std::size_t> object = objectOf(child, descriptor);
            if (!object || (args.flags & O_TRUNC) == 0)
                return AfterStop::GO_ON;
            call.kind = FileCall::TRUNCATED;
            call.object = *object;
            call.shown = "empty " + pathInTree(tree, *object);
            break;
        }
        case FileCallKind::MAKE_FOLDER:
            return made(first, first.path, false, TreeKind::FOLDER, "", why);
        case FileCallKind::SYMLINK:
            return made(second, second.path, false, TreeKind::LINK, target, why);
        case FileCallKind::WRITE:
        {
            const std::optional<std::size_t> object = objectOf(child, args.descriptor);
            if (!object)
                return AfterStop::GO_ON;
            call.kind = FileCall::WRITTEN;
            call.object = *object;
            call.bytes = writtenBytes(child, static_cast<std::size_t>(result));
            call.offset = static_cast<std::uint64_t>(
                args.offset >= 0 ? args.offset : positionOf(child, args.descriptor) - result);
            call.shown = "write " + std::to_string(result) + " bytes at " + std::to_string(call.offset) +
                         " of " + pathInTree(tree, *object);
            break;
        }
        case FileCallKind::TRUNCATE:
        case FileCallKind::FLUSH:
        {
            const std::optional<std::size_t> object = objectOf(child, args.descriptor);
            if (!object)
                return AfterStop::GO_ON;
            call.object = *object;
            const bool flush = args.kind == FileCallKind::FLUSH;
            call.kind = flush ? FileCall::FLUSHED : FileCall::TRUNCATED;
            call.offset = args.length;
            call.shown = (flush ? "flush " : "truncate to " + std::to_string(args.length) + " bytes ") +
                         pathInTree(tree, *object);
            break;
        }
        case FileCallKind::RENAME:
        case FileCallKind::LINK:
        {
            if (!first.folder && !second.folder)
                return AfterStop::GO_ON;
            if (!first.folder || !second.folder)
            {
                why = "the work moved a name across the edge of the folder under test: " + first.path + " " +
                      second.path;
                return AfterStop::GIVE_UP;
            }
            const bool rename = args.kind == FileCallKind::RENAME;
            const bool exchange = rename && (args.flags & RENAME_EXCHANGE) != 0;
            if (exchange && *first.folder != *second.folder)
            {
                why = "the work exchanged names of two folders, which the record does not model: " +
                      first.path + " " + second.path;
                return AfterStop::GIVE_UP;
            }
            call.kind = exchange ? FileCall::EXCHANGED : rename ? FileCall::RENAMED : FileCall::LINKED;
            call.folder = *first.folder;
            call.name = first.name;
            call.toFolder = *second.folder;
            call.toName = second.name;
            call.shown = std::string(exchange ? "exchange "
                                     : rename ? "rename "
                                              : "link ") +
                         named(*first.folder, first.name) + " " + named(*second.folder, second.name);
            break;
        }
        case FileCallKind::REMOVE:
            if (!first.folder)
                return AfterStop::GO_ON;
            call.kind = FileCall::REMOVED;
            call.folder = *first.folder;
            call.name = first.name;
            call.shown = "remove " + named(*first.folder, first.name);
            break;
        default:
            return AfterStop::GO_ON;
        }
        record(std::move(call));
        return AfterStop::GO_ON;
    }

    // A new object at the name; one made outside the tree takes the inode a removed object of it
    // may have had.
    AfterStop made(const NameAt& at, const std::string& look, bool follow, TreeKind kind,
                   const std::string& bytes, std::string& why)
    {
        mode_t mode = 0;
        const std::optional<Inode> inode = inodeOf(look, follow, &mode);
        if (!inode)
        {
            why = "cannot see what the work made at " + at.path;
            return AfterStop::GIVE_UP;
        }
        if (!at.folder)
        {
            ids.erase(*inode);
            return AfterStop::GO_ON;
        }
        TreeObject object;
        object.kind = kind;
        object.mode = mode & 07777;
        object.bytes = bytes;
        FileCall call;
        call.kind = FileCall::MADE;
        call.object = before.size();
        call.folder = *at.folder;
        call.name = at.name;
        call.shown = std::string("make ") +
                     (kind == TreeKind::FOLDER ? "folder "
                      : kind == TreeKind::LINK ? "link "
                                               : "") +
                     named(*at.folder, at.name);
        ids[*inode] = call.object;
        before.push_back(object);
        tree.push_back(object);
        record(std::move(call));
        return AfterStop::GO_ON;
    }

    std::string writtenBytes(pid_t child, std::size_t written) const
    {
        if (!args.vector)
            return childBytes(child, args.buffer, written);
        std::string bytes;
        const std::string pieces = childBytes(child, args.buffer, args.count * sizeof(iovec));
        for (std::size_t at = 0; at + sizeof(iovec) <= pieces.size() && bytes.size() < written;
             at += sizeof(iovec))
        {
            iovec piece;
            std::memcpy(&piece, pieces.data() + at, sizeof piece);
            bytes += childBytes(child, reinterpret_cast<std::uint64_t>(piece.iov_base),
                                std::min(piece.iov_len, written - bytes.size()));
        }
        return bytes;
    }

    std::string named(std::size_t folder, const std::string& name) const
    {
        return folder == 0 ? name : pathInTree(tree, folder) + "/" + name;
    }

    void record(FileCall call)
    {
        applyCall(tree, call);
        calls.push_back(std::move(call));
    }

    const std::filesystem::path root;
    Tree& before;
    std::vector<FileCall>& calls;
    Tree tree;
    std::map<Inode, std::size_t> ids;
    bool missingRoot = false;
    // The call between its entry and exit stops.
    FileCallArgs args;
    bool inCall = false;
    NameAt first;
    NameAt second;
    bool existed = false;
    std::string target;
};

} // namespace detail

// What work did to the folder tree under root.
struct FileCallRecording
{
    TracedRun run;
    std::filesystem::path root;
    // The tree as work found it; each object work made is added as made (an empty file, a folder).
    Tree before;
    std::vector<FileCall> calls;

    // Work returned and reported success.
    bool succeeded() const { return run.end == TracedRun::FINISHED && run.status == 0; }
    // The calls, one a line, numbered from 1.
    std::string callsText() const
    {
        std::ostringstream text;
        for (std::size_t call = 0; call < calls.size(); ++call)
            text << call + 1 << ": " << calls[call].shown << "\n";
        return text.str();
    }
};

// Runs prepare, then work (true when it reports success), in a traced child process and records
// every call of work that changes the tree under root, which must stand when work starts; the
// tree as work finds it is read first. FAILED when work starts a thread or a process (whose calls
// would go unseen), or when the recorded calls do not replay to the tree work left: the record
// then missed a call. REFUSED where the system refuses to trace.
inline FileCallRecording recordFileCalls(const std::filesystem::path& root,
                                         const std::function<void()>& prepare,
                                         const std::function<bool()>& work,
                                         std::chrono::seconds watchdog = std::chrono::seconds(60))
{
    FileCallRecording recording;
    recording.root = root;
    detail::FileCallRecorder recorder(root, recording.before, recording.calls);
    TraceObserver observer;
    observer.workStarts = [&](pid_t) { recorder.workStarts(); };
    observer.stopped = [&](pid_t child, const __ptrace_syscall_info& call, std::string& why)
    { return recorder.stopped(child, call, why); };
    recording.run = traceRun(prepare, work, observer, watchdog);
    if (recording.run.end != TracedRun::FINISHED)
        return recording;
    std::map<detail::Inode, std::size_t> ids;
    const auto left = treeListing(detail::readTree(root, ids));
    const auto replayed = treeListing(recorder.replayed());
    if (left == replayed)
        return recording;
    auto l = left.begin();
    auto r = replayed.begin();
    while (l != left.end() && r != replayed.end() && *l == *r)
        ++l, ++r;
    const std::string path = l == left.end()       ? r->first
                             : r == replayed.end() ? l->first
                                                   : std::min(l->first, r->first);
    const auto shown = [&path](const std::map<std::string, std::string>& listing)
    {
        const auto found = listing.find(path);
        return found == listing.end() ? std::string("nothing") : found->second.substr(0, 80);
    };
    recording.run.end = TracedRun::FAILED;
    recording.run.why = "the recorded calls replay to another tree than the work left, at " + path + ": " +
                        shown(replayed) + " for " + shown(left) + "; the calls:\n" + recording.callsText();
    return recording;
}

} // namespace zutest
