/*
 * Lets the user pick a device configuration and tests, and sends the chosen test ids out with the
 * start signal. setConfigs fills the device rows and selects one, while onTestListReceived builds
 * the headers and test rows once. Device changes and clicks on checks end in
 * checkIfAnyCheckboxesSelected, which works out anew what is enabled and whether a start is
 * possible. The battery row is kept outside the groups, because confirming it clears the other
 * tests and clicking another test clears it. The OpenGL maximum has to arrive before the test
 * list, since rows are marked while they are built.
 */
#include "qtuimodule/common/home/HomePage.h"

#include "qtuimodule/common/home/DescriptionWidget.h"
#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SystemProbes.h"
#include "qtuimodule/common/services/TestMode.h"
#include "qtuimodule/common/widgets/MessageBox.h"
#include "ui_HomePage.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace QtUI
{
namespace
{

// A substring match, so the group key may carry more text before or after these parts. Such groups
// list their tests as onscreen and offscreen pairs.
bool isTwoColumnGroup(const QString& group)
{
    return group.contains("Group_LowLevel") || group.contains("Group_HighLevel");
}

} // namespace

HomePage::HomePage(QWidget* parent) : QWidget(parent), ui(new Ui::HomePage)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_MouseTracking);
    deviceGroup = new QButtonGroup(this);
    pixelRatio = devicePixelRatioF();
    if (pixelRatio > 1.0)
    {
        ui->startButton->setStyleSheet(retinaButtonStyle("start"));
        ui->selectButton->setStyleSheet(retinaButtonStyle("select"));
        ui->logoLabel->setStyleSheet(
            "QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }");
    }
    resourceHandler = ResourceHandler::instance();
    ui->testSelectionPanel->hide();
    ui->descriptionPanel->hide();

    connect(ui->startButton, &QPushButton::clicked, this, &HomePage::onStartButtonClicked);
    connect(ui->selectorStartButton, &QPushButton::clicked, this, &HomePage::onStartButtonClicked);
    connect(ui->selectButton, &QPushButton::clicked, this, &HomePage::onTestSelectButtonClicked);
    connect(ui->selectorCloseButton, &QPushButton::clicked, this, &HomePage::onTestSelectButtonClicked);
    connect(ui->descriptionPanel, &DescriptionWidget::closeClicked, this, &HomePage::onCloseDescription);
    // idClicked reports clicks by the user only, not setChecked from code, which is why setConfigs
    // calls the slot itself after ticking a row.
    connect(deviceGroup, &QButtonGroup::idClicked, this, &HomePage::onDeviceListCurrentIndexChanged);

    // With no device and no rows yet, this leaves both start buttons disabled.
    checkIfAnyCheckboxesSelected();
    localize();
}

// The rows go before the form that holds their list.
HomePage::~HomePage()
{
    ui->testSelectScrollWidget->clear();
}

// Fills a style template by text replacement: "start" gives the selector QPushButton#startButton
// and the picture retina_start.png. Colour and font size are known for "start" and "select" only;
// another name would leave their placeholders in the style.
QString HomePage::retinaButtonStyle(const QString& name) const
{
    QString style =
        "QPushButton#<buttonName>Button { color: <color>; font-weight: normal; font-size: <font-size>; "
        "border-image: url(:/retina_<buttonName>.png) 0 0 0 0 stretch stretch; }\n"
        "QPushButton#<buttonName>Button:hover { border-image: url(:/retina_<buttonName>_hover.png) 0 0 "
        "0 0 stretch stretch; }\n"
        "QPushButton#<buttonName>Button:pressed { border-image: url(:/retina_<buttonName>_pressed.png) "
        "0 0 0 0 stretch stretch; }";
    style.replace("<buttonName>", name);
    if (name == "start")
        style.replace("<color>", "#000").replace("<font-size>", "28px");
    else if (name == "select")
        style.replace("<color>", "#fff").replace("<font-size>", "20px");
    return style;
}

