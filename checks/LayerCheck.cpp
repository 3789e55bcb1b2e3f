// corvane_layer_check --source DIR --table FILE --targets FILE
//
// Holds the tree to the table of layers (cmake/layers.txt): every #include "..." or <...> of the tracked
// C/C++ files, every source, link and dependency of every target (the list the build writes when
// it is generated, cmake/LayerTargets.cmake), and the build files, which may not make links depend
// on what else exists (if(TARGET ...), deferred calls) nor take files by pattern (file(GLOB)).
// Each header is included one way: by its path from the root its library publishes (the source
// root, or a library's own root), never from beside the including file.
// Prints one "file:line: ..." line per offence and fails when there is one.
#include "checks/TreeFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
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

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> result;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ';'))
        if (!item.empty())
            result.push_back(item);
    return result;
}

void replaceStar(std::string& text, const std::string& by)
{
    const size_t star = text.find('*');
    if (star != std::string::npos)
        text.replace(star, 1, by);
}

struct Offence
{
    std::string place; // "path:line"
    std::string text;
};

// Walks from start along next(name) and answers whether reached(name) holds on the way.
template <typename Reached, typename Next> bool reaches(const std::string& start, Reached reached, Next next)
{
    std::set<std::string> seen;
    std::vector<std::string> open{start};
    while (!open.empty())
    {
        const std::string name = open.back();
        open.pop_back();
        if (reached(name))
            return true;
        if (!seen.insert(name).second)
            continue;
        for (const std::string& following : next(name))
            open.push_back(following);
    }
    return false;
}

// One line of the table. A "*" in the name or the uses stands for what the pattern's "*" matched.
struct Layer
{
    std::string name;
    std::vector<std::string> patterns;
    std::vector<std::string> uses;
    int line = 0;
};

// A file pattern as a regular expression: "*" is any text within one name, a trailing "/" takes
// everything below the folder.
struct Pattern
{
    const Layer* layer = nullptr;
    std::regex expression;
    // Deeper patterns win, then longer ones: "platform/*/test/" over "platform/server/".
    size_t depth = 0;
    size_t literalLength = 0;
};

Pattern compilePattern(const Layer& layer, const std::string& pattern)
{
    std::string expression;
    size_t literal = 0;
    for (char c : pattern)
    {
        if (c == '*')
        {
            expression += "([^/]*)";
            continue;
        }
        ++literal;
        if (std::string(".^$|()[]{}+?\\").find(c) != std::string::npos)
            expression += '\\';
        expression += c;
    }
    size_t depth = static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '/'));
    if (!pattern.empty() && pattern.back() == '/')
        expression += ".*";
    else
        ++depth;
    return Pattern{&layer, std::regex(expression), depth, literal};
}

class Table
{
public:
    bool read(const fs::path& path, std::vector<Offence>& offences)
    {
        std::ifstream in(path);
        if (!in)
            return false;
        int number = 0;
        for (std::string line; std::getline(in, line);)
        {
            ++number;
            const std::string text = trim(line.substr(0, line.find('#')));
            if (text.empty())
                continue;
            const size_t first = text.find(':');
            const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
            const std::vector<std::string> name = words(text.substr(0, first));
            if (second == std::string::npos || name.size() != 1)
            {
                offences.push_back({place(path, number), "not \"<layer> : <files> : <uses>\""});
                continue;
            }
            auto layer = std::make_unique<Layer>();
            layer->name = name.front();
            layer->patterns = words(text.substr(first + 1, second - first - 1));
            layer->uses = words(text.substr(second + 1));
            layer->line = number;
            layers_.push_back(std::move(layer));
        }
        for (const auto& layer : layers_)
            for (const std::string& pattern : layer->patterns)
                patterns_.push_back(compilePattern(*layer, pattern));
        checkUses(path, offences);
        return true;
    }

