// The documents' link check (tools/check-doc-links.sh) run on small git trees: a sound tree passes,
// with the links it does not follow (web and mail addresses, anchors, links inside code), and each
// planted link that leads to no file of the repository fails with the file and line that hold it.
#include "checks/test/PlantedTrees.h"
#include "zu/testing/Command.h"
#include "zu/testing/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using plantedtrees::Planted;
using zutest::shellQuoted;

namespace
{

// The sound case expects exit code 0, so every link here must resolve or be of a kind the script
// skips. docs/building.md has no heading for #linkers, so a pass shows that an anchor is cut off
// and not looked up. The two missing.md links sit in a code span and a fenced block; if either
// were read as a link, the sound case would fail.
const plantedtrees::Tree soundTree = {
    {"README.md",
     "# Probe\n"
     "![The page](docs/images/page.png)\n"
     "Run [the script](tools/run.sh), read [the docs](docs/) and [building](docs/building.md#linkers).\n"
     "Elsewhere: [a site](https://example.org/x), [mail](mailto:someone@example.org), [here](#probe).\n"
     "Code is no link: `[x](missing.md)`\n"
     "```\n[y](missing.md)\n```\n"
     "[reference]: tools/run.sh\n"},
    {"docs/building.md", "Back to [the README](../README.md) and [the script](../tools/run.sh).\n"},
    {"docs/images/page.png", "png"},
    {"tools/run.sh", "echo run\n"},
};

// The tree written below a fresh git repository, every file tracked.
fs::path trackedTree(const plantedtrees::Tree& files)
{
    const fs::path root = zutest::scratchFolder();
    plantedtrees::writeTree(root, files);
    // Staging is enough: git counts a file as tracked once it is in the index, so no commit and no
    // configured user are needed.
    const zutest::CommandRun added =
        zutest::runCommand("cd " + shellQuoted(root) + " && git init -q && git add .");
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns a
    // path.
    EXPECT_EQ(added.exitCode, 0) << added.output;
    return root;
}

zutest::CommandRun check(const fs::path& root)
{
    // Started through bash, so the script needs no execute permission.
    return zutest::runCommand("bash " +
                              shellQuoted(fs::path(CORVANE_SOURCE_DIR) / "tools/check-doc-links.sh") + " " +
                              shellQuoted(root));
}

TEST(DocLinksCheck, ASoundTreePasses)
{
    const zutest::CommandRun run = check(trackedTree(soundTree));
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(DocLinksCheck, AFileGitDoesNotTrackIsNoFileOfTheRepository)
{
    const fs::path root = trackedTree(soundTree);
    // Both files are written after git add, so they are on disk but not in the index. The link
    // reaches an existing file and must still be refused. The page holding it is untracked too, so
    // the script has to read pages git does not list yet.
    zutest::writeBytes(root / "notes.txt", "local\n");
    zutest::writeBytes(root / "docs/notes.md", "See [the notes](../notes.txt).\n");
    const zutest::CommandRun run = check(root);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("docs/notes.md:1: ../notes.txt: not a file of the repository"),
              std::string::npos)
        << run.output;
}

class PlantedLink : public ::testing::TestWithParam<Planted>
{
};

TEST_P(PlantedLink, FailsNamingFileAndLine)
{
    const zutest::CommandRun run = check(trackedTree(plantedtrees::withPlanted(soundTree, GetParam())));
    // Exactly 1, not just any failure: bash itself ends with 127 when it cannot find the script.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(GetParam().offence), std::string::npos) << run.output;
}

// An entry holds the case's name, the file, its whole text and the expected message, whose line
// counts within that text. In DocumentInASubfolder, ../building.md leads from docs/topics to
// docs/building.md and is fine, while building.md would be docs/topics/building.md, which does not
// exist.
const Planted plantedLinks[] = {
    {"MissingFile", "README.md", "Intro.\nSee [the guide](docs/guide.md).\n",
     "README.md:2: docs/guide.md: no such file or folder"},
    {"MissingPicture", "README.md", "![shot](docs/images/shot.png \"The page\")\n",
     "README.md:1: docs/images/shot.png: no such file or folder"},
    {"MissingFolder", "README.md", "The [benches](tools/bench/).\n",
     "README.md:1: tools/bench/: no such file or folder"},
    {"ReferenceDefinition", "README.md", "[guide][g]\n\n[g]: docs/guide.md\n",
     "README.md:3: docs/guide.md: no such file or folder"},
    {"SecondLinkOfALine", "README.md", "[ok](tools/run.sh) and [not](tools/stop.sh)\n",
     "README.md:1: tools/stop.sh: no such file or folder"},
    {"RelativeToTheRootNotThePage", "docs/building.md", "Run [the script](tools/run.sh).\n",
     "docs/building.md:1: tools/run.sh: no such file or folder"},
    {"OutsideTheRepository", "docs/building.md", "[passwords](../../etc/passwd)\n",
     "docs/building.md:1: ../../etc/passwd: leads outside the repository"},
    {"AbsolutePath", "README.md", "[script](/tools/run.sh)\n",
     "README.md:1: /tools/run.sh: not relative to the page"},
    {"DocumentInASubfolder", "docs/topics/files.md", "[up](../building.md) [wrong](building.md)\n",
     "docs/topics/files.md:1: building.md: no such file or folder"},
};

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink, ::testing::ValuesIn(plantedLinks),
                         [](const auto& info) { return plantedtrees::caseName(info.param); });

} // namespace