void HomePage::localize()
{
    ui->versionLabel->setText(QString("%1").arg(QCoreApplication::applicationVersion()));
    // The two main buttons change meaning with the panel, so their captions have to be chosen by
    // its state here just as in onTestSelectButtonClicked.
    const bool panelOpen = ui->testSelectionPanel->isVisibleTo(this);
    ui->startButton->setText(Dictionary::lookup(panelOpen ? "Start" : "StartAll"));
    ui->selectButton->setText(Dictionary::lookup(panelOpen ? "Close" : "SelectTests"));
    ui->selectorCloseButton->setText(Dictionary::lookup("Close"));
    ui->selectorStartButton->setText(Dictionary::lookup("Start"));
    ui->selectorTitleLabel->setText(Dictionary::lookup("SelectTests"));
    ui->descriptionPanel->localize();
    for (TestWidget* row : testRows)
        row->localize();
    for (GroupWidget* header : groupHeaders)
        header->localize();
}

// --- Configurations -----------------------------------------------------------------------------

void HomePage::clearDeviceGroup()
{
    // buttons() returns a copy of the list, so removing from the group inside the loop does not
    // disturb the iteration.
    for (QAbstractButton* button : deviceGroup->buttons())
        deviceGroup->removeButton(button);
}

void HomePage::setConfigs(const std::vector<ConfigInfo>& list)
{
    configs = list;
    selectedConfig = -1;
    // Button ids are indices into configs, so the old buttons leave the group before new ones take
    // the same ids.
    clearDeviceGroup();
    // Once the test rows exist only the device rows are replaced: their own panel stays the
    // list's first row, above every header.
    if (!listBuilt)
    {
        ui->testSelectScrollWidget->clear();
        // Forgotten together with the cleared list, so that a new panel is made below.
        devicePanel = nullptr;
    }
    else
    {
        // Deleting a row also takes it out of the panel's layout. The pointers left in deviceRows
        // are dropped right after, before anything reads them.
        for (DeviceWidget* row : deviceRows)
            delete row;
    }
    deviceRows.clear();
    if (!devicePanel)
    {
        devicePanel = new QWidget(ui->testSelectScrollWidget);
        devicePanel->setObjectName("devicePanel");
        auto* layout = new QVBoxLayout(devicePanel);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        ui->testSelectScrollWidget->addWidget(devicePanel);
    }
    for (size_t j = 0; j < configs.size(); ++j)
    {
        auto* row = new DeviceWidget(devicePanel);
        row->setDeviceName(configs[j].name);
        row->setConfigType(configs[j].type);
        row->setUsable(configs[j].usable);
        row->setStatusKey(configs[j].status);
        deviceGroup->addButton(row->radioButton(), int(j));
        devicePanel->layout()->addWidget(row);
        deviceRows.push_back(row);
    }
    // The first enabled row becomes the selection. With none enabled, selectedConfig stays at -1
    // and no selection signal goes out.
    for (size_t j = 0; j < deviceRows.size(); ++j)
        if (deviceRows[j]->isEnabled())
        {
            deviceRows[j]->setChecked(true);
            onDeviceListCurrentIndexChanged(int(j));
            break;
        }
    // Once onConfigsUpdated has delivered a list, lists are no longer announced, so an updated one
    // is not sent back out.
    if (!configsUpdated)
        emit sendConfigs(configs);
}

void HomePage::onConfigsUpdated(const std::vector<ConfigInfo>& configList)
{
    // Set before the call, because setConfigs reads it to decide whether to emit sendConfigs.
    configsUpdated = true;
    setConfigs(configList);
}

void HomePage::onDeviceListCurrentIndexChanged(int index)
{
    // Stored before the check below, which reads it. An index outside configs, such as -1, still
    // gets that far and disables the grouped rows, but emits nothing.
    selectedConfig = index;
    checkIfAnyCheckboxesSelected();
    if (index < 0 || size_t(index) >= configs.size())
        return;
    emit sendSelectedDeviceString(QString::fromLatin1(configs[size_t(index)].name.c_str()));
    emit sendSelectedDeviceIndex(index);
}

// False for an empty list as well, so the page without devices counts as having none usable.
bool HomePage::isAnyDeviceEnabled() const
{
    return std::any_of(deviceRows.begin(), deviceRows.end(),
                       [](DeviceWidget* row) { return row->isEnabled(); });
}

