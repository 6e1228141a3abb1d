// The free-up-space page: its rules as a table over a measured model, the
// gauges' figures, the flow from Scan through confirmation to the job, and a
// screenshot of the page after measuring.
#include "DiskViews.h"
#include "FreeUpSpacePage.h"
#include "DiskTool/FreeUpSpaceTool.h"
#include "FreeUpSpaceView.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/testing/HeardAnnouncements.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "DiskOps/testing/TreeFixture.h"
#include "testsupport/BindMount.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace orlentis;
using orlentis::testing::TreeFixture;
using orlentis::testing::waitUntil;

namespace {

// The constructor fills the home, and a test may add files before it calls start(). The page is
// declared after the model it refers to and so is destroyed before it; the engine outlives both.
struct PageFixture {
    TreeFixture home;
    JobEngine engine {OutputPolicy(OutputPolicy::Destination::nextToInput(), OutputPolicy::defaultFolder())};
    std::unique_ptr<FreeUpSpaceModel> model;
    std::unique_ptr<FreeUpSpacePage> page;

    PageFixture()
    {
        home.file(".cache/app/blob", 50000);
        home.file(".cache/other/blob", 20000);
        home.file("Downloads/x.iso", 30000);
        home.file(".local/share/xorg", 10); // a file where a folder belongs: unreadable
        home.file("Videos/film.mkv", 300000);
    }
    // Builds a new model and page over the home. Both pointers are null before this, so it has to
    // run before the other helpers and before any test touches them.
    void start()
    {
        CleanupCategory::Places places = CleanupCategory::Places::defaults(home.path());
        model = std::make_unique<FreeUpSpaceModel>(home.path(), CleanupCategory::standard(home.path(), places));
        // Of the fixture's own files only the film, at 300,000 bytes, is above this limit, so a
        // plain scan lists exactly one large file.
        model->setLargeFileThresholdForTesting(100'000);
        page = std::make_unique<FreeUpSpacePage>(engine, *model);
    }
    // One scan() on the page starts both the measuring of the categories and the search for large
    // files. They end independently, so both have to be waited for.
    void measureAndScan()
    {
        page->scan();
        ASSERT_TRUE(waitUntil([&] { return !model->isMeasuring() && !model->largeProgress(); }));
    }
    // Started, its view shown, measured and scanned.
    std::unique_ptr<FreeUpSpaceView> measuredView()
    {
        start();
        // The view has a page of its own over the same model. The scan started through the
        // fixture's page reaches the view only by way of that model.
        auto view = std::make_unique<FreeUpSpaceView>(engine, *model);
        view->resize(900, 900);
        view->show();
        measureAndScan();
        // Gives the view a chance to bring its widgets up to date before a test reads them.
        orlentis::testing::processEvents(50);
        return view;
    }
    // An unknown identifier throws, which googletest reports as a failure of the test, since there
    // is no category to return a reference to.
    const CleanupCategory& category(const QString& id) const
    {
        for (const CleanupCategory& c : model->categories()) {
            if (c.id == id)
                return c;
        }
        throw std::runtime_error("no such category");
    }
};

// Takes a list that is known to exist. The caller dereferences largeFiles() first, so a scan must
// have finished before.
QStringList fileNamesOf(const QList<DiskNode>& nodes)
{
    QStringList names;
    for (const DiskNode& node : nodes)
        names.append(node.name());
    return names;
}

template <typename T>
T* child(QWidget* parent, const QString& name)
{
    return parent->findChild<T*>(name);
}

} // namespace

TEST(FreeUpSpacePage, CategoryRowsBeforeAndAfterMeasuring)
{
    PageFixture f;
    f.start();
    // The loop below covers the state before any measuring: a placeholder for the size, and
    // nothing that can be ticked or revealed, not even in the categories selected by default.
    EXPECT_FALSE(f.page->showsResults());
    for (const CleanupCategory& category : f.model->categories()) {
        EXPECT_EQ(f.page->sizeText(category), "…");
        EXPECT_FALSE(f.page->isCheckEnabled(category));
        EXPECT_FALSE(f.page->isChecked(category));
        EXPECT_FALSE(f.page->isRevealEnabled(category));
    }
    f.measureAndScan();
    EXPECT_TRUE(f.page->showsResults());
    struct Row {
        const char* id;
        QString size;
        bool checked, enabled, accessNote;
    };
    // A row shows as ticked only when it is selected and has something to remove. Caches meet
    // both; installers have a file but are not selected by default; logs are selected but empty.
    // Only logs need the access note, because what could not be read is something else than what
    // is not there.
    const QList<Row> rows = {
        {"caches", formatByteCount(f.model->findings()["caches"].size()), true, true, false},
        {"logs", "None", false, false, true}, // selected, but nothing could be read
        {"developer-caches", "None", false, false, false},
        {"installers", formatByteCount(f.model->findings()["installers"].size()), false, true, false},
        {"trash", "None", false, false, false},
    };
    for (const Row& row : rows) {
        // Adds the category to each failure message, since the same checks run for all five rows.
        SCOPED_TRACE(row.id);
        const CleanupCategory& category = f.category(row.id);
        EXPECT_EQ(f.page->sizeText(category), row.size);
        EXPECT_EQ(f.page->isChecked(category), row.checked);
        EXPECT_EQ(f.page->isCheckEnabled(category), row.enabled);
        // Revealing follows the same condition as ticking, so both are compared with one column.
        EXPECT_EQ(f.page->isRevealEnabled(category), row.enabled);
        EXPECT_EQ(f.page->needsAccessNote(category), row.accessNote);
    }
    // Only folders that exist on disk are returned. This home has none for developer caches, so
    // there would be nothing to reveal.
    EXPECT_EQ(FreeUpSpacePage::existingFolders(f.category("developer-caches")), QStringList {});
    EXPECT_EQ(FreeUpSpacePage::existingFolders(f.category("caches")), QStringList {f.home.path(".cache")});
}

TEST(FreeUpSpacePage, HeaderFollowsMeasuringAndScanning)
{
    PageFixture f;
    f.start();
    // Starts the measuring alone, without the search for large files, so the two kinds of activity
    // can be checked apart.
    f.model->refresh();
    EXPECT_TRUE(f.page->showsActivity());
    EXPECT_FALSE(f.page->isStopEnabled()); // only categories are being measured
    EXPECT_TRUE(f.page->filesCheckedText().isEmpty());
    // While the categories are measured the amounts are not settled, so nothing can be cleaned up
    // yet.
    EXPECT_FALSE(f.page->isCleanUpEnabled());
    ASSERT_TRUE(waitUntil([&] { return !f.model->isMeasuring(); }));
    f.model->findLargeFiles();
    EXPECT_TRUE(f.page->isStopEnabled());
    // The scan has just begun and no report has been handled, so the count is zero, written as the
    // locale writes numbers.
    EXPECT_EQ(f.page->filesCheckedText(), QLocale().toString(0) + " files checked");
    EXPECT_TRUE(f.page->isCleanUpEnabled()); // the scan does not block a clean-up
    f.model->stopLargeScan();
    // Stopping ends the activity at once, with no events run in between.
    EXPECT_FALSE(f.page->showsActivity());
    EXPECT_TRUE(f.page->isScanAgainEnabled());

    // None gives no text at all, one uses the singular for both the folder and "it", and two or
    // more use the plural.
    EXPECT_EQ(FreeUpSpacePage::unreadableNoteText(0), "");
    EXPECT_EQ(FreeUpSpacePage::unreadableNoteText(1),
        "1 folder couldn't be checked because you don't have permission to read it.");
    EXPECT_EQ(FreeUpSpacePage::unreadableNoteText(2),
        "2 folders couldn't be checked because you don't have permission to read them.");
}

TEST(FreeUpSpacePage, SelectedTotalAndConfirmationText)
{
    PageFixture f;
    f.start();
    f.measureAndScan();
    const qint64 caches = f.model->findings()["caches"].size();
    const qint64 installers = f.model->findings()["installers"].size();
    // The film is the only file above the limit, so it is the one at index 0.
    const qint64 film = f.model->largeFiles()->at(0).size;
    const QString deleteSentence = formatByteCount(caches) + " of caches and app data will be deleted permanently.";

    struct Case {
        QSet<QString> categories;
        bool film;
        qint64 total;
        QString text;
        QString title; // counts as freed only what is deleted, as the result does
    };
    // In the last case the total covers all three amounts, but the title splits them: the caches
    // are freed, while the installers and the film only move and still take up space in the Trash.
    // With nothing to delete, as in the case of the film alone, the title speaks of moving only.
    const QList<Case> cases = {
        {{}, false, 0, "", "Free up " + formatByteCount(0) + "?"},
        {{"trash", "developer-caches"}, false, 0, "", "Free up " + formatByteCount(0) + "?"}, // only empty categories
        {{"caches"}, false, caches, deleteSentence, "Free up " + formatByteCount(caches) + "?"},
        {{}, true, film, formatByteCount(film) + " of files will be moved to the Trash.",
            "Move " + formatByteCount(film) + " to the Trash?"},
        {{"caches", "installers"}, true, caches + installers + film,
            deleteSentence + " " + formatByteCount(installers + film) + " of files will be moved to the Trash.",
            "Free up " + formatByteCount(caches) + " and move " + formatByteCount(installers + film) + " to the Trash?"},
    };
    // Both setters replace what was chosen before, so no case inherits anything from the one above
    // it.
    for (const Case& c : cases) {
        f.model->setSelected(c.categories);
        f.model->setSelectedFiles(c.film ? QSet<QString> {f.home.path("Videos/film.mkv")} : QSet<QString> {});
        EXPECT_EQ(f.page->selectedTotal(), c.total);
        EXPECT_EQ(f.page->selectedText(), "Selected: " + formatByteCount(c.total));
        // Decided by the bytes and not by the ticks: the second case has two categories selected
        // and the button is still off.
        EXPECT_EQ(f.page->isCleanUpEnabled(), c.total > 0);
        EXPECT_EQ(f.page->confirmationText(), c.text);
        EXPECT_EQ(f.page->confirmationTitle(), c.title);
    }
    // Nothing to clean: the dialog never opens.
    f.model->setSelected({});
    f.model->setSelectedFiles({});
    // Asked for directly, past the disabled button, so the page has to refuse by itself.
    f.page->requestCleanUp();
    EXPECT_FALSE(f.page->isConfirming());
}

// Emptying the Trash deletes the user's own files for good: the dialog says
// so in its own sentence rather than counting them as caches.
TEST(FreeUpSpacePage, ConfirmationNamesTheTrashApart)
{
    PageFixture f;
    // This fixture's Trash lies in its own home, so the entry can be put there by hand as a file
    // with its record.
    f.home.file(".local/share/Trash/files/old report.pdf", 40000);
    f.home.file(".local/share/Trash/info/old report.pdf.trashinfo", 10);
    f.start();
    f.measureAndScan();
    const qint64 caches = f.model->findings()["caches"].size();
    const qint64 trash = f.model->findings()["trash"].size();
    // At least, not exactly, as the measured size may be larger than the file's length. The
    // sentences below are therefore built from the measured figure.
    ASSERT_GE(trash, 40000);
    const QString cachesSentence = formatByteCount(caches) + " of caches and app data will be deleted permanently.";
    const QString trashSentence = "The Trash will be emptied: " + formatByteCount(trash) + " will be deleted permanently.";
    // Deleted caches and the emptied Trash each have their own sentence with their own amount.
    // With both chosen the caches come first.
    const QList<std::pair<QSet<QString>, QString>> cases = {
        {{"trash"}, trashSentence},
        {{"caches", "trash"}, cachesSentence + " " + trashSentence},
        {{"caches"}, cachesSentence},
    };
    for (const auto& [categories, text] : cases) {
        f.model->setSelected(categories);
        f.model->setSelectedFiles({});
        EXPECT_EQ(f.page->confirmationText(), text);
        // The word "caches" may appear only when that category is chosen, so emptying the Trash
        // alone must not mention it.
        EXPECT_FALSE(f.page->confirmationText().contains("caches") && !categories.contains("caches"));
    }
}

TEST(FreeUpSpacePage, ResultSummaryTexts)
{
    CleanupResult result;
    result.trashed = 2'000'000;
    // Two million bytes were moved, yet the freed amount is zero: only what was deleted counts as
    // freed.
    EXPECT_EQ(FreeUpSpacePage::freedText(result), "Freed " + formatByteCount(0));
    EXPECT_EQ(FreeUpSpacePage::trashedText(result),
        formatByteCount(2'000'000) + " moved to the Trash. Empty the Trash to free that space too.");
    EXPECT_EQ(FreeUpSpacePage::failuresTitle(result), "");
    // The one-line summary gives the same figures as the two texts above but leaves out the advice
    // to empty the Trash.
    EXPECT_EQ(FreeUpSpacePage::summaryText(result),
        "Freed " + formatByteCount(0) + ", " + formatByteCount(2'000'000) + " moved to the Trash");
    result.deleted = 5'000;
    result.trashed = 0;
    result.failures = {{"/home/ann/.cache/app", "Couldn't remove: Permission denied"}};
    EXPECT_EQ(FreeUpSpacePage::freedText(result), "Freed " + formatByteCount(5'000));
    // With nothing moved the text is empty, and the summary leaves the part about the Trash out
    // altogether.
    EXPECT_EQ(FreeUpSpacePage::trashedText(result), "");
    EXPECT_EQ(FreeUpSpacePage::failuresTitle(result), "1 item couldn't be removed");
    EXPECT_EQ(FreeUpSpacePage::summaryText(result), "Freed " + formatByteCount(5'000) + ", 1 item couldn't be removed");
    // A result with nothing in it still gives a sentence, since the freed amount is always stated.
    EXPECT_EQ(FreeUpSpacePage::summaryText(CleanupResult {}), "Freed " + formatByteCount(0));
    result.failures.append(CleanupResult::Failure {"/home/ann/Downloads/x.iso", "Not in Installers in Downloads."});
    EXPECT_EQ(FreeUpSpacePage::failuresTitle(result), "2 items couldn't be removed");
    // Each line starts with the last part of the path and not the whole path, followed by the
    // message as it is.
    EXPECT_EQ(FreeUpSpacePage::failureLines(result),
        (QStringList {"app: Couldn't remove: Permission denied", "x.iso: Not in Installers in Downloads."}));
}

TEST(FreeUpSpacePage, GaugeFigures)
{
    // The spoken figure is not limited to the range of the bar: 1.5 is read as 150 percent and
    // -0.2 as -20. It is rounded to whole percents, so 12.5 becomes 13 and 12.4 becomes 12.
    const QList<std::pair<double, QString>> percents = {
        {1.5, "150 percent"},
        {-0.2, "-20 percent"},
        {0.125, "13 percent"},
        {0.124, "12 percent"},
        {0, "0 percent"},
    };
    for (const auto& [fraction, text] : percents)
        EXPECT_EQ(SizeBar::accessibilityText(fraction), text);
    EXPECT_EQ(SizeBar::clamped(1.5), 1.0);
    EXPECT_EQ(SizeBar::clamped(-0.2), 0.0);
    // Not-a-number compares false with both limits, so a plain check against 0 and 1 would let it
    // through. It has to end up as an empty bar.
    EXPECT_EQ(SizeBar::clamped(std::nan("")), 0.0);
    EXPECT_EQ(SizeBar::clamped(0.25), 0.25);

    // Of 1000 bytes 250 are available, so 750 / 1000 = 0.75 is used. The next two lines cover the
    // edges, where the result still has to lie between 0 and 1.
    EXPECT_EQ(VolumeBar::usedFraction(VolumeSpace("Disk", 1000, 250, 250)), 0.75);
    EXPECT_EQ(VolumeBar::usedFraction(VolumeSpace("Disk", 0, 250, 250)), 0.0); // available above total
    EXPECT_EQ(VolumeBar::usedFraction(VolumeSpace("Disk", 1, 0, 0)), 1.0); // divides by 1
    EXPECT_EQ(VolumeBar::purgeableText(VolumeSpace("Disk", 1000, 250, 250)), "");
    // The last figure exceeds the one before it by 400 - 250 = 150, which is the purgeable part.
    // When the two are equal, as in the line above, there is no text.
    EXPECT_EQ(VolumeBar::purgeableText(VolumeSpace("Disk", 1000, 250, 400)),
        "Includes " + formatByteCount(150) + " of purgeable data the system frees when it needs the space.");
    EXPECT_EQ(VolumeBar::capacityText(VolumeSpace("Disk", 4000, 1000, 1000)),
        formatByteCount(1000) + " available of " + formatByteCount(4000));
}

TEST(FreeUpSpacePage, ScanConfirmAndCleanUpThroughThePage)
{
    PageFixture f;
    f.start();
    // The clicks go to this view's own page, so confirming is checked on view.page() and not on
    // the fixture's page.
    FreeUpSpaceView view(f.engine, *f.model);
    QStringList revealed;
    // Takes the place of really showing the folders, so the test can see which paths were handed
    // over.
    view.setRevealer([&](const QStringList& paths) { revealed = paths; });
    view.resize(900, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return f.model->volume().has_value(); })); // read when shown
    auto* scan = child<QPushButton>(&view, "scanButton");
    ASSERT_NE(scan, nullptr);
    scan->click();
    ASSERT_TRUE(waitUntil([&] { return !f.model->isMeasuring() && !f.model->largeProgress(); }));
    // The rows are built after the model has its findings, so the widgets have to be waited for on
    // their own.
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(&view, "category-caches") != nullptr; }));
    orlentis::testing::processEvents(50);

