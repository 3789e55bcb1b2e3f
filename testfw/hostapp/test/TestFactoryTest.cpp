/*
 * Checks how TestFactory binds an exported factory function by name and what create() hands back.
 * The suite loads its fake plugin directories once, and the cases then share those modules. A
 * typical case binds a name, looks at isValid() and then at the created test, and some also
 * capture the log to see whether a refusal was reported. The last case does the same with a real
 * plugin that it loads itself.
 */
#include "testfw/hostapp/qt/TestFactory.h"

#include "testfw/TestBase.h"
#include "testfw/hostapp/qt/PluginLoader.h"
#include "zu/testing/LogCapture.h"

#include <QFile>
#include <QLibrary>
#include <gtest/gtest.h>
#include <memory>

namespace
{

const QString fakePluginDir = TFW_HOST_FAKE_PLUGIN_DIR;

class TestFactoryTest : public ::testing::Test
{
protected:
    // Runs once before the first case of the suite, so the cases see the same modules in the same
    // order.
    static void SetUpTestSuite()
    {
        // Load order decides between two exports of one name.
        loadPlugins(fakePluginDir + "/versions");
        loadPlugins(fakePluginDir + "/first");
        loadPlugins(fakePluginDir + "/second");
    }
};

TEST_F(TestFactoryTest, BindsTheExportAndCreatesTheTest)
{
    TestFactory factory("fake_init_fails");
    ASSERT_TRUE(factory.isValid());
    std::unique_ptr<tfw::TestBase> test(factory.create());
    ASSERT_TRUE(test);
    EXPECT_EQ(test->name(), "fake_init_fails");
    std::unique_ptr<tfw::TestBase> second(factory.create());
    // The first test is still alive here, so different addresses prove two objects and not reused
    // memory.
    EXPECT_NE(second.get(), test.get());
}

TEST_F(TestFactoryTest, FirstLoadedModuleWinsForARepeatedName)
{
    std::unique_ptr<tfw::TestBase> test(TestFactory("fake_dup").create());
    ASSERT_TRUE(test);
    EXPECT_EQ(test->name(), "fake_dup_first");
}

TEST_F(TestFactoryTest, OtherInterfaceVersionsAreRejected)
{
    for (const auto& [name, version] : {std::pair{"fake_v1", 1}, std::pair{"fake_v3", 3}})
    {
        LogCapture log;
        TestFactory factory(name);
        ASSERT_TRUE(factory.isValid()) << name;
        // Binding succeeds for a foreign version, since the version arrives with the factory's
        // result; create() is the step that refuses. The two names give 1 and 3, on either side of
        // the host's 2.
        EXPECT_EQ(factory.create(), nullptr) << name;
        EXPECT_TRUE(
            log.contains("[ERROR]: API version mismatch: test: " + std::to_string(version) + ", factory: 2"))
            << name;
    }
}

TEST_F(TestFactoryTest, NullTestIsPassedOnWithoutComplaint)
{
    LogCapture log;
    TestFactory factory("fake_null");
    ASSERT_TRUE(factory.isValid());
    EXPECT_EQ(factory.create(), nullptr);
    // A missing test must not be mistaken for a version mismatch.
    EXPECT_EQ(log.countContaining("API version mismatch"), 0u);
}

TEST_F(TestFactoryTest, UnknownAndUnsafeNamesBindNothing)
{
    // fake_v1 is a real export, so its variants with a trailing space or newline show that a name
    // is neither trimmed nor repaired before the lookup.
    for (const char* name : {"no_such_factory", "../fake_v1", "fake/v1", "fake_v1 ", "", "fake_v1\n"})
    {
        TestFactory factory(name);
        EXPECT_FALSE(factory.isValid()) << name;
        EXPECT_EQ(factory.create(), nullptr) << name;
    }
    LogCapture log;
    TestFactory refused("a/../b");
    EXPECT_EQ(log.countContaining("Refused factory name: a/../b"), 1u);
    // A null name gives an unbound factory, like the refused texts above.
    EXPECT_FALSE(TestFactory(nullptr).isValid());
}

TEST_F(TestFactoryTest, BindsTheShippedDiagnosticPlugin)
{
    const QString plugin = QString(CORVANE_PLUGIN_DIR) + "/cl_vesk.so";
    ASSERT_TRUE(QFile::exists(plugin)) << "cl_vesk is built with the tests";
    QLibrary library(plugin);
    // The hint puts the plugin's symbols in the process-wide scope. The factory below is given
    // just a name, not this library's handle.
    library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    TestFactory factory("cl_vesk");
    ASSERT_TRUE(factory.isValid());
    std::unique_ptr<tfw::TestBase> test(factory.create());
    ASSERT_TRUE(test);
    EXPECT_EQ(test->name(), "cl_vesk");
    EXPECT_EQ(test->progress(), 0.0f);
}

} // namespace
