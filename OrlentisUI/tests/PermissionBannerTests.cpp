// The permission banner and the tool page over a permission centre with
// injected answers.
#include "OrlentisPlatform/PermissionCenter.h"
#include "PermissionBanner.h"
#include "OrlentisUI/PermissionHelpDialog.h"
#include "OrlentisUI/ToolPage.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Answers from a table the test changes, as the user would in the system.
class TableProbe : public PermissionProbe {
public:
    // Serves the queued answers first, one per question, then the table. A permission that isn't
    // in the table counts as granted, so a test lists only the ones it cares about.
    PermissionStatus status(Permission permission) const override
    {
        ++calls;
        if (!upcoming.isEmpty())
            return upcoming.takeFirst();
        return answers.value(permission, PermissionStatus::granted);
    }
    QHash<Permission, PermissionStatus> answers;
    // Answers given first, whatever the permission, one per question.
    mutable QList<PermissionStatus> upcoming;
    mutable std::atomic<int> calls = 0;
};

// Puts a table of answers in place of the real permission checks, and a list in place of the
// settings presenter. Both are set through static calls and belong to no single test, so they are
// set anew before each one and taken out again after it.
class PermissionBannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe = std::make_shared<TableProbe>();
        PermissionCenter::setProbe(probe);
        PermissionCenter::setSettingsPresenter([this](Permission p) { settingsOpened.append(p); });
    }
    void TearDown() override
    {
        // The presenter captures this fixture, so it has to go before the fixture does; a later
        // call would append to a destroyed list.
        PermissionCenter::setProbe(nullptr);
        PermissionCenter::setSettingsPresenter(nullptr);
    }
    static QStringList rowTexts(const PermissionBanner& banner)
    {
        QStringList texts;
        for (QLabel* label : banner.findChildren<QLabel*>(QStringLiteral("text")))
            texts.append(label->text());
        return texts;
    }
    // Looks up the row first, since the button's name is the same in each row. Returns null when
    // the permission has no row.
    static QPushButton* grantButton(const PermissionBanner& banner, Permission permission)
    {
        QWidget* row = banner.findChild<QWidget*>(QStringLiteral("row_") + rawValue(permission));
        return row ? row->findChild<QPushButton*>(QStringLiteral("grant")) : nullptr;
    }

    // Shared with PermissionCenter, so a test can change the answers while its banners are alive.
    std::shared_ptr<TableProbe> probe;
    QList<Permission> settingsOpened;
};

TEST_F(PermissionBannerTest, ShowsOneRowPerMissingPermissionOnceShown)
{
    probe->answers = {{Permission::microphone, PermissionStatus::granted}, {Permission::camera, PermissionStatus::denied}};
    PermissionBanner banner({Permission::microphone, Permission::camera});
    EXPECT_TRUE(banner.missing().isEmpty()); // nothing before the first refresh
    banner.show();
    EXPECT_EQ(banner.missing(), QList<Permission> {Permission::camera});
    EXPECT_EQ(rowTexts(banner), QStringList {"Camera access is needed."});
    EXPECT_NE(grantButton(banner, Permission::camera), nullptr);
    EXPECT_EQ(grantButton(banner, Permission::camera)->text(), QStringLiteral("Grant…"));

    // Nothing to ask for: the banner must claim no height, or it would leave a gap in a page.
    PermissionBanner empty({});
    empty.show();
    EXPECT_TRUE(empty.missing().isEmpty());
    EXPECT_EQ(empty.sizeHint().height(), 0);
}

TEST_F(PermissionBannerTest, BecomingActiveChecksAgain)
{
    probe->answers = {{Permission::screenRecording, PermissionStatus::notDetermined},
        {Permission::accessibility, PermissionStatus::granted}};
    PermissionBanner banner({Permission::screenRecording, Permission::accessibility});
    banner.show();
    EXPECT_EQ(rowTexts(banner), QStringList {"Screen Recording access is needed."});
    orlentis::testing::saveScreenshot(&banner, QStringLiteral("PermissionBanner"), {520, 0});

    // Granted elsewhere, then back in the application: the row goes away.
    probe->answers[Permission::screenRecording] = PermissionStatus::granted;
    // Both answers flip, so one refresh has to drop a row and add another.
    probe->answers[Permission::accessibility] = PermissionStatus::denied;
    // The signal is emitted by hand in place of a real switch between applications. Going inactive
    // must not check again: the banner keeps the old row although the probe already answers
    // differently.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(banner.missing(), QList<Permission> {Permission::screenRecording});
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(banner.missing(), QList<Permission> {Permission::accessibility});
    EXPECT_EQ(rowTexts(banner), QStringList {"Accessibility access is needed."});
}

TEST_F(PermissionBannerTest, GrantRequestsWhenNeverAskedAndRefreshesWhenGranted)
{
    probe->answers = {{Permission::microphone, PermissionStatus::notDetermined}};
    PermissionBanner banner({Permission::microphone});
    banner.show();
    ASSERT_EQ(banner.missing(), QList<Permission> {Permission::microphone});
    // The sound server comes up meanwhile: the request's probe finds it.
    probe->upcoming = {PermissionStatus::notDetermined};
    // The click's own check takes the one queued answer, notDetermined, and so starts a request;
    // the next question falls through to the table and gets granted.
    probe->answers[Permission::microphone] = PermissionStatus::granted;
    grantButton(banner, Permission::microphone)->click();
    // The request's answer may come after click() has returned, so the test waits instead of
    // checking right away.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return banner.missing().isEmpty(); }));
    EXPECT_TRUE(settingsOpened.isEmpty());

    // Out of date the other way round: granted by now, the banner still shows
    // the row; "Grant…" then goes straight to the explanation.
    probe->answers[Permission::microphone] = PermissionStatus::notDetermined;
    // Brings the row back, and with it the button; the change after it is left unrefreshed on
    // purpose.
    banner.refresh();
    probe->answers[Permission::microphone] = PermissionStatus::granted;
    grantButton(banner, Permission::microphone)->click();
    EXPECT_EQ(settingsOpened, QList<Permission> {Permission::microphone});
}

