/*
 * Checks how the sync client reads a manifest: a test hands over JSON text, a local canned server
 * answers with it, and connect() turns it into a status and a list of items that the test
 * inspects. The server must be running before the client is created, because its address goes into
 * the client's URL. Manifests that must be refused sit in a table and share one parameterised
 * test, while cases that need a special server or client state have their own. The last test
 * covers createSyncDir() alone, with no server behind the addresses.
 */
#include "syncdir/src/syncdir_http.h"
#include "syncdir/src/test/SyncTestSupport.h"

#include <gtest/gtest.h>

namespace syncdir
{
namespace
{

using namespace syncdir::test;

// The MD5 of zero bytes, in step with the size 0 that entry() declares.
const std::string emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// Serves one manifest text at /sync/manifest.json (gzip when asked for gzipped).
class ConnectTest : public ::testing::Test
{
protected:
    // body is filled before the server exists, since the handler reads it through this at request
    // time; gzipped is copied into the handler because the parameter is gone by then.
    void serve(const std::string& manifest, bool gzipped = false)
    {
        body = gzipped ? gzip(manifest) : manifest;
        server = std::make_unique<CannedServer>(
            [this, gzipped](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
            {
                if (gzipped)
                    response.set("Content-Encoding", "gzip");
                CannedServer::serveBytes(request, response, body);
            });
    }

    SyncStatus connect(const std::string& manifest)
    {
        serve(manifest);
        // folder is read here, so a test may change it up to this call.
        dir = createSyncDir(server->url("/sync/manifest.json"), folderUrl(folder));
        EXPECT_TRUE(dir);
        // EXPECT_TRUE records a null dir but does not stop, hence the default status instead of a
        // call through null.
        return dir ? dir->connect() : SyncStatus();
    }

    // The cast is unchecked: dir must be set and hold a SyncDirHttp.
    const std::vector<SyncItem>& items() const { return static_cast<SyncDirHttp&>(*dir).syncItems(); }

    // path and extra go in unescaped, so callers write JSON escapes themselves, and extra has to
    // bring its own leading comma.
    static std::string entry(const std::string& path, const std::string& extra = "")
    {
        return "{\"path\":\"" + path + "\",\"size\":0,\"md5\":\"" + emptyMd5 + "\"" + extra + "}";
    }

    // extra lands beside version at the top level, not inside files, and also starts with a comma.
    static std::string manifest(const std::string& entries, const std::string& extra = "")
    {
        return "{\"version\":4" + extra + ",\"files\":{\"required\":[" + entries + "]}}";
    }

    std::filesystem::path folder = scratchFolder();
    // Members are destroyed in reverse order: dir, then the server, and only then body, which the
    // server's handler reads.
    std::string body;
    std::unique_ptr<CannedServer> server;
    std::unique_ptr<SyncDir> dir;
};

TEST_F(ConnectTest, ReadsEntriesCountsAndPaths)
{
    const std::string text =
        manifest("{\"path\":\"config/a.json\",\"size\":100,\"zsize\":40,\"md5\":\"" + emptyMd5 + "\"}," +
                     "{\"path\":\"data/b.bin\",\"size\":7,\"zsize\":0}",
                 ",\"last_update\":\"v17\",\"stream\":\"stream.bin\",\"compression\":\"gzip\"");
    const SyncStatus status = connect(text);
    ASSERT_EQ(status.code, 0) << status.message;
    EXPECT_EQ(status.lastUpdate, "v17");
    EXPECT_EQ(status.fileCount, 2);
    // A nonzero zsize counts in place of size for the transfer: 40 for the first entry, 7 for the
    // second, whose zsize is 0. The total below uses the plain sizes, 100 + 7.
    EXPECT_EQ(status.bytesNeeded, 40 + 7);
    EXPECT_EQ(status.totalBytes, 107);
    EXPECT_EQ(status.target, folder.string() + "/");
    // stream.bin is resolved against the manifest's own folder, /sync/.
    EXPECT_EQ(static_cast<SyncDirHttp&>(*dir).streamFilePath(), "/sync/stream.bin");
    ASSERT_EQ(items().size(), 2u);
    // Without a base field, items are fetched from content/ beside the manifest.
    EXPECT_EQ(items()[0].url, server->url("/sync/content/config/a.json"));
    EXPECT_EQ(items()[0].localPath, folder / "config" / "a.json");
    EXPECT_TRUE(items()[0].compressed);
    EXPECT_FALSE(items()[1].compressed);
    // A missing md5 is no error at this stage; the field stays empty.
    EXPECT_TRUE(items()[1].md5.empty());
}

TEST_F(ConnectTest, TargetFolderMayHoldSpaces)
{
    // Must precede connect(), which builds the folder URL from it.
    folder /= "with space";
    const SyncStatus status = connect(manifest(entry("a")));
    ASSERT_EQ(status.code, 0) << status.message;
    EXPECT_EQ(items()[0].localPath, folder / "a");
}

TEST_F(ConnectTest, GzipManifestIsInflated)
{
    serve(manifest(entry("a")), true);
    dir = createSyncDir(server->url("/sync/manifest.json"), folderUrl(folder));
    const SyncStatus status = dir->connect();
    EXPECT_EQ(status.code, 0) << status.message;
    EXPECT_EQ(status.fileCount, 1);
    EXPECT_TRUE(static_cast<SyncDirHttp&>(*dir).streamFilePath().empty());
}

TEST_F(ConnectTest, RelativeBaseOnTheSameServerIsUsed)
{
    const SyncStatus status = connect(manifest(entry("x/y z.txt"), ",\"base\":\"files/\""));
    ASSERT_EQ(status.code, 0) << status.message;
    // files/ takes the place of content/ under /sync/, and the space is percent-encoded while the
    // slash inside the path stays.
    EXPECT_EQ(items()[0].url, server->url("/sync/files/x/y%20z.txt"));
}

struct Refusal
{
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // gtest accepts there.
    const char* name;
    std::string manifest;
    std::string message; // a part of the status message
};

// gtest finds this by argument-dependent lookup when it prints a parameter; the short name keeps
// texts such as the one with 400000 brackets out of the output.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class ConnectRefusalTest : public ConnectTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(ConnectRefusalTest, FailsWithAClearMessage)
{
    const SyncStatus status = connect(GetParam().manifest);
    EXPECT_EQ(status.code, -1);
    EXPECT_NE(status.message.find(GetParam().message), std::string::npos) << status.message;
}

// Gives the same text as ConnectTest::manifest(), which is protected and so out of reach for the
// table below.
std::string m(const std::string& entries, const std::string& extra = "")
{
    return "{\"version\":4" + extra + ",\"files\":{\"required\":[" + entries + "]}}";
}

// Unlike in entry(), extra holds everything after the path, size included, so an empty extra
// leaves the size out.
std::string e(const std::string& path, const std::string& extra = ",\"size\":0")
{
    return "{\"path\":\"" + path + "\"" + extra + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, ConnectRefusalTest,
    ::testing::Values(
        Refusal{"NotJson", "<html>404</html>", "Failed to parse response (JSON error)"},
        Refusal{"DeepNesting",
                "{\"version\":4,\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
                "Failed to parse response (JSON error)"},
        Refusal{"Version2", "{\"version\":2,\"files\":{\"required\":[]}}", "Version mismatch."},
        Refusal{"Version5", "{\"version\":5,\"files\":{\"required\":[]}}", "Version mismatch."},
        Refusal{"NoVersion", "{\"files\":{\"required\":[]}}", "Version mismatch."},
        Refusal{"Compression", m("", ",\"compression\":\"zip\""),
                "(compression == \"gzip\") in syncdir::SyncDirHttp::connect"},
        Refusal{"NoFiles", "{\"version\":3}", "size method is not valid"},
        Refusal{"NoPath", m(e("a") + ",{\"size\":0}"), "Schema error. Missing \"path\" element."},
        Refusal{"NegativeSize", m(e("a", ",\"size\":-1")),
                "(item.size >= 0) in syncdir::SyncDirHttp::connect"},
        Refusal{"MissingSize", m(e("a", "")), "item.size >= 0"},
        Refusal{"ParentPath", m(e("../x")), "Invalid path in manifest"},
        Refusal{"DeepParentPath", m(e("a/../../x")), "Invalid path in manifest"},
        Refusal{"BackslashParent", m(e("a\\\\..\\\\..\\\\x")), "Invalid path in manifest"},
        Refusal{"AbsolutePath", m(e("/etc/passwd")), "Invalid path in manifest"},
        Refusal{"EmptyComponent", m(e("a//b")), "Invalid path in manifest"},
        Refusal{"EmptyPath", m(e("")), "Invalid path in manifest"},
        Refusal{"PathWithLineBreak", m(e("a\\r\\nHost: x")), "Invalid path in manifest (control character)"},
        Refusal{"StreamWithLineBreak",
                m("", ",\"stream\":\"s.bin HTTP/1.1\\r\\nX-Injected: 1\\r\\n\\r\\nGET /x\""),
                "Invalid stream in manifest: control character"},
        Refusal{"StreamWithTab", m("", ",\"stream\":\"s\\tbin\""), "Invalid stream in manifest"},
        Refusal{"UpperCaseMd5", m(e("a", ",\"size\":0,\"md5\":\"D41D8CD98F00B204E9800998ECF8427E\"")),
                "Invalid md5"},
        Refusal{"Md5WithPath", m(e("a", ",\"size\":0,\"md5\":\"/../../../../../../../../../../x\"")),
                "Invalid md5"},
        Refusal{"ShortMd5", m(e("a", ",\"size\":0,\"md5\":\"abc\"")), "Invalid md5"},
        Refusal{"SizesOverflow", m(e("a", ",\"size\":9e18") + "," + e("b", ",\"size\":9e18")),
                "Invalid sizes in manifest: their sum is too large"},
        Refusal{"CompressedSizesOverflow",
                m(e("a", ",\"size\":1,\"zsize\":9e18") + "," + e("b", ",\"size\":1,\"zsize\":9e18")),
                "their sum is too large"},
        Refusal{"ForeignHost", m(e("a"), ",\"base\":\"http://other.example/sync/content/\""),
                "another server"},
        Refusal{"ForeignPort", m(e("a"), ",\"base\":\"http://127.0.0.1:1/sync/content/\""),
                "another server"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(ConnectTest, AcceptsVersionsThreeAndFourTruncated)
{
    // 4.9 is cut to 4 and accepted, while 2 and 5 are refused in the table above.
    for (const char* version : {"3", "4.9", "4"})
    {
        const SyncStatus status =
            connect("{\"version\":" + std::string(version) + ",\"files\":{\"required\":[]}}");
        EXPECT_EQ(status.code, 0) << version << ": " << status.message;
    }
}

TEST_F(ConnectTest, EntriesAndFieldsBeforeASchemaErrorStay)
{
    const SyncStatus status = connect(
        manifest(entry("a", ",\"zsize\":5") + ",{\"size\":1}," + entry("b"), ",\"last_update\":\"v3\""));
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.lastUpdate, "v3");
    // The count covers the whole list of three, though reading stops at the second entry. The
    // bytes come from the first entry alone: its zsize of 5, without the size 1 of the entry that
    // has no path.
    EXPECT_EQ(status.fileCount, 3);
    EXPECT_EQ(status.bytesNeeded, 5);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].localPath, folder / "a");
}

TEST_F(ConnectTest, OversizedManifestIsRefused)
{
    // One byte over the limit. Blanks are no JSON either, so the message is what tells this
    // refusal from a parse error.
    const SyncStatus status = connect(std::string(SyncDirHttp::maxManifestBytes + 1, ' '));
    EXPECT_EQ(status.code, -1);
    EXPECT_NE(status.message.find("Manifest too large"), std::string::npos) << status.message;
}

TEST_F(ConnectTest, CancelledBeforeConnectReportsUserCancelled)
{
    serve(manifest(entry("a")));
    dir = createSyncDir(server->url("/sync/manifest.json"), folderUrl(folder));
    // The cancellation is set before connect() and must survive it; code 1 keeps it apart from the
    // failures, which give -1.
    dir->cancel();
    const SyncStatus status = dir->connect();
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(status.message, "User cancelled");
    EXPECT_TRUE(dir->isCancelled());
}

TEST_F(ConnectTest, UnreachableServerFailsWithTheClientsText)
{
    serve("");
    // The address has to be taken while the server still exists.
    const std::string url = server->url("/sync/manifest.json");
    server.reset();
    dir = createSyncDir(url, folderUrl(folder));
    const SyncStatus status = dir->connect();
    EXPECT_EQ(status.code, -1);
    EXPECT_FALSE(status.message.empty());
}

TEST(CreateSyncDirTest, AcceptsOnlyHttpSourcesAndAbsoluteFolders)
{
    // No server is started, so creating a client must not depend on one answering.
    const auto folder = scratchFolder();
    EXPECT_TRUE(createSyncDir("http://127.0.0.1:1/sync/manifest.json", folderUrl(folder)));
    // Without the final slash a folder is taken only if it exists; the missing one below is
    // refused.
    EXPECT_TRUE(createSyncDir("http://127.0.0.1:1/m.json", "file://" + folder.string())); // exists, no "/"
    EXPECT_TRUE(createSyncDir("http://127.0.0.1:1/m.json", folderUrl(folder / "not-yet")));
    EXPECT_FALSE(createSyncDir("https://127.0.0.1/m.json", folderUrl(folder)));
    EXPECT_FALSE(createSyncDir("ftp://127.0.0.1/m.json", folderUrl(folder)));
    EXPECT_FALSE(createSyncDir("http://[::1/m.json", folderUrl(folder)));
    EXPECT_FALSE(createSyncDir("http://127.0.0.1/m.json", "file://" + (folder / "missing").string()));
    // In URL syntax, relative stands in the host's place here and is not part of the path.
    EXPECT_FALSE(createSyncDir("http://127.0.0.1/m.json", "file://relative/"));
    EXPECT_FALSE(createSyncDir("http://127.0.0.1/m.json", "relative/"));
}

} // namespace
} // namespace syncdir
