/*
 * Reads a script as one flat stream of tokens and turns it into values, running commands as it
 * meets them. execute tokenises the source, puts it at the bottom of the function stack and calls
 * readValue until that stack is empty; readValue picks a reader by the token's first character and
 * calls itself for nested values. Every reader takes its tokens from nextToken, which is therefore
 * where cancelling and the step limit take effect. Functions hold their own read position, so
 * whatever leaves the stack must be set back to its first token. Failures travel as exceptions: a
 * RunStop ends the execution, other errors cost one statement.
 */
#include "tests/cl_morlund/ScriptSession.h"

#include "cvx/cl/Base.h"
#include "tests/cl_morlund/Commands.h"
#include "tests/cl_morlund/OClEnvironment.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace
{

void appendToken(std::string token, std::vector<std::string>& tokens, QXE::MemoryCharge* charge)
{
    if (charge)
        charge->add(tokenBytes(token.size()), "the tokens of a script");
    tokens.push_back(std::move(token));
}

// Splits a text outside quotes at blanks, tabs and line ends (carriage returns vanish).
void appendWords(std::string segment, std::vector<std::string>& tokens, QXE::MemoryCharge* charge)
{
    segment.erase(std::remove(segment.begin(), segment.end(), '\r'), segment.end());
    std::replace(segment.begin(), segment.end(), '\t', ' ');
    std::replace(segment.begin(), segment.end(), '\n', ' ');
    std::istringstream words(segment);
    std::string word;
    // Runs of blanks give empty words, which are dropped. Quoted tokens hold at least their two
    // quotes, so no token is empty, and readValue relies on that when it looks at the first and
    // last character.
    while (std::getline(words, word, ' '))
        if (!word.empty())
            appendToken(std::move(word), tokens, charge);
}

// Whole tokens are compared, so "<" does not catch "<=", and "-" alone is an operator while "-5"
// goes on to readNumber.
const std::vector<std::pair<std::string, Variant>>& keywords()
{
    static const std::vector<std::pair<std::string, Variant>> table = {
        {"false", Variant(false)},
        {"true", Variant(true)},
        {"+", Variant(ScriptOperation{ScriptOperation::Add})},
        {"-", Variant(ScriptOperation{ScriptOperation::Subtract})},
        {"*", Variant(ScriptOperation{ScriptOperation::Multiply})},
        {"/", Variant(ScriptOperation{ScriptOperation::Divide})},
        {"<", Variant(ScriptOperation{ScriptOperation::Less})},
        {"<=", Variant(ScriptOperation{ScriptOperation::LessEqual})},
        {"==", Variant(ScriptOperation{ScriptOperation::Equal})},
        {">", Variant(ScriptOperation{ScriptOperation::Greater})},
        {">=", Variant(ScriptOperation{ScriptOperation::GreaterEqual})},
    };
    return table;
}

// Counts one level of nesting for the life of a read; refuses to go deeper than the limit.
class DepthGuard
{
public:
    DepthGuard(int& depth, int limit, const char* what) : depth_(depth)
    {
        // The test comes before the count is raised: when a constructor throws, its destructor
        // does not run, and a raised count would never come down again.
        if (depth_ >= limit)
            throw ScriptError(std::string(what) + " nested deeper than " + std::to_string(limit));
        ++depth_;
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

} // namespace

std::vector<std::string> tokenize(const std::string& source, QXE::MemoryCharge* charge)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true)
    {
        // For the source a "b c" d the quotes stand at 2 and 6: the word a is added, then "b c"
        // with its quotes, and start becomes 7. A source that ends in a quote leaves start at its
        // size, which counts as no further quote.
        const size_t open = start < source.size() ? source.find('"', start) : std::string::npos;
        const size_t close = open == std::string::npos ? std::string::npos : source.find('"', open + 1);
        if (close == std::string::npos)
        {
            // No quote, or one left unmatched: it stays part of the words.
            appendWords(source.substr(std::min(start, source.size())), tokens, charge);
            return tokens;
        }
        appendWords(source.substr(start, open - start), tokens, charge);
        appendToken(source.substr(open, close - open + 1), tokens, charge);
        start = close + 1;
    }
}

Variant readNumber(const std::string& token)
{
    std::istringstream in(token);
    // The dot alone decides the kind, so "1e3" is read as an int and gives 1, the digits before
    // the first character that does not fit. "12abc" gives 12 likewise.
    if (token.find('.') != std::string::npos)
    {
        float value = 0.0f;
        in >> value;
        return Variant(in.fail() ? 0.0f : value);
    }
    int value = 0;
    in >> value;
    // Extraction fails for no digits and for numbers outside the 32-bit range alike.
    return Variant(in.fail() ? 0 : value);
}

