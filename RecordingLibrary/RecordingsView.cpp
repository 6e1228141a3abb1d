/*
 * Shows the recordings as a searchable grid, or a centred note when there is nothing to show. The
 * search field feeds the filter model, the grid displays that filter, and updateContent chooses
 * the page from the library's list and the filter's row count. The grid's indexes belong to the
 * filter, so itemAt translates them before the library's list is read. Cards are opened, revealed
 * or trashed from their activation or menu, and the library's error message comes back through
 * showError, which displays and then clears it.
 */
#include "RecordingsView.h"

#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "RecordingLibrary/EditorHandoff.h"
#include "RecordingCardDelegate.h"
#include "RecordingLibrary/RecordingListModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace orlentis {

RecordingsView::RecordingsView(RecordingLibrary* library, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_model(new RecordingListModel(library, this))
    , m_filter(new RecordingFilterModel(this))
    , m_search(new QLineEdit)
    , m_stack(new QStackedWidget)
    , m_note(new QWidget)
    , m_noteTitle(new QLabel)
    , m_noteText(new QLabel)
    , m_leftOutNote(new QLabel)
    , m_grid(new QListView)
{
    setMinimumSize(520, 360);
    m_filter->setSourceModel(m_model);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 12, 20, 12);
    header->setSpacing(10);
    m_search->setPlaceholderText(tr("Search recordings"));
    m_search->setAccessibleName(tr("Search recordings"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(260);
    header->addWidget(m_search);
    header->addStretch(1);
    auto* refresh = new QPushButton(symbolIcon(QStringLiteral("arrow.clockwise")), tr("Refresh"));
    header->addWidget(refresh);
    auto* openFolder = new QPushButton(symbolIcon(QStringLiteral("folder")), tr("Open Folder"));
    openFolder->setToolTip(tr("Open the recordings folder in the file manager"));
    header->addWidget(openFolder);
    layout->addLayout(header);
    layout->addWidget(makeDivider());
    m_leftOutNote->setObjectName(QStringLiteral("leftOutNote"));
    m_leftOutNote->setContentsMargins(20, 8, 20, 8);
    m_leftOutNote->setWordWrap(true);
    useSecondaryStyle(m_leftOutNote);
    // Stays hidden until updateContent finds a sentence to show.
    m_leftOutNote->hide();
    layout->addWidget(m_leftOutNote);

    // The note for an empty folder or a search without results.
    auto* noteLayout = new QVBoxLayout(m_note);
    noteLayout->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon(QStringLiteral("record.circle")).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    noteLayout->addWidget(symbol);
    useHeadlineFont(m_noteTitle);
    m_noteTitle->setAlignment(Qt::AlignCenter);
    noteLayout->addWidget(m_noteTitle);
    useSecondaryStyle(m_noteText);
    m_noteText->setAlignment(Qt::AlignCenter);
    m_noteText->setWordWrap(true);
    noteLayout->addWidget(m_noteText);
    noteLayout->addStretch(1);
    m_stack->addWidget(m_note);

    // The grid.
    m_grid->setModel(m_filter);
    // The view does not take ownership of a delegate, so the grid is made its parent to have it
    // deleted along with the grid.
    m_grid->setItemDelegate(new RecordingCardDelegate(m_grid));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    // Lets the view measure one card and use that size for the rest, which holds as long as
    // sizeHint ignores the index.
    m_grid->setUniformItemSizes(true);
    m_grid->setSpacing(8);
    m_grid->setMouseTracking(true);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setStyleSheet(QStringLiteral("QListView { padding: 12px; }"));
    m_grid->setContentsMargins(20, 20, 20, 20);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAccessibleName(tr("Recordings"));
    // The focus shows on a card from the moment the grid takes it, not only
    // after an arrow key has made one current.
    makeFirstRowCurrentOnFocus(m_grid, QItemSelectionModel::ClearAndSelect);
    m_stack->addWidget(m_grid);
    layout->addWidget(m_stack, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setSearch(text);
        // Has to follow setSearch, because the choice of page depends on the new row count.
        updateContent();
    });
    connect(refresh, &QPushButton::clicked, this, [this] { m_library->reload(); });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        // A folder that does not exist yet is not created here.
        if (QDir(m_library->directory()).exists())
            QDesktopServices::openUrl(QUrl::fromLocalFile(m_library->directory()));
    });
    // A double-click or Return on a card (the desktop's activation).
    connect(m_grid, &QListView::activated, this, [this](const QModelIndex& index) {
        if (const auto item = itemAt(index))
            EditorHandoff::open(item->bundlePath);
    });
    connect(m_grid, &QListView::customContextMenuRequested, this, &RecordingsView::showMenu);
    // Connected after setSourceModel, so the filter's own handling of the reset runs first and
    // both calls here see the new rows. updateContent comes first, so the right page is up before
    // a card is selected and scrolled to.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        updateContent();
        applyPendingSelection();
    });
    connect(m_library, &RecordingLibrary::errorMessageChanged, this, &RecordingsView::showError);
    // The library may have been filled before this view existed, and no signal would come for
    // that.
    updateContent();
}

QString RecordingsView::content() const
{
    // One note page serves both remaining cases, so the library's list tells an empty folder from
    // a search without results.
    if (m_stack->currentWidget() == m_grid)
        return QStringLiteral("grid");
    return m_library->items().isEmpty() ? QStringLiteral("empty") : QStringLiteral("noResults");
}

