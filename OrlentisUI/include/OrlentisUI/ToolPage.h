// A tool's page frame: a header with the tool's symbol and summary, the banner
// for the permissions the tool needs, and the page's own content below.
#pragma once

#include "OrlentisCore/ToolManifest.h"

#include <QWidget>
#include <functional>

namespace orlentis {

class PermissionBanner;

class ToolPage : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`, which fills the rest of the page.
    ToolPage(ToolManifest manifest, QWidget* content, QWidget* parent = nullptr);
    // Builds the content at once with `buildContent`.
    ToolPage(ToolManifest manifest, const std::function<QWidget*()>& buildContent, QWidget* parent = nullptr);
    ~ToolPage() override;

    const ToolManifest& manifest() const { return m_manifest; }
    QWidget* content() const { return m_content; }
    PermissionBanner* banner() const { return m_banner; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    ToolManifest m_manifest;
    QWidget* m_content = nullptr;
    PermissionBanner* m_banner = nullptr;
};

} // namespace orlentis