    QWidget* caches = child<QWidget>(&view, "category-caches");
    EXPECT_EQ(child<QLabel>(caches, "size")->text(), view.page().sizeText(f.category("caches")));
    EXPECT_TRUE(child<QCheckBox>(caches, "check")->isChecked());
    child<QToolButton>(caches, "reveal")->click();
    EXPECT_EQ(revealed, QStringList {f.home.path(".cache")});
    QWidget* logs = child<QWidget>(&view, "category-logs");
    EXPECT_NE(child<QLabel>(logs, "accessNote"), nullptr);
    EXPECT_FALSE(child<QCheckBox>(logs, "check")->isEnabled());
    ASSERT_NE(child<QWidget>(&view, "largeFile"), nullptr);
    EXPECT_NE(child<QLabel>(&view, "caution"), nullptr);

    // Choosing the film through its checkbox, then asking to clean up.
    child<QCheckBox>(child<QWidget>(&view, "largeFile"), "check")->click();
    EXPECT_EQ(f.model->selectedFiles(), QSet<QString> {f.home.path("Videos/film.mkv")});
    // The model takes the choice at once, as checked above, but the button follows later.
    ASSERT_TRUE(waitUntil([&] { return child<QPushButton>(&view, "cleanUpButton")->isEnabled(); }));
    // Kept from before the click, so the dialog is compared with what the page offered at that
    // moment.
    const QString expectedText = view.page().confirmationText();
    child<QPushButton>(&view, "cleanUpButton")->click();
    EXPECT_TRUE(view.page().isConfirming());
    // The click returned with the dialog still open, so it does not block and the test can go on
    // to press its buttons.
    QMessageBox* dialog = view.confirmationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->informativeText(), expectedText);
    QAbstractButton* confirm = nullptr;
    for (QAbstractButton* button : dialog->buttons()) {
        // Found by its role, so the search does not depend on the order of the buttons or on their
        // text, which is checked on its own.
        if (dialog->buttonRole(button) == QMessageBox::DestructiveRole)
            confirm = button;
    }
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Clean Up");
    confirm->click();
    EXPECT_FALSE(view.page().isConfirming());
    // The job exists as soon as the confirming click returns; only its result has to be waited
    // for.
    ASSERT_NE(f.model->job(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.model->result() && !f.model->isMeasuring(); }));
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(&view, "resultSummary") != nullptr; }));
    EXPECT_EQ(child<QLabel>(&view, "freed")->text(), FreeUpSpacePage::freedText(*f.model->result()));
    EXPECT_NE(child<QLabel>(&view, "trashed"), nullptr);
    // The job's row on the Jobs page says what was freed, not "0 files".
    ASSERT_TRUE(waitUntil([&] { return f.model->job()->state().isFinished(); }));
    EXPECT_EQ(JobRow::stateText(*f.model->job()), FreeUpSpacePage::summaryText(*f.model->result()));
    // The job leaves nothing on its row to open or show.
    EXPECT_EQ(JobRow::action(*f.model->job()), JobRow::Action::none);
    // The film was the only large file and it has been moved, so the list is empty and its message
    // takes its place.
    EXPECT_NE(child<QLabel>(&view, "noLargeFiles"), nullptr);

    // Scanning again shows the disk as it is now, without the old summary.
    ASSERT_TRUE(waitUntil([&] { return child<QPushButton>(&view, "scanAgainButton")->isEnabled(); }));
    child<QPushButton>(&view, "scanAgainButton")->click();
    // The old result goes at the click, before the new figures arrive, so an outdated summary does
    // not stand beside them.
    EXPECT_FALSE(f.model->result().has_value());
    ASSERT_TRUE(waitUntil([&] { return !f.model->isMeasuring() && !f.model->largeProgress(); }));
    // The view may remove the summary or only hide it; both are accepted.
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(&view, "resultSummary") == nullptr || !child<QWidget>(&view, "resultSummary")->isVisible(); }));
}

