// The recordings library on hand-made bundles (a manifest or none, an edit
// document or none, a wrongly cased and a hidden folder), its item model,
// search and Trash; and the recording folders.
#include "RecordingLibrary/testing/FakeInspections.h"

#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingLibrary/RecordingFolders.h"
#include "RecordingLibrary/RecordingListModel.h"
#include "RecordingsView.h"
#include "RecordingCardDelegate.h"
#include "testsupport/BindMount.h"
#include "testsupport/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMenu>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

void settle()
{
    orlentis::testing::processEvents(10);
}

QString makeBundle(const QString& folder, const QString& name, std::optional<QDateTime> created, bool edited = false)
{
    const QString bundle = QDir(folder).filePath(name);
    QDir().mkpath(bundle);
    if (created) {
        RecordingManifest manifest;
        manifest.createdAt = *created;
        manifest.finished = true;
        manifest.write(QDir(bundle).filePath(RecordingManifest::projectFile));
    }
    if (edited) {
        QFile edit(QDir(bundle).filePath("edit.json"));
        edit.open(QIODevice::WriteOnly);
        edit.write("{}");
    }
    return bundle;
}

QDateTime at(int day)
{
    return QDateTime(QDate(2026, 3, day), QTime(10, 0), Qt::UTC);
}

QStringList names(const QList<RecordingLibrary::Item>& items)
{
    QStringList result;
    for (const auto& item : items)
        result.append(item.name);
    return result;
}

// A home folder of the test's own, holding both the bundles and the Trash
// they go to, so that nothing is left outside it whatever HOME the test was
// started with; the environment is put back when it goes.
class OwnHome {
public:
    OwnHome()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/.local/share").toUtf8());
    }
    ~OwnHome()
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_DATA_HOME", m_oldData);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    bool isValid() const { return m_home.isValid(); }
    QString path() const { return m_home.path(); }

private:
    const QByteArray m_oldHome = qgetenv("HOME");
    const QByteArray m_oldData = qgetenv("XDG_DATA_HOME");
    QTemporaryDir m_home;
};

// The library's window on `folder`, its "Move to Trash…" confirmed at once
// and its alerts kept, its jobs run by an engine of its own; listed.
struct TrashingWindow {
    TrashingWindow(const QString& folder, const QString& home)
        : library(folder, std::make_shared<FakeInspections>())
        , engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), home))
    {
        library.setJobEngine(&engine);
        view = std::make_unique<RecordingsView>(&library);
        view->setAlert([this](QWidget*, const QString& message) { alerts.append(message); });
        view->setTrashConfirmation([](QWidget*, const RecordingLibrary::Item&) { return true; });
        library.reload();
        settle();
    }
    RecordingLibrary library;
    JobEngine engine;
    std::unique_ptr<RecordingsView> view;
    QStringList alerts;
};

} // namespace

TEST(RecordingLibrary, ListsBundlesNewestFirstWithTheirEditedFlag)
{
    QTemporaryDir folder;
    makeBundle(folder.path(), "Old.orrec", at(1));
    makeBundle(folder.path(), "New.orrec", at(9), true);
    makeBundle(folder.path(), "Middle.orrec", at(5));
    makeBundle(folder.path(), "No manifest.orrec", std::nullopt); // its birth time: now, or unknown
    makeBundle(folder.path(), "Shouty.ORREC", at(20));
    makeBundle(folder.path(), ".Hidden.orrec", at(21));
    QFile(folder.filePath("notes.txt")).open(QIODevice::WriteOnly);

    const QList<RecordingLibrary::Item> items = RecordingLibrary::list(folder.path()).items;
    QStringList listed = names(items);
    ASSERT_EQ(listed.size(), 4);
    // The bundle without a manifest sorts by its creation date when the file
    // system keeps one (newer than the others here), else last.
    const bool hasBirthTime = QFileInfo(folder.filePath("No manifest.orrec")).birthTime().isValid();
    listed.removeAll("No manifest");
    EXPECT_EQ(listed, (QStringList {"New", "Middle", "Old"}));
    EXPECT_EQ(items.first().name, hasBirthTime ? "No manifest" : "New");
    for (const auto& item : items)
        EXPECT_EQ(item.edited, item.name == "New") << item.name.toStdString();

    EXPECT_TRUE(RecordingLibrary::list(folder.filePath("missing")).items.isEmpty());
}