    // The layer of a path below the source root; empty when no pattern takes it.
    std::string layerOf(const std::string& path) const
    {
        const Pattern* best = nullptr;
        std::string matched;
        for (const Pattern& pattern : patterns_)
        {
            std::smatch match;
            if (!std::regex_match(path, match, pattern.expression))
                continue;
            if (best && std::make_pair(pattern.depth, pattern.literalLength) <=
                            std::make_pair(best->depth, best->literalLength))
                continue;
            best = &pattern;
            matched = match.size() > 1 ? match[1].str() : "";
        }
        if (!best)
            return "";
        std::string name = best->layer->name;
        replaceStar(name, matched);
        return name;
    }

    // True when from is to, or to is among the layers from may use, directly or through others.
    bool mayUse(const std::string& from, const std::string& to) const
    {
        return reaches(
            from, [&to](const std::string& name) { return name == to || nameMatches(name, to); },
            [this](const std::string& name) { return usesOf(name); });
    }

private:
    static std::string place(const fs::path& path, int line)
    {
        return path.string() + ":" + std::to_string(line);
    }

    // The layer line whose name matches name, and the text its "*" stands for. A name without "*"
    // wins, then the one with the most text around its "*" ("cl_*.test" over "cl_*").
    const Layer* find(const std::string& name, std::string& star) const
    {
        const Layer* best = nullptr;
        size_t bestLiteral = 0;
        for (const auto& layer : layers_)
        {
            const size_t at = layer->name.find('*');
            if (at == std::string::npos)
            {
                if (layer->name == name)
                    return layer.get();
                continue;
            }
            const size_t literal = layer->name.size() - 1;
            if (nameMatches(layer->name, name) && literal >= bestLiteral)
            {
                star = name.substr(at, name.size() - literal);
                best = layer.get();
                bestLiteral = literal;
            }
        }
        return best;
    }

    // A use with "*" in a layer without one ("platform_*") means every layer of that line; its own
    // uses without "*" come along.
    std::vector<std::string> usesOf(const std::string& name) const
    {
        std::vector<std::string> uses;
        if (name.find('*') != std::string::npos)
        {
            for (const auto& layer : layers_)
                if (layer->name == name)
                    for (const std::string& use : layer->uses)
                        if (use.find('*') == std::string::npos)
                            uses.push_back(use);
            return uses;
        }
        std::string star;
        const Layer* layer = find(name, star);
        if (!layer)
            return uses;
        uses = layer->uses;
        if (layer->name.find('*') != std::string::npos)
            for (std::string& use : uses)
                replaceStar(use, star);
        return uses;
    }

    // True when pattern has a "*" and name fits it.
    static bool nameMatches(const std::string& pattern, const std::string& name)
    {
        const size_t at = pattern.find('*');
        if (at == std::string::npos)
            return false;
        const std::string head = pattern.substr(0, at);
        const std::string tail = pattern.substr(at + 1);
        return name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
               name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Every use names a layer, and no layer reaches itself again.
    void checkUses(const fs::path& path, std::vector<Offence>& offences) const
    {
        std::set<std::string> names;
        for (const auto& layer : layers_)
            names.insert(layer->name);
        for (const auto& layer : layers_)
        {
            for (const std::string& use : layer->uses)
                if (!names.count(use) &&
                    !std::any_of(names.begin(), names.end(),
                                 [&use](const std::string& name) { return nameMatches(name, use); }))
                    offences.push_back(
                        {place(path, layer->line), layer->name + " uses the unknown layer " + use});
            for (const std::string& use : layer->uses)
                if (use != layer->name && namesReach(use, layer->name))
                    offences.push_back(
                        {place(path, layer->line), layer->name + " and " + use + " use each other"});
        }
    }

    // On the table's own names, "*" taken literally.
    bool namesReach(const std::string& from, const std::string& to) const
    {
        return reaches(
            from, [&to](const std::string& name) { return name == to; },
            [this](const std::string& name)
            {
                std::vector<std::string> uses;
                for (const auto& layer : layers_)
                    if (layer->name == name)
                        uses.insert(uses.end(), layer->uses.begin(), layer->uses.end());
                return uses;
            });
    }

    std::vector<std::unique_ptr<Layer>> layers_;
    std::vector<Pattern> patterns_;
};

// One target of the build as the generated list gives it.
struct Target
{
    std::string name;
    fs::path sourceDir;
    std::string type;
    std::vector<std::string> sources;
    // As the build files spell them: target names, imported names, options, generator expressions.
    std::vector<std::string> links;
    std::vector<std::string> dependencies;
    std::vector<std::string> includeDirs;
};

// Code others may compile in: a dependency on one is a use, as a link is. A program, plug-in
// module or generated data is only built before.
bool isLibrary(const Target& target)
{
    return target.type == "STATIC_LIBRARY" || target.type == "OBJECT_LIBRARY" ||
           target.type == "SHARED_LIBRARY" || target.type == "INTERFACE_LIBRARY";
}

// The targets a link item names: the item itself, or every word of a generator expression
// ("$<TARGET_OBJECTS:pictures>", "$<LINK_ONLY:$<$<CONFIG:Debug>:tracer>>"), whatever it selects.
std::vector<std::string> namesIn(const std::string& item)
{
    if (item.find("$<") == std::string::npos)
        return {item};
    static const std::regex name(R"([A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*)");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(item.begin(), item.end(), name); it != std::sregex_iterator(); ++it)
        names.push_back(it->str());
    return names;
}