TEST(FreeUpSpacePage, ItemsWhoseNamesAreNotTextAreSaidAndNotOffered)
{
    using orlentis::testing::makeEntryNamedBy;
    using orlentis::testing::notTextName;
    PageFixture f;
    // A large video and a cache folder named by bytes that are not UTF-8.
    ASSERT_TRUE(makeEntryNamedBy(f.home.path("Videos"), notTextName + ".mkv", QByteArray(300000, 'v')));
    ASSERT_TRUE(makeEntryNamedBy(f.home.path(".cache"), notTextName, {}, true));
    const std::unique_ptr<FreeUpSpaceView> shown = f.measuredView();
    FreeUpSpaceView& view = *shown;

    // One comes from the large-file scan and one from measuring the caches, so the count brings
    // both sources together.
    EXPECT_EQ(f.model->leftOutCount(), 2);
    auto* note = child<QLabel>(&view, "leftOutNote");
    ASSERT_NE(note, nullptr);
    // Checked besides its existence, because the label could exist and yet be hidden.
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "2 files were left out: their names are not valid text");
    // The oddly named video is as large as the film and would pass the limit. It is left out only
    // because of its name.
    EXPECT_EQ(fileNamesOf(*f.model->largeFiles()), QStringList {"film.mkv"});
}