TEST(RecordingLibrary, ReloadLoadsThumbnailsAndDurationsAndTheModelFollows)
{
    QTemporaryDir folder;
    const QString a = makeBundle(folder.path(), "Alpha Take.orrec", at(2));
    makeBundle(folder.path(), "beta.orrec", at(3));
    auto inspections = std::make_shared<FakeInspections>();
    inspections->thumbnails = false;
    RecordingLibrary library(folder.path(), inspections);
    RecordingListModel model(&library);
    RecordingFilterModel filter;
    filter.setSourceModel(&model);

    MainTask first = library.reload();
    settle();
    EXPECT_TRUE(first.isFinished());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data().toString(), "beta");
    EXPECT_FALSE(model.index(1).data(RecordingListModel::ThumbnailRole).isValid());
    EXPECT_EQ(model.index(1).data(RecordingListModel::DurationTextRole).toString(), "0:12");
    EXPECT_EQ(inspections->thumbnailSizes.size(), 2);
    EXPECT_EQ(inspections->thumbnailSizes.first(), QSizeF(400, 400));

    // Missing thumbnails are asked for again; loaded ones are not.
    inspections->thumbnails = true;
    library.reload();
    settle();
    EXPECT_EQ(inspections->thumbnailSizes.size(), 4);
    EXPECT_TRUE(model.index(1).data(RecordingListModel::ThumbnailRole).isValid());
    library.reload();
    settle();
    EXPECT_EQ(inspections->thumbnailSizes.size(), 4);

    // Search: contains, ignoring case, as typed.
    struct Case {
        const char* search;
        QStringList shown;
    };
    for (const Case& c : {Case {"", {"beta", "Alpha Take"}}, Case {"ALPHA", {"Alpha Take"}}, Case {"a t", {"Alpha Take"}},
             Case {" alpha", {}}, Case {"zeta", {}}}) {
        filter.setSearch(c.search);
        QStringList shown;
        for (int row = 0; row < filter.rowCount(); ++row)
            shown.append(filter.index(row, 0).data().toString());
        EXPECT_EQ(shown, c.shown) << c.search;
    }
    EXPECT_EQ(model.row(a), 1);
}

// A card's length and date in the locale's one digit system: under Arabic
// (Egypt) both in its own digits, not a Latin length beside an Arabic date.
TEST(RecordingLibrary, ACardsLengthAndDateAreWrittenInTheLocalesDigits)
{
    const ShownLocale shown(arabicLocale());
    QTemporaryDir folder;
    makeBundle(folder.path(), "Take.orrec", at(14));
    RecordingLibrary library(folder.path(), std::make_shared<FakeInspections>());
    RecordingListModel model(&library);
    MainTask loaded = library.reload();
    settle();
    ASSERT_EQ(model.rowCount(), 1);
    const QString length = model.index(0).data(RecordingListModel::DurationTextRole).toString();
    const QString date = model.index(0).data(RecordingListModel::DateTextRole).toString();
    EXPECT_EQ(length, QChar(0x2066) + QString::fromUtf8("٠:١٢") + QChar(0x2069));
    EXPECT_TRUE(date.contains(QString::fromUtf8("١٤"))) << date.toStdString();
    for (const QString& text : {length, date})
        EXPECT_FALSE(text.contains(QRegularExpression("[0-9]"))) << text.toStdString();
}

