#include "DiskTool/FreeUpSpaceView.h"

#include "DiskTool/DiskViews.h"
#include "DiskTool/FreeUpSpaceTool.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/Symbols.h"
#include "OrlentisUI/ToolPage.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {
namespace {

QLabel* label(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    if (name)
        result->setObjectName(name);
    return result;
}

void makeHeadline(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

void makeSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

void makeSmall(QWidget* widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    widget->setFont(font);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.12);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

QToolButton* revealButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName("reveal");
    button->setIcon(symbolIcon("magnifyingglass"));
    button->setAutoRaise(true);
    button->setToolTip(QStringLiteral("Show in Folder"));
    button->setAccessibleName(QStringLiteral("Show in Folder"));
    return button;
}

// A widget that paints a rounded card behind its children.
class Card : public QWidget {
public:
    Card(QColor fill, QWidget* parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintCard(this, m_fill.isValid() ? m_fill : cardFill(this));
    }

private:
    QColor m_fill;
};

} // namespace

FreeUpSpaceView::FreeUpSpaceView(JobEngine& engine, FreeUpSpaceModel& model, QWidget* parent)
    : QWidget(parent)
    , m_page(new FreeUpSpacePage(engine, model, this))
    , m_reveal(revealInFileManager)
{
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(14);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ToolPage(FreeUpSpaceTool::staticManifest(), m_content, this));

    for (auto signal : {&FreeUpSpaceModel::findingsChanged, &FreeUpSpaceModel::selectedChanged,
             &FreeUpSpaceModel::isMeasuringChanged, &FreeUpSpaceModel::largeFilesChanged,
             &FreeUpSpaceModel::selectedFilesChanged, &FreeUpSpaceModel::unreadableCountChanged,
             &FreeUpSpaceModel::volumeChanged, &FreeUpSpaceModel::jobStateChanged, &FreeUpSpaceModel::resultChanged})
        connect(&model, signal, this, &FreeUpSpaceView::scheduleRebuild);
    connect(&model, &FreeUpSpaceModel::jobChanged, this, &FreeUpSpaceView::followJob);
    connect(&model, &FreeUpSpaceModel::largeProgressChanged, this, [this] {
        // Counting files only changes one label; starting or ending changes the page.
        const auto& progress = m_page->model().largeProgress();
        if (progress && m_filesChecked)
            m_filesChecked->setText(m_page->filesCheckedText());
        else
            scheduleRebuild();
    });
    connect(m_page, &FreeUpSpacePage::confirmingChanged, this, &FreeUpSpaceView::showConfirmation);
    followJob();
    rebuild();
}

FreeUpSpaceView::~FreeUpSpaceView() = default;

void FreeUpSpaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_page->model().readVolume();
}

void FreeUpSpaceView::followJob()
{
    if (m_followedJob)
        disconnect(m_followedJob, nullptr, this, nullptr);
    m_followedJob = m_page->model().job();
    if (m_followedJob) {
        connect(m_followedJob, &Job::progressChanged, this, [this] {
            if (m_jobProgress && m_followedJob)
                m_jobProgress->setValue(static_cast<int>(m_followedJob->progress() * 1000));
        });
    }
    scheduleRebuild();
}

void FreeUpSpaceView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void FreeUpSpaceView::rebuild()
{
    m_rebuildPending = false;
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    setUpdatesEnabled(false);
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide(); // out of the layout: must not paint until it goes
            widget->deleteLater();
        }
        delete item;
    }
    if (const auto& volume = m_page->model().volume())
        m_contentLayout->addWidget(new VolumeBar(*volume, m_content));
    if (m_page->showsResults()) {
        m_contentLayout->addWidget(makeResults(), 1);
    } else {
        m_contentLayout->addWidget(makeEmptyState(), 1);
    }
    setUpdatesEnabled(true);
    if (m_scroll) {
        // The new content gets its height at the next layout pass.
        QPointer<QScrollArea> scroll = m_scroll;
        QTimer::singleShot(0, this, [scroll, scrolled] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(scrolled);
        });
    }
}

