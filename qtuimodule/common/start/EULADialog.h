#pragma once

#include <QDialog>
#include <memory>

namespace Ui
{
class EULADialog;
}

namespace QtUI
{

// Shows the licence agreement or the terms of use and reports whether the user
// accepted; storing the answer is the caller's business.
class EULADialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode
    {
        License = 0,
        Privacy = 1
    };

    EULADialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags, int mode);
    ~EULADialog() override;

    static EULADialog* createLicenseDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags);
    static EULADialog* createPrivacyDialog(QWidget* parent, bool readOnly, Qt::WindowFlags flags);

public slots:
    void localize();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitScreen();

    std::unique_ptr<Ui::EULADialog> ui;
    bool readOnly;
    int mode;
};

} // namespace QtUI
