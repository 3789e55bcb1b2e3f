#include "tests/cl_morlund/ScriptSession.h"

#include "cvx/cl/Base.h"
#include "tests/cl_morlund/Commands.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <utility>

namespace
{

// Splits a text outside quotes at blanks, tabs and line ends (carriage returns vanish).
void appendWords(std::string segment, std::vector<std::string>& tokens)
{
    segment.erase(std::remove(segment.begin(), segment.end(), '\r'), segment.end());
    std::replace(segment.begin(), segment.end(), '\t', ' ');
    std::replace(segment.begin(), segment.end(), '\n', ' ');
    std::istringstream words(segment);
    std::string word;
    while (std::getline(words, word, ' '))
        if (!word.empty())
            tokens.push_back(word);
}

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

std::vector<std::string> tokenize(const std::string& source)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true)
    {
        const size_t open = start < source.size() ? source.find('"', start) : std::string::npos;
        const size_t close = open == std::string::npos ? std::string::npos : source.find('"', open + 1);
        if (close == std::string::npos)
        {
            // No quote, or one left unmatched: it stays part of the words.
            appendWords(source.substr(std::min(start, source.size())), tokens);
            return tokens;
        }
        appendWords(source.substr(start, open - start), tokens);
        tokens.push_back(source.substr(open, close - open + 1));
        start = close + 1;
    }
}