QWidget* FreeUpSpaceView::makeEmptyState()
{
    auto* state = new QWidget(m_content);
    state->setObjectName("emptyState");
    auto* column = new QVBoxLayout(state);
    column->addStretch(1);
    auto* icon = new QLabel(state);
    icon->setPixmap(symbolIcon("sparkles").pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = label(QStringLiteral("Find space to free"), state);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* description = label(QStringLiteral("Orlentis checks caches, logs, build data and installers, and looks for "
                                             "large files in your home folder. Nothing is removed until you choose."),
        state);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setMaximumWidth(460);
    description->setMinimumWidth(280);
    makeSecondary(description);
    auto* scan = new QPushButton(QStringLiteral("Scan"), state);
    scan->setObjectName("scanButton");
    scan->setDefault(true);
    connect(scan, &QPushButton::clicked, m_page, &FreeUpSpacePage::scan);
    column->addWidget(icon);
    column->addWidget(title);
    // Centred through stretches: an aligned item would lose its wrapped height.
    auto* descriptionRow = new QHBoxLayout;
    descriptionRow->addStretch(1);
    descriptionRow->addWidget(description, 3);
    descriptionRow->addStretch(1);
    column->addLayout(descriptionRow);
    column->addSpacing(6);
    column->addWidget(scan, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return state;
}

QWidget* FreeUpSpaceView::makeResults()
{
    auto* results = new QWidget(m_content);
    results->setObjectName("results");
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea(results);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* inner = new QWidget;
    auto* stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 8, 0);
    stack->setSpacing(14);
    if (const auto& result = m_page->model().result())
        stack->addWidget(makeResultSummary(*result));
    stack->addWidget(makeCategoriesHeader());
    const QString note = FreeUpSpacePage::unreadableNoteText(m_page->model().unreadableCount());
    if (!note.isEmpty())
        stack->addWidget(new FullDiskAccessNote(note, inner));
    stack->addWidget(makeCategoryList());
    stack->addWidget(makeLargeFilesSection());
    stack->addStretch(1);
    m_scroll->setWidget(inner);
    column->addWidget(m_scroll, 1);
    column->addWidget(makeCleanUpBar());
    return results;
}

QWidget* FreeUpSpaceView::makeResultSummary(const CleanupResult& result)
{
    auto* card = new Card(QColor(52, 199, 89, 20), nullptr);
    card->setObjectName("resultSummary");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto* freedRow = new QHBoxLayout;
    auto* check = new QLabel(card);
    check->setPixmap(symbolIcon("checkmark.circle.fill", QColor(40, 167, 69)).pixmap(18, 18));
    auto* freed = label(FreeUpSpacePage::freedText(result), card, "freed");
    makeHeadline(freed);
    QPalette green = freed->palette();
    green.setColor(QPalette::WindowText, QColor(40, 167, 69));
    freed->setPalette(green);
    freedRow->addWidget(check);
    freedRow->addWidget(freed, 1);
    column->addLayout(freedRow);
    const QString trashed = FreeUpSpacePage::trashedText(result);
    if (!trashed.isEmpty())
        column->addWidget(label(trashed, card, "trashed"));
    const QString failures = FreeUpSpacePage::failuresTitle(result);
    if (!failures.isEmpty()) {
        auto* toggle = new QToolButton(card);
        toggle->setObjectName("failures");
        toggle->setText(failures);
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        auto* lines = label(FreeUpSpacePage::failureLines(result).join('\n'), card, "failureLines");
        makeSmall(lines);
        lines->setWordWrap(true);
        lines->setVisible(false);
        connect(toggle, &QToolButton::toggled, lines, [toggle, lines](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            lines->setVisible(open);
        });
        column->addWidget(toggle, 0, Qt::AlignLeft);
        column->addWidget(lines);
    }
    return card;
}

QWidget* FreeUpSpaceView::makeCategoriesHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = label(QStringLiteral("Clean Up"), header);
    makeHeadline(title);
    row->addWidget(title);
    row->addStretch(1);
    if (m_page->showsActivity()) {
        auto* spinner = new QProgressBar(header);
        spinner->setObjectName("activity");
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(60, 8);
        row->addWidget(spinner);
        if (m_page->model().largeProgress()) {
            m_filesChecked = label(m_page->filesCheckedText(), header, "filesChecked");
            makeSecondary(m_filesChecked);
            row->addWidget(m_filesChecked);
        }
        auto* stop = new QPushButton(QStringLiteral("Stop"), header);
        stop->setObjectName("stopButton");
        stop->setEnabled(m_page->isStopEnabled());
        connect(stop, &QPushButton::clicked, &m_page->model(), &FreeUpSpaceModel::stopLargeScan);
        row->addWidget(stop);
    } else {
        auto* again = new QPushButton(QStringLiteral("Scan Again"), header);
        again->setObjectName("scanAgainButton");
        again->setEnabled(m_page->isScanAgainEnabled());
        connect(again, &QPushButton::clicked, m_page, &FreeUpSpacePage::scan);
        row->addWidget(again);
    }
    return header;
}

