/*
 * Builds the About page as one centred column inside a scroll area, and supplies the version line
 * and the acknowledgements text it offers. Links are flat buttons that either open an address
 * through the desktop or run a function. The acknowledgements link copies the text from the
 * program's resources to a file in the cache folder, then hands that file to the desktop.
 */
#include "AboutView.h"

#include "AppUpdates.h"
#include "Style.h"
#include "OrlentisUI/PageParts.h"

#include <QDesktopServices>
#include <functional>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace orlentis {
namespace {

constexpr auto websiteAddress = "https://orlentis.app";
constexpr auto contactAddress = "mailto:hello@orlentis.app";

// A link of the page: a flat button in the link colour, a Tab stop that
// shows the focus ring as every button does, pressed by Space or Return.
QPushButton* link(const QString& text, const std::function<void()>& open)
{
    auto* button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 2px 4px; }"));
    // The button is also the connection's context, so the stored copy of the function goes when
    // the button does.
    QObject::connect(button, &QPushButton::clicked, button, open);
    return button;
}

QPushButton* link(const QString& text, const QString& address)
{
    // The address is captured by value: callers pass a temporary string that is gone long before
    // the first click.
    auto* button = link(text, [address] { QDesktopServices::openUrl(QUrl(address)); });
    button->setToolTip(address);
    return button;
}

} // namespace

AboutView::AboutView(AppUpdates& updates, QWidget* parent)
    : QWidget(parent)
{
    ensureResources();
    setWindowTitle(tr("About"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = makeScrollArea();
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(10);
    // This stretch and its twin at the end share the spare height, which keeps the column in the
    // middle of a tall window.
    layout->addStretch(1);

    auto* logo = new QLabel;
    logo->setPixmap(logoPixmap(96, devicePixelRatioF()));
    logo->setAccessibleName(QString());
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto* name = new QLabel(QStringLiteral("Orlentis"));
    setRelativePointSize(name, 22, QFont::Bold);
    layout->addWidget(name, 0, Qt::AlignHCenter);

    auto* version = new QLabel(versionString());
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    styleSecondary(version);
    layout->addWidget(version, 0, Qt::AlignHCenter);

    layout->addWidget(new CheckForUpdatesButton(updates), 0, Qt::AlignHCenter);

    layout->addSpacing(4);
    auto* tagline = new QLabel(tr("Everyday desktop tools that work on your files locally.\nNothing is uploaded."));
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setWordWrap(true);
    layout->addWidget(tagline);

    layout->addSpacing(6);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch(1);
    links->addWidget(link(tr("Website"), websiteAddress));
    links->addWidget(link(tr("Contact"), contactAddress));
    links->addWidget(link(tr("Acknowledgements"), [] { openAcknowledgements(); }));
    links->addStretch(1);
    // The link buttons have had no parent so far; adding their row to the block's layout makes
    // them children of the block.
    layout->addLayout(links);
    layout->addStretch(1);

    // Comes last because QScrollArea wants the widget's layout in place before it takes the
    // widget. From here on the scroll area owns the block and all it holds.
    scroll->setWidget(block);
}

QString AboutView::versionString(const std::optional<QString>& shortVersion, const std::optional<QString>& build)
{
    // Both parts are filled in by one arg call, so a percent sign within the version is not taken
    // for a placeholder. "2.1" without a build gives "Version 2.1 (?)".
    return tr("Version %1 (%2)").arg(shortVersion.value_or(QStringLiteral("?")), build.value_or(QStringLiteral("?")));
}

QString AboutView::versionString()
{
    // Each part stays empty unless the build defines its macro, which must expand to a quoted
    // string; an empty part shows as a question mark.
    std::optional<QString> version;
    std::optional<QString> build;
#ifdef ORLENTIS_VERSION
    version = QStringLiteral(ORLENTIS_VERSION);
#endif
#ifdef ORLENTIS_BUILD
    build = QStringLiteral(ORLENTIS_BUILD);
#endif
    return versionString(version, build);
}

QString AboutView::acknowledgementsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Acknowledgements.txt");
}

bool AboutView::openAcknowledgements()
{
    // The text lives in the program; a file is written so the desktop's text viewer can show it.
    QFile resource(QStringLiteral(":/orlentis/Acknowledgements.txt"));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    const QString path = acknowledgementsPath();
    // QSaveFile does not create folders, and the cache folder may not exist yet. Should this fail,
    // opening the file below fails too and false is returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The text goes to a temporary file that replaces the target only on commit, so a failed write
    // leaves an earlier copy whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(resource.readAll()) < 0 || !file.commit())
        return false;
    // Only after the commit does the path hold the new text. True means that the file is in place;
    // it does not tell whether a viewer appeared.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}

} // namespace orlentis