// A folder of documents bound into the cache (the same disk): the page says
// it was left alone, by its path, and the cache's row does not count it.
TEST(FreeUpSpacePage, AMountInTheCacheIsSaidToBeLeftAlone)
{
    PageFixture f;
    f.home.file("Documents/keep/notes.odt", 400000);
    // Declared after the fixture, so it is destroyed first, before the home it was made in.
    const orlentis::testing::BindMount bound(f.home.path("Documents/keep"), f.home.path(".cache/bound"));
    // Making a bind mount takes rights that a test run may not have. Without the mount there is
    // nothing to check.
    if (!bound.refusal().isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << bound.refusal().toStdString();
    const std::unique_ptr<FreeUpSpaceView> shown = f.measuredView();
    FreeUpSpaceView& view = *shown;

    auto* note = child<QLabel>(&view, "mountsNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "1 mounted folder was left alone:\n" + f.home.path(".cache/bound"));
    // The cache files come to about 70,000 bytes and the document to 400,000. A limit of 100,000
    // therefore tells whether the bound folder was counted.
    EXPECT_LT(f.model->findings()["caches"].size(), 100000);
}

TEST(FreeUpSpacePage, ChangesUpdateTheRowsInPlaceKeepingFocusAndScroll)
{
    PageFixture f;
    // Six recordings from 150,000 to 200,000 bytes, all above the limit. With the film they make
    // the seven rows expected below, enough to overflow the window.
    for (int i = 0; i < 6; ++i)
        f.home.file(QStringLiteral("Documents/Long recording %1.mov").arg(i), 150'000 + i * 10'000);
    f.start();
    f.measureAndScan();
    FreeUpSpaceView view(f.engine, *f.model);
    view.resize(900, 520); // shorter than the results: they scroll
    view.show();
    orlentis::testing::processEvents(50);

    QWidget* caches = child<QWidget>(&view, "category-caches");
    auto* cachesCheck = child<QCheckBox>(caches, "check");
    auto* installersCheck = child<QCheckBox>(child<QWidget>(&view, "category-installers"), "check");
    // Keeps the pointers, so the later comparison shows whether the rows are the same widgets in
    // the same order and not merely as many.
    const QList<QWidget*> files = view.findChildren<QWidget*>("largeFile");
    ASSERT_EQ(files.size(), 7);
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const int scrolled = scroll->verticalScrollBar()->value();
    // A guard for the check further down: if nothing could be scrolled, an unchanged position of 0
    // would prove nothing.
    ASSERT_GT(scrolled, 0);
    cachesCheck->setFocus();

    // Changed in the model and not through the widgets, so the view has to pick it up without a
    // click on the rows concerned.
    f.model->setCategorySelected("installers", true);
    f.model->setFileSelected(f.home.path("Videos/film.mkv"), true);
    orlentis::testing::processEvents(50);
    EXPECT_EQ(child<QWidget>(&view, "category-caches"), caches); // the same row, not a new one
    EXPECT_TRUE(installersCheck->isChecked());
    EXPECT_EQ(view.findChildren<QWidget*>("largeFile"), files);
    // Asks the view and not the application, so the check does not depend on the window being
    // active.
    EXPECT_EQ(view.focusWidget(), cachesCheck);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(child<QLabel>(&view, "selectedLabel")->text(), view.page().selectedText());

    // Folders out of reach are named, not only counted.
    EXPECT_EQ(FreeUpSpacePage::unreadableNoteText(QStringList {"/h/a", "/h/b"}),
        "2 folders couldn't be checked because you don't have permission to read them.\n/h/a\n/h/b");
}

TEST(FreeUpSpacePage, ScanAndCleanUpFromTheKeyboardLeaveTheFocusOnTheResults)
{
    PageFixture f;
    f.start();
    // A field before the page, as the window's sidebar has one: the focus
    // must not fall into it, its text selected, when Scan goes away.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(QStringLiteral("typed earlier"));
    column->addWidget(field);
    auto* view = new FreeUpSpaceView(f.engine, *f.model);
    column->addWidget(view, 1);
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    // The application has a focus widget only while one of its windows is active, so the checks
    // below need this first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* scan = child<QPushButton>(view, "scanButton");
    scan->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, as it would for someone using the keyboard.
    QTest::keyClick(scan, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !f.model->isMeasuring() && !f.model->largeProgress(); }));
    orlentis::testing::processEvents(50);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The results are expected to contain the focused widget. Focus on the container itself would
    // not pass, since a widget is not its own ancestor.
    EXPECT_TRUE(child<QWidget>(view, "results")->isAncestorOf(focus)) << focus->metaObject()->className();
    // A line edit selects its whole text when Tab brings the focus to it. An empty selection shows
    // that the focus did not pass through the field on its way.
    EXPECT_EQ(field->selectedText(), QString());

    // Scan Again while the scan runs is Stop; once it ends, Scan Again has
    // the focus back.
    auto* again = child<QPushButton>(view, "scanAgainButton");
    ASSERT_TRUE(waitUntil([&] { return again->isVisible() && again->isEnabled(); }));
    again->setFocus(Qt::TabFocusReason);
    // The button is disabled or turned into something else while the scan runs, which would
    // normally push the focus on to a neighbour.
    QTest::keyClick(again, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !f.model->isMeasuring() && !f.model->largeProgress(); }));
    orlentis::testing::processEvents(50);
    EXPECT_EQ(QApplication::focusWidget(), again);
    EXPECT_EQ(field->selectedText(), QString());

    // Clean Up from the keyboard: once the clean-up is over, the focus is
    // still on the results, whichever buttons came and went.
    auto* film = child<QCheckBox>(child<QWidget>(view, "largeFile"), "check");
    film->setFocus(Qt::TabFocusReason);
    // Ticks the film, so that the clean-up has a large file whose row disappears while the focus
    // is in the results.
    QTest::keyClick(film, Qt::Key_Space);
    auto* cleanUp = child<QPushButton>(view, "cleanUpButton");
    ASSERT_TRUE(waitUntil([&] { return cleanUp->isEnabled(); }));
    cleanUp->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cleanUp, Qt::Key_Space);
    QMessageBox* dialog = view->confirmationDialog();
    ASSERT_NE(dialog, nullptr);
    for (QAbstractButton* button : dialog->buttons()) {
        // The destructive button is the one that confirms; pressing any other would leave no job
        // to wait for below.
        if (dialog->buttonRole(button) == QMessageBox::DestructiveRole) {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return f.model->result() && !f.model->isMeasuring() && !f.model->largeProgress(); }));
    ASSERT_TRUE(waitUntil([&] { return f.model->job() && f.model->job()->state().isFinished(); }));
    // The dialog was a window of its own and took the activation with it. The main window needs it
    // back before the application's focus can be checked.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    orlentis::testing::processEvents(50);
    focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(child<QWidget>(view, "results")->isAncestorOf(focus)) << focus->metaObject()->className();
    EXPECT_EQ(field->selectedText(), QString());
}