QWidget* FreeUpSpaceView::makeCategoryList()
{
    auto* card = new Card(QColor(), nullptr);
    card->setObjectName("categoryList");
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    const QList<CleanupCategory>& categories = m_page->model().categories();
    for (qsizetype i = 0; i < categories.size(); ++i) {
        stack->addWidget(makeCategoryRow(categories.at(i)));
        if (i + 1 < categories.size())
            stack->addWidget(divider(card));
    }
    return card;
}

QWidget* FreeUpSpaceView::makeCategoryRow(const CleanupCategory& category)
{
    auto* rowWidget = new QWidget;
    rowWidget->setObjectName("category-" + category.id);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    auto* check = new QCheckBox(rowWidget);
    check->setObjectName("check");
    check->setAccessibleName(category.title);
    check->setChecked(m_page->isChecked(category));
    check->setEnabled(m_page->isCheckEnabled(category));
    connect(check, &QCheckBox::toggled, this, [this, id = category.id](bool on) {
        m_page->model().setCategorySelected(id, on);
    });
    row->addWidget(check, 0, Qt::AlignTop);

    auto* icon = new QLabel(rowWidget);
    icon->setPixmap(symbolIcon(category.symbol, palette().color(QPalette::Highlight)).pixmap(20, 20));
    icon->setFixedWidth(22);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* title = label(category.title, rowWidget, "title");
    makeHeadline(title);
    auto* detail = label(category.detail, rowWidget, "detail");
    detail->setWordWrap(true);
    makeSecondary(detail);
    text->addWidget(title);
    text->addWidget(detail);
    if (m_page->needsAccessNote(category)) {
        auto* note = label(FreeUpSpacePage::accessNoteText(), rowWidget, "accessNote");
        QPalette orange = note->palette();
        orange.setColor(QPalette::WindowText, QColor(200, 110, 0));
        note->setPalette(orange);
        text->addWidget(note);
    }
    row->addLayout(text, 1);

    auto* size = label(m_page->sizeText(category), rowWidget, "size");
    if (m_page->isSizeSecondary(category))
        makeSecondary(size);
    row->addWidget(size, 0, Qt::AlignTop);

    auto* reveal = revealButton(rowWidget);
    reveal->setEnabled(m_page->isRevealEnabled(category));
    connect(reveal, &QToolButton::clicked, this, [this, category] {
        const QStringList folders = FreeUpSpacePage::existingFolders(category);
        if (!folders.isEmpty() && m_reveal)
            m_reveal(folders);
    });
    row->addWidget(reveal, 0, Qt::AlignTop);
    return rowWidget;
}

QWidget* FreeUpSpaceView::makeLargeFilesSection()
{
    auto* section = new QWidget;
    section->setObjectName("largeFiles");
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* title = label(QStringLiteral("Large Files"), section);
    makeHeadline(title);
    auto* subtitle = label(FreeUpSpacePage::largeFilesHeader(), section);
    makeSecondary(subtitle);
    header->addWidget(title);
    header->addWidget(subtitle);
    header->addStretch(1);
    column->addLayout(header);

    const FreeUpSpaceModel& model = m_page->model();
    if (model.largeProgress()) {
        auto* looking = label(QStringLiteral("Looking for large files…"), section, "looking");
        makeSecondary(looking);
        column->addWidget(looking);
    }
    if (const auto& files = model.largeFiles()) {
        if (files->isEmpty()) {
            auto* none = label(QStringLiteral("No large files found."), section, "noLargeFiles");
            makeSecondary(none);
            column->addWidget(none);
        } else {
            auto* caution = label(
                QStringLiteral("Selected files are moved to the Trash. Review each one: these are your own documents."),
                section, "caution");
            makeSmall(caution);
            makeSecondary(caution);
            column->addWidget(caution);
            auto* card = new Card(QColor(), section);
            auto* stack = new QVBoxLayout(card);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            for (qsizetype i = 0; i < files->size(); ++i) {
                stack->addWidget(makeLargeFileRow(files->at(i)));
                if (i + 1 < files->size())
                    stack->addWidget(divider(card));
            }
            column->addWidget(card);
        }
    }
    return section;
}