void RecordingsView::updateContent()
{
    const QString leftOut = m_library->leftOutNote();
    m_leftOutNote->setText(leftOut);
    m_leftOutNote->setVisible(!leftOut.isEmpty());
    // Tested before the filter: an empty library also gives 0 filtered rows and would otherwise
    // pass for a failed search.
    if (m_library->items().isEmpty()) {
        m_noteTitle->setText(tr("No Recordings Yet"));
        m_noteText->setText(tr("Recordings you make appear here."));
        m_stack->setCurrentWidget(m_note);
    } else if (m_filter->rowCount() == 0) {
        m_noteTitle->setText(tr("No Results for “%1”").arg(m_filter->search()));
        m_noteText->setText(tr("Check the spelling or try a new search."));
        m_stack->setCurrentWidget(m_note);
    } else {
        m_stack->setCurrentWidget(m_grid);
    }
}

void RecordingsView::select(const QString& bundle)
{
    // Remembered because the bundle may not be listed yet; applyPendingSelection runs again after
    // each model reset. A later call replaces the earlier wish.
    m_pendingSelection = bundle;
    applyPendingSelection();
}

void RecordingsView::applyPendingSelection()
{
    if (m_pendingSelection.isEmpty())
        return;
    const int row = m_model->row(m_pendingSelection);
    if (row < 0)
        return;
    // Invalid when the current search hides the recording. As with a bundle not yet listed, the
    // wish is kept for the next model reset.
    const QModelIndex index = m_filter->mapFromSource(m_model->index(row));
    if (!index.isValid())
        return;
    m_grid->setCurrentIndex(index);
    m_grid->scrollTo(index);
    // Cleared only once applied, so that later reloads do not pull the selection away from a card
    // chosen since.
    m_pendingSelection.clear();
}

QString RecordingsView::selectedBundle() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.data(RecordingListModel::BundlePathRole).toString() : QString();
}

std::optional<RecordingLibrary::Item> RecordingsView::itemAt(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid())
        return std::nullopt;
    // Filtered rows differ from the library's: if a search hides library rows 0 and 1, grid row 0
    // maps to row 2. A source row is also the position in the library's list. The item is returned
    // as a copy, so it survives a reload.
    const int row = m_filter->mapToSource(proxyIndex).row();
    if (row < 0 || row >= m_library->items().size())
        return std::nullopt;
    return m_library->items().at(row);
}

void RecordingsView::showMenu(const QPoint& position)
{
    // The position is in viewport coordinates, as indexAt expects. A click between the cards finds
    // no item and opens no menu.
    const std::optional<RecordingLibrary::Item> item = itemAt(m_grid->indexAt(position));
    if (!item)
        return;
    const std::unique_ptr<QMenu> menu = menuFor(*item);
    // exec returns once the menu is closed; the menu is then deleted with its owner at the end of
    // this function.
    menu->exec(m_grid->viewport()->mapToGlobal(position));
}

std::unique_ptr<QMenu> RecordingsView::menuFor(const RecordingLibrary::Item& item)
{
    auto menu = std::make_unique<QMenu>(this);
    const QString bundle = item.bundlePath;
    QAction* edit = menu->addAction(tr("Edit"));
    // A folder that cannot be opened can still be found and thrown away.
    edit->setEnabled(!item.problem);
    connect(edit, &QAction::triggered, this, [bundle] { EditorHandoff::open(bundle); });
    connect(menu->addAction(tr("Show in Folder")), &QAction::triggered, this, [bundle] { revealInFileManager({bundle}); });
    menu->addSeparator();
    // A copy for the action to keep, because item is only borrowed and the list may change while
    // the menu is open.
    const RecordingLibrary::Item chosen = item;
    QAction* moveToTrash = menu->addAction(tr("Move to Trash…"));
    // Once on its way, the move runs to its end in the job list.
    moveToTrash->setEnabled(!m_library->trashJob(bundle));
    connect(moveToTrash, &QAction::triggered, this, [this, chosen] { trash(chosen); });
    return menu;
}

void RecordingsView::trash(const RecordingLibrary::Item& item)
{
    // A recording that cannot go says so at once, not after the question.
    if (m_library->refusesToMove(item))
        return;
    bool confirmed = false;
    // If set, m_confirm answers in place of the message box.
    if (m_confirm) {
        confirmed = m_confirm(this, item);
    } else {
        QMessageBox box(QMessageBox::Warning, tr("Recordings"), tr("Move “%1” to the Trash?").arg(item.name),
            QMessageBox::Cancel, this);
        box.setInformativeText(tr("The recording and its edits go to the Trash. You can put them back from there."));
        QPushButton* move = box.addButton(tr("Move to Trash"), QMessageBox::DestructiveRole);
        // Makes Return cancel, so a stray key press does not move the recording.
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        // Only the added button confirms; Cancel, Escape and closing the box all leave this false.
        confirmed = box.clickedButton() == move;
    }
    if (confirmed)
        m_library->moveToTrash(item);
}

void RecordingsView::showError()
{
    const std::optional<QString> message = m_library->errorMessage();
    // Also ends the second call that clearing the message below sets off.
    if (!message)
        return;
    if (m_alert) {
        m_alert(this, *message);
    } else {
        QMessageBox box(QMessageBox::Warning, tr("Recordings"), *message, QMessageBox::Ok, this);
        box.exec();
    }
    // Clearing lets the same failure be shown again next time, since an unchanged message emits no
    // signal. It emits errorMessageChanged itself, and that nested call finds no message and
    // returns.
    m_library->setErrorMessage(std::nullopt);
}

} // namespace orlentis