TEST(RecordingLibrary, ViewShowsTheEmptyNoteTheNoResultsNoteOrTheGrid)
{
    QTemporaryDir folder;
    auto inspections = std::make_shared<FakeInspections>();
    RecordingLibrary library(folder.filePath("not yet"), inspections);
    RecordingsView view(&library);
    library.reload();
    settle();
    EXPECT_EQ(view.content(), "empty");
    EXPECT_EQ(view.noteTitle()->text(), "No Recordings Yet");

    RecordingLibrary filled(folder.path(), inspections);
    const QString bundle = makeBundle(folder.path(), "Demo.orrec", at(4));
    RecordingsView grid(&filled);
    grid.select(bundle); // before the list is there
    filled.reload();
    settle();
    EXPECT_EQ(grid.content(), "grid");
    EXPECT_EQ(grid.selectedBundle(), bundle);
    grid.searchField()->setText("nothing like it");
    EXPECT_EQ(grid.content(), "noResults");
    grid.searchField()->clear();
    EXPECT_EQ(grid.content(), "grid");
}

TEST(RecordingLibrary, ABundleWhoseNameIsNotTextIsCountedAndSaid)
{
    QTemporaryDir folder;
    makeBundle(folder.path(), "Good.orrec", at(3));
    // A finished bundle renamed to bytes that are not UTF-8, and beside it one
    // named by the replacement characters that Qt would decode them to.
    const QString moved = makeBundle(folder.path(), "Moved.orrec", at(4));
    ASSERT_EQ(::rename(QFile::encodeName(moved).constData(),
                  (QFile::encodeName(folder.path()) + '/' + notTextName + ".orrec").constData()),
        0);
    const QString lookalike = makeBundle(folder.path(), QString(2, QChar::ReplacementCharacter) + ".orrec", at(5));
    ASSERT_TRUE(makeEntryNamedBy(folder.path(), notTextName + "notes.txt"));
    ASSERT_TRUE(makeEntryNamedBy(folder.path(), "." + notTextName + ".orrec", {}, true));

    const RecordingLibrary::Listing listing = RecordingLibrary::list(folder.path());
    EXPECT_EQ(names(listing.items), (QStringList {QString(2, QChar::ReplacementCharacter), "Good"}));
    EXPECT_EQ(listing.items.first().bundlePath, lookalike);
    EXPECT_FALSE(listing.items.first().problem);
    EXPECT_EQ(listing.leftOut, 1); // neither the text file nor the hidden folder

    RecordingLibrary library(folder.path(), std::make_shared<FakeInspections>());
    RecordingsView view(&library);
    library.reload();
    settle();
    EXPECT_EQ(view.content(), "grid");
    EXPECT_FALSE(view.leftOutNote()->isHidden());
    EXPECT_EQ(view.leftOutNote()->text(), "1 file was left out: its name is not valid text");

    // Alone in the folder, it is still said, beside the empty note.
    QDir(folder.filePath("Good.orrec")).removeRecursively();
    QDir(lookalike).removeRecursively();
    ASSERT_TRUE(makeEntryNamedBy(folder.path(), "\xfe" + notTextName + ".orrec", {}, true));
    library.reload();
    settle();
    EXPECT_EQ(view.content(), "empty");
    EXPECT_EQ(view.leftOutNote()->text(), "2 files were left out: their names are not valid text");
    // The bundle itself is untouched.
    EXPECT_TRUE(contentsOfEntryNamedBy(folder.path(), notTextName + ".orrec/" + RecordingManifest::projectFile.toUtf8()));
}

