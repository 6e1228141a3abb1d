// The editor window's body (see EditorContainer.h).
#include "EditorContainer.h"

#include "EditorUI/EditorLoader.h"
#include "EditorUI/EditorModel.h"
#include "EditorUI/EditorWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace orlentis {
namespace {

QWidget* centred(std::initializer_list<QWidget*> widgets, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

// Lets a long path wrap: a zero-width space after each slash.
QString breakablePath(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return result;
}

} // namespace

EditorContainer::EditorContainer(QString bundlePath, QUndoStack* undoStack, EditorServices services, QWidget* parent)
    : QWidget(parent)
    , m_bundlePath(std::move(bundlePath))
{
    m_stack = new QStackedLayout(this);
    auto* busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setAccessibleName(tr("Opening"));
    busy->setMaximumWidth(200);
    auto* opening = new QLabel(tr("Opening…"));
    opening->setObjectName(QStringLiteral("opening"));
    m_stack->addWidget(centred({busy, opening}, this));

    EditorLoader::load(m_bundlePath, undoStack, std::move(services), this, [this](EditorLoader::LoadResult result) {
        if (result.model) {
            m_model = std::move(result.model);
            showModel();
        } else {
            m_error = result.errorMessage;
            showError();
        }
        emit loaded();
    });
}

EditorContainer::~EditorContainer()
{
    // The view goes first, then the model it shows is closed.
    while (m_stack->count() > 0) {
        QWidget* page = m_stack->widget(0);
        m_stack->removeWidget(page);
        delete page;
    }
    if (m_model)
        m_model->close();
}

void EditorContainer::showModel()
{
    QWidget* view = nullptr;
    if (const auto& factory = EditorWindows::viewFactory())
        view = factory(*m_model, this);
    if (!view) {
        auto* label = new QLabel(m_model->bundleName());
        label->setObjectName(QStringLiteral("standIn"));
        view = centred({label}, this);
    }
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
    // Keys go to the editor from the start (its view passes the focus on).
    view->setFocus(Qt::OtherFocusReason);
}

void EditorContainer::showError()
{
    auto* symbol = new QLabel;
    symbol->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    auto* title = new QLabel(tr("Can't open this recording"));
    title->setObjectName(QStringLiteral("errorTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    // The reason in full: as many lines as it needs, at most 480 wide, a
    // long path broken at its slashes. Given the column's width rather
    // than its own preferred one, the label gets the height its lines need.
    auto* description = new QLabel(breakablePath(m_error));
    description->setObjectName(QStringLiteral("errorDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setTextFormat(Qt::PlainText);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    description->setMaximumWidth(480);
    description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QWidget* page = centred({symbol, title}, this);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(description, 4);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(page->layout())->insertLayout(3, row);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

} // namespace orlentis