// --- Test rows ----------------------------------------------------------------------------------

void HomePage::onTestListReceived(const tfw::TestList& list)
{
    // Kept as a member because orderByRunOrder needs the run orders when the user starts.
    testList = list;
    buildTestRows(list);
    checkIfAnyCheckboxesSelected();
}

// Disables the row for good: applyMultiContextRule skips the rows found in buildMarks. A second
// mark on the same row replaces the status of the first.
void HomePage::setBuildMark(TestWidget* row, const QString& statusKey)
{
    row->setStatusText(Dictionary::lookup(statusKey));
    row->setEnabled(false);
    buildMarks[row] = statusKey;
}

// testRows keeps the order in which rows are built and includes the battery row, unlike groupRows.
void HomePage::connectRow(TestWidget* row)
{
    connect(row, &TestWidget::clicked, this, &HomePage::onTestClicked);
    connect(row, &TestWidget::descriptionClicked, this, &HomePage::onDescriptionClicked);
    testRows.push_back(row);
}

// Makes one row for two tests, with the title and description of the onscreen one. Only the
// offscreen test's OpenGL minimum is compared, major version first: with a maximum of 4.1, a
// minimum of 4.3 marks the row and 3.3 does not. The maximum is 0.0 until onMaxGLReceived has run,
// so it must be known before the rows are built.
TestWidget* HomePage::addPairRow(const tfw::TestInfo& onscreen, const tfw::TestInfo& offscreen,
                                 const QStringList& args)
{
    TestWidget* row = TestWidget::createSelectionWithOffscreen(QString::fromStdString(onscreen.title),
                                                               QString::fromStdString(onscreen.description),
                                                               args, ui->testSelectScrollWidget);
    row->setTestId(onscreen.test_id);
    row->setOffscreenTestId(offscreen.test_id);
    for (const tfw::Version& version : offscreen.minimum_api)
        if (version.type == tfw::GraphicsApi::GL &&
            (version.major > maxGLMajor || (version.major == maxGLMajor && version.minor > maxGLMinor)))
            setBuildMark(row, "NotSupported");
    return row;
}

// Makes a row for one test, and treats it as the battery test if its id contains "battery" in
// upper or lower case. batteryRow has to be set here, because buildTestRows compares against it
// right afterwards to keep the row out of its group.
TestWidget* HomePage::addSingleRow(const tfw::TestInfo& entry, const QStringList& args)
{
    TestWidget* row = TestWidget::createSelection(QString::fromStdString(entry.title),
                                                  QString::fromStdString(entry.description), args,
                                                  ui->testSelectScrollWidget);
    if (QString::fromStdString(entry.test_id).toLower().contains("battery"))
    {
        batteryRow = row;
        if (!hasBattery(systemRoot))
            setBuildMark(row, "BatteryNotPresent");
        // setChecked emits no toggled, so the call below does not open the confirmation; only a
        // click on the row's check does.
        connect(row, &TestWidget::toggled, this, &HomePage::onBatteryChecked);
    }
    row->setTestId(entry.test_id);
    row->setChecked(false);
    return row;
}