TEST(RecordingLibrary, ABundleNamedWithAByteOrderMarkIsListedApartFromItsLookAlike)
{
    OwnHome home;
    ASSERT_TRUE(home.isValid());
    QTemporaryDir folder(home.path() + "/recordings-XXXXXX");
    const QString demo = makeBundle(folder.path(), "Demo.orrec", at(4));
    // Valid UTF-8 whose leading mark decoding the name alone drops: it would
    // read "Demo.orrec".
    const QByteArray marked = QByteArray("\xef\xbb\xbf") + "Demo.orrec";
    const QString other = makeBundle(folder.path(), "Other.orrec", at(5));
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), (QFile::encodeName(folder.path()) + '/' + marked).constData()), 0);

    RecordingLibrary library(folder.path(), std::make_shared<FakeInspections>());
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), home.path()));
    library.setJobEngine(&engine);
    library.reload();
    settle();
    // Newest first: each listed once, each by its own path.
    ASSERT_EQ(library.items().size(), 2);
    EXPECT_EQ(QFile::encodeName(library.items()[0].bundlePath), QFile::encodeName(folder.path()) + '/' + marked);
    EXPECT_EQ(library.items()[1].bundlePath, demo);
    EXPECT_EQ(RecordingLibrary::list(folder.path()).leftOut, 0);

    // The marked one goes to the Trash; the plain one stays.
    Job* job = library.moveToTrash(library.items()[0]);
    ASSERT_TRUE(job);
    ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }));
    EXPECT_EQ(job->state(), Job::State::succeeded());
    EXPECT_FALSE(contentsOfEntryNamedBy(folder.path(), marked + '/' + RecordingManifest::projectFile.toUtf8()));
    EXPECT_TRUE(QFileInfo::exists(demo + '/' + RecordingManifest::projectFile));
    ASSERT_EQ(library.items().size(), 1);
    EXPECT_EQ(library.items()[0].bundlePath, demo);
}

TEST(RecordingLibrary, AFolderThatCannotBeOpenedIsMarkedAndCanStillGo)
{
    QTemporaryDir folder;
    const QString good = makeBundle(folder.path(), "Good.orrec", at(4));
    const QString bare = makeBundle(folder.path(), "Bare.orrec", std::nullopt); // no project.json
    auto inspections = std::make_shared<FakeInspections>();
    inspections->thumbnails = false;
    RecordingLibrary library(folder.path(), inspections);
    RecordingsView view(&library);
    RecordingListModel& model = *view.listModel();
    library.reload();
    settle();
    ASSERT_EQ(library.items().size(), 2);
    const QModelIndex bareIndex = model.index(model.row(bare));
    const QModelIndex goodIndex = model.index(model.row(good));

    // Marked with the reason, which names what is missing; no picture is asked for.
    const QString problem = bareIndex.data(RecordingListModel::ProblemRole).toString();
    EXPECT_TRUE(problem.contains("has no project.json")) << problem.toStdString();
    EXPECT_EQ(bareIndex.data(Qt::ToolTipRole).toString(), "Can't be opened: " + problem);
    EXPECT_FALSE(goodIndex.data(RecordingListModel::ProblemRole).isValid());
    EXPECT_EQ(goodIndex.data(Qt::ToolTipRole).toString(), "Double-click to edit");
    EXPECT_EQ(inspections->thumbnailSizes.size(), 1);

    // Its menu still shows it in the folder and moves it to the Trash; it cannot be edited.
    const auto entries = [&](const QString& bundle) {
        QStringList shown;
        const auto menu = view.menuFor(library.items().at(model.row(bundle)));
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                shown.append(action->text() + (action->isEnabled() ? "" : " (off)"));
        return shown;
    };
    EXPECT_EQ(entries(bare), (QStringList {"Edit (off)", "Show in Folder", "Move to Trash…"}));
    EXPECT_EQ(entries(good), (QStringList {"Edit", "Show in Folder", "Move to Trash…"}));

    // Its card says so on its picture, in the warning colour, where a
    // readable one without a picture shows the film placeholder.
    const QImage shot = renderWidget(&view, QSize(760, 420));
    saveScreenshot(&view, "library-unreadable-bundle", QSize(760, 420));
    const QRect bareCard = view.grid()->visualRect(view.filterModel()->mapFromSource(bareIndex));
    const QRect goodCard = view.grid()->visualRect(view.filterModel()->mapFromSource(goodIndex));
    const auto warm = [&](const QRect& card) {
        int count = 0;
        const QPoint offset = view.grid()->viewport()->mapTo(&view, QPoint());
        for (int y = card.top(); y < card.top() + 140; ++y)
            for (int x = card.left(); x <= card.right(); ++x) {
                const QColor c = shot.pixelColor(QPoint(x, y) + offset);
                count += c.red() > c.blue() + 20;
            }
        return count;
    };
    EXPECT_GT(warm(bareCard), 1000);
    EXPECT_EQ(warm(goodCard), 0);
}