TEST_F(PermissionBannerTest, GrantShowsHowToGrantAfterARefusedRequestOrAtOnceWhenDenied)
{
    // The table stays as it is during the test: the speech request still finds notDetermined at
    // its end, which counts as refused, while the camera is denied from the start.
    probe->answers = {{Permission::speechRecognition, PermissionStatus::notDetermined},
        {Permission::camera, PermissionStatus::denied}};
    PermissionBanner banner({Permission::speechRecognition, Permission::camera});
    banner.show();

    banner.grant(Permission::speechRecognition);
    EXPECT_TRUE(settingsOpened.isEmpty()); // not before the request answered
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !settingsOpened.isEmpty(); }));
    EXPECT_EQ(settingsOpened, QList<Permission> {Permission::speechRecognition});

    // Taken after the speech request has answered, so its questions don't count toward the one
    // expected below.
    const int callsBefore = probe->calls;
    banner.grant(Permission::camera);
    // Denied: one status check, no request, the explanation at once.
    EXPECT_EQ(probe->calls, callsBefore + 1);
    // The outer parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(settingsOpened, (QList<Permission> {Permission::speechRecognition, Permission::camera}));
}

TEST_F(PermissionBannerTest, HelpDialogExplainsWhatGrantsThePermission)
{
    PermissionHelpDialog dialog(Permission::camera);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Camera Access"));
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("explanation"))->text().contains(QLatin1String("video group")));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("command"))->text(), PermissionCenter::help(Permission::camera).command);
    orlentis::testing::saveScreenshot(&dialog, QStringLiteral("PermissionHelpDialog-camera"));

    // Installing keeps a presenter already there (the test's).
    PermissionHelpDialog::install();
    // Had install() replaced the presenter, the fixture's list would stay empty.
    PermissionCenter::openSettings(Permission::camera);
    EXPECT_EQ(settingsOpened, QList<Permission> {Permission::camera});
}

TEST_F(PermissionBannerTest, ToolPageStacksHeaderBannerAndContent)
{
    const ToolManifest manifest {QStringLiteral("video.record-screen"), QStringLiteral("Record Screen"),
        QStringLiteral("Record your screen, camera and microphone."), ToolCategory::video, QStringLiteral("record.circle"),
        {}, {}, {Permission::screenRecording, Permission::microphone}};
    // Screen recording isn't in the table and so counts as granted; only the microphone gets a
    // row.
    probe->answers = {{Permission::microphone, PermissionStatus::denied}};
    QLabel* content = nullptr;
    ToolPage page(manifest, [&] {
        content = new QLabel(QStringLiteral("The page's own controls"));
        return content;
    });
    ASSERT_NE(content, nullptr); // built at once
    EXPECT_EQ(page.content(), content);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Record Screen"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("summary"))->text(), manifest.summary);
    // Rendering lays the page out at this size; the positions compared below mean nothing before
    // that.
    const QImage image = orlentis::testing::renderWidget(&page, {640, 400});
    EXPECT_GT(orlentis::testing::distinctColours(image), 4);
    orlentis::testing::saveScreenshot(&page, QStringLiteral("ToolPage"), {640, 400});
    EXPECT_EQ(page.banner()->missing(), QList<Permission> {Permission::microphone});
    QWidget* header = page.findChild<QLabel*>(QStringLiteral("summary"));
    // geometry() is relative to the parent, so these comparisons hold only while the three widgets
    // share one.
    EXPECT_LT(header->geometry().bottom(), page.banner()->geometry().top());
    EXPECT_LT(page.banner()->geometry().bottom(), content->geometry().top());
    EXPECT_EQ(content->geometry().left(), 24);

    // Without permissions: the header and the content, 16 points apart.
    const ToolManifest plain {QStringLiteral("files.plain"), QStringLiteral("Plain"), QStringLiteral("Does a thing."),
        ToolCategory::files, QStringLiteral("folder"), {}, {}, {}};
    auto* plainContent = new QLabel(QStringLiteral("content"));
    ToolPage plainPage(plain, plainContent);
    orlentis::testing::renderWidget(&plainPage, {640, 400});
    // Starts as a null rectangle, which a union ignores, then grows to hold both labels; the lower
    // of the two sets where the header ends.
    QRect headerRect;
    for (QLabel* label : {plainPage.findChild<QLabel*>(QStringLiteral("symbol")), plainPage.findChild<QLabel*>(QStringLiteral("summary"))})
        headerRect |= label->geometry();
    // QRect's bottom() is the last row inside, top + height - 1, hence the + 1. A header from 0
    // with height 40 has bottom 39, so the content would have to start at 56.
    EXPECT_EQ(plainContent->geometry().top() - (headerRect.bottom() + 1), 16);
}

} // namespace
