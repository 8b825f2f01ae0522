#include "spaces/view/application_icons.h"

#include "spaces/window_server.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace vantorel {

namespace {

// The application a window belongs to, for the icon: its app id, else its
// owner's name, else its process.
std::string applicationKey(const std::string& appID, const std::string& ownerName, int32_t pid) {
    if (!appID.empty())
        return "app:" + appID;
    if (!ownerName.empty())
        return "owner:" + ownerName;
    return "pid:" + std::to_string(pid);
}

qreal pixelRatio() {
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

// Drawn here, for a theme without "application-x-executable": a window
// outline with a title bar.
QIcon builtInGeneric() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x6b, 0x72, 0x80), 4));
    painter.setBrush(QColor(0xe5, 0xe7, 0xeb));
    painter.drawRoundedRect(QRectF(6, 10, 52, 44), 6, 6);
    painter.fillRect(QRectF(8, 12, 48, 10), QColor(0x6b, 0x72, 0x80));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

ApplicationIcons& ApplicationIcons::shared() {
    static ApplicationIcons icons;
    return icons;
}

QPixmap ApplicationIcons::forWindow(const WindowRecord& window, int side) {
    const std::string key = applicationKey(window.appID, window.ownerName, window.pid);
    if (auto it = pixmaps_.find({key, side}); it != pixmaps_.end())
        return it->second;
    return pixmap(key, iconOf(key, window.windowID, window.appID, side), side);
}

QPixmap ApplicationIcons::forWindow(CGWindowID window, int side) {
    auto known = applicationOf_.find(window);
    if (known == applicationOf_.end()) {
        const std::optional<std::vector<WindowListing>> listed =
            windowServer().listWindowsAmong({window}, true);
        if (!listed || listed->empty())
            return generic(side);
        const WindowListing& w = listed->front();
        // Window ids come and go: the oldest are forgotten now and then.
        if (applicationOf_.size() >= 4096)
            applicationOf_.clear();
        known =
            applicationOf_
                .emplace(window, std::pair(applicationKey(w.appID, w.ownerName, w.pid.value_or(0)),
                                           w.appID))
                .first;
    }
    const auto& [key, appID] = known->second;
    if (auto it = pixmaps_.find({key, side}); it != pixmaps_.end())
        return it->second;
    return pixmap(key, iconOf(key, window, appID, side), side);
}

QPixmap ApplicationIcons::generic(int side) {
    return pixmap("generic", genericIcon(), side);
}

const QIcon& ApplicationIcons::genericIcon() {
    if (generic_.isNull()) {
        generic_ = QIcon::fromTheme(QStringLiteral("application-x-executable"));
        if (generic_.isNull())
            generic_ = builtInGeneric();
    }
    return generic_;
}

const QIcon& ApplicationIcons::iconOf(const std::string& key, CGWindowID window,
                                      const std::string& appID, int side) {
    if (auto it = icons_.find(key); it != icons_.end())
        return it->second;
    // The desktop entry's first: a window manager may put its own default
    // icon on every window that has none (openbox does, in _NET_WM_ICON),
    // which cannot be told from one the application set.
    QIcon icon = fromDesktopEntry(appID);
    const auto pixels = static_cast<uint32_t>(std::max(1.0, side * pixelRatio()));
    if (std::optional<IconImage> own =
            icon.isNull() ? windowServer().windowIcon(window, pixels) : std::nullopt) {
        // _NET_WM_ICON's pixels are QImage's ARGB32 exactly.
        const QImage image(reinterpret_cast<const uchar*>(own->argb.data()),
                           static_cast<int>(own->width), static_cast<int>(own->height),
                           static_cast<qsizetype>(own->width) * 4, QImage::Format_ARGB32);
        // Kept at about the size shown: a window may carry only a large one.
        const int kept = static_cast<int>(pixels) * 2;
        icon = QIcon(QPixmap::fromImage(
            image.width() > kept || image.height() > kept
                ? image.scaled(kept, kept, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image.copy()));
    }
    if (icon.isNull())
        icon = genericIcon();
    return icons_.emplace(key, std::move(icon)).first->second;
}

QIcon ApplicationIcons::fromDesktopEntry(const std::string& appID) {
    if (appID.empty())
        return {};
    if (!entries_)
        entries_.emplace(DesktopEntries::dataFolders());
    const std::optional<std::string> named = entries_->iconFor(appID);
    if (!named)
        return {};
    const QString name = QString::fromStdString(*named);
    if (QFileInfo(name).isAbsolute()) {
        QIcon icon(name);
        return icon.availableSizes().isEmpty() && QPixmap(name).isNull() ? QIcon() : icon;
    }
    if (QIcon icon = QIcon::fromTheme(name); !icon.isNull())
        return icon;
    // Some entries name the icon's file rather than the icon: "app.png".
    const QString suffix = QFileInfo(name).suffix();
    if (suffix == "png" || suffix == "svg" || suffix == "xpm")
        return QIcon::fromTheme(QFileInfo(name).completeBaseName());
    return {};
}

QPixmap ApplicationIcons::pixmap(const std::string& key, const QIcon& icon, int side) {
    auto [it, fresh] = pixmaps_.try_emplace({key, side});
    if (fresh) {
        it->second = icon.pixmap(QSize(side, side), pixelRatio());
        // An icon smaller than asked for is drawn at the row's size all the same.
        if (!it->second.isNull() &&
            it->second.deviceIndependentSize().toSize() != QSize(side, side))
            it->second = it->second.scaled(QSize(side, side) * pixelRatio(), Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
        it->second.setDevicePixelRatio(pixelRatio());
    }
    return it->second;
}

} // namespace vantorel