TEST(RecordingLibrary, MoveToTrashAsksThenMovesOrSaysWhyNot)
{
    OwnHome home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path() + "/Trash test recordings";
    const QString kept = makeBundle(folder, "Kept.orrec", at(1));
    const QString gone = makeBundle(folder, "Gone.orrec", at(2));
    const QString busy = makeBundle(folder, "Busy.orrec", at(3));

    RecordingLibrary library(folder, std::make_shared<FakeInspections>());
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), home.path()));
    library.setJobEngine(&engine);
    library.setInUseCheck([busy](const QString& bundle) -> std::optional<QString> {
        if (bundle == busy)
            return QStringLiteral("it is being recorded.");
        return std::nullopt;
    });
    RecordingsView view(&library);
    QStringList alerts;
    view.setAlert([&](QWidget*, const QString& message) { alerts.append(message); });
    bool answer = false;
    view.setTrashConfirmation([&](QWidget*, const RecordingLibrary::Item&) { return answer; });
    library.reload();
    settle();
    ASSERT_EQ(library.items().size(), 3);
    const auto item = [&](const QString& name) {
        for (const auto& i : library.items())
            if (i.name == name)
                return i;
        return RecordingLibrary::Item {};
    };

    view.trash(item("Gone")); // cancelled
    EXPECT_TRUE(QFileInfo::exists(gone));

    answer = true;
    view.trash(item("Gone"));
    // A job moves it; its card goes once the job has succeeded.
    Job* job = library.trashJob(gone);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->toolID(), "video.record-screen");
    EXPECT_EQ(names(library.items()), (QStringList {"Busy", "Gone", "Kept"}));
    ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }));
    EXPECT_EQ(job->state(), Job::State::succeeded());
    EXPECT_FALSE(library.trashJob(gone));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(names(library.items()), (QStringList {"Busy", "Kept"}));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_TRUE(trash.startsWith(home.path())) << trash.toStdString();
    EXPECT_TRUE(QFileInfo::exists(trash + "/Gone.orrec")) << trash.toStdString();

    // One in use is refused before any question is asked.
    int asked = 0;
    view.setTrashConfirmation([&](QWidget*, const RecordingLibrary::Item&) {
        ++asked;
        return answer;
    });
    view.trash(item("Busy"));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(QFileInfo::exists(busy));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], "Couldn't move Busy to the Trash: it is being recorded.");
    EXPECT_FALSE(library.errorMessage()); // cleared once the alert ended

    // A bundle that went away meanwhile stays listed with a message.
    QDir(kept).removeRecursively();
    EXPECT_EQ(library.moveToTrash(item("Kept")), nullptr);
    EXPECT_EQ(names(library.items()), (QStringList {"Busy", "Kept"}));
    EXPECT_EQ(alerts.value(1), "Couldn't move Kept to the Trash: it no longer exists.");
    QDir(folder).removeRecursively();
}

