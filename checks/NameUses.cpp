#include "checks/NameUses.h"

#include <limits>
#include <optional>

namespace checks
{

namespace
{

// Of arguments.
constexpr size_t any = std::numeric_limits<size_t>::max();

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

// The function named, not called, so that something else calls it: "&::open", "f = fopen",
// "std::invoke(std::fopen, ...)", or a #define that stands for it.
bool takenAsValue(const Use& use)
{
    const Token* before = use.before();
    const Token* after = use.after();
    if (use.context.inDefine)
        return true;
    if (!use.qualifiers.empty())
        return !isWord(before, "using");
    if (use.context.declaredHere)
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

// std::remove(first, last, value) is the algorithm.
bool removes(const Use& use)
{
    return functionUse(use, 1, 2);
}

// permissions(path) and last_write_time(path) only read.
bool setsAnAttribute(const Use& use)
{
    return functionUse(use, 2, any);
}

// std::copy and std::ranges::copy are the algorithm; std::filesystem::copy, through any alias or
// found through its arguments, copies files.
bool copiesFiles(const Use& use)
{
    const bool algorithm = use.qualifiers == std::vector<std::string>{"std"} ||
                           (!use.qualifiers.empty() && use.qualifiers.back() == "ranges");
    return !algorithm && functionUse(use, 1, any);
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

bool memberCall(const Use& use)
{
    return use.member && use.called && !use.arguments.empty();
}

// Pictures and translations load by path in the host: "picture.load(path)", "image.save(path)";
// an atomic's load(std::memory_order_...) is no file.
bool hostLoad(const Use& use)
{
    if (!use.context.inHost || !memberCall(use))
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

// A local socket's class, but where it only qualifies removeServer, which is a way of its own.
bool localSocketClass(const Use& use)
{
    return !use.member && !(isPunct(use.after(), "::") && isWord(use.at(use.name + 2), "removeServer"));
}

// clone(function, stack, flags, ...): a member clone() of a class copies an object.
bool clones(const Use& use)
{
    return functionUse(use, 3, any);
}

// wait(&status); a call of a function of the file's own that is so named is no wait for a process.
bool waitsForAChild(const Use& use)
{
    return !use.context.declaredHere && functionUse(use, 1, 1);
}

// pause() of the C library: unqualified or "::pause".
bool waitsForASignal(const Use& use)
{
    const bool global = use.qualifiers.empty() || use.qualifiers == std::vector<std::string>{""};
    return global && !use.context.declaredHere && functionUse(use, 0, 0);
}

// nullptr, NULL or 0: the argument is no pointer to a mask.
bool isNullPointer(const Use& use, const std::pair<size_t, size_t>& argument)
{
    const Token& first = use.tokens[argument.first];
    return argument.second == argument.first + 1 &&
           (first.text == "nullptr" || first.text == "NULL" || first.text == "0");
}

// ppoll(fds, count, limit, &mask): the wait sets the mask its last argument points to.
bool withASignalMask(const Use& use)
{
    if (!functionUse(use, 1, any))
        return false;
    return !use.called || !isNullPointer(use, use.arguments.back());
}

bool isSystemCallNumber(const Token* token)
{
    if (!isWord(token))
        return false;
    for (const std::string& prefix : systemCallNumberPrefixes())
        if (token->text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The whole first argument of syscall(): "syscall(SYS_fork)", "::syscall(__NR_clone3, &arguments, size)".
bool numberCalled(const Use& use)
{
    if (!isPunct(use.before(), "(") || !isWord(use.at(use.first - 2), "syscall"))
        return false;
    return isPunct(use.after(), ",") || isPunct(use.after(), ")");
}

bool systemCallNumber(const Use& use)
{
    return !use.member && (!use.context.inTests || numberCalled(use));
}

// syscall(number), where the number's name, when it has one, is the way.
bool systemCallOfAnyNumber(const Use& use)
{
    if (!functionUse(use, 1, any))
        return false;
    if (!use.called)
        return true;
    const auto [begin, end] = use.arguments.front();
    return !(end == begin + 1 && isSystemCallNumber(&use.tokens[begin]));
}

} // namespace

Use useAt(const std::vector<Token>& tokens, size_t name, const Context& context)
{
    Use use{tokens, name, name, {}, false, context, false, {}};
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

// The names the file declares: "bool copy)", "const Link& link :", "int open = ...".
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

bool makes(Match match, const Use& use)
{
    switch (match)
    {
    case Match::Mentioned:
        return !use.member;
    case Match::Called:
        return functionUse(use, 1, any);
    case Match::CalledEvenBare:
        return functionUse(use, 0, any);
    case Match::Removes:
        return removes(use);
    case Match::SetsAnAttribute:
        return setsAnAttribute(use);
    case Match::CopiesFiles:
        return copiesFiles(use);
    case Match::MemberCall:
        return memberCall(use);
    case Match::CalledMember:
        return use.member && use.called;
    case Match::FileObject:
        return fileObject(use);
    case Match::FolderObject:
        return folderObject(use);
    case Match::PictureByPath:
        return pictureByPath(use);
    case Match::HostLoad:
        return hostLoad(use);
    case Match::SettingsFile:
        return settingsFile(use);
    case Match::RemovesItself:
        return removesItself(use);
    case Match::QtStatic:
        return !use.member && use.called && !use.qualifiers.empty();
    case Match::CalledThroughAnything:
        return use.member ? use.called : functionUse(use, 1, any);
    case Match::CalledEvenBareThroughAnything:
        return use.member ? use.called : functionUse(use, 0, any);
    case Match::LocalSocketClass:
        return localSocketClass(use);
    case Match::Clones:
        return clones(use);
    case Match::WaitsForAChild:
        return waitsForAChild(use);
    case Match::WaitsForASignal:
        return waitsForASignal(use);
    case Match::WithASignalMask:
        return withASignalMask(use);
    case Match::SystemCallNumber:
        return systemCallNumber(use);
    case Match::SystemCallOfAnyNumber:
        return systemCallOfAnyNumber(use);
    }
    return false;
}

} // namespace checks