void HomePage::buildTestRows(const tfw::TestList& list)
{
    // Rows are built a single time, and later lists return here. Other members hold plain pointers
    // to these rows.
    if (listBuilt)
        return;
    listBuilt = true;
    GroupWidget* currentHeader = nullptr;
    std::set<QString> groupTexts;
    // Points into the caller's list, which stays in place for the whole loop.
    const tfw::TestInfo* pending = nullptr;
    for (const tfw::TestInfo& entry : list)
    {
        testInfos[entry.test_id] = entry;
        const QStringList args = TestWidget::openGLArguments(entry);
        const QString group = QString::fromLatin1(entry.group.c_str());
        const bool twoColumns = isTwoColumnGroup(group);
        // insert reports true only for a group name not seen before, so a header is made at the
        // group's first test. Later rows go to the latest header, so the tests of one group have
        // to stand next to each other in the list.
        if (groupTexts.insert(group).second)
        {
            currentHeader = twoColumns
                                ? GroupWidget::createCheckableWithColumns(group, ui->testSelectScrollWidget)
                                : GroupWidget::createCheckable(group, ui->testSelectScrollWidget);
            groupHeaders.push_back(currentHeader);
            // Creates the header's empty row list. A group whose only test is the battery test
            // keeps it empty.
            groupRows[currentHeader];
            ui->testSelectScrollWidget->addWidget(currentHeader);
            connect(currentHeader, &GroupWidget::clicked, this, &HomePage::onGroupClicked);
            // A click on this header also unticks the battery row, see onGroupClicked.
            if (group.contains("Special"))
                specialGroup = currentHeader;
        }
        TestWidget* row = nullptr;
        if (twoColumns)
        {
            // The first of a pair is the onscreen test, the second its offscreen variant.
            if (!pending)
            {
                // The first test waits here and gets no row yet, so two tests such as A and A_off
                // end up as one row. This relies on a two-column group listing its tests in
                // adjacent pairs.
                pending = &entry;
                continue;
            }
            // args were taken from the current entry, so the row shows the offscreen test's OpenGL
            // version.
            row = addPairRow(*pending, entry, args);
            pending = nullptr;
        }
        else
        {
            row = addSingleRow(entry, args);
        }
        connectRow(row);
        if (row != batteryRow)
            groupRows[currentHeader].push_back(row);
        // Consent comes last, so a row marked twice shows this status.
        if (!resourceHandler->isPrivacyAccepted() && !group.toLower().contains("diagnostic"))
            setBuildMark(row, "STATUS_ALLOW_OUT_TRAFFIC");
        ui->testSelectScrollWidget->addWidget(row);
    }
    selectAllTests();
}

// Ticks what can be ticked. Both setters are called directly, because TestWidget::setChecked
// leaves the offscreen check alone while it is not visible, for example with the panel closed.
// Disabled rows ignore the calls, and the final check corrects the headers.
void HomePage::selectAllTests()
{
    for (GroupWidget* header : groupHeaders)
    {
        for (TestWidget* row : groupRows[header])
        {
            row->setOnscreenChecked(true);
            row->setOffscreenChecked(true);
        }
        header->setChecked(true);
    }
    // The battery test is not part of "all tests"; it has to be ticked by itself and confirmed.
    if (batteryRow)
        batteryRow->setOnscreenChecked(false);
    checkIfAnyCheckboxesSelected();
}

// --- Enabling rules -----------------------------------------------------------------------------

void HomePage::applyMultiContextRule()
{
    // The caller has checked that selectedConfig is a valid index; without that, this would read
    // outside configs.
    const std::string& type = configs[size_t(selectedConfig)].type;
    const bool multiDevice = type == "CPU-iGPU" || type == "mGPU";
    for (TestWidget* row : testRows)
    {
        // What the build disabled stays so, with its own status.
        if (buildMarks.contains(row))
            continue;
        const auto info = testInfos.find(row->getTestId());
        // A test id without an entry in testInfos counts as not supporting several contexts.
        const bool multiContext = info != testInfos.end() && info->second.multi_context_enabled;
        if (multiDevice && !multiContext)
        {
            row->setStatusText(Dictionary::lookup("STATUS_NO_MULTICONTEXT_SUPPORT"));
            row->setEnabled(false);
        }
        else
        {
            row->setStatusText(QString());
            // No change event follows for a row that is already enabled, so its ticks survive. A
            // row that comes back from disabled is ticked again by TestWidget::changeEvent.
            row->setEnabled(true);
        }
    }
}