// Each initialiser builds on an earlier one: run_ on ownRun_, budget on run_, keptBytes_ on
// budget. Members are initialised in the order of their declaration, so moving one in the class
// can break this.
ScriptSession::ScriptSession(CommandRegistry* registry, QXE::RunContext* run)
    : ownRun_(run ? nullptr : std::make_unique<QXE::RunContext>()), registry(registry),
      run_(run ? run : ownRun_.get()), budget(&run_->budget()), keptBytes_(budget)
{
}

ScriptSession::ScriptSession(CommandRegistry* registry, OClEnvironment& environment)
    : ScriptSession(registry, &environment.run())
{
    environment_ = &environment;
}

OClEnvironment& ScriptSession::environment(const std::string& what) const
{
    if (!environment_)
        throw ScriptError(what + " without an OpenCL environment");
    return *environment_;
}

ScriptSession::~ScriptSession()
{
    // Left to themselves the members would go in reverse order of declaration, resources before
    // variables. The explicit steps let the values go while the functions and nodes of the session
    // still exist.
    for (auto& entry : variables)
        entry.second.reset();
    for (auto& resource : resources)
        resource.reset();
    resources.clear();
    stack.clear();
    variables.clear();
}

Variant& ScriptSession::variable(const std::string& name)
{
    const auto found = variables.find(name);
    if (found != variables.end())
        return *found->second;
    // The map's entry with its name, and the handle.
    keepBytes(QXE::heapBytes(sizeof(*variables.begin()) + 32) + QXE::textBytes(name.size()) +
                  QXE::heapBytes(sizeof(Variant)),
              "a variable");
    // The value lives behind its own handle, so a reference handed out earlier stays good when
    // more variables are added.
    std::unique_ptr<Variant>& slot = variables[name];
    slot = std::make_unique<Variant>();
    return *slot;
}

Variant* ScriptSession::readVariable()
{
    const std::string token = nextToken();
    if (token.empty() || token[0] != '$')
        return nullptr;
    return &variable(token.substr(1));
}

const std::string& ScriptSession::nextToken()
{
    run_->stopIfCancelled();
    // Counted for each token asked for, including the last request that finds nothing left. With a
    // limit of 1000000 the request numbered 1000001 stops the run.
    if (++steps_ > stepLimit)
        throw QXE::RunStop{QXE::RunEnd::LimitReached, "script stopped: it read more than " +
                                                          std::to_string(stepLimit) +
                                                          " tokens in one run, a loop that does not end"};
    while (!stack.empty())
    {
        ScriptFunction* function = stack.back();
        // A function leaves the stack only when a token is asked for after its last one, not when
        // the last one is read. Until then it is still on the stack with its position at the end.
        if (function->position < static_cast<int>(function->tokens.size()))
            return function->tokens[static_cast<size_t>(function->position++)];
        // Rewound here so that the next push reads it from the first token.
        function->position = 0;
        stack.pop_back();
    }
    throw EmptyFunctionStackException();
}

void ScriptSession::push(ScriptFunction* function)
{
    if (static_cast<int>(stack.size()) >= maxCallDepth)
        throw QXE::RunStop{QXE::RunEnd::LimitReached, "script stopped: calls nested deeper than " +
                                                          std::to_string(maxCallDepth) +
                                                          ", a recursion that does not end"};
    // A function that is on the stack but fully read may be pushed again. If it is on top, the
    // stack holds it twice; the next nextToken rewinds and pops the upper entry, and reading
    // starts over through the lower one. A function whose last token leads to a push of itself
    // thus loops without deepening the stack.
    for (const ScriptFunction* running : stack)
        if (running == function && function->position < static_cast<int>(function->tokens.size()))
            throw ScriptError(
                "function called again before its end: calls must not nest into a running function");
    stack.push_back(function);
}

