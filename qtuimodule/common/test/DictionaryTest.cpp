/*
 * Checks how a dictionary turns XML string tables into translated text, through its public calls
 * and, for refused texts, through what it prints to stderr. The order under test is addLanguage,
 * which parses and merges a table under a language name, then selectLanguage, which picks one of
 * the loaded names for a locale, then translate, which looks up a key and fills in arguments. The
 * fixture cases start with a selected English table, while the others build their own dictionary
 * to control what is loaded before the selection. A lookup that finds no usable text is expected
 * to give back the key itself.
 */
#include "qtuimodule/common/services/Dictionary.h"

#include <gtest/gtest.h>
#include <string>

using QtUI::Dictionary;

namespace
{

// The entries are pasted in unescaped, so callers can pass comments, CDATA sections or unclosed
// elements as real markup.
QString xml(const QString& entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><resources>" + entries + "</resources>";
}

// Neither argument is escaped: a text such as &e; stays an entity reference for the parser to
// meet.
QString entry(const QString& key, const QString& text)
{
    return "<string name=\"" + key + "\">" + text + "</string>";
}

class DictionaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dictionary.addLanguage("en",
                               xml(entry("Loading", "Loading %s...") + entry("Two", "%s and %s") +
                                   entry("Numbered", "%1$s of %2$s") + entry("Empty", "") +
                                   entry("Indented", "\n\t\tfirst line\n\t\tsecond line") +
                                   entry("Quote", "it\\'s \\\"quoted\\\" \\n") + entry("High", "%2 then %3") +
                                   entry("Percent", "%1$s%% done") + entry("Fill", "%1 and %2")));
        dictionary.selectLanguage("en_US");
    }

    // GoogleTest builds a new fixture object for each test, so a table merged in one test does not
    // reach the next.
    Dictionary dictionary;
};

TEST(DictionaryEmpty, LookupBeforeAnyLanguageIsSelectedReturnsTheKey)
{
    Dictionary dictionary;
    dictionary.addLanguage("en", xml(entry("OK", "Okay")));
    EXPECT_EQ(dictionary.translate("OK", {}), "OK");
}

