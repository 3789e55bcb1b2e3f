/*
 * Checks the compare page's pictures in two ways: the table's file names by direct call, and the
 * device pictures by running the built tool as a child process and looking at its exit text and
 * the files it leaves. Helpers run the tool, hash files and read or write seeds. The tests work in
 * temporary folders, so they don't depend on each other.
 */
#include "qtuimodule/pictures/DevicePictures.h"

#include "qtuimodule/pictures/Pictures.h"
#include "zu/testing/Processes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace
{

const QString kSeed = QStringLiteral(CORVANE_SOURCE_DIR "/tools/comparedb/compare_seed.json");

// How the tool ended ("exited with status 0").
std::string runDevices(const QString& seed, const QString& folder)
{
    // Three arguments after the program make argc 4, which the tool requires for its "--devices"
    // form.
    zutest::ChildProcess tool(
        zutest::Program{{UIPICTURES_TOOL, "--devices", seed.toStdString(), folder.toStdString()}});
    return tool.end().why;
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which no real SHA-256 digest equals.
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

QStringList seedImages()
{
    QFile seed(kSeed);
    // EXPECT is used because gtest's ASSERT macros return without a value and so can't stand in a
    // function that returns a list.
    EXPECT_TRUE(seed.open(QIODevice::ReadOnly));
    QStringList images;
    for (const QJsonValue& device :
         QJsonDocument::fromJson(seed.readAll()).object().value("devices").toArray())
        images << device.toObject().value("image").toString().section('/', -1);
    return images;
}

void writeSeed(const QString& path, const QString& image)
{
    QFile seed(path);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    // The image text goes into the JSON unescaped, so it must not hold quotes or backslashes.
    seed.write(QString("{\"tests\": [], \"devices\": [{\"name\": \"Kestrel K50\", \"image\": \"%1\"}]}")
                   .arg(image)
                   .toUtf8());
}

} // namespace

TEST(DevicePicturesTest, ComparePagePicturesAreInTheTable)
{
    const std::vector<QString> files = uipictures::fileNames();
    for (const char* name :
         {"device.png", "retina_device.png", "loupe.png", "retina_loupe.png", "duel_blue_arrow_left.png",
          "duel_blue_arrow_right.png", "duel_red_arrow.png", "duel_green_arrow.png", "duel_arrow_blank.png"})
        EXPECT_EQ(std::count(files.begin(), files.end(), QString(name)), 1) << name;
}

TEST(DevicePicturesTest, OnePictureForEverySeedDeviceTheSameOnEveryRun)
{
    QTemporaryDir first, second;
    ASSERT_EQ(runDevices(kSeed, first.path() + "/image/device"), "exited with status 0");
    ASSERT_EQ(runDevices(kSeed, second.path() + "/image/device"), "exited with status 0");
    const QStringList images = seedImages();
    // Without a minimum, an empty list would let the loop below pass without checking anything.
    ASSERT_GE(images.size(), 10);
    // Two devices sharing a file name would overwrite each other and leave fewer files than
    // images.
    EXPECT_EQ(QDir(first.path() + "/image/device").entryList(QDir::Files).size(), images.size());
    QSet<QByteArray> distinct;
    for (const QString& image : images)
    {
        SCOPED_TRACE(image.toStdString());
        const QString path = first.path() + "/image/device/" + image;
        const QImage picture(path);
        EXPECT_EQ(picture.size(), QSize(124, 124));
        EXPECT_EQ(digest(path), digest(second.path() + "/image/device/" + image));
        distinct.insert(digest(path));
    }
    // Equal digests collapse in the set, so this fails when two devices get the same picture.
    EXPECT_EQ(distinct.size(), images.size());
}

TEST(DevicePicturesTest, ImageTextsOfAnotherFormFailAndWriteNothing)
{
    for (const char* image : {"/devices/../../escaped.png", "/devices/sub/x.png", "devices/x.png",
                              "/devices/x.jpg", "/devices/.png"})
    {
        SCOPED_TRACE(image);
        QTemporaryDir dir;
        writeSeed(dir.filePath("seed.json"), image);
        // Status 1 is a refused seed; a wrong command line would end with 2.
        EXPECT_EQ(runDevices(dir.filePath("seed.json"), dir.filePath("out/image/device")),
                  "exited with status 1");
        EXPECT_FALSE(QFile::exists(dir.filePath("escaped.png")));
        EXPECT_TRUE(QDir(dir.filePath("out/image/device")).entryList(QDir::Files).isEmpty());
    }
    QTemporaryDir dir;
    // Here the seed can't be opened, so the run fails before any folder is made.
    EXPECT_EQ(runDevices(dir.filePath("missing.json"), dir.filePath("out")), "exited with status 1");
}