QWidget* FreeUpSpaceView::makeLargeFileRow(const DiskNode& node)
{
    auto* rowWidget = new QWidget;
    rowWidget->setObjectName("largeFile");
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    auto* check = new QCheckBox(rowWidget);
    check->setObjectName("check");
    check->setAccessibleName(node.name());
    check->setChecked(m_page->model().selectedFiles().contains(node.url));
    check->setEnabled(m_page->isFileCheckEnabled());
    connect(check, &QCheckBox::toggled, this, [this, url = node.url](bool on) {
        m_page->model().setFileSelected(url, on);
    });
    row->addWidget(check);

    static QFileIconProvider icons;
    auto* icon = new QLabel(rowWidget);
    icon->setPixmap(icons.icon(QFileInfo(node.url)).pixmap(20, 20));
    row->addWidget(icon);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = new ElidedLabel(node.name(), Qt::ElideMiddle, rowWidget);
    name->setObjectName("name");
    auto* folder = new ElidedLabel(node.url.section('/', 0, -2), Qt::ElideLeft, rowWidget);
    folder->setObjectName("folder");
    makeSmall(folder);
    makeSecondary(folder);
    text->addWidget(name);
    text->addWidget(folder);
    row->addLayout(text, 1);

    auto* size = label(formatByteCount(node.size), rowWidget, "size");
    row->addWidget(size);

    auto* reveal = revealButton(rowWidget);
    connect(reveal, &QToolButton::clicked, this, [this, url = node.url] {
        if (m_reveal)
            m_reveal({url});
    });
    row->addWidget(reveal);
    return rowWidget;
}

QWidget* FreeUpSpaceView::makeCleanUpBar()
{
    auto* bar = new QWidget;
    bar->setObjectName("cleanUpBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 4, 0, 0);
    m_jobProgress = nullptr;
    Job* job = m_page->model().job();
    if (m_page->model().isCleaning() && job) {
        m_jobProgress = new QProgressBar(bar);
        m_jobProgress->setObjectName("jobProgress");
        m_jobProgress->setRange(0, 1000);
        m_jobProgress->setValue(static_cast<int>(job->progress() * 1000));
        m_jobProgress->setTextVisible(false);
        m_jobProgress->setMaximumWidth(200);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), bar);
        cancel->setObjectName("cancelButton");
        connect(cancel, &QPushButton::clicked, job, &Job::cancel);
        row->addWidget(m_jobProgress);
        row->addWidget(cancel);
    } else {
        auto* selected = label(m_page->selectedText(), bar, "selectedLabel");
        row->addWidget(selected);
    }
    row->addStretch(1);
    auto* cleanUp = new QPushButton(QStringLiteral("Clean Up…"), bar);
    cleanUp->setObjectName("cleanUpButton");
    cleanUp->setDefault(true);
    cleanUp->setEnabled(m_page->isCleanUpEnabled());
    connect(cleanUp, &QPushButton::clicked, m_page, &FreeUpSpacePage::requestCleanUp);
    row->addWidget(cleanUp);
    return bar;
}

void FreeUpSpaceView::showConfirmation()
{
    if (!m_page->isConfirming()) {
        if (m_dialog)
            m_dialog->close();
        return;
    }
    auto* dialog = new QMessageBox(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(m_page->confirmationTitle());
    dialog->setText(m_page->confirmationTitle());
    dialog->setInformativeText(m_page->confirmationText());
    QPushButton* confirm = dialog->addButton(QStringLiteral("Clean Up"), QMessageBox::DestructiveRole);
    dialog->addButton(QMessageBox::Cancel);
    dialog->setDefaultButton(QMessageBox::Cancel);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm] {
        if (dialog->clickedButton() == confirm)
            m_page->confirmCleanUp();
        else
            m_page->dismissConfirmation();
    });
    m_dialog = dialog;
    dialog->open();
}

} // namespace orlentis