Variant readNumber(const std::string& token)
{
    std::istringstream in(token);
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

ScriptSession::ScriptSession(CommandRegistry* registry) : registry(registry) {}

ScriptSession::~ScriptSession()
{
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
    std::unique_ptr<Variant>& slot = variables[name];
    if (!slot)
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

std::string ScriptSession::nextToken()
{
    if (cancelFlag && cancelFlag->load(std::memory_order_relaxed))
        throw ExecutionStop{ExecutionEnd::Cancelled, "cancelled"};
    if (++steps_ > stepLimit)
        throw ExecutionStop{ExecutionEnd::LimitReached, "script stopped: it read more than " +
                                                            std::to_string(stepLimit) +
                                                            " tokens in one run, a loop that does not end"};
    while (!stack.empty())
    {
        ScriptFunction* function = stack.back();
        if (function->position < static_cast<int>(function->tokens.size()))
            return function->tokens[static_cast<size_t>(function->position++)];
        function->position = 0;
        stack.pop_back();
    }
    throw EmptyFunctionStackException();
}

void ScriptSession::push(ScriptFunction* function)
{
    if (static_cast<int>(stack.size()) >= maxCallDepth)
        throw ExecutionStop{ExecutionEnd::LimitReached, "script stopped: calls nested deeper than " +
                                                            std::to_string(maxCallDepth) +
                                                            ", a recursion that does not end"};
    for (const ScriptFunction* running : stack)
        if (running == function && function->position < static_cast<int>(function->tokens.size()))
            throw ScriptError(
                "function called again before its end: calls must not nest into a running function");
    stack.push_back(function);
}

Variant& ScriptSession::readValue(Variant& output)
{
    DepthGuard guard(valueDepth_, maxValueDepth, "values");
    const std::string token = nextToken();

    if (token[0] == '#')
    {
        const std::string name = token.substr(1);
        Command* command = registry ? registry->find(name) : nullptr;
        if (!command)
            throw ScriptError(std::string("invalid command: ") + name);
        return command->execute(output, *this);
    }
    if (token.front() == '"' && token.back() == '"')
    {
        output = Variant(token.size() < 2 ? std::string() : token.substr(1, token.size() - 2));
        return output;
    }
    if (token[0] == '$')
    {
        const std::string name = token.substr(1);
        const Variant& value = variable(name);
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
    output = readNumber(token);
    return output;
}

void ScriptSession::readFunction(Variant& output)
{
    // The "{" just read came from the function on top of the stack.
    const ScriptFunction* source = stack.back();
    const int start = source->position;
    std::vector<std::string> tokens;
    int depth = 0;
    while (true)
    {
        std::string token = nextToken();
        if (token == "{")
            ++depth;
        else if (token == "}" && --depth < 0)
            break;
        tokens.push_back(std::move(token));
    }
    output = Variant(functionOfBlock(source, start, std::move(tokens)));
}

// A function off the stack stands at its first token, so one made from the same block with the
// same tokens is the value a new one would be.
ScriptFunction* ScriptSession::functionOfBlock(const ScriptFunction* source, int start,
                                               std::vector<std::string> tokens)
{
    std::vector<ScriptFunction*>* made = nullptr;
    if (source != script_)
    {
        made = &blocks_[{source, start}];
        for (ScriptFunction* function : *made)
            if (function->tokens == tokens && std::find(stack.begin(), stack.end(), function) == stack.end())
                return function;
    }
    ScriptFunction* function = adopt(std::make_unique<ScriptFunction>());
    function->tokens = std::move(tokens);
    if (made)
        made->push_back(function);
    return function;
}

void ScriptSession::readList(Variant& output)
{
    DepthGuard guard(listDepth_, maxListDepth, "lists");
    output = Variant(false);
    Variant element;
    readValue(element);
    if (element.is<EndOfArray>())
        return;
    if (element.is<int>())
        output = Variant(std::vector<int>());
    else if (element.is<float>())
        output = Variant(std::vector<float>());
    else if (element.is<std::string>())
        output = Variant(std::vector<std::string>());
    do
    {
        if (auto* ints = output.get<std::vector<int>>())
            ints->push_back(element.toInt());
        else if (auto* floats = output.get<std::vector<float>>())
            floats->push_back(element.toFloat());
        else if (auto* texts = output.get<std::vector<std::string>>())
            texts->push_back(element.toString());
        readValue(element);
    } while (!element.is<EndOfArray>());
}

void ScriptSession::abandonStack()
{
    for (ScriptFunction* function : stack)
        function->position = 0;
    stack.clear();
}

void ScriptSession::keep(long items)
{
    kept_ += items;
    if (kept_ > keepLimit)
        throw ExecutionStop{ExecutionEnd::LimitReached,
                            "script stopped: it keeps more than " + std::to_string(keepLimit) +
                                " nodes, attributes, connections and list values until the test ends"};
}

// A statement that fails is reported on standard output, the plug-in's log, and reading goes on.
// Each text is written once per execution: a loop of failing statements would flood the log.
void ScriptSession::reportStatementError(const std::string& text)
{
    const auto found = reported_.find(text);
    if (found != reported_.end())
        ++found->second;
    else if (reported_.size() >= maxReportedTexts)
        ++unreported_;
    else
    {
        reported_.emplace(text, 0);
        std::cout << "parse error " << text << std::endl;
    }
}

void ScriptSession::reportRepeats()
{
    for (const auto& entry : reported_)
        if (entry.second > 0)
            std::cout << "parse error " << entry.first << " (" << entry.second << " more times)\n";
    if (unreported_ > 0)
        std::cout << "parse error: " << unreported_ << " more errors of other texts\n";
    std::cout.flush();
    reported_.clear();
    unreported_ = 0;
}

std::vector<Variant> ScriptSession::execute(const char* source)
{
    ScriptFunction local;
    local.tokens = tokenize(source ? source : "");
    std::vector<Variant> values;
    steps_ = 0;
    lastEnd = ExecutionEnd::Completed;
    stopText.clear();
    script_ = &local;
    stack.push_back(&local);
    while (!stack.empty())
    {
        Variant value;
        try
        {
            readValue(value);
            values.push_back(value);
        }
        catch (const ExecutionStop& stop)
        {
            if (stop.end == ExecutionEnd::LimitReached)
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
            reportStatementError(e.what());
            if (dataFileError.empty())
                dataFileError = e.what();
        }
        catch (...)
        {
            reportStatementError(cvx::cl::currentExceptionWhat());
        }
    }
    reportRepeats();
    script_ = nullptr;
    return values;
}
