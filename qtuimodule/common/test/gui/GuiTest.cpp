#include "GuiTest.h"

#include "qtuimodule/common/ResourceHandler.h"
#include "testfw/Descriptor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace guitest
{

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void withModalBox(const std::function<void(QWidget*)>& action, int timeoutMs)
{
    auto* poll = new QTimer;
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, elapsed, action, timeoutMs]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (!modal && elapsed->elapsed() <= timeoutMs)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         delete elapsed;
                         if (modal)
                             action(modal);
                     });
    poll->start();
}

void answerModalBox(const QString& buttonName, int timeoutMs)
{
    withModalBox(
        [buttonName](QWidget* modal)
        {
            if (auto* button = modal->findChild<QAbstractButton*>(buttonName))
                button->click();
        },
        timeoutMs);
}

QString screenshotFolder()
{
    const QString folder = QStringLiteral(CORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

QImage grabScreen(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage image = screen ? screen->grabWindow(0).toImage() : QImage();
    image.save(screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

QImage grabWidget(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    image.save(screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

bool prepareRunData()
{
    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    QDir().mkpath(handler->getConfigPath());
    QDir().mkpath(handler->getDataPath());
    QFile::link(QStringLiteral(CORVANE_BUNDLE_DIR "/data/cvx"),
                handler->getDataPath() + QStringLiteral("/cvx"));
    return handler->preloadPlugins();
}

void writeConfigDescriptor(const std::string& testId, const std::function<void(tfw::Descriptor&)>& change)
{
    const QString id = QString::fromStdString(testId);
    QString text;
    ASSERT_TRUE(
        QtUI::ResourceHandler::readTextFile(QStringLiteral(":/") + id + QStringLiteral(".json"), text));
    tfw::Descriptor descriptor;
    ASSERT_TRUE(tfw::parseDescriptor(text.toStdString(), descriptor, nullptr));
    // The test's own settings (a scene file, say) stay.
    if (!descriptor.raw_config.isObject())
        descriptor.raw_config.makeObject();
    descriptor.raw_config["itercount"] = 2;
    change(descriptor);
    QFile file(QtUI::ResourceHandler::instance()->getConfigPath() + QLatin1Char('/') + id +
               QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(tfw::descriptorToJson(descriptor, false)));
}

std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files[QDir(folder).relativeFilePath(file.fileName())] = file.readAll();
    }
    return files;
}

bool anyFileBelowContains(const QString& folder, const QByteArray& bytes)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

bool isSingleColour(const QImage& image, const QRect& area)
{
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty())
        return true;
    const QRgb first = image.pixel(clipped.topLeft());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
    {
        for (int x = clipped.left(); x <= clipped.right(); ++x)
        {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace guitest