std::vector<Target> readTargets(const fs::path& path)
{
    std::vector<Target> targets;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');)
            fields.push_back(field);
        // name, folder, type, sources, links, dependencies, include folders (the last ones may be
        // empty)
        if (fields.size() < 4)
            continue;
        fields.resize(7);
        Target target{fields[0],
                      fields[1],
                      fields[2],
                      splitList(fields[3]),
                      splitList(fields[4]),
                      splitList(fields[5]),
                      splitList(fields[6])};
        for (std::string& source : target.sources)
            if (fs::path(source).is_relative())
                source = (target.sourceDir / source).string();
        targets.push_back(std::move(target));
    }
    return targets;
}

// A path below root as the table spells it, or nothing when it lies elsewhere.
std::optional<std::string> belowRoot(const fs::path& root, const fs::path& path)
{
    const fs::path relative = path.lexically_normal().lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative.generic_string();
}

// "a/b/" as "a/b", so that a folder is counted once however it is written.
fs::path withoutTrailingSeparator(const fs::path& path)
{
    return path.has_filename() ? path : path.parent_path();
}

class Check
{
public:
    Check(fs::path root, fs::path build, const Table& table)
        : root_(std::move(root)), build_(std::move(build)), table_(table)
    {
    }

    void run(const std::vector<std::string>& files, const std::vector<Target>& targets)
    {
        for (const Target& target : targets)
            for (const std::string& dir : target.includeDirs)
                if (fs::path(dir).is_absolute() && belowRoot(root_, dir) && !inBuild(dir))
                    includeDirs_.insert(withoutTrailingSeparator(fs::path(dir).lexically_normal()));
        for (const std::string& file : files)
        {
            const fs::path path(file);
            // Deleted but not yet committed.
            if (!fs::is_regular_file(root_ / path))
                continue;
            const bool buildFile = path.filename() == "CMakeLists.txt" || path.extension() == ".cmake";
            if (buildFile)
                checkBuildFile(file);
            if (codeExtensions.count(path.extension().string()))
                checkIncludes(file);
        }
        checkTargets(targets);
    }

    const std::vector<Offence>& offences() const { return offences_; }
    size_t codeFiles() const { return codeFiles_; }

private:
    bool inBuild(const fs::path& path) const
    {
        return !build_.empty() && belowRoot(build_, path).has_value();
    }

    std::string layerOf(const std::string& file, int line)
    {
        const std::string layer = table_.layerOf(file);
        if (layer.empty())
            offences_.push_back({file + ":" + std::to_string(line), "belongs to no layer of the table"});
        return layer;
    }