// First settles which rows are enabled, then derives the headers and start buttons from them; the
// second part reads isEnabled, so the order matters. Header and row setters emit nothing, so this
// does not call itself again.
void HomePage::checkIfAnyCheckboxesSelected()
{
    const bool usable = selectedConfig >= 0 && size_t(selectedConfig) < configs.size();
    // All three are needed: an enabled device row, a ticked radio button and an index that fits
    // the present list. Otherwise the grouped rows are disabled.
    if (isAnyDeviceEnabled() && deviceGroup->checkedButton() && usable)
        applyMultiContextRule();
    else
        for (GroupWidget* header : groupHeaders)
            for (TestWidget* row : groupRows[header])
                row->setEnabled(false);

    // The battery row is in no group, so the loop below would miss it.
    bool anyChecked = batteryRow && batteryRow->isAnyChecked();
    for (GroupWidget* header : groupHeaders)
    {
        bool allDisabled = true;
        bool allChecked = true;
        for (TestWidget* row : groupRows[header])
        {
            // Disabled rows do not count against the header: with three rows, one disabled and two
            // fully ticked, the header is ticked.
            if (!row->isEnabled())
                continue;
            allDisabled = false;
            // A pair with only its onscreen test ticked unticks the header but still allows a
            // start.
            allChecked = allChecked && row->isFullyChecked();
            anyChecked = anyChecked || row->isAnyChecked();
        }
        // A header with no enabled row, or with no rows at all, is disabled and shown unticked.
        header->setGroupDisabled(allDisabled);
        header->setChecked(allDisabled ? false : allChecked);
    }
    ui->startButton->setEnabled(anyChecked);
    ui->selectorStartButton->setEnabled(anyChecked);
}

// --- Clicks -------------------------------------------------------------------------------------

void HomePage::onGroupClicked()
{
    // sender() is set only while a signal is being delivered, so a direct call ends at the check
    // below.
    auto* header = qobject_cast<GroupWidget*>(sender());
    if (!header)
        return;
    // The header has already flipped its own state before emitting clicked, so its rows simply
    // follow it.
    for (TestWidget* row : groupRows[header])
        row->setChecked(header->isChecked());
    // The battery row is not in the header's row list, and a click on the whole group must not
    // choose it.
    if (header == specialGroup && batteryRow)
        batteryRow->setChecked(false);
    checkIfAnyCheckboxesSelected();
}

void HomePage::onTestClicked()
{
    // Choosing another test gives up the battery test. A click on the battery row itself must not
    // clear it again, hence the comparison with the sender.
    if (batteryRow && sender() != batteryRow)
        batteryRow->setChecked(false);
    checkIfAnyCheckboxesSelected();
}

void HomePage::onBatteryChecked(bool set)
{
    // Unticking needs no confirmation.
    if (!batteryRow || !set)
        return;
    if (showMessageBox("StabilityTestDialogTitle", "StabilityTestDialogBody", "OK", "Cancel",
                       QMessageBox::NoIcon))
    {
        // After confirmation the battery test is the only choice left. The start buttons are not
        // updated here: the row emits clicked right after toggled, and onTestClicked does it then.
        for (GroupWidget* header : groupHeaders)
        {
            header->setChecked(false);
            for (TestWidget* row : groupRows[header])
                row->setChecked(false);
        }
        batteryRow->setChecked(true);
    }
    else
    {
        // Refusal takes back the tick that the click had set before toggled was emitted.
        batteryRow->setChecked(false);
    }
}

void HomePage::onTestSelectButtonClicked()
{
    // Visibility within the page: the answer holds while the window itself is hidden.
    if (ui->testSelectionPanel->isVisibleTo(this))
    {
        ui->startButton->setText(Dictionary::lookup("StartAll"));
        ui->selectButton->setText(Dictionary::lookup("SelectTests"));
        ui->testSelectionPanel->hide();
        // The description stands in for the control panel, so closing the selection has to bring
        // the control panel back.
        if (ui->descriptionPanel->isVisibleTo(this))
        {
            ui->descriptionPanel->hide();
            ui->controlPanel->show();
        }
        // With the panel closed the button says "StartAll", so the user's own picks are replaced
        // by the full set.
        selectAllTests();
    }
    else
    {
        ui->selectButton->setText(Dictionary::lookup("Close"));
        ui->startButton->setText(Dictionary::lookup("Start"));
        ui->testSelectionPanel->show();
        ui->testSelectScrollWidget->show();
    }
}

