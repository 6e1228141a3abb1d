// The queue of a tool page: its edits as row changes, so views keep their
// rows, and the list that shows it (removing by its button, keeping the
// scroll position while the queue grows).
#include "OrlentisUI/QueuedFilesModel.h"
#include "OrlentisUI/QueuedFilesView.h"
#include "testsupport/TestSupport.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// The model's signals as short words, in order.
struct Changes {
    // The connections capture this without a context object, so the model must send no signal once
    // this object is gone.
    explicit Changes(QueuedFilesModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
            [this](const QModelIndex&, int first, int last) { log << QStringLiteral("+%1-%2").arg(first).arg(last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
            [this](const QModelIndex&, int first, int last) { log << QStringLiteral("-%1-%2").arg(first).arg(last); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { log << QStringLiteral("reset"); });
        QObject::connect(&model, &QueuedFilesModel::filesChanged, [this] { ++changes; });
    }
    // Row numbers are inclusive and as of the moment of the signal: "+2-4" is rows 2 to 4
    // inserted, "-0-0" is row 0 removed.
    QStringList log;
    // Kept out of the log, so an edit made in several runs can be held to a single notice.
    int changes = 0;
};

// Ignores the directory: /y/a sorts before /x/b.
bool byName(const QString& a, const QString& b)
{
    return fileName(a) < fileName(b);
}

} // namespace

TEST(QueuedFilesModel, EditsChangeOnlyTheRowsTheyTouch)
{
    struct Case {
        const char* name;
        QStringList start;
        std::function<void(QueuedFilesModel&)> edit;
        QStringList files;
        QStringList log;
    };
    // In the first sorted merge, b and d are queued: a goes in at 0, the queued /x/b is skipped, c
    // lands at 2 between b and d, and e and f follow as one run at 4-5. Removing /a takes rows 2-3
    // before row 0, so the first removal leaves the numbers of the rows above it alone.
    const QList<Case> cases = {
        {"append skips queued files, keeps repeats within one delivery", {"/a", "/a"},
            [](QueuedFilesModel& m) { m.append({"/b", "/a", "/c", "/b"}); }, {"/a", "/a", "/b", "/c", "/b"}, {"+2-4"}},
        {"append of queued files only", {"/a"}, [](QueuedFilesModel& m) { m.append({"/a"}); }, {"/a"}, {}},
        {"sorted merge inserts around the queue in runs", {"/x/b", "/x/d"},
            [](QueuedFilesModel& m) { m.mergeSorted({"/y/a", "/y/c", "/y/e", "/x/b", "/y/f"}, byName); },
            {"/y/a", "/x/b", "/y/c", "/x/d", "/y/e", "/y/f"}, {"+0-0", "+2-2", "+4-5"}},
        {"sorted merge of an unsorted queue resets", {"/d", "/b"},
            [](QueuedFilesModel& m) { m.mergeSorted({"/a"}, byName); }, {"/a", "/b", "/d"}, {"reset"}},
        {"remove takes every equal entry", {"/a", "/b", "/a", "/a", "/c"},
            [](QueuedFilesModel& m) { m.remove("/a"); }, {"/b", "/c"}, {"-2-3", "-0-0"}},
        {"remove of a stranger", {"/a"}, [](QueuedFilesModel& m) { m.remove("/z"); }, {"/a"}, {}},
        {"clear", {"/a", "/b"}, [](QueuedFilesModel& m) { m.clear(); }, {}, {"reset"}},
        {"clear of nothing", {}, [](QueuedFilesModel& m) { m.clear(); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedFilesModel model(c.start);
        // Connected after the starting files are in, so the log holds the edit alone.
        Changes changes(model);
        c.edit(model);
        EXPECT_EQ(model.files(), c.files);
        EXPECT_EQ(changes.log, c.log);
        EXPECT_EQ(changes.changes, c.log.isEmpty() ? 0 : 1);
    }
}

TEST(QueuedFilesView, RemovesByItsButtonAndKeepsItsPlaceWhileTheQueueGrows)
{
    QStringList files;
    for (int i = 0; i < 100; ++i)
        files << QStringLiteral("/p/file %1.png").arg(i, 3, 10, QLatin1Char('0'));
    QueuedFilesModel model(files);
    QueuedFilesView view(model, {});
    view.resize(400, view.sizeHint().height());
    view.show();
    orlentis::testing::processEvents();
    EXPECT_EQ(view.height(), 8 * view.look().rowHeight); // a few rows; the rest scrolls
    EXPECT_EQ(view.removeButtonText(2), QStringLiteral("Remove file 002.png"));

    view.verticalScrollBar()->setValue(view.look().rowHeight * 40);
    // Read back, since the scroll bar may clamp what it was given.
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // Both edits touch the end of the list, below the rows visible from about 40 on, so the
    // position must not move.
    model.append({"/p/later.png"});
    model.remove("/p/file 099.png");
    orlentis::testing::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);

    const int top = view.indexAt(QPoint(5, 5)).row();
    const QString shown = model.file(top);
    // An item view gets its mouse events through the viewport, so the click goes there and not to
    // the view itself.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.removeButtonRect(top).center());
    EXPECT_FALSE(model.files().contains(shown));
    // 100 files, one appended, one removed through the model and one by the button.
    EXPECT_EQ(model.size(), 99);
}