    void checkBuildFile(const std::string& file)
    {
        static const std::regex conditional(R"(\bif\s*\(\s*(NOT\s+)?TARGET\b)", std::regex::icase);
        static const std::regex deferred(R"(\bcmake_language\s*\(\s*DEFER\b)", std::regex::icase);
        static const std::regex glob(R"(\bfile\s*\(\s*GLOB(_RECURSE)?\b)", std::regex::icase);
        std::ifstream in(root_ / file);
        int number = 0;
        for (std::string line; std::getline(in, line);)
        {
            ++number;
            const std::string code = line.substr(0, line.find('#'));
            if (std::regex_search(code, conditional))
                offences_.push_back({file + ":" + std::to_string(number),
                                     "if(TARGET ...): a link must not depend on what else is built"});
            if (std::regex_search(code, deferred))
                offences_.push_back({file + ":" + std::to_string(number),
                                     "cmake_language(DEFER ...): links are made where the target is"});
            if (std::regex_search(code, glob))
                offences_.push_back({file + ":" + std::to_string(number),
                                     "file(GLOB ...): a file joins the build by a line that names it"});
        }
    }

    // The included file below the root: beside the including file, from the root, or from an
    // include folder of a target. Generated and outside files are not the table's business.
    // An angle-bracket include is not looked up beside the including file.
    std::optional<std::string> resolve(const std::string& file, const std::string& name, bool angled) const
    {
        std::vector<fs::path> candidates;
        if (!angled)
            candidates.push_back((root_ / file).parent_path() / name);
        candidates.push_back(root_ / name);
        for (const fs::path& dir : includeDirs_)
            candidates.push_back(dir / name);
        for (const fs::path& candidate : candidates)
            if (fs::is_regular_file(candidate))
                return belowRoot(root_, candidate);
        return std::nullopt;
    }

    // A header that a folder above the including file holds: once found through an include folder
    // of its own library, which no longer publishes it. Named so the offence says what to write.
    std::optional<std::string> aboveOf(const std::string& file, const std::string& name) const
    {
        for (fs::path dir = (root_ / file).parent_path().parent_path(); belowRoot(root_, dir / name);
             dir = dir.parent_path())
            if (fs::is_regular_file(dir / name))
                return belowRoot(root_, dir / name);
        return std::nullopt;
    }

    // A header below the root as it is to be included: by its path from the deepest folder a
    // library publishes, the source root or a library's own root (the runtime library's).
    std::string rootedName(const std::string& header) const
    {
        const fs::path path = root_ / header;
        fs::path base = root_;
        for (const fs::path& dir : includeDirs_)
            if (belowRoot(dir, path) &&
                std::distance(dir.begin(), dir.end()) > std::distance(base.begin(), base.end()))
                base = dir;
        return path.lexically_relative(base).generic_string();
    }

    void checkIncludes(const std::string& file)
    {
        // Angle brackets too: a library publishes the source root, so <dir/File.h> reaches any file.
        static const std::regex include(R"(^\s*#\s*include\s*(\"([^\"]+)\"|<([^>]+)>))");
        ++codeFiles_;
        const std::string from = layerOf(file, 1);
        std::ifstream in(root_ / file);
        int number = 0;
        for (std::string line; std::getline(in, line);)
        {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            const bool angled = match[3].matched;
            const std::string name = angled ? match[3].str() : match[2].str();
            std::optional<std::string> included = resolve(file, name, angled);
            if (!included && !angled)
                included = aboveOf(file, name);
            if (!included)
                continue;
            // One name per header: one found beside the including file, or by another root,
            // would be included two ways.
            const std::string rooted = rootedName(*included);
            if (name != rooted)
                offences_.push_back({file + ":" + std::to_string(number),
                                     "include " + match[1].str() + " as \"" + rooted +
                                         "\", its path from the root its library publishes"});
            if (from.empty())
                continue;
            const std::string to = table_.layerOf(*included);
            if (!to.empty() && !table_.mayUse(from, to))
                offences_.push_back({file + ":" + std::to_string(number),
                                     from + " may not include " + *included + " (" + to + ")"});
        }
    }

