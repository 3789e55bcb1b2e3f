/*
 * Checks how ResourceHandler derives its folders from the program's path, and how it chooses
 * between a synchronized local copy and the resource compiled into the program. Most tests put a
 * fake program file with a fixed modification time into a temporary folder, write local files
 * dated around that time, and then ask the handler for a descriptor, test list or translation. The
 * dictionary is filled while the handler is constructed, so localization files must be written
 * before that; descriptors and test lists are read when asked for. The consent tests share the
 * process-wide settings and application version, which their fixture resets around each test.
 */
#include "qtuimodule/common/services/ResourceHandler.h"

#include "qtuimodule/common/services/Dictionary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using QtUI::Dictionary;
using QtUI::ResourceHandler;

namespace
{

// The reference point for the "newer than the program" comparisons: local files are dated relative
// to it, for example addSecs(60) for a newer copy and addSecs(-60) for an older one.
const QDateTime kProgramTime(QDate(2024, 3, 1), QTime(12, 0, 0));

// Creates missing parent folders and replaces existing content. Without a valid modified time the
// file keeps the time of writing. A failed ASSERT leaves just this helper, so the calling test
// runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    // The content has to reach the file before its time is set; data still buffered would be
    // written on close and move the modification time to now.
    file.flush();
    if (modified.isValid())
    {
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// Where output goes when the program's folder does not end in "bin". It lies outside the temporary
// folder and is shared by the handlers that fall back to it.
QString userDataFolder()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

// Wraps string entries in the smallest dictionary file the tests need. The entries are inserted as
// they are, so they must already be valid XML.
QString strings(const QString& entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><resources>" + entries + "</resources>";
}

// A program file in <temp>/<folder>, last modified at kProgramTime.
class HandlerFixture : public ::testing::Test
{
protected:
    // Creates the file as well as naming it, because the handler takes its reference time from the
    // file's modification time. With "bin" as folder the output lands in <temp>/output, which
    // several tests below rely on.
    QString program(const QString& folder)
    {
        const QString path = dir.path() + "/" + folder + "/corvane_client";
        writeFile(path, "program", kProgramTime);
        return path;
    }

    QTemporaryDir dir;
    // Handed to the handlers by pointer. As a fixture member it outlives the handlers that the
    // tests create as locals.
    Dictionary dictionary;
};

using ResourceHandlerFolders = HandlerFixture;

TEST_F(ResourceHandlerFolders, LayoutFollowsHowTheProgramFolderEnds)
{
    struct Case
    {
        QString folder;
        QString plugins; // below the temporary folder
        bool outputBesideProgram;
    };
    // The ending is compared with case and without a separator: "cabin" counts as "bin" and puts
    // plugins one level up, while "Bin" and "macos" match nothing and keep plugins inside the
    // program's folder. "Contents/MacOS" moves plugins to the neighbouring Resources folder but
    // still sends output to the user data folder.
    const Case cases[] = {
        {"app/Contents/MacOS", "app/Contents/Resources/plugins", false},
        {"corvane/bin", "corvane/plugins", true},
        {"corvane/cabin", "corvane/plugins", true},
        {"corvane/Bin", "corvane/Bin/plugins", false},
        {"corvane/macos", "corvane/macos/plugins", false},
        {"corvane", "corvane/plugins", false},
    };
    for (const Case& c : cases)
    {
        ResourceHandler resourceHandler(program(c.folder), &dictionary, "en_US");
        // For "corvane/bin" this is <temp>/corvane/bin/../output, which cleans to
        // <temp>/corvane/output.
        const QString output = c.outputBesideProgram
                                   ? QDir::cleanPath(dir.path() + "/" + c.folder + "/../output")
                                   : userDataFolder();
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(resourceHandler.getPluginsPath(), QDir::cleanPath(dir.path() + "/" + c.plugins));
        EXPECT_EQ(resourceHandler.getOutputPath(), output);
        EXPECT_EQ(resourceHandler.getSynchronizedPath(), output + "/synchronized");
        EXPECT_EQ(resourceHandler.getConfigPath(), output + "/synchronized/config");
        EXPECT_EQ(resourceHandler.getDataPath(), output + "/synchronized/data");
        EXPECT_EQ(resourceHandler.getLocalizationPath(), output + "/synchronized/localization");
        EXPECT_EQ(resourceHandler.getResultsPath(), output + "/results");
        EXPECT_EQ(resourceHandler.getLogsPath(), output + "/logs");
        EXPECT_TRUE(QFileInfo(resourceHandler.getSynchronizedPath()).isDir());
        // Absence can be checked just here, since the temporary folder starts out empty, while the
        // user data folder may hold folders from earlier use.
        if (c.outputBesideProgram)
        {
            // Only the synchronisation and the sessions make these.
            EXPECT_FALSE(QFileInfo::exists(resourceHandler.getConfigPath()));
            EXPECT_FALSE(QFileInfo::exists(resourceHandler.getResultsPath()));
        }
    }
}

TEST_F(ResourceHandlerFolders, FixedFormatsAndSmallHelpers)
{
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    EXPECT_EQ(resourceHandler.getSessionDateFormat(), "yyyy-MM-dd_hh-mm-ss");
    EXPECT_EQ(resourceHandler.getDisplayDateFormat(), "dd MMM yyyy hh:mm:ss");
    EXPECT_EQ(resourceHandler.applicationTimestamp(), kProgramTime);
    EXPECT_EQ(ResourceHandler::withTrailingSlash("a/b"), "a/b/");
    EXPECT_EQ(ResourceHandler::withTrailingSlash("a/b/"), "a/b/");
    // The name comes from the dictionary's testListFile entry, which the constructor has loaded by
    // now.
    EXPECT_EQ(resourceHandler.getTestListFileName(), "tests-en.json");
}

TEST(ResourceHandlerMasking, HomeFolderBecomesTilde)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(ResourceHandler::maskHomePath("/opt/corvane/bin"), "/opt/corvane/bin");
    // Each occurrence is replaced, not just a leading one, so lists of paths joined by ':' are
    // masked too.
    EXPECT_EQ(ResourceHandler::maskHomePath(home + "/a:" + home + "/b"), "~/a:~/b");
    // The match is case-sensitive: an upper-cased home folder is left as it stands.
    EXPECT_EQ(ResourceHandler::maskHomePath(home.toUpper() + "/a"), home.toUpper() + "/a");
    EXPECT_EQ(ResourceHandler::maskHomePathStd(""), "");
    EXPECT_EQ(ResourceHandler::maskHomePathStd((home + "/x").toStdString()), "~/x");
}

TEST_F(HandlerFixture, ReadAndRemoveFiles)
{
    const QString path = dir.path() + "/text.txt";
    QString text = "unchanged";
    // A failed read gives false and leaves the caller's text untouched, so a default set
    // beforehand survives.
    EXPECT_FALSE(ResourceHandler::readTextFile(path, text));
    EXPECT_EQ(text, "unchanged");
    // The three leading bytes are the UTF-8 byte order mark, which must not appear in the text
    // read. The hex escape ends there because 'l' is no hex digit; a text starting with a letter
    // from a to f would be swallowed by it.
    writeFile(path, "\xEF\xBB\xBFline one\nline two\n");
    ASSERT_TRUE(ResourceHandler::readTextFile(path, text));
    EXPECT_EQ(text, "line one\nline two\n");

    EXPECT_TRUE(ResourceHandler::removeFileIfExists(path));
    EXPECT_FALSE(QFile::exists(path));
    // A file that is already gone counts as removed, so calling this twice is no error.
    EXPECT_TRUE(ResourceHandler::removeFileIfExists(path));
}

// The settings store of the test program (isolated HOME).
class ResourceHandlerConsent : public HandlerFixture
{
protected:
    // The version has to be set before any marker is computed, because the expected hashes below
    // hold for 1.5.6.
    void SetUp() override
    {
        QSettings().clear();
        QCoreApplication::setApplicationVersion("1.5.6");
    }
    // Settings and version belong to the whole process, so leaving them set would carry consent
    // over into later tests.
    void TearDown() override
    {
        QSettings().clear();
        QCoreApplication::setApplicationVersion(QString());
    }
};

TEST_F(ResourceHandlerConsent, MarkersAreMd5OfNameVersionAndWord)
{
    EXPECT_EQ(ResourceHandler::consentMarker("eula"), QByteArray("0de1c02086f3ec109d59c8ada7d28b39"));
    EXPECT_EQ(ResourceHandler::consentMarker("privacy"), QByteArray("2560b899435757e8e01095e07c917bc8"));
    // A word other than the two known ones gives no marker at all, rather than a hash of an
    // unknown word.
    EXPECT_TRUE(ResourceHandler::consentMarker("other").isEmpty());
}

TEST_F(ResourceHandlerConsent, ConsentHoldsOnlyForTheVersionItWasGivenFor)
{
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    EXPECT_FALSE(resourceHandler.isEulaAccepted());
    EXPECT_FALSE(resourceHandler.isPrivacyAccepted());
    resourceHandler.setEulaAccepted();
    EXPECT_TRUE(resourceHandler.isEulaAccepted());
    // The two consents are stored apart: accepting one must not accept the other.
    EXPECT_FALSE(resourceHandler.isPrivacyAccepted());
    resourceHandler.setPrivacyAccepted();
    EXPECT_TRUE(resourceHandler.isConsentGiven("privacy"));
    EXPECT_EQ(QSettings().value("eula").toByteArray(), QByteArray("0de1c02086f3ec109d59c8ada7d28b39"));

    // The stored markers stay as they are; the marker expected for the new version differs from
    // them, so both consents lapse without anything being deleted.
    QCoreApplication::setApplicationVersion("1.5.7");
    EXPECT_FALSE(resourceHandler.isEulaAccepted());
    EXPECT_FALSE(resourceHandler.isPrivacyAccepted());

    // A stored value of 32 hex digits followed by a space is not taken as consent.
    QSettings().setValue("eula", QByteArray("9a7dabfe39b11d33d03aa598adad5e87 "));
    EXPECT_FALSE(resourceHandler.isEulaAccepted());
}

TEST_F(ResourceHandlerConsent, LastSyncedIsStoredAsTextAndAFailedWriteIsReported)
{
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    EXPECT_EQ(resourceHandler.lastSynced(), "");
    EXPECT_TRUE(resourceHandler.setLastSynced("2024-05-01T10:00:00"));
    EXPECT_EQ(resourceHandler.lastSynced(), "2024-05-01T10:00:00");
    const QString file = QSettings().fileName();
    QString stored;
    ASSERT_TRUE(ResourceHandler::readTextFile(file, stored));
    // The readable key=value line shows that the value is kept as a string; a QDateTime would be
    // stored by QSettings in its encoded @DateTime form.
    EXPECT_TRUE(stored.contains("lastSynced=2024-05-01T10:00:00")) << stored.toStdString();

    // A folder where the settings file belongs cannot be written over.
    ASSERT_TRUE(QFile::remove(file));
    // This works just because the settings file was removed right before: mkpath cannot make a
    // folder where a file of that name stands.
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_FALSE(resourceHandler.setLastSynced("2024-06-01T10:00:00"));
    // Without this the folder would stay where the settings file belongs, and the settings of
    // later tests could not be written.
    EXPECT_TRUE(QDir(file).removeRecursively());
}

using ResourceHandlerLookup = HandlerFixture;

TEST_F(ResourceHandlerLookup, DescriptorCopyIsUsedOnlyWhenNewerThanTheProgram)
{
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    QString resource;
    ASSERT_TRUE(ResourceHandler::readTextFile(":/cl_vesk.json", resource));
    const QString local = resourceHandler.getConfigPath() + "/cl_vesk.json";

    struct Case
    {
        int secondsAfterProgram;
        bool localUsed;
    };
    // The copy must be strictly newer: at 0 seconds, the same time as the program, the resource
    // still wins. One handler serves all three cases, so the choice is made again at each call.
    for (const Case c : {Case{-60, false}, Case{0, false}, Case{60, true}})
    {
        writeFile(local, "{\"local\": true}", kProgramTime.addSecs(c.secondsAfterProgram));
        EXPECT_EQ(resourceHandler.getTestDescriptor("cl_vesk"), c.localUsed ? "{\"local\": true}" : resource)
            << c.secondsAfterProgram;
    }
}

TEST_F(ResourceHandlerLookup, DescriptorWithoutAnySourceIsEmptyAndUnsafeIdsAreRefused)
{
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    EXPECT_TRUE(resourceHandler.getTestDescriptor("cl_missing").isEmpty());
    for (const char* id : {"../cl_vesk", "config/cl_vesk", "..", ""})
    {
        // This is where "../cl_vesk" would lead from the config folder:
        // synchronized/config/../cl_vesk.json is synchronized/cl_vesk.json. The file exists and is
        // newer than the program, so an empty answer shows that the id itself was refused and not
        // that the file was absent.
        writeFile(resourceHandler.getSynchronizedPath() + "/cl_vesk.json", "{}", kProgramTime.addSecs(60));
        EXPECT_TRUE(resourceHandler.getTestDescriptor(id).isEmpty()) << id;
    }
    // A plain id still finds its resource, so the empty answers above do not come from a lookup
    // that fails for everything.
    EXPECT_FALSE(resourceHandler.getTestDescriptor("cl_tollek").isEmpty());
}

// Test lists arrive by signal; the handler keeps the last good one.
class ResourceHandlerTestList : public HandlerFixture
{
protected:
    void SetUp() override
    {
        resourceHandler.reset(new ResourceHandler(program("bin"), &dictionary, "en_US"));
        // Connected before a test loads a list, so the first emission is counted. lastIds holds
        // just the latest list, in the order it was sent.
        QObject::connect(resourceHandler.get(), &ResourceHandler::sendTestList,
                         [this](const tfw::TestList& list)
                         {
                             ++emitted;
                             lastIds.clear();
                             for (const tfw::TestInfo& info : list)
                                 lastIds.push_back(info.test_id);
                         });
    }