TEST_F(DictionaryTest, TranslatesTable)
{
    struct Case
    {
        QString key;
        QStringList args;
        QString expected;
    };
    // Arguments go by placeholder number, not by order of appearance: "%2 then %3" with A and B
    // gives "B then %3", and a number without an argument stays in the text. A plain %s counts as
    // %1, so "%s and %s" with A and B gives "A and A", and without arguments it shows as %1. A
    // doubled percent sign is kept as it is. Tabs that indent a line go but line breaks stay, and
    // escaped quotes lose their backslash while a backslash followed by n remains two characters.
    const Case cases[] = {
        {"Loading", {"X"}, "Loading X..."},
        {"Missing", {}, "Missing"},
        {"Empty", {}, "Empty"},
        {"Two", {"A", "B"}, "A and A"},
        {"Numbered", {"A", "B"}, "A of B"},
        {"Fill", {"A"}, "A and %2"},
        {"High", {"A", "B"}, "B then %3"},
        {"High", {"A", "B", "C"}, "B then C"},
        {"Indented", {}, "\nfirst line\nsecond line"},
        {"Quote", {}, "it's \"quoted\" \\n"},
        {"Percent", {"42"}, "42%% done"},
        {"Loading", {}, "Loading %1..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dictionary.translate(c.key, c.args), c.expected) << c.key.toStdString();
}

TEST_F(DictionaryTest, MergingReplacesNamedEntriesAndKeepsTheOthers)
{
    // English is already selected here, so the merged texts must show without another
    // selectLanguage.
    dictionary.addLanguage("en", xml(entry("Loading", "Wait...") + entry("New", "new")));
    EXPECT_EQ(dictionary.translate("Loading", {}), "Wait...");
    EXPECT_EQ(dictionary.translate("New", {}), "new");
    EXPECT_EQ(dictionary.translate("Numbered", {"1", "2"}), "1 of 2");
}

TEST_F(DictionaryTest, TextThatDoesNotParseChangesNothing)
{
    dictionary.addLanguage("en", "");
    dictionary.addLanguage("fr", "<resources><string name=\"a\">");
    EXPECT_EQ(dictionary.languages(), QStringList{"en"});
    EXPECT_EQ(dictionary.translate("Loading", {"X"}), "Loading X...");
}

// Dictionary files come from the data folder: a text nested deeper than the DOM may recurse, or
// one declaring a document type (whose entities could nest elements unseen), is refused.
TEST_F(DictionaryTest, TextsTooDeepOrDeclaringADocumentTypeChangeNothing)
{
    QString deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<g>";
    // The first text also leaves its g elements unclosed, yet the depth is the reason expected, so
    // the limit has to act before the mismatched end tag is reached. In the second, the XML
    // declaration takes 21 bytes, which puts the document type at offset 21.
    const struct
    {
        QString text;
        std::string reason;
    } cases[] = {
        {xml(entry("Loading", "deep") + deep), "the XML text nests elements deeper than 256 levels"},
        {"<?xml version=\"1.0\"?><!DOCTYPE resources [<!ENTITY e \"x\">]><resources>" +
             entry("Loading", "&e;") + "</resources>",
         "the XML text declares a document type at byte 21"},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        dictionary.addLanguage("fr", c.text);
        const std::string errors = testing::internal::GetCapturedStderr();
        // Position 0 means that nothing else may be printed ahead of the message.
        EXPECT_EQ(errors.find("[Dictionary] : Error on parsing XML: " + c.reason), 0u) << errors;
    }
    EXPECT_EQ(dictionary.languages(), QStringList{"en"});
}

TEST(DictionaryLanguages, EntriesTakeTheirTextsWithoutMarkupAndCommentsAreIgnored)
{
    Dictionary dictionary;
    dictionary.addLanguage("en", xml("<!-- note --><string name=\"Body\"><![CDATA[a <b>]]> c</string>"
                                     "<item name=\"Other\">tag does not matter</item>"));
    dictionary.selectLanguage("en");
    EXPECT_EQ(dictionary.translate("Body", {}), "a <b> c");
    EXPECT_EQ(dictionary.translate("Other", {}), "tag does not matter");
}

TEST(DictionaryLanguages, DocumentWithoutEntriesAddsNoLanguage)
{
    Dictionary dictionary;
    dictionary.addLanguage("fr", xml(""));
    EXPECT_TRUE(dictionary.isEmpty());
}

TEST(DictionaryLanguages, SelectionByLocale)
{
    struct Case
    {
        QStringList loaded;
        QString locale;
        QString key; // translated to the name of the chosen language
        QStringList languagesAfter;
    };
    // The language part of the locale decides, not the region: de_DE gets de-AT, the first German
    // entry in the list, although de-DE is loaded. A locale with no matching language, such as
    // ja_JP, falls back to en.
    const Case cases[] = {
        {{"en", "fr"}, "fr_CA", "fr", {"en", "fr"}},
        {{"en", "fr"}, "ja_JP", "en", {"en", "fr"}},
        {{"de-AT", "de-DE", "en"}, "de_DE", "de-AT", {"de-AT", "de-DE", "en"}},
        {{"en", "pt-BR"}, "pt_BR", "pt-BR", {"en", "pt-BR"}},
    };
    for (const Case& c : cases)
    {
        Dictionary dictionary;
        for (const QString& language : c.loaded)
            dictionary.addLanguage(language, xml(entry("Which", language)));
        dictionary.selectLanguage(c.locale);
        EXPECT_EQ(dictionary.translate("Which", {}), c.key) << c.locale.toStdString();
        EXPECT_EQ(dictionary.languages(), c.languagesAfter) << c.locale.toStdString();
    }
}

TEST(DictionaryLanguages, OnlyAnotherLanguageLoadedGivesAnEmptyEnglish)
{
    Dictionary dictionary;
    dictionary.addLanguage("fr", xml(entry("OK", "D'accord")));
    int loaded = 0;
    // A functor connected without a context object runs inside the emitting call, so the count is
    // current once selectLanguage returns.
    QObject::connect(&dictionary, &Dictionary::dictionaryLoaded, [&] { ++loaded; });
    dictionary.selectLanguage("ja_JP");
    // Selecting added an empty en beside fr, so the lookup below gives the key and not the French
    // text.
    EXPECT_EQ(dictionary.languages(), (QStringList{"en", "fr"}));
    EXPECT_EQ(dictionary.translate("OK", {}), "OK");
    EXPECT_EQ(loaded, 1);
}

TEST(DictionaryLanguages, EmptyDictionarySelectsNothing)
{
    Dictionary dictionary;
    int loaded = 0;
    QObject::connect(&dictionary, &Dictionary::dictionaryLoaded, [&] { ++loaded; });
    dictionary.selectLanguage("en_US");
    // With nothing loaded, no empty English is added and no signal is sent.
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(dictionary.isEmpty());
}

} // namespace