    // Where a target names another in its build file: the first line of the command naming both,
    // else the first line naming both, else the first line naming the other.
    std::string placeOf(const Target& target, const std::string& item, const std::regex& command) const
    {
        const fs::path buildFile = target.sourceDir / "CMakeLists.txt";
        const std::string file = belowRoot(root_, buildFile).value_or(buildFile.string());
        const std::regex itemWord = wordPattern(item);
        const std::regex targetWord = wordPattern(target.name);
        std::ifstream in(buildFile);
        int number = 0;
        int naming = 0;
        int namingBoth = 0;
        for (std::string line; std::getline(in, line);)
        {
            ++number;
            const std::string code = line.substr(0, line.find('#'));
            if (!std::regex_search(code, itemWord))
                continue;
            if (std::regex_search(code, targetWord))
            {
                if (std::regex_search(code, command))
                    return file + ":" + std::to_string(number);
                namingBoth = namingBoth ? namingBoth : number;
            }
            naming = naming ? naming : number;
        }
        return file + ":" + std::to_string(namingBoth ? namingBoth : naming ? naming : 1);
    }

    // A name as a whole word of a build file: not part of a longer name or of "A::B", but after
    // the ":" of a generator expression.
    static std::regex wordPattern(const std::string& name)
    {
        return std::regex("(^|[^A-Za-z0-9_:.-]|[^:]:)" +
                          std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          "($|[^A-Za-z0-9_:.-])");
    }

    // The layer of a target: that of its own sources, else (generated sources only) that of the
    // folder whose build file makes it.
    std::string layerOfTarget(const Target& target, const std::vector<std::string>& ownSources) const
    {
        if (!ownSources.empty())
            return table_.layerOf(ownSources.front());
        if (const auto folder = belowRoot(root_, target.sourceDir / "CMakeLists.txt"))
            return table_.layerOf(*folder);
        return "";
    }

    void checkTargets(const std::vector<Target>& targets)
    {
        static const std::regex sourceCommand(R"(\b(add_(library|executable)|target_sources)\s*\()",
                                              std::regex::icase);
        static const std::regex linkCommand(R"(\btarget_link_(libraries|options)\s*\()", std::regex::icase);
        static const std::regex dependencyCommand(R"(\badd_dependencies\s*\()", std::regex::icase);
        std::map<std::string, std::string> layers;
        std::map<std::string, std::vector<std::string>> ownSources;
        for (const Target& target : targets)
            for (const std::string& source : target.sources)
                if (auto file = belowRoot(root_, source); file && !inBuild(source))
                    ownSources[target.name].push_back(*file);
        std::map<std::string, const Target*> byName;
        for (const Target& target : targets)
        {
            layers[target.name] = layerOfTarget(target, ownSources[target.name]);
            byName[target.name] = &target;
        }
        checkSharedSources(targets, ownSources, sourceCommand);
        for (const Target& target : targets)
        {
            const std::string from = layers[target.name];
            if (from.empty())
                continue;
            // A source of another layer is used as surely as a link to it.
            for (const std::string& source : ownSources[target.name])
            {
                const std::string to = table_.layerOf(source);
                if (!to.empty() && !table_.mayUse(from, to))
                    offences_.push_back(
                        {placeOf(target, fs::path(source).filename().string(), sourceCommand),
                         target.name + " (" + from + ") may not compile " + source + " (" + to + ")"});
            }
            std::set<std::string> linked;
            for (const std::string& item : target.links)
                for (const std::string& name : namesIn(item))
                    linked.insert(name);
            for (const std::string& item : linked)
            {
                const auto found = layers.find(item);
                if (found == layers.end() || found->second.empty() || table_.mayUse(from, found->second))
                    continue;
                offences_.push_back(
                    {placeOf(target, item, linkCommand),
                     target.name + " (" + from + ") may not link " + item + " (" + found->second + ")"});
            }
            for (const std::string& item :
                 std::set<std::string>(target.dependencies.begin(), target.dependencies.end()))
            {
                const auto found = layers.find(item);
                if (found == layers.end() || found->second.empty() || !isLibrary(*byName[item]) ||
                    table_.mayUse(from, found->second))
                    continue;
                offences_.push_back(
                    {placeOf(target, item, dependencyCommand),
                     target.name + " (" + from + ") may not depend on " + item + " (" + found->second + ")"});
            }
        }
    }