// A recording on a bind mount of the home disk (~/Videos), which the Trash
// gets by a copy: the move runs as a job away from the window's thread (the
// card is still there when the menu's action returns), reports how far it
// got and ends with the card gone; a move that fails says why in the
// library's alert.
TEST(RecordingLibrary, ALongMoveToTheTrashRunsAsAJobWhileTheWindowAnswers)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    const BindMount mount(home.path() + "/data/videos", home.path() + "/Videos");
    if (!mount.refusal().isEmpty())
        GTEST_SKIP() << "a bind mount is refused here: " << mount.refusal().toStdString();
    const QString talk = makeBundle(mount.target(), "Talk.orrec", at(4));
    const QByteArray screen(96 << 20, 's');
    {
        QFile file(talk + "/screen.mov");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(screen), screen.size());
    }
    const QString held = makeBundle(mount.target(), "Held.orrec", at(3));

    TrashingWindow window(mount.target(), home.path());
    RecordingLibrary& library = window.library;
    RecordingsView& view = *window.view;
    const QStringList& alerts = window.alerts;
    ASSERT_EQ(names(library.items()), (QStringList {"Talk", "Held"}));

    view.trash(library.items().at(0));
    Job* job = library.trashJob(talk);
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->state().isFinished());
    EXPECT_EQ(names(library.items()), (QStringList {"Talk", "Held"}));
    // Asked again while it moves, nothing more starts.
    EXPECT_EQ(library.moveToTrash(library.items().at(0)), nullptr);
    QList<double> seen;
    QObject::connect(job, &Job::progressChanged, [&] { seen.append(job->progress()); });
    ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }, 120000));
    EXPECT_EQ(job->state(), Job::State::succeeded());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.first(), 0.0);
    EXPECT_EQ(seen.last(), 1.0);
    EXPECT_EQ(names(library.items()), (QStringList {"Held"}));
    EXPECT_FALSE(QFileInfo::exists(talk));
    const QString trashed = home.path() + "/.local/share/Trash/files/Talk.orrec";
    EXPECT_EQ(QFileInfo(trashed + "/screen.mov").size(), screen.size());
    EXPECT_TRUE(alerts.isEmpty());

    // One that cannot be copied (a pipe inside) stays, and the alert says why.
    ASSERT_EQ(::mkfifo(QFile::encodeName(held + "/pipe").constData(), 0600), 0);
    Job* refused = library.moveToTrash(library.items().at(0));
    ASSERT_TRUE(refused);
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(refused->state().kind(), Job::State::Kind::failed);
    EXPECT_TRUE(alerts.at(0).startsWith("Couldn't move Held to the Trash: ")) << alerts.at(0).toStdString();
    EXPECT_GT(alerts.at(0).size(), QString("Couldn't move Held to the Trash: ").size());
    EXPECT_EQ(names(library.items()), (QStringList {"Held"}));
    EXPECT_TRUE(QFileInfo::exists(held + "/project.json"));
}

// Under umask 002, as systems that give each user a group of their own set
// it, ~/.local made first by another program is writable by the user's
// group. Where that group is the user's alone, "Move to Trash…" moves the
// recording; where others share it, or its access control list lets another
// user or group write it (its group bits then show the list's mask), nothing
// moves and the alert says which folder to change and how.
TEST(RecordingLibrary, MoveToTrashUnderUmask002)
{
    struct Case {
        const char* what;
        std::optional<gid_t> sharedGroup; // ~/.local given to this group
        const char* entry = nullptr; // ~/.local's access list given this entry (setfacl -m)
        const char* change = ": make it writable by you alone (chmod go-w)"; // after the folder's name
    };
    const char* const throughList = " through its access control list: remove their entry (setfacl -x %1) or the whole "
                                    "list (setfacl -b)";
    for (const Case& c : {Case {"the user's own group", std::nullopt}, Case {"a group others share", 100},
             Case {"another user writing through the access list", std::nullopt, "u:nobody:rwx", throughList},
             Case {"another group writing through the access list", std::nullopt, "g:users:rwx", throughList},
             Case {"another user the list's mask keeps from writing", std::nullopt, "u:nobody:rwx,m::rx"}}) {
        SCOPED_TRACE(c.what);
        OwnHome home;
        ASSERT_TRUE(home.isValid());
        const mode_t before = ::umask(002);
        const auto restore = qScopeGuard([before] { ::umask(before); });
        const QString local = home.path() + "/.local";
        ASSERT_TRUE(QDir().mkpath(local + "/state"));
        struct stat made { };
        ASSERT_EQ(::stat(QFile::encodeName(local).constData(), &made), 0);
        ASSERT_EQ(made.st_mode & 0777, 0775u);
        if (c.sharedGroup && ::chown(QFile::encodeName(local).constData(), uid_t(-1), *c.sharedGroup) != 0)
            GTEST_SKIP() << "a folder cannot be given to another group here: " << std::strerror(errno);
        if (c.entry) {
            QProcess setfacl;
            setfacl.start("setfacl", {"-m", c.entry, local});
            if (!setfacl.waitForFinished(10000) || setfacl.exitStatus() != QProcess::NormalExit || setfacl.exitCode() != 0)
                GTEST_SKIP() << "no access control list can be set here (setfacl, package acl): "
                             << setfacl.readAllStandardError().toStdString() << setfacl.errorString().toStdString();
        }
        const bool shared = c.sharedGroup || (c.entry && !QByteArray(c.entry).contains("m::"));
        const QString videos = home.path() + "/Videos";
        const QString talk = makeBundle(videos, "Talk.orrec", at(4));

        TrashingWindow window(videos, home.path());
        RecordingLibrary& library = window.library;
        const QStringList& alerts = window.alerts;
        ASSERT_EQ(names(library.items()), QStringList {"Talk"});
        window.view->trash(library.items().at(0));
        Job* job = library.trashJob(talk);
        ASSERT_TRUE(job);
        ASSERT_TRUE(waitUntil([&] { return job->state().isFinished(); }));
        if (!shared) {
            EXPECT_EQ(job->state(), Job::State::succeeded()) << job->state().message().toStdString();
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(talk));
            EXPECT_TRUE(QFileInfo::exists(local + "/share/Trash/files/Talk.orrec/project.json"));
        } else {
            EXPECT_EQ(job->state().kind(), Job::State::Kind::failed);
            ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
            QString change = QString::fromUtf8(c.change);
            if (c.entry)
                change = change.arg(QString::fromUtf8(c.entry).section(':', 0, 1));
            EXPECT_EQ(alerts.at(0),
                "Couldn't move Talk to the Trash: it can't be checked whether it is still in use. Other users can "
                "change \u201C"
                    + local + "\u201D" + change + ".")
                << alerts.at(0).toStdString();
            EXPECT_TRUE(QFileInfo::exists(talk + "/project.json"));
        }
    }
}