    QString localList() const { return resourceHandler->getConfigPath() + "/tests-en.json"; }

    // Declared in the derived fixture, so it is destroyed before the base class's dictionary and
    // temporary folder.
    std::unique_ptr<ResourceHandler> resourceHandler;
    int emitted = 0;
    std::vector<std::string> lastIds;
};

// The order matters, as the tests compare whole vectors: a change to the compiled-in list, even a
// reordering, has to be repeated here.
const std::vector<std::string> kCompiledInIds{"cl_peskar", "cl_driftel", "cl_zarvex", "cl_morlund",
                                              "cl_tollek"};

// Builds a valid test list whose entries differ just in their id. Tests below edit the text by
// searching for exact pieces of it, so a change of spacing or field order here makes those
// replacements miss without a word.
QByteArray listOf(const std::vector<std::string>& ids)
{
    QByteArray text = "[";
    // The text is longer than the opening bracket from the second entry on, which is when a comma
    // is needed.
    for (const std::string& id : ids)
        text += QByteArray(text.size() > 1 ? "," : "") + "{\"version\": 1, \"test_id\": \"" + id.c_str() +
                "\", \"title\": \"t\", \"group\": \"g\", \"description\": \"d\", \"minimum_api\": [], "
                "\"run_order\": 0, \"force_running_alone\": false}";
    return text + "]";
}

TEST_F(ResourceHandlerTestList, CompiledInListWhenNoNewerCopy)
{
    // Dated exactly as the program, so it is not newer and the compiled-in list is used.
    writeFile(localList(), listOf({"local"}), kProgramTime);
    resourceHandler->loadTestList();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(lastIds, kCompiledInIds);
    EXPECT_TRUE(resourceHandler->getTestInfo("cl_zarvex").multi_context_enabled);
    EXPECT_EQ(resourceHandler->getTestInfo("cl_zarvex").run_order, 4);
    // An unknown id gives an entry with an empty test_id, which is how a caller can tell that
    // nothing was found.
    EXPECT_EQ(resourceHandler->getTestInfo("cl_unknown").test_id, "");
}

TEST_F(ResourceHandlerTestList, NewerCopyWinsAndRepeatedIdsKeepTheLaterEntry)
{
    QByteArray text = listOf({"a", "b", "a"});
    text.replace("\"test_id\": \"b\", \"title\": \"t\"", "\"test_id\": \"b\", \"title\": \"second\"");
    // The closing "}]" occurs just once, after the last entry, so this changes the second "a"
    // alone: the first keeps run_order 0 and the last gets 9.
    text.replace("\"run_order\": 0, \"force_running_alone\": false}]",
                 "\"run_order\": 9, \"force_running_alone\": false}]");
    writeFile(localList(), text, kProgramTime.addSecs(1));
    resourceHandler->loadTestList();
    // The emitted list still holds both entries for "a"; it is the lookup by id that keeps the
    // later one, hence the 9 below.
    EXPECT_EQ(lastIds, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(resourceHandler->getTestInfo("a").run_order, 9);
    EXPECT_EQ(resourceHandler->getTestInfo("b").title, "second");
}

TEST_F(ResourceHandlerTestList, InvalidNewerCopyKeepsThePreviousListAndEmitsNothing)
{
    // Loads the compiled-in list first, so that there is a good list to keep when the next load
    // fails.
    resourceHandler->loadTestList();
    ASSERT_EQ(emitted, 1);
    // Cut off in the middle of an object. Being newer than the program it is the copy chosen, and
    // its failure does not send the handler back for another emission.
    writeFile(localList(), "[{\"version\": 1", kProgramTime.addSecs(60));
    resourceHandler->loadTestList();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(resourceHandler->getTestInfo("cl_tollek").test_id, "cl_tollek");
}

TEST_F(ResourceHandlerTestList, EntriesWithUnsafeIdsAreLeftOut)
{
    // Just the offending entries are dropped; the rest of the list is still used and sent.
    writeFile(localList(), listOf({"cl_ok", "../../escape", "sub/dir"}), kProgramTime.addSecs(60));
    resourceHandler->loadTestList();
    EXPECT_EQ(lastIds, std::vector<std::string>{"cl_ok"});
}

TEST_F(HandlerFixture, UnsafeTestListFileNameFallsBackToTheResource)
{
    const QString folder = dir.path() + "/bin";
    program("bin");
    // Must be in place before the handler is constructed, since that is when the dictionary reads
    // it. Its newer date keeps the compiled-in English strings from overlaying the testListFile
    // entry.
    writeFile(dir.path() + "/output/synchronized/localization/strings_en.xml",
              strings("<string name=\"testListFile\">../../evil.json</string>").toUtf8(),
              kProgramTime.addSecs(60));
    // A valid, newer list at the very place the name leads to:
    // output/synchronized/config/../../evil.json is output/evil.json. If the name were followed,
    // "evil" would be received instead of the compiled-in ids.
    writeFile(dir.path() + "/output/evil.json", listOf({"evil"}), kProgramTime.addSecs(60));
    ResourceHandler resourceHandler(folder + "/corvane_client", &dictionary, "en_US");
    std::vector<std::string> ids;
    QObject::connect(&resourceHandler, &ResourceHandler::sendTestList,
                     [&](const tfw::TestList& list)
                     {
                         for (const tfw::TestInfo& info : list)
                             ids.push_back(info.test_id);
                     });
    resourceHandler.loadTestList();
    EXPECT_EQ(ids, kCompiledInIds);
}

using ResourceHandlerDictionaries = HandlerFixture;

TEST_F(ResourceHandlerDictionaries, WithoutLocalFilesTheEnglishResourceIsUsed)
{
    // The capture has to surround the constructor, because the missing localization folder is
    // reported from there.
    testing::internal::CaptureStderr();
    ResourceHandler resourceHandler(program("bin"), &dictionary, "de_DE");
    const std::string errors = testing::internal::GetCapturedStderr();
    // The doubled word belongs to the expected message.
    EXPECT_NE(errors.find("[Resourcehandler]: Cannot open directory directory: "), std::string::npos);
    EXPECT_EQ(dictionary.languages(), QStringList{"en"});
    EXPECT_EQ(dictionary.translate("TabHome", {}), "Home");
    EXPECT_EQ(dictionary.translate("testListFile", {}), "tests-en.json");
    EXPECT_EQ(dictionary.translate("LoadingTest", {"Dravok"}), "Loading Dravok...");
    EXPECT_EQ(dictionary.translate("Version", {"1.5.6"}), "Version 1.5.6");
    // Arguments fill the placeholders in order, and the doubled percent sign comes through
    // unchanged: translate does not treat the text as a printf format.
    EXPECT_EQ(dictionary.translate("SyncronizingLoadingString", {"42", "13", "300"}),
              "Synchronizing files 42%% (13 / 300 MB)");
    EXPECT_EQ(dictionary.translate("BestResults", {}), "Best Results");
    EXPECT_EQ(dictionary.translate("Results_NoResultsYet", {}), "No results yet.");
    // The text holds a backslash followed by an n, two characters, and translate does not turn
    // them into a line break.
    EXPECT_EQ(dictionary.translate("CannotLoadOpenCLBody", {}),
              "Failed to load OpenCL.dll.\\nPlease reinstall graphics driver or the OpenCL SDK.");
    EXPECT_EQ(dictionary.translate("Corvane", {}), "Corvane");
    EXPECT_TRUE(dictionary.translate("LicenseDialogBody", {}).contains("LICENSE AGREEMENT"));
}

TEST_F(ResourceHandlerDictionaries, LocalFilesAreLoadedAndOlderOnesOverlaidByTheResource)
{
    const QString localization = dir.path() + "/output/synchronized/localization";
    writeFile(localization + "/strings_fr.xml", strings("<string name=\"TabHome\">Accueil</string>").toUtf8(),
              kProgramTime.addSecs(60));
    // Older than the program, so the English resource is laid over it: TabHome becomes "Home",
    // while OnlyLocal, which the resource lacks, stays.
    writeFile(localization + "/strings_en.xml",
              strings("<string name=\"TabHome\">Old home</string><string name=\"OnlyLocal\">kept</string>")
                  .toUtf8(),
              kProgramTime.addSecs(-60));
    // Neither its name nor its content fits a dictionary, and it must not add a language to the
    // list checked below.
    writeFile(localization + "/notes.xml", "not a dictionary");

    ResourceHandler resourceHandler(program("bin"), &dictionary, "fr_FR");
    EXPECT_EQ(dictionary.languages(), (QStringList{"en", "fr"}));
    EXPECT_EQ(dictionary.translate("TabHome", {}), "Accueil");
    dictionary.selectLanguage("en_US");
    EXPECT_EQ(dictionary.translate("TabHome", {}), "Home");
    EXPECT_EQ(dictionary.translate("OnlyLocal", {}), "kept");
}

TEST_F(ResourceHandlerDictionaries, LocalFileAsOldAsTheProgramIsNotOverlaid)
{
    // The same age is enough here: a local dictionary is overlaid just when it is older, whereas a
    // descriptor copy of the same age as the program loses to the resource.
    writeFile(dir.path() + "/output/synchronized/localization/strings_en.xml",
              strings("<string name=\"TabHome\">Start</string>").toUtf8(), kProgramTime);
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    EXPECT_EQ(dictionary.translate("TabHome", {}), "Start");
    // A missing string comes back as its own key. It also shows that the resource was not merged
    // in.
    EXPECT_EQ(dictionary.translate("TabResults", {}), "TabResults");
}

using ResourceHandlerFiles = HandlerFixture;

TEST_F(ResourceHandlerFiles, CompareFilesAreLookedUpInTheCompareFolder)
{
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    // Without a compare folder both calls give null strings instead of failing.
    EXPECT_TRUE(resourceHandler.findCompareSqliteFile().isNull());
    EXPECT_TRUE(resourceHandler.readCompareXml().isNull());

    const QString compare = resourceHandler.getSynchronizedPath() + "/compare";
    // The upper-case extension must be found too, and the path returned keeps the file's own
    // spelling.
    writeFile(compare + "/devices.SQLITE", "sqlite");
    writeFile(compare + "/devices.xml", "<devices/>");
    // A folder with a fitting name must not be taken for the database file.
    QDir().mkpath(compare + "/folder.sqlite");
    EXPECT_EQ(resourceHandler.findCompareSqliteFile(), compare + "/devices.SQLITE");
    EXPECT_EQ(resourceHandler.readCompareXml(), "<devices/>");
}

TEST_F(ResourceHandlerFiles, CertificatePathIsInTheOutputFolder)
{
    ResourceHandler resourceHandler(program("bin"), &dictionary, "en_US");
    const QString expected = resourceHandler.getOutputPath() + "/.certificate";
    ASSERT_TRUE(QFile::exists(":/Certificates.pem")) << "the certificate bundle is compiled in";
    const QString path = resourceHandler.getCertificatePath();
    EXPECT_EQ(path, expected);
    QString copy;
    QString resource;
    ASSERT_TRUE(ResourceHandler::readTextFile(path, copy));
    ASSERT_TRUE(ResourceHandler::readTextFile(":/Certificates.pem", resource));
    EXPECT_EQ(copy, resource);
    EXPECT_EQ(resourceHandler.getCertificatePath(), expected); // replaced, not refused
    // No temporary file may stay behind after the two calls; the Hidden filter is needed to list
    // names that start with a dot.
    EXPECT_TRUE(
        QDir(resourceHandler.getOutputPath()).entryList({"*.tmp"}, QDir::Hidden | QDir::Files).isEmpty());
}

} // namespace

namespace
{

TEST(ResourceHandlerInitialize, LogsItsFoldersAndRecordsTheManagers)
{
    ResourceHandler* resourceHandler = ResourceHandler::instance();
    ASSERT_EQ(resourceHandler, ResourceHandler::instance());
    int historyEmitted = 0;
    QObject::connect(resourceHandler, &ResourceHandler::sendResultHistoryEntries,
                     [&](const std::vector<std::string>&) { ++historyEmitted; });
    // The folder lines are expected on standard output, so the capture starts before initialize()
    // and ends right after it.
    testing::internal::CaptureStdout();
    resourceHandler->initialize();
    const std::string echoed = testing::internal::GetCapturedStdout();
    // The folders are expected in masked form, and the newline in the search makes sure that the
    // path ends there and is not just the start of a longer one.
    for (const QString& line :
         {"output: " + ResourceHandler::maskHomePath(resourceHandler->getOutputPath()),
          "config: " + ResourceHandler::maskHomePath(resourceHandler->getConfigPath()),
          "data: " + ResourceHandler::maskHomePath(resourceHandler->getDataPath()),
          "plugins: " + ResourceHandler::maskHomePath(resourceHandler->getPluginsPath())})
        EXPECT_NE(echoed.find(line.toStdString() + "\n"), std::string::npos) << echoed;
    // The home folder must not appear unmasked anywhere in the output, not just in the four lines
    // above.
    EXPECT_EQ(echoed.find(QDir::homePath().toStdString()), std::string::npos);
    EXPECT_NE(resourceHandler->networkManager(), nullptr);
    EXPECT_NE(resourceHandler->databaseManager(), nullptr);
    // Initializing loads the result history once, and the signal is sent even if there are no
    // results to show.
    EXPECT_EQ(historyEmitted, 1);
}

} // namespace
