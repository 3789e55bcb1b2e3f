/*
 * Checks the picture table in the process and the tool that writes it to disk. The first two tests
 * ask pictureTable, render and fileNames directly; the third runs the UIPICTURES_TOOL program into
 * two temporary folders and compares what it wrote there. The names from fileNames tie them
 * together: the second test searches them, and the third expects each as a file and as an entry of
 * uipictures.qrc.
 */
#include "qtuimodule/pictures/Pictures.h"

#include "zu/testing/Processes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace
{

// Compares the pixels with the top left one and stops at the first that differs, so a wholly
// transparent image counts as one colour too. The image must have at least one pixel.
bool singleColour(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// A file that cannot be opened reads as empty, so a caller that needs it to exist has to test for
// that.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How the tool ended ("exited with status 0").
std::string runTool(const QString& folder)
{
    zutest::ChildProcess tool(zutest::Program{{UIPICTURES_TOOL, folder.toStdString()}});
    return tool.end().why;
}

} // namespace

TEST(PicturesTest, EveryRowDrawsSomethingAtItsSizeAndTwiceItForRetina)
{
    std::set<QString> names;
    for (const uipictures::Picture& picture : uipictures::pictureTable())
    {
        SCOPED_TRACE(picture.name.toStdString());
        // insert gives false for a name already in the set, which is how a second row of the same
        // name shows.
        EXPECT_TRUE(names.insert(picture.name).second) << "listed twice";
        const QImage plain = uipictures::render(picture, 1);
        EXPECT_EQ(plain.size(), picture.size);
        EXPECT_FALSE(singleColour(plain));
        if (picture.retina)
        {
            // A picture of 20 by 10 has to come out as 40 by 20 here.
            EXPECT_EQ(uipictures::render(picture, 2).size(), picture.size * 2);
        }
    }
}

TEST(PicturesTest, HoldsThePicturesTheHostsFormsName)
{
    const std::vector<QString> files = uipictures::fileNames();
    const std::set<QString> have(files.begin(), files.end());
    QStringList needed = {"logo.png",
                          "retina_logo.png",
                          "start.png",
                          "retina_start_pressed.png",
                          "select_hover.png",
                          "start_bg.png",
                          "cpu.png",
                          "retina_cpu.png",
                          "checkbox_check.png",
                          "retina_checkbox_uncheck.png",
                          "group_checkbox_uncheck.png",
                          "arrow.png",
                          "skip_hover.png",
                          "retina_stop.png"};
    for (const char* type : {"acc", "cpu", "dgpu", "igpu", "mgpu", "soc"})
        needed << QString("config_%1.png").arg(type) << QString("retina_config_%1.png").arg(type);
    for (const char* id : {"cl_zarvex", "cl_morlund", "cl_peskar", "cl_driftel", "cl_tollek", "cl_vesk"})
        needed << QString("%1.png").arg(id) << QString("%1_shot.png").arg(id);
    // cl_vesk is left out of this list: it needs a picture and a shot, but no loading picture.
    for (const char* id : {"cl_zarvex", "cl_morlund", "cl_peskar", "cl_driftel", "cl_tollek"})
        needed << QString("%1_loading.png").arg(id);
    for (const QString& name : needed)
        EXPECT_EQ(have.count(name), 1u) << name.toStdString();
}

TEST(PicturesTest, ToolRunTwiceWritesTheSameFilesAndListsThemAll)
{
    QTemporaryDir first, second;
    ASSERT_EQ(runTool(first.path()), "exited with status 0");
    ASSERT_EQ(runTool(second.path()), "exited with status 0");
    const QByteArray qrc = fileBytes(QDir(first.path()).filePath("uipictures.qrc"));
    for (const QString& name : uipictures::fileNames())
    {
        SCOPED_TRACE(name.toStdString());
        const QByteArray a = fileBytes(QDir(first.path()).filePath(name));
        // Must come before the hashes are compared: two missing files would both read as empty and
        // hash alike.
        ASSERT_FALSE(a.isEmpty());
        EXPECT_EQ(QCryptographicHash::hash(a, QCryptographicHash::Sha256),
                  QCryptographicHash::hash(fileBytes(QDir(second.path()).filePath(name)),
                                           QCryptographicHash::Sha256));
        EXPECT_TRUE(qrc.contains(("<file>" + name + "</file>").toUtf8()));
    }
    // An image that fails to load has size 0 by 0, so this also shows that the file can be read.
    const QImage shot(QDir(first.path()).filePath("cl_tollek_shot.png"));
    EXPECT_EQ(shot.size(), QSize(360, 211));
}