    // A shared library's sources are compiled into it alone: what it keeps once for the process
    // (zu_process) would have a second copy in whatever else compiles one.
    void checkSharedSources(const std::vector<Target>& targets,
                            std::map<std::string, std::vector<std::string>>& ownSources,
                            const std::regex& sourceCommand)
    {
        static const std::set<std::string> compiled = {".c", ".cc", ".cpp"};
        std::map<std::string, std::string> sharedBy;
        for (const Target& target : targets)
            if (target.type == "SHARED_LIBRARY")
                for (const std::string& source : ownSources[target.name])
                    if (compiled.count(fs::path(source).extension().string()))
                        sharedBy.emplace(source, target.name);
        for (const Target& target : targets)
            for (const std::string& source : ownSources[target.name])
            {
                const auto found = sharedBy.find(source);
                if (found != sharedBy.end() && found->second != target.name)
                    offences_.push_back({placeOf(target, fs::path(source).filename().string(), sourceCommand),
                                         target.name + " may not compile " + source +
                                             ", a source of the shared library " + found->second});
            }
    }

    fs::path root_;
    fs::path build_;
    const Table& table_;
    std::set<fs::path> includeDirs_;
    std::vector<Offence> offences_;
    size_t codeFiles_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    if (!options.count("--source") || !options.count("--table") || !options.count("--targets"))
    {
        std::cerr << "usage: corvane_layer_check --source DIR --table FILE --targets FILE [--build DIR]\n"
                     "                           [--depfile FILE --output FILE]\n";
        return 2;
    }
    const fs::path root = fs::absolute(options["--source"]).lexically_normal();

    std::vector<Offence> offences;
    Table table;
    if (!table.read(options["--table"], offences))
    {
        std::cerr << "corvane_layer_check: cannot read " << options["--table"] << "\n";
        return 2;
    }
    std::ifstream targetList(options["--targets"]);
    if (!targetList)
    {
        std::cerr << "corvane_layer_check: cannot read " << options["--targets"] << "\n";
        return 2;
    }
    const std::vector<Target> targets = readTargets(options["--targets"]);
    const fs::path build =
        options.count("--build") ? fs::absolute(options["--build"]).lexically_normal() : fs::path();

    Check check(root, build, table);
    const std::vector<std::string> files = checks::trackedFiles(root);
    check.run(files, targets);
    if (options.count("--depfile"))
    {
        std::vector<fs::path> inputs{fs::absolute(options["--table"]), fs::absolute(options["--targets"])};
        // The files the check reads.
        for (const std::string& file : files)
        {
            const fs::path path(file);
            if ((codeExtensions.count(path.extension().string()) || path.filename() == "CMakeLists.txt" ||
                 path.extension() == ".cmake") &&
                fs::is_regular_file(root / path))
                inputs.push_back(root / path);
        }
        if (const auto index = checks::gitIndex(root))
            inputs.push_back(*index);
        if (!checks::writeDepfile(options["--depfile"], fs::absolute(options["--output"]), inputs))
        {
            std::cerr << "corvane_layer_check: cannot write " << options["--depfile"] << "\n";
            return 2;
        }
    }
    offences.insert(offences.end(), check.offences().begin(), check.offences().end());
    for (const Offence& offence : offences)
        std::cout << offence.place << ": " << offence.text << "\n";
    std::cout << "layer check: " << check.codeFiles() << " C/C++ files, " << targets.size() << " targets, "
              << offences.size() << " offences\n";
    return offences.empty() ? 0 : 1;
}
