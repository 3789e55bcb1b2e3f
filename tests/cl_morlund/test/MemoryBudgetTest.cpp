// The run's one memory budget: script values, functions, nodes and queued launches charge it before
// they grow and give it back when they go; the walk of the graph and a flush hear cancel.
#include "tests/cl_morlund/test/ClEnvironmentFixture.h"
#include "tests/cl_morlund/test/ScriptFixture.h"

#include <atomic>

namespace
{

const std::string budgetText = " bytes one run may keep for its scene in host and device memory together";

std::string repeated(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

// A session on a run of its own whose budget holds that many bytes.
struct BudgetedScript : ScriptFixture
{
    explicit BudgetedScript(unsigned long long limit) : budget(context.budget())
    {
        budget.limit = limit;
        session = std::make_unique<ScriptSession>(&registry, &context);
    }
    ~BudgetedScript() { session.reset(); }

    QXE::RunContext context;
    QXE::MemoryBudget& budget;
};

const std::string text10k = "#setVariable $s \"" + std::string(10000, 'x') + "\" ";

struct GrowthCase
{
    const char* name;
    std::string source;
};

// Each holds copies of a 10 KB text (or nodes) past a million bytes.
const GrowthCase growth[] = {
    {"top-level values", text10k + repeated("$s ", 200)},
    {"variables", text10k +
                      []
                      {
                          std::string all;
                          for (int i = 0; i < 200; ++i)
                              all += "#setVariable $v" + std::to_string(i) + " $s ";
                          return all;
                      }()},
    {"argument copies", text10k + repeated("#if $s ", 200) + "1 1"},
    {"lists", text10k + "[ " + repeated("$s ", 200) + "]"},
    // 600 KB of tokens in the source, and as much again in the function made of them.
    {"function bodies", "{ " + repeated("\"" + std::string(10000, 'y') + "\" ", 60) + "}"},
    {"nested calls", text10k + repeated("#call { $s ", 200) + repeated("} ", 200)},
    {"nodes", "#setVariable $k 5000 #setVariable $make { #createNode \"dummy\" "
              "#setVariable $k #compare $k - 1 #if #compare $k > 0 $make { } } #call $make"},
};

TEST(MemoryBudgetTest, ScriptGrowthStopsAtTheBudgetNamingItAndGivesEveryByteBack)
{
    for (const GrowthCase& c : growth)
    {
        BudgetedScript script(1000 * 1000);
        script.run(c.source);
        EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::LimitReached) << c.name << ": " << script.printed;
        EXPECT_EQ(script.session->stopText.rfind("script stopped: ", 0), 0u) << c.name;
        EXPECT_NE(script.session->stopText.find(" needs "), std::string::npos) << c.name;
        EXPECT_NE(script.session->stopText.find("past the 1000000" + budgetText), std::string::npos)
            << c.name << ": " << script.session->stopText;
        EXPECT_LE(script.budget.used(), script.budget.limit) << c.name;
        script.session.reset();
        EXPECT_EQ(script.budget.used(), 0u) << c.name << ": what the session held is released";
    }
}

// Copies live as long as the values that hold them: an execution's results go when it ends, what
// variables hold stays until they are replaced.
TEST(MemoryBudgetTest, ChargesFollowTheLifeOfEachValue)
{
    BudgetedScript script(10 * 1000 * 1000);
    script.run(text10k);
    const unsigned long long held = script.budget.used();
    EXPECT_GE(held, 10000u) << "the variable's text";
    script.run(repeated("$s ", 100));
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Completed);
    EXPECT_EQ(script.budget.used(), held) << "the values read went with the execution";
    script.run("#setVariable $s 1");
    EXPECT_LT(script.budget.used(), held - 10000) << "the replaced text is given back";

    // The same bytes read again as often as the budget allows, one execution at a time.
    for (int round = 0; round < 1000; ++round)
        script.run(text10k + "$s $s");
    EXPECT_EQ(script.session->lastEnd, QXE::RunEnd::Completed);
}

// A graph that records a launch for every path stops at the budget; the bytes come back when the
// queue is cleared.
class QueueBudgetTest : public MorlundEnvironmentTest
{
};

TEST_F(QueueBudgetTest, RecordedLaunchesAndTheirArgumentsChargeTheBudgetUntilCleared)
{
    environment().budget().limit = environment().budget().used() + 100 * 1000;
    int recorded = 0;
    try
    {
        for (; recorded < 100000; ++recorded)
            queue0().record<OClKernel>(nullptr, false, WorkRange(1, 1), WorkRange()).arg(1).arg(2.0f);
        ADD_FAILURE() << "recording never stopped";
    }
    catch (const QXE::RunStop& stop)
    {
        EXPECT_EQ(stop.end, QXE::RunEnd::LimitReached);
        EXPECT_NE(stop.text.find(budgetText), std::string::npos) << stop.text;
    }
    EXPECT_GT(recorded, 100);
    EXPECT_LT(recorded, 1000) << "each launch counts its object, slot and arguments";
    queue0().clear();
    EXPECT_EQ(environment().budget().used(), 0u);
}

struct CountingItem : QueueItem
{
    explicit CountingItem(std::atomic<bool>* cancelAfter) : cancelAfter(cancelAfter) {}
    void execute() override
    {
        ++executed;
        *cancelAfter = true;
    }
    std::atomic<bool>* cancelAfter;
    int executed = 0;
};

class FlushCancelTest : public MorlundEnvironmentTest
{
};

TEST_F(FlushCancelTest, AFlushStopsEnqueuingOnceCancelled)
{
    // The fixture's run cancels once the first item is enqueued.
    OClQueue& queue = queue0();
    std::vector<CountingItem*> items;
    for (int i = 0; i < 3; ++i)
    {
        queue.items.push_back(std::make_unique<CountingItem>(&cancelled));
        items.push_back(static_cast<CountingItem*>(queue.items.back().get()));
    }
    queue.flush();
    EXPECT_EQ(items[0]->executed, 1);
    EXPECT_EQ(items[1]->executed, 0) << "the cancel set by the first is heard before the second";
    EXPECT_EQ(items[2]->executed, 0);
    EXPECT_FALSE(queue.drain());
    queue.clear();
}

TEST(CancelTest, TheWalkOfTheGraphStopsOnceCancelled)
{
    Node input;
    Node node;
    node.connect(&input);
    std::atomic<bool> cancelled{true};
    const QXE::RunContext run(&cancelled);
    try
    {
        node.evaluate(&run);
        ADD_FAILURE() << "the evaluation ended";
    }
    catch (const QXE::RunStop& stop)
    {
        EXPECT_EQ(stop.end, QXE::RunEnd::Cancelled);
    }
}

} // namespace