Variant& ScriptSession::readValue(Variant& output)
{
    DepthGuard guard(valueDepth_, maxValueDepth, "values");
    const std::string& token = nextToken();

    if (token[0] == '#')
    {
        const std::string name = token.substr(1);
        Command* command = registry ? registry->find(name) : nullptr;
        if (!command)
            throw ScriptError(std::string("invalid command: ") + name);
        // The command gets the session, so arguments it reads with readValue come from the same
        // stream and count towards valueDepth_ while this call is open.
        return command->execute(output, *this);
    }
    if (token.front() == '"' && token.back() == '"')
    {
        // A lone quote, left over from an unmatched one, is both first and last character; it
        // gives an empty text instead of a length below zero. A token of 5 characters gives a text
        // of 3.
        const size_t length = token.size() < 2 ? 0 : token.size() - 2;
        QXE::MemoryCharge charge(budget);
        charge.add(QXE::textBytes(length), "a text value");
        output = Variant(token.substr(token.size() < 2 ? 0 : 1, length), std::move(charge));
        return output;
    }
    if (token[0] == '$')
    {
        const std::string name = token.substr(1);
        const Variant& value = variable(name);
        // Looking up an unknown name has already created it empty, so a misspelt variable is
        // reported here and stays in the map.
        if (value.empty())
            throw ScriptError("variable $" + name + " holds no value");
        output = value;
        return output;
    }
    if (token == "{")
    {
        readFunction(output);
        return output;
    }
    // The marker is an ordinary value to this method; the list readers test for it to find their
    // end.
    if (token == "]")
    {
        output = Variant(EndOfArray());
        return output;
    }
    if (token == "[")
    {
        readList(output);
        return output;
    }
    for (const auto& keyword : keywords())
        if (token == keyword.first)
        {
            output = keyword.second;
            return output;
        }
    // Any other word ends up here, so an unknown one such as foo yields the int 0 and no error.
    output = readNumber(token);
    return output;
}

void ScriptSession::readFunction(Variant& output)
{
    // The "{" just read came from the function on top of the stack.
    const ScriptFunction* source = stack.back();
    // The position has already moved past the "{", so this is the index of the block's first token
    // and, with the source, identifies the block.
    const int start = source->position;
    std::vector<std::string> tokens;
    QXE::MemoryCharge charge(budget);
    int depth = 0;
    while (true)
    {
        // In { a { b } c } the inner "{" raises depth to 1 and its "}" brings it back to 0, both
        // being kept as tokens. The last "}" takes depth to -1, which ends the block and is not
        // kept.
        const std::string& token = nextToken();
        if (token == "{")
            ++depth;
        else if (token == "}" && --depth < 0)
            break;
        charge.add(tokenBytes(token.size()), "the tokens of a function");
        tokens.push_back(token);
    }
    output = Variant(functionOfBlock(source, start, std::move(tokens), std::move(charge)));
}

// A function off the stack stands at its first token, so one made from the same block with the
// same tokens is the value a new one would be.
ScriptFunction* ScriptSession::functionOfBlock(const ScriptFunction* source, int start,
                                               std::vector<std::string> tokens, QXE::MemoryCharge charge)
{
    std::vector<ScriptFunction*>* made = nullptr;
    // The source text is a local of execute, so a key made from its address would outlive it and
    // could match a block of a later text.
    if (source != script_)
    {
        made = &blocks_[{source, start}];
        // The tokens are compared too, because a block not closed within its function reads on
        // into the caller's tokens and can differ from one call to the next.
        for (ScriptFunction* function : *made)
            if (function->tokens == tokens && std::find(stack.begin(), stack.end(), function) == stack.end())
                return function;
    }
    keepBytes(objectBytes, "a function");
    ScriptFunction* function = adopt(std::make_unique<ScriptFunction>());
    function->tokens = std::move(tokens);
    function->charge = std::move(charge);
    if (made)
        made->push_back(function);
    return function;
}

void ScriptSession::readList(Variant& output)
{
    DepthGuard guard(listDepth_, maxListDepth, "lists");
    // Set first, so that an empty list and one of an unsupported kind both come out as false.
    output = Variant(false);
    Variant element;
    // The first element settles the kind: [ 1 2.5 ] becomes a list of two ints, [ 1.0 2 ] a list
    // of two floats. A nested list consumes its own "]", so that one does not end the outer list.
    readValue(element);
    if (element.is<EndOfArray>())
        return;
    if (element.is<int>())
        readListOf<int>(element, output);
    else if (element.is<float>())
        readListOf<float>(element, output);
    else if (element.is<std::string>())
        readListOf<std::string>(element, output);
    else
        // A list of another kind is false: its values are read and dropped.
        do
            readValue(element);
        while (!element.is<EndOfArray>());
}

namespace
{
template <typename E> E listElement(const Variant& element);
template <> int listElement(const Variant& element)
{
    return element.toInt();
}
template <> float listElement(const Variant& element)
{
    return element.toFloat();
}
template <> std::string listElement(const Variant& element)
{
    return element.toString();
}

// An element of a list: its slot, which may have doubled, and a text's bytes.
template <typename E> unsigned long long listElementBytes(const Variant&)
{
    return 2 * sizeof(E);
}
template <> unsigned long long listElementBytes<std::string>(const Variant& element)
{
    const std::string* text = element.get<std::string>();
    // A later element of a text list may be of another kind; when there is no text to measure,
    // only the token's fixed cost is charged.
    return tokenBytes(text ? text->size() : 0);
}
} // namespace

