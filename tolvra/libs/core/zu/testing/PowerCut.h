#pragma once

#include "zu/testing/FileCalls.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zutest
{

// For tests of what a power cut leaves, as SQLite's crash tests do: from the tree work found and the
// calls it made (recordFileCalls), the states a cut at each point between two calls may leave on
// the disk, each laid where work ran and read back through the program's own reader.
//
// The disk is taken at its worst: a call is kept only once the object that keeps it is flushed
// after it. A file keeps its writes and truncations (fsync of the file); a folder keeps the names
// made, renamed, exchanged, linked and removed in it (fsync of the folder); a rename or an
// exchange of two names is atomic, kept or lost whole, and a rename between two folders is kept by
// the folder of its new name (sync is taken for no flush: the file layer never calls it). At each cut the
// states are: the flushed calls alone; every call; and, for each object with calls not flushed, each count of
// those kept against the rest lost and each count lost against the rest kept. One object at a time, ahead of
// the rest or behind it, shows a flush that is missing or in the wrong place, and the states grow with the
// calls; every combination of several objects would grow as their product.

struct PowerCutState
{
    // Calls made before the cut.
    std::size_t cut = 0;
    // Work had reported success (its last call was made and it returned true).
    bool afterSuccess = false;
    // Which calls the state keeps, as messages give it.
    std::string kept;
    Tree tree;
};

namespace detail
{

// The object whose flush keeps a call: a file's for its data, a folder's for its names.
inline std::optional<std::size_t> keeperOf(const FileCall& call)
{
    switch (call.kind)
    {
    case FileCall::WRITTEN:
    case FileCall::TRUNCATED:
        return call.object;
    case FileCall::MADE:
    case FileCall::REMOVED:
        return call.folder;
    case FileCall::RENAMED:
    case FileCall::EXCHANGED:
    case FileCall::LINKED:
        return call.toFolder;
    default:
        return std::nullopt;
    }
}

inline void layOutFolder(const Tree& tree, std::size_t folder, const std::filesystem::path& path,
                         std::map<std::size_t, std::filesystem::path>& laid, int depth)
{
    namespace fs = std::filesystem;
    if (depth > 64)
        return;
    for (const auto& [name, object] : tree[folder].names)
    {
        const fs::path below = path / name;
        const TreeObject& it = tree[object];
        if (it.kind == TreeKind::FOLDER)
        {
            fs::create_directory(below);
            chmod(below.c_str(), it.mode | 0700);
            layOutFolder(tree, object, below, laid, depth + 1);
        }
        else if (it.kind == TreeKind::LINK)
            fs::create_symlink(it.bytes, below);
        else if (laid.count(object) != 0)
            fs::create_hard_link(laid[object], below);
        else
        {
            std::ofstream(below, std::ios::binary)
                .write(it.bytes.data(), static_cast<std::streamsize>(it.bytes.size()));
            chmod(below.c_str(), it.mode);
            laid[object] = below;
        }
    }
}

} // namespace detail

// Makes the folder root hold the tree, and nothing else.
inline void layOutTree(const Tree& tree, const std::filesystem::path& root)
{
    for (const auto& entry : std::filesystem::directory_iterator(root))
        std::filesystem::remove_all(entry.path());
    std::map<std::size_t, std::filesystem::path> laid;
    detail::layOutFolder(tree, 0, root, laid, 0);
}

// Visits each state a power cut may leave, cut by cut, in a fixed order; a state may come again.
inline void forEachPowerCutState(const FileCallRecording& recording,
                                 const std::function<void(const PowerCutState&)>& visit)
{
    const std::vector<FileCall>& calls = recording.calls;
    const std::size_t objects = recording.before.size();
    // Each call's place among the calls its keeper keeps.
    std::vector<std::size_t> place(calls.size(), 0);
    {
        std::vector<std::size_t> counted(objects, 0);
        for (std::size_t call = 0; call < calls.size(); ++call)
            if (const auto keeper = detail::keeperOf(calls[call]))
                place[call] = counted[*keeper]++;
    }
    std::vector<std::size_t> made(objects, 0);
    std::vector<std::size_t> flushed(objects, 0);
    Tree everything = recording.before;
    const auto build = [&](std::size_t cut, const std::vector<std::size_t>& kept)
    {
        Tree tree = recording.before;
        for (std::size_t call = 0; call < cut; ++call)
        {
            const auto keeper = detail::keeperOf(calls[call]);
            if (keeper && place[call] < kept[*keeper])
                applyCall(tree, calls[call]);
        }
        return tree;
    };
    for (std::size_t cut = 0;; ++cut)
    {
        PowerCutState state;
        state.cut = cut;
        state.afterSuccess = cut == calls.size() && recording.succeeded();
        const auto visitKept = [&](const std::vector<std::size_t>& kept, std::string text)
        {
            state.kept = std::move(text);
            state.tree = build(cut, kept);
            visit(state);
        };
        visitKept(flushed, "the calls not flushed lost");
        visitKept(made, "every call kept");
        for (std::size_t object = 0; object < objects; ++object)
        {
            const std::size_t pending = made[object] - flushed[object];
            if (pending == 0)
                continue;
            const std::string of = " of the " + std::to_string(pending) + " calls not flushed of " +
                                   pathInTree(everything, object);
            std::vector<std::size_t> kept = flushed;
            for (std::size_t count = 1; count <= pending; ++count)
            {
                kept[object] = flushed[object] + count;
                visitKept(kept, "the calls not flushed lost, but the first " + std::to_string(count) + of);
            }
            kept = made;
            for (std::size_t count = 1; count <= pending; ++count)
            {
                kept[object] = made[object] - count;
                visitKept(kept, "every call kept, but the last " + std::to_string(count) + of);
            }
        }
        if (cut == calls.size())
            break;
        const FileCall& call = calls[cut];
        applyCall(everything, call);
        if (const auto keeper = detail::keeperOf(call))
            ++made[*keeper];
        if (call.kind == FileCall::FLUSHED)
            flushed[call.object] = made[call.object];
    }
}

// How a state reads back through the program's reader.
enum class ReadBack
{
    OLD,     // as before the work
    NEW,     // as the work left it
    NEITHER, // broken, half, refused or anything else
};

struct PowerCutReport
{
    // Distinct states read back, and how many of them read as old and as new.
    std::size_t states = 0;
    std::size_t readOld = 0;
    std::size_t readNew = 0;
    // A line for each of the first faults, and the calls; empty when there is none.
    std::string faults;
};

// Lays each state a power cut may leave where work ran (the recording's root) and reads it back
// (readBack, which says what it saw in seen): every state must read as the old or the new, and once
// work has reported success, as the new. A state is read once, however often it comes.
inline PowerCutReport checkPowerCuts(const FileCallRecording& recording,
                                     const std::function<ReadBack(std::string& seen)>& readBack)
{
    constexpr std::size_t shownFaults = 5;
    PowerCutReport report;
    if (recording.run.end != TracedRun::FINISHED)
    {
        report.faults = "the work was not recorded: " + recording.run.why;
        return report;
    }
    std::map<std::string, std::pair<ReadBack, std::string>> read;
    std::set<std::string> faulted;
    std::size_t faults = 0;
    forEachPowerCutState(
        recording,
        [&](const PowerCutState& state)
        {
            std::string key;
            for (const auto& [path, what] : treeListing(state.tree))
                key += path + '\0' + what + '\0';
            auto found = read.find(key);
            if (found == read.end())
            {
                layOutTree(state.tree, recording.root);
                std::string seen;
                const ReadBack back = readBack(seen);
                found = read.emplace(key, std::make_pair(back, seen)).first;
                ++report.states;
                report.readOld += back == ReadBack::OLD ? 1 : 0;
                report.readNew += back == ReadBack::NEW ? 1 : 0;
            }
            const ReadBack back = found->second.first;
            const bool fault = back == ReadBack::NEITHER || (state.afterSuccess && back != ReadBack::NEW);
            if (!fault || !faulted.insert(key + (state.afterSuccess ? "after" : "before")).second)
                return;
            if (++faults > shownFaults)
                return;
            const std::string at = state.cut == 0 ? "before the first call"
                                                  : "after call " + std::to_string(state.cut) + " (" +
                                                        recording.calls[state.cut - 1].shown + ")";
            report.faults +=
                "A cut " + at + (state.afterSuccess ? ", the work having reported success" : "") + ", " +
                state.kept + ": read " + (back == ReadBack::OLD ? "the old" : "neither old nor new") + " (" +
                found->second.second + ")\n";
        });
    if (faults > shownFaults)
        report.faults += "and " + std::to_string(faults - shownFaults) + " more\n";
    if (faults > 0)
        report.faults += "The calls:\n" + recording.callsText();
    return report;
}

} // namespace zutest