// Tab goes down the page as it is drawn: the large files found by the scan
// come before "Clean Up…" under them. The scan's end is heard once.
TEST(FreeUpSpacePage, TabFollowsThePageAndTheScanIsHeard)
{
    PageFixture f;
    f.start();
    // Set up before the view and the scan, so no announcement can slip past it.
    orlentis::testing::HeardAnnouncements heard;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* view = new FreeUpSpaceView(f.engine, *f.model);
    column->addWidget(view, 1);
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    f.measureAndScan();
    orlentis::testing::processEvents(50);
    // Measuring and the large-file scan end separately, yet one message has to cover both. The
    // texts heard are printed on failure to show which one was too many.
    EXPECT_EQ(heard.messages().size(), 1) << heard.messages().join(" | ").toStdString();
    EXPECT_TRUE(heard.messages().value(0).startsWith("Scan finished")) << heard.messages().value(0).toStdString();

    auto* again = child<QPushButton>(view, "scanAgainButton");
    ASSERT_TRUE(waitUntil([&] { return again->isVisible() && again->isEnabled(); }));
    ASSERT_FALSE(view->findChildren<QWidget*>("largeFile").isEmpty());
    again->setFocus(Qt::TabFocusReason);
    QList<QWidget*> order;
    // Goes round the tab order once and stops on returning to the starting button. The limit of
    // 100 ends the loop should the focus never come back there. The starting button itself is not
    // recorded.
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == again)
            break;
        order << QApplication::focusWidget();
    }
    const qsizetype cleanUp = order.indexOf(child<QPushButton>(view, "cleanUpButton"));
    // A position of -1 would mean that Tab never reached the button, and the comparisons below
    // would be meaningless.
    ASSERT_GE(cleanUp, 0);
    for (QWidget* row : view->findChildren<QWidget*>("largeFile")) {
        // Covers everything in the row that can be pressed, checkboxes and tool buttons alike.
        for (QAbstractButton* stop : row->findChildren<QAbstractButton*>()) {
            const qsizetype at = order.indexOf(stop);
            // The lower bound is needed: a button that Tab skipped has position -1, which would
            // pass as coming before Clean Up.
            EXPECT_TRUE(at >= 0 && at < cleanUp) << stop->accessibleName().toStdString() << " at " << at
                                                 << ", Clean Up at " << cleanUp;
        }
    }
}

