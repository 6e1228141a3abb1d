// The permission banner: one orange row per missing permission, re-checked
// when shown and whenever the application becomes active again.
#include "PermissionBanner.h"

#include "OrlentisPlatform/PermissionCenter.h"
#include "OrlentisUI/PermissionHelpDialog.h"
#include "OrlentisUI/Symbols.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlentis {

namespace {

const QColor orange(0xff, 0x95, 0x00);

// One row: warning symbol, text, flexible space, "Grant…", on an orange tint.
class BannerRow : public QWidget {
public:
    BannerRow(Permission permission, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("row_") + rawValue(permission));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        auto* symbol = new QLabel(this);
        // Drawn for the screen's pixel ratio, so the 16 by 16 symbol stays sharp on dense
        // displays.
        symbol->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), orange).pixmap(QSize(16, 16), devicePixelRatioF()));
        layout->addWidget(symbol, 0, Qt::AlignVCenter);
        auto* text = new QLabel(PermissionBanner::rowText(permission), this);
        text->setObjectName(QStringLiteral("text"));
        text->setTextFormat(Qt::PlainText);
        layout->addWidget(text, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        grantButton = new QPushButton(PermissionBanner::tr("Grant…"), this);
        grantButton->setObjectName(QStringLiteral("grant"));
        layout->addWidget(grantButton, 0, Qt::AlignVCenter);
    }

    // Public so that rebuildRows can connect it; the row itself doesn't know what a click does.
    QPushButton* grantButton = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        QColor fill = orange;
        fill.setAlphaF(0.1f);
        painter.fillPath(path, fill);
    }
};

} // namespace

// Makes no rows yet: missing() stays empty until the first refresh, which normally comes from
// showEvent.
PermissionBanner::PermissionBanner(QList<Permission> permissions, QWidget* parent)
    : QWidget(parent)
    , m_permissions(std::move(permissions))
{
    // Registers the help dialog as the permission centre's settings presenter; further banners
    // find one in place and change nothing.
    PermissionHelpDialog::install();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // A permission may be granted in another program, and coming back from there makes the
    // application active. With the banner as context object, the connection ends when the banner
    // is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
}

PermissionBanner::~PermissionBanner() = default;

QString PermissionBanner::rowText(Permission permission)
{
    return tr("%1 access is needed.").arg(title(permission));
}

void PermissionBanner::refresh()
{
    QList<Permission> missing;
    // A permission this session can never grant gets no row: its "Grant…"
    // could only repeat what the page itself says.
    for (Permission permission : std::as_const(m_permissions))
        if (PermissionCenter::status(permission) != PermissionStatus::granted && PermissionCenter::canBeGranted(permission))
            missing.append(permission);
    // Both lists follow the order of m_permissions, so a plain comparison shows whether anything
    // changed. An equal result keeps the existing rows and emits nothing, which matters because
    // refresh runs on each activation.
    if (missing == m_missing)
        return;
    m_missing = missing;
    // Rows and m_missing are both up to date before the signal, so a receiver can read either.
    rebuildRows();
    emit missingChanged();
}

void PermissionBanner::grant(Permission permission)
{
    // The status is asked for afresh, as it may have changed since the row was built. Only
    // notDetermined leads to a request; other states go straight to the settings.
    if (PermissionCenter::status(permission) != PermissionStatus::notDetermined) {
        PermissionCenter::openSettings(permission);
        return;
    }
    PermissionCenter::request(permission, this, [this, permission](bool granted) {
        if (granted)
            refresh();
        else
            PermissionCenter::openSettings(permission);
    });
}

void PermissionBanner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void PermissionBanner::rebuildRows()
{
    // takeAt gives up the layout item but leaves its widget a child of the banner, so both have to
    // be deleted or the old row would stay on screen.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (Permission permission : std::as_const(m_missing)) {
        auto* row = new BannerRow(permission, this);
        // The permission is captured by value because the loop variable is gone by the time of a
        // click.
        connect(row->grantButton, &QPushButton::clicked, this, [this, permission] { grant(permission); });
        m_layout->addWidget(row);
    }
}

} // namespace orlentis
