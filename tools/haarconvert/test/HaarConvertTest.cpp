/*
 * Runs the built converter as a separate program and judges it by its exit status, its output
 * files and its error text. One test repeats both steps of the conversion and compares the results
 * with the files in the bundle, so a change in the converter or its inputs shows up as a
 * difference in bytes. The other two feed it small broken documents and expect a refusal. Each
 * test works in its own temporary folder.
 */
#include "tests/support/ClTestSupport.h"
#include "zu/testing/Command.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{

const std::string bundle = CORVANE_BUNDLE_DIR "/data/cvx/";

// A file that cannot be opened reads as an empty string, not as an error.
std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Its exit status; -1 when it did not exit.
int run(const std::string& arguments)
{
    return zutest::runCommand(std::string(HAARCONVERT_PROGRAM) + " " + arguments).exitCode;
}

TEST(HaarConvert, AnotherRunGivesTheSameCascadeAndKernels)
{
    TempFolder folder;
    const std::string xml = folder.readPath() + "cascade.xml";
    const std::string stages = folder.readPath() + "stages.cl";
    const std::string kernels = folder.readPath() + "violajones.cl";
    // ASSERT stops the test here, since the next command reads the table this one writes.
    ASSERT_EQ(run(std::string(HAARCONVERT_SOURCE) + " " + xml + " " + stages), 0);
    ASSERT_EQ(run("--kernel " + stages + " " + HAARCONVERT_KERNEL_TEXT + " " + kernels), 0);
    const std::string built = bytesOf(bundle + "media/common/facedetect/haarcascade_frontalface_alt.xml");
    // Without this, a missing bundle file and a missing result would both read as empty and
    // compare equal.
    ASSERT_FALSE(built.empty());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole documents.
    EXPECT_TRUE(bytesOf(xml) == built);
    EXPECT_EQ(bytesOf(kernels), bytesOf(bundle + "src_cl/common/facedetect/violajones.cl"));
    const std::string table = bytesOf(stages);
    // The line break in the sought text pins the number's end: 220 would not match.
    EXPECT_NE(table.find("#define HAAR_STAGE_COUNT 22\n"), std::string::npos);
    EXPECT_NE(table.find("#define HAAR_TREE_COUNT 2135\n"), std::string::npos);
    // Searching backwards from position 0 can match there alone, so this asks whether the kernels
    // begin with the table.
    EXPECT_EQ(bytesOf(kernels).rfind(table, 0), 0u);
}

TEST(HaarConvert, RefusesWhatItCannotConvert)
{
    TempFolder folder;
    const std::string out = folder.readPath() + "out.xml " + folder.readPath() + "out.cl";
    struct Case
    {
        const char* name;
        const char* document;
    };
    // The third document has eight node words where a stump has four; the fourth asks for feature
    // 3 of an empty list.
    const Case cases[] = {
        {"not xml", "<opencv_storage><cascade>"},
        {"no stages",
         "<opencv_storage><cascade><width>20</width><height>20</height></cascade></opencv_storage>"},
        {"a tree of two nodes", "<opencv_storage><cascade><width>20</width><height>20</"
                                "height><stages><_><stageThreshold>1</stageThreshold>"
                                "<weakClassifiers><_><internalNodes>1 -1 0 0.5 0 -2 1 "
                                "0.2</internalNodes><leafValues>1 2 3</leafValues></_>"
                                "</weakClassifiers></_></stages><features/></cascade></opencv_storage>"},
        {"a feature index past the list",
         "<opencv_storage><cascade><width>20</width><height>20</height><stages><_><stageThreshold>1</"
         "stageThreshold>"
         "<weakClassifiers><_><internalNodes>0 -1 3 0.5</internalNodes><leafValues>1 2</leafValues></_>"
         "</weakClassifiers></_></stages><features/></cascade></opencv_storage>"},
    };
    for (const Case& c : cases)
    {
        folder.write("in.xml", c.document);
        EXPECT_NE(run(folder.readPath() + "in.xml " + out), 0) << c.name;
    }
    // Without arguments the program prints its usage and returns 2.
    EXPECT_NE(run(""), 0);
}

TEST(HaarConvert, NamesWhyTheXmlLibraryMustNotReadASource)
{
    TempFolder folder;
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<_>";
    // The first document has a three-byte mark and 18 characters up to "1.0", so the lone lead
    // byte E2 sits at offset 21.
    const struct
    {
        std::string document;
        const char* fault;
    } cases[] = {
        {"\xEF\xBB\xBF<?xml version=\"1.0\xE2", "the XML text is not well-formed UTF-8 at byte 21"},
        {"<opencv_storage>" + deep, "the XML text nests elements deeper than 256 levels"},
    };
    for (const auto& c : cases)
    {
        folder.write("in.xml", c.document);
        const std::string in = folder.readPath() + "in.xml";
        const std::string errors = folder.readPath() + "errors.txt";
        // The redirection puts the error stream into a file, where the message can be checked as
        // well as the status.
        EXPECT_NE(zutest::runCommand(std::string(HAARCONVERT_PROGRAM) + " " + in + " " + folder.readPath() +
                                     "out.xml " + folder.readPath() + "out.cl 2>" + errors)
                      .exitCode,
                  0);
        EXPECT_NE(bytesOf(errors).find("cannot read " + in + ": " + c.fault), std::string::npos)
            << bytesOf(errors);
    }
}

} // namespace