TEST(RecordingFolders, PolicyFromTheStoredFolders)
{
    QSettings().remove(RecordingFolders::folderKey);
    QSettings().remove(RecordingFolders::exportFolderKey);
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/Orlentis";
    EXPECT_EQ(RecordingFolders::recordingsFolder(), standard);
    EXPECT_EQ(RecordingFolders::exportPolicy(), OutputPolicy(OutputPolicy::Destination::nextToInput(), standard));

    RecordingFolders::setRecordingsFolder("/data/rec/");
    EXPECT_EQ(RecordingFolders::recordingsFolder(), "/data/rec");
    RecordingFolders::setExportFolder(QStringLiteral("/data/out"));
    EXPECT_EQ(RecordingFolders::exportPolicy(), OutputPolicy(OutputPolicy::Destination::inFolder("/data/out"), "/data/rec"));
    EXPECT_EQ(RecordingFolders::exportPolicy().folder(QStringLiteral("/elsewhere/A.orrec")), "/data/out");

    // Unusable stored values count as absent.
    QSettings().setValue(RecordingFolders::folderKey, "relative/path");
    QSettings().setValue(RecordingFolders::exportFolderKey, 42);
    EXPECT_EQ(RecordingFolders::recordingsFolder(), standard);
    EXPECT_FALSE(RecordingFolders::exportFolder());
    QSettings().remove(RecordingFolders::folderKey);
    QSettings().remove(RecordingFolders::exportFolderKey);
}

// A recording's own name, with its date and time, shows whole on its card,
// also beside the "Edited" badge and in a larger font; a longer name given by
// the user is shortened in the middle.
TEST(RecordingCard, ShowsARecordingsWholeName)
{
    const QString name = QStringLiteral("Recording 2024-03-03 at 03.03.17");
    for (double points : {9.0, 10.0, 11.0}) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        const int width = RecordingCardDelegate::cardWidth(font);
        EXPECT_GE(width, 200);
        EXPECT_LE(width, 280);
        if (width < 280) {
            EXPECT_EQ(RecordingCardDelegate::titleText(name, font, true, width), name) << points;
            EXPECT_EQ(RecordingCardDelegate::titleText(name, font, false, width), name) << points;
        }
        const QString longer = QStringLiteral("Quarterly planning walkthrough for the whole design team");
        const QString shown = RecordingCardDelegate::titleText(longer, font, true, width);
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith("Quarterly")) << shown.toStdString();
    }
}