TEST(FreeUpSpacePage, DismissingTheDialogRemovesNothing)
{
    PageFixture f;
    f.start();
    f.measureAndScan();
    FreeUpSpaceView view(f.engine, *f.model);
    view.show();
    // Leaves the view's own page as the only one on this model. The fixture's page was needed only
    // to start the scan.
    f.page.reset();
    view.page().requestCleanUp();
    ASSERT_NE(view.confirmationDialog(), nullptr);
    // The same as pressing Escape or Cancel. The page has to leave the confirming state, or it
    // would go on as if the dialog were still open.
    view.confirmationDialog()->reject();
    EXPECT_FALSE(view.page().isConfirming());
    // No job at all, not even a cancelled one. The cache file below shows the same on disk.
    EXPECT_EQ(f.model->job(), nullptr);
    EXPECT_TRUE(QFile::exists(f.home.path(".cache/app/blob")));
}

TEST(FreeUpSpacePage, ScreenshotAfterMeasuring)
{
    PageFixture f;
    for (int i = 0; i < 3; ++i)
        f.home.file(QStringLiteral("Documents/Project %1 final export.mov").arg(i), 150'000 + i * 50'000);
    f.home.file(".npm/_cacache/index/a", 90000);
    f.start();
    f.measureAndScan();
    // Ticked so that the picture shows a chosen file and a total that includes it.
    f.model->setFileSelected(f.home.path("Videos/film.mkv"), true);
    FreeUpSpaceView view(f.engine, *f.model);
    const QString path = orlentis::testing::saveScreenshot(&view, "free-up-space-measured", QSize(900, 1000));
    ASSERT_FALSE(path.isEmpty());
    // A page that failed to draw would be almost a single colour, so a modest number of colours is
    // enough to notice it.
    EXPECT_GT(orlentis::testing::distinctColours(QImage(path)), 10);

    // Before anything was measured: the empty state under the volume card.
    PageFixture fresh;
    // The home is filled by the constructor, but nothing has been measured, so the view has no
    // results to show.
    fresh.start();
    FreeUpSpaceView empty(fresh.engine, *fresh.model);
    ASSERT_FALSE(orlentis::testing::saveScreenshot(&empty, "free-up-space-empty", QSize(900, 600)).isEmpty());
    EXPECT_NE(child<QWidget>(&empty, "emptyState"), nullptr);
}

