// corvane_uipictures OUT_DIR: draws every picture the host's compiled-in resources need into
// OUT_DIR, with OUT_DIR/uipictures.qrc listing them at the resource root (":/<name>.png").
// corvane_uipictures --devices SEED OUT_DIR: draws the picture of every device of the compare
// seed into OUT_DIR, the synchronised folder's image/device.
#include "qtuimodule/pictures/DevicePictures.h"
#include "qtuimodule/pictures/Pictures.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace
{

bool writeQrc(const QDir& dir)
{
    QFile qrc(dir.filePath("uipictures.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&qrc);
    out << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const QString& name : uipictures::fileNames())
        out << "    <file>" << name << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    return out.status() == QTextStream::Ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Shapes on a QImage need no application object and no window system.
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == "--devices")
    {
        QString error;
        if (uipictures::writeDevicePictures(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                            error))
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: corvane_uipictures OUT_DIR | --devices SEED OUT_DIR\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath("."))
    {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (const uipictures::Picture& picture : uipictures::pictureTable())
        for (int scale : {1, 2})
        {
            if (scale == 2 && !picture.retina)
                continue;
            const QString name = (scale == 2 ? "retina_" : "") + picture.name + ".png";
            if (!uipictures::render(picture, scale).save(dir.filePath(name), "PNG"))
            {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(dir.filePath(name)));
                return 1;
            }
        }
    if (!writeQrc(dir))
    {
        std::fprintf(stderr, "cannot write the resource list in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
