#pragma once

#include "engine/files/MemoryBudget.h"
#include "engine/files/RunContext.h"
#include "tests/cl_morlund/ScriptError.h"
#include "tests/cl_morlund/Variant.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CommandRegistry;
class OClEnvironment;

// A captured block of the script: its tokens and the read position, which belongs to the
// function, so a function pushed again continues where it stands.
struct ScriptFunction
{
    int position = 0;
    std::vector<std::string> tokens;
    // What the tokens hold, charged to the run's budget.
    QXE::MemoryCharge charge;
};

// An object the session owns on the script's behalf.
class SessionResource
{
public:
    virtual ~SessionResource() = default;
};

template <typename T> class SessionResourceData : public SessionResource
{
public:
    explicit SessionResourceData(std::unique_ptr<T> object) : object(std::move(object)) {}

    std::unique_ptr<T> object;
};

// Raised when a token is needed and no function is left to read: how every execution ends.
struct EmptyFunctionStackException
{
};

// The state of one script run: variables, the stack of functions being read and every function,
// node and attribute the script created.
class ScriptSession
{
    // The run of a session made without one; declared first, so it outlives every value charged
    // to its budget.
    std::unique_ptr<QXE::RunContext> ownRun_;

public:
    // Lists may nest this deep; values inside arguments of commands this deep.
    static constexpr int maxListDepth = 32;
    static constexpr int maxValueDepth = 256;
    // Functions on the stack at once; a call past this ends the execution.
    static constexpr int maxCallDepth = 256;
    // Tokens one execution may read; the bundled scene needs a few thousand, a loop that runs
    // past this does not end.
    static constexpr long defaultStepLimit = 1000000;
    // What the session may keep until the test ends, counted across executions: nodes, attributes
    // and functions made, connections, attribute slots and list values. The bundled scene keeps a
    // few hundred; a script that makes some every pass would grow the process without end.
    static constexpr long defaultKeepLimit = 1000000;
    // Distinct error texts one execution writes to the run's log; repeats of a text are counted,
    // not written. Over all executions the log's allowance bounds what is written.
    static constexpr size_t maxReportedTexts = 100;
    // Charged for each node, attribute or function the session adopts, before it is made: the
    // object (the largest node kind is under 400 bytes), its holder and its slot.
    static constexpr unsigned long long objectBytes = 512;
    // Charged for each connection or attribute slot a node keeps: the entries of its lists and sets.
    static constexpr unsigned long long linkBytes = 96;

    // The session of a run: script values, functions, nodes and attributes are charged to its
    // budget, its cancel ends an execution at the next token, and its errors go to its log. Without
    // a run the session makes one of its own: no cancel, the default budget, standard output.
    explicit ScriptSession(CommandRegistry* registry, QXE::RunContext* run = nullptr);
    // The session of a run's scene, whose nodes and images work in the environment, for the run the
    // environment serves.
    ScriptSession(CommandRegistry* registry, OClEnvironment& environment);
    // Releases the variables in name order, then deletes the resources in creation order.
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

    // The variable of that name (without "$"), created empty when new.
    Variant& variable(const std::string& name);
    // Reads a token; the variable it names when it begins with "$", else null.
    Variant* readVariable();

    // Counts items the session keeps; past keepLimit the execution stops with a text naming the
    // bound.
    void keep(long items);
    long kept() const { return kept_; }
    // Charges bytes the session keeps until it ends, before they are allocated.
    void keepBytes(unsigned long long bytes, const char* what) { keptBytes_.add(bytes, what); }

    // Takes ownership of an object created for the script, counted as one item kept; returns it.
    template <typename T> T* adopt(std::unique_ptr<T> object)
    {
        keep(1);
        T* raw = object.get();
        resources.push_back(std::make_unique<SessionResourceData<T>>(std::move(object)));
        return raw;
    }

    // The next token of the flat token stream across function borders; it stays valid while the
    // session keeps the function it came from.
    const std::string& nextToken();
    // Reads one value into output (replacing what it held) and returns it.
    Variant& readValue(Variant& output);
    // Tokenises source and reads values until every function is read; errors are reported as
    // "parse error " lines on standard output and reading goes on. Returns the values read.
    std::vector<Variant> execute(const char* source);

    // Makes the function's tokens the next to read. A function that is on the stack and not read
    // to its end is refused: it has one read position. A call deeper than maxCallDepth ends the
    // execution.
    void push(ScriptFunction* function);

    QXE::RunContext& run() const { return *run_; }
    // The work environment of the session's device nodes and images; a ScriptError naming what
    // when the session has none.
    OClEnvironment& environment(const std::string& what) const;

    CommandRegistry* registry;
    QXE::RunContext* run_;
    // The run's budget.
    QXE::MemoryBudget* budget;
    std::map<std::string, std::unique_ptr<Variant>> variables;
    std::vector<std::unique_ptr<SessionResource>> resources;
    std::vector<ScriptFunction*> stack;
    // The text of the first DataFileError reported, empty while none was.
    std::string dataFileError;
    long stepLimit = defaultStepLimit;
    long keepLimit = defaultKeepLimit;
    // How the last execution ended, and why it stopped short when a bound ended it.
    QXE::RunEnd lastEnd = QXE::RunEnd::Completed;
    std::string stopText;

private:
    void readFunction(Variant& output);
    ScriptFunction* functionOfBlock(const ScriptFunction* source, int start, std::vector<std::string> tokens,
                                    QXE::MemoryCharge charge);
    void readList(Variant& output);
    template <typename E> void readListOf(Variant& element, Variant& output);
    void abandonStack();
    void reportStatementError(const std::string& text);
    void reportRepeats();

    int valueDepth_ = 0;
    int listDepth_ = 0;
    long steps_ = 0;
    long kept_ = 0;
    QXE::MemoryCharge keptBytes_;
    // The error texts this execution wrote, with how often each came again; texts past
    // maxReportedTexts are only counted.
    std::map<std::string, long> reported_;
    long unreported_ = 0;
    OClEnvironment* environment_ = nullptr;
    // The source text of the running execution: its blocks are read once.
    const ScriptFunction* script_ = nullptr;
    // The functions made from the block that starts at a function's token position: a block read
    // again (a loop, every pass) reuses one that is not being read instead of growing the session.
    std::map<std::pair<const ScriptFunction*, int>, std::vector<ScriptFunction*>> blocks_;
};

// The tokens of a source text: blank-separated words outside double quotes, each quoted text
// (quotes included) one token. Each token is charged to charge, when given, before it is kept.
std::vector<std::string> tokenize(const std::string& source, QXE::MemoryCharge* charge = nullptr);

// What a token kept in a list of tokens costs: its object, the slot it may leave empty when the
// list doubles, and its text.
constexpr unsigned long long tokenBytes(size_t length)
{
    return 2 * sizeof(std::string) + QXE::textBytes(length);
}

// The value of a word that is no keyword: an int, or a float when it holds "."; 0 when no number
// in range starts it.
Variant readNumber(const std::string& token);