TEST(FreeUpSpaceTool, ManifestAndPage)
{
    FreeUpSpaceTool tool;
    EXPECT_EQ(tool.manifest().id, "files.free-up-space");
    // Compares addresses: the tool hands out the one shared manifest and not a copy.
    EXPECT_EQ(&tool.manifest(), &FreeUpSpaceTool::staticManifest());
    EXPECT_TRUE(tool.manifest().accepts.isEmpty());
    EXPECT_FALSE(tool.isBusy());
    // The manifest accepts no files, so opening one is refused, even a disk image of the kind the
    // installers category finds.
    EXPECT_FALSE(tool.open({"/tmp/x.iso"}));
    EXPECT_EQ(tool.makeSettingsView(), nullptr);
    // The page is made without a parent, so the test has to own it. The tool is declared first and
    // outlives both pages, whose model belongs to it. The path passed in has no effect on the kind
    // of page.
    std::unique_ptr<QWidget> page(tool.makeView({"/ignored"}));
    EXPECT_NE(dynamic_cast<FreeUpSpaceView*>(page.get()), nullptr);
    // One model for the run: every page works on it.
    std::unique_ptr<QWidget> again(tool.makeView({}));
    EXPECT_EQ(&static_cast<FreeUpSpaceView*>(again.get())->page().model(), &tool.model());
}
