/*
 * Tests the plug-in loader: the file name rules on bare strings, then real loading from temporary
 * folders filled with copies of a prebuilt fake plug-in. The loading tests check both the returned
 * count and the captured log, since the log shows which files were tried.
 */
#include "testfw/hostapp/qt/PluginLoader.h"

#include "zu/testing/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

const QString kFakePlugins = TFW_HOST_FAKE_PLUGIN_DIR;

TEST(PluginLoader, FileNameRules)
{
    struct Case
    {
        const char* path;
        bool taken;
    };
    // The last part of a path decides: "/p_d/cl_vesk.so" is taken despite its folder, and
    // "cl_vesk.so.1" is not, as it does not end in a library extension.
    const Case cases[] = {
        {"/p/cl_vesk.dll", true},    {"/p/cl_vesk.so", true},    {"/p/cl_vesk.dylib", true},
        {"/p/cl_vesk_d.dll", false}, {"/p/cl_vesk.DLL", false},  {"/p/a.b_d.dll", true},
        {"/p/a_d.b.so", false},      {"/p/cl_vesk.so.1", false}, {"/p/readme.txt", false},
        {"/p_d/cl_vesk.so", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPluginFileName(c.path), c.taken) << c.path;
}

TEST(PluginLoader, LoadsLibrariesBelowTheFolderAndSkipsTheRest)
{
    QTemporaryDir dir;
    const QString library = kFakePlugins + "/skip/fake_skip.so";
    ASSERT_TRUE(QFile::exists(library));
    for (const char* name :
         {"cl_vesk.so", "cl_vesk_d.so", "cl_vesk.SO", "a.b_d.so", "sub/deeper/in_sub.so", "notes.txt"})
    {
        // QFile::copy does not create folders, so the path for "sub/deeper" has to exist first.
        QDir().mkpath(QFileInfo(dir.path() + "/" + name).absolutePath());
        ASSERT_TRUE(QFile::copy(library, dir.path() + "/" + name)) << name;
    }
    // Has an accepted name but no library content, so it reaches load() and fails there.
    QFile broken(dir.path() + "/broken.so");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();

    LogCapture log;
    // Of the seven files, three load, broken.so fails, and three are skipped by name.
    EXPECT_EQ(loadPlugins(dir.path()), 3u);
    for (const char* name : {"cl_vesk.so", "a.b_d.so", "sub/deeper/in_sub.so"})
        EXPECT_TRUE(
            log.contains("[INFO ]: " + (dir.path() + "/" + name).toStdString() + " sucessfully loaded"))
            << name;
    EXPECT_TRUE(log.contains("[WARN ]: failed to load: " + (dir.path() + "/broken.so").toStdString()));
    EXPECT_EQ(log.countContaining("_d.so"), 1u); // a.b_d.so only
    // Files skipped by name leave no log line, neither loaded nor failed.
    EXPECT_EQ(log.countContaining(".SO"), 0u);
}

TEST(PluginLoader, MissingOrEmptyFolderLoadsNothing)
{
    QTemporaryDir dir;
    EXPECT_EQ(loadPlugins(dir.path()), 0u);
    EXPECT_EQ(loadPlugins(dir.path() + "/missing"), 0u);
}

} // namespace
