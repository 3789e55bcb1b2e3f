/*
 * Turns dictionary keys and a test id into the title, text and screenshot of the panel. A click on
 * the close button is only passed on as closeClicked(), which leaves the closing to whoever is
 * connected. The screenshot names are kept in one table that the first panel fills and later ones
 * reuse.
 */
#include "qtuimodule/common/home/DescriptionWidget.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "ui_DescriptionWidget.h"

#include <QMap>

namespace
{

// Test id -> screenshot resource, shared by every panel; ids without a row get an empty one.
QMap<QString, QString>& screenshotTable()
{
    // Built on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static QMap<QString, QString> table;
    return table;
}

void fillScreenshotTable()
{
    QMap<QString, QString>& table = screenshotTable();
    table.insert("cl_zarvex", "cl_zarvex_shot.png");
    table.insert("cl_morlund", "cl_morlund_shot.png");
    table.insert("cl_peskar", "cl_peskar_shot.png");
    table.insert("cl_driftel", "cl_driftel_shot.png");
    table.insert("cl_tollek", "cl_tollek_shot.png");
    table.insert("cl_vesk", "cl_vesk_shot.png");
}

} // namespace

DescriptionWidget::DescriptionWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DescriptionWidget)
{
    ui->setupUi(this);
    connect(ui->descriptionCloseButton, &QPushButton::clicked, this, &DescriptionWidget::closeClicked);
    if (screenshotTable().isEmpty())
        fillScreenshotTable();
    localize();
}

DescriptionWidget::~DescriptionWidget() = default;

void DescriptionWidget::localize()
{
    ui->descriptionCloseButton->setText(QtUI::Dictionary::lookup("Close"));
}

void DescriptionWidget::setTitle(const QString& key)
{
    titleKey = key;
    ui->descriptionTitleLabel->setText(QtUI::Dictionary::lookup(key));
}

void DescriptionWidget::setDescription(const QString& key, const QStringList& arguments)
{
    descriptionKey = key;
    descriptionArguments = arguments;
    ui->descriptionLabel->setText(QtUI::Dictionary::lookup(key, arguments));
}

void DescriptionWidget::setPicture(const std::string& testId)
{
    // An empty id keeps the picture shown before.
    if (testId.empty())
        return;
    const QString id = QString::fromStdString(testId);
    // operator[] adds the empty row an unknown id gets.
    const QString picture = screenshotTable()[id];
    // For "cl_vesk" the style points to ":/cl_vesk_shot.png".
    ui->testPictureLabel->setStyleSheet(
        QString("QLabel#testPictureLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }").arg(picture));
}