void HomePage::onDescriptionClicked()
{
    auto* row = qobject_cast<TestWidget*>(sender());
    if (!row)
        return;
    // A second click on the same row swaps the two panels, closing or reopening the description.
    // Its contents are still those of this row and need no refill.
    if (row == describedRow)
    {
        ui->descriptionPanel->setVisible(ui->descriptionPanel->isHidden());
        ui->controlPanel->setVisible(ui->controlPanel->isHidden());
        return;
    }
    ui->descriptionPanel->setDescription(row->subtitleKey(), row->arguments());
    ui->descriptionPanel->setTitle(row->titleKey());
    ui->descriptionPanel->setPicture(row->getTestId());
    describedRow = row;
    // If the description is already open for another row, only its contents change.
    if (ui->descriptionPanel->isHidden())
    {
        ui->descriptionPanel->show();
        ui->controlPanel->hide();
    }
}

void HomePage::onCloseDescription()
{
    // describedRow is kept, so a click on the same row finds it and opens the panel again.
    ui->descriptionPanel->hide();
    ui->controlPanel->show();
}

// --- Start --------------------------------------------------------------------------------------

void HomePage::onStartButtonClicked()
{
    // Consent is asked for at each start, independent of the marks the rows received when they
    // were built.
    if (!resourceHandler->isPrivacyAccepted())
    {
        showInfoBox("PrivacyNotAcceptedTitle", "PrivacyNotAcceptedBodyWin", "OK", QMessageBox::NoIcon);
        return;
    }
    if (batteryRow && batteryRow->isAnyChecked())
    {
        BatteryStatus status;
        queryBatteryStatus(status, systemRoot);
        // The battery test does not start on external power. The state is read at the click, since
        // it may have changed after the row was ticked.
        if (status.powerOnline)
        {
            showInfoBox("StabilityTestDialogTitle", "StabilityTestDialogBody", "OK", QMessageBox::NoIcon);
            return;
        }
        TestMode* testMode = TestMode::instance();
        // A missing TestMode is treated like a failed display check.
        if (!testMode || !testMode->checkPrimaryDisplay())
        {
            showInfoBox("PrimaryScreenDialogTitle", "PrimaryScreenDialogBody", "OK", QMessageBox::NoIcon);
            return;
        }
    }
    std::vector<std::string> ids;
    // A disabled row returns no ids, so its remaining tick flags do not matter here.
    for (TestWidget* row : testRows)
        for (const std::string& id : row->selectedTestIds())
            ids.push_back(id);
    if (ids.empty())
        return;
    ids = orderByRunOrder(ids);
    // Disabled before the signal, so that a listener which calls onBenchmarkClosed during the emit
    // still ends with enabled buttons.
    ui->startButton->setEnabled(false);
    ui->selectorStartButton->setEnabled(false);
    emit startButtonClicked(ids);
}

// Walks the whole test list in run order and keeps the chosen ids. With A at 20, B and C at 10 and
// A and C chosen, the result is C, A. The sort is stable, so tests with equal run order keep their
// list order. Ids unknown to testList drop out, and an id given twice counts once.
std::vector<std::string> HomePage::orderByRunOrder(const std::vector<std::string>& ids) const
{
    // Sorts pointers into testList, which leaves the list itself in its received order and copies
    // no entries.
    std::vector<const tfw::TestInfo*> listed;
    for (const tfw::TestInfo& entry : testList)
        listed.push_back(&entry);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const tfw::TestInfo* a, const tfw::TestInfo* b)
                     { return a->run_order < b->run_order; });
    const std::set<std::string> chosen(ids.begin(), ids.end());
    std::vector<std::string> ordered;
    for (const tfw::TestInfo* entry : listed)
        if (chosen.count(entry->test_id))
            ordered.push_back(entry->test_id);
    return ordered;
}

void HomePage::onBenchmarkClosed()
{
    ui->startButton->setEnabled(true);
    ui->selectorStartButton->setEnabled(true);
}

// Only stores the version. addPairRow reads it while building, and rows that already exist are not
// compared again.
void HomePage::onMaxGLReceived(int major, int minor)
{
    maxGLMajor = major;
    maxGLMinor = minor;
}

} // namespace QtUI