// Elements convert to the kind of the first one.
template <typename E> void ScriptSession::readListOf(Variant& element, Variant& output)
{
    std::vector<E> list;
    QXE::MemoryCharge charge(budget);
    do
    {
        // The caller has already read the first element, hence the loop that stores before it
        // reads. The charge comes before the slot is taken.
        charge.add(listElementBytes<E>(element), "a list value");
        list.push_back(listElement<E>(element));
        readValue(element);
    } while (!element.is<EndOfArray>());
    output = Variant(std::move(list), std::move(charge));
}

void ScriptSession::abandonStack()
{
    // The functions outlive the execution. One left in mid-block would go on from there when a
    // later execution pushes it.
    for (ScriptFunction* function : stack)
        function->position = 0;
    stack.clear();
}

void ScriptSession::keep(long items)
{
    // Reaching the limit exactly is allowed. Unlike steps_, this count is not reset by execute, so
    // a session past its limit stops again at the next item it keeps.
    kept_ += items;
    if (kept_ > keepLimit)
        throw QXE::RunStop{QXE::RunEnd::LimitReached,
                           "script stopped: it keeps more than " + std::to_string(keepLimit) +
                               " nodes, attributes, connections and list values until the test ends"};
}

// A statement that fails is reported in the run's log (the plug-in's standard output), and reading
// goes on. Each text is written once per execution: a loop of failing statements would flood the
// log; and the log's allowance bounds what every execution of the run writes together.
void ScriptSession::reportStatementError(const std::string& text)
{
    // A text that fails three times is written once here and ends with a count of 2, which
    // reportRepeats writes as "2 more times". Known texts are still counted once the table is
    // full.
    const auto found = reported_.find(text);
    if (found != reported_.end())
        ++found->second;
    else if (reported_.size() >= maxReportedTexts)
        ++unreported_;
    else
    {
        reported_.emplace(text, 0);
        run_->log().write("parse error " + text);
    }
}

void ScriptSession::reportRepeats()
{
    for (const auto& entry : reported_)
        if (entry.second > 0)
            run_->log().write("parse error " + entry.first + " (" + std::to_string(entry.second) +
                              " more times)");
    if (unreported_ > 0)
        run_->log().write("parse error: " + std::to_string(unreported_) + " more errors of other texts");
    // Emptied so that the next execution writes its first failure of each text again.
    reported_.clear();
    unreported_ = 0;
}

std::vector<Variant> ScriptSession::execute(const char* source)
{
    ScriptFunction local;
    std::vector<Variant> values;
    // Each value read at the top level is kept until the execution ends: its handle and slot.
    QXE::MemoryCharge valuesCharge(budget);
    local.charge = QXE::MemoryCharge(budget);
    steps_ = 0;
    lastEnd = QXE::RunEnd::Completed;
    stopText.clear();
    // Tells functionOfBlock which source not to remember blocks for.
    script_ = &local;
    stack.push_back(&local);
    try
    {
        // The budget can stop the run while the text is being split. The stack is then emptied, so
        // the loop below is not entered and the stop is still reported through lastEnd and
        // stopText.
        local.tokens = tokenize(source ? source : "", &local.charge);
    }
    catch (const QXE::RunStop& stop)
    {
        reportStatementError(stop.text);
        lastEnd = stop.end;
        stopText = stop.text;
        abandonStack();
    }
    // After the last token the source is still on the stack, so one more pass runs; its nextToken
    // empties the stack and throws EmptyFunctionStackException, the normal end. A block or list
    // still open at that point is dropped without a report.
    while (!stack.empty())
    {
        Variant value;
        try
        {
            valuesCharge.add(2 * sizeof(Variant) + QXE::heapBytes(sizeof(VariantDataFactory<int>)),
                             "a script value");
            readValue(value);
            values.push_back(std::move(value));
        }
        catch (const QXE::RunStop& stop)
        {
            // Only a limit is written as an error; a run stopped for another reason leaves just
            // lastEnd and stopText.
            if (stop.end == QXE::RunEnd::LimitReached)
                reportStatementError(stop.text);
            lastEnd = stop.end;
            stopText = stop.text;
            abandonStack();
        }
        catch (const EmptyFunctionStackException&)
        {
        }
        catch (const DataFileError& e)
        {
            // This handler has to precede the general one, which would otherwise take the error
            // and leave dataFileError empty.
            reportStatementError(e.what());
            if (dataFileError.empty())
                dataFileError = e.what();
        }
        catch (...)
        {
            // Reading resumes at the very next token, not at a new statement. After an unknown
            // command in "#nosuch 1 2" the 1 and the 2 are read as values of their own and
            // returned.
            reportStatementError(cvx::cl::currentExceptionWhat());
        }
    }
    reportRepeats();
    // The source text ends with this call, so the pointer must not outlast it.
    script_ = nullptr;
    return values;
}
