#include "platform/qt/qt_status_item.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vantorel::qt {

namespace {

constexpr const char* kColourProperty = "vantorelColour";

QColor colourOf(MenuColour colour) {
    switch (colour) {
    case MenuColour::orange:
        return QColor(0xF0, 0x7D, 0x00);
    case MenuColour::red:
        return QColor(0xE0, 0x1B, 0x24);
    }
    return {};
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Menu titles are shown as they are: a '&' is not a mnemonic.
QString menuText(const std::string& s) {
    return text(s).replace('&', "&&");
}

// Draws an item's text in the colour its action carries; Qt menus have no
// per-item colour of their own.
class ItemColourStyle final : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && menu && item) {
            const QAction* action = menu->actionAt(option->rect.center());
            const QVariant colour = action ? action->property(kColourProperty) : QVariant();
            if (colour.isValid()) {
                QStyleOptionMenuItem tinted(*item);
                const auto c = colour.value<QColor>();
                for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                        tinted.palette.setColor(group, role, c);
                QProxyStyle::drawControl(element, &tinted, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // A menu taller than the screen scrolls instead of spreading into columns
    // that run off the screen (the Space submenu with hundreds of Spaces).
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Key equivalents act while the menu (or one of its submenus) is open: the
// open menu holds the keyboard, so Qt's shortcut map never sees them.
class KeyEquivalents final : public QObject {
  public:
    explicit KeyEquivalents(QMenu* root) : QObject(root), root_(root) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier))
            return false;
        QAction* action = find(root_, QKeySequence(key->keyCombination()));
        if (!action)
            return false;
        // As when the item is chosen: the menus close, then it acts.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        action->trigger();
        return true;
    }

  private:
    static QAction* find(const QMenu* menu, const QKeySequence& pressed) {
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() &&
                action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                return action;
            if (action->menu())
                if (QAction* inner = find(action->menu(), pressed))
                    return inner;
        }
        return nullptr;
    }
    QMenu* root_;
};

// On an XEmbed tray the icon is a widget of the toolkit's own that opens the
// menu on a press. A press soon after the last one at the same place arrives
// as a double click instead, also when the menu that the first press opened
// was closed in between (Escape), and then nothing opens: every other quick
// click was lost. While the menu is open its grab takes every click, so a
// double click that reaches the icon is always a click on a closed menu:
// it opens the menu, for either button.
class ClickAfterClose final : public QObject {
  public:
    explicit ClickAfterClose(QMenu* menu) : QObject(menu), menu_(menu) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick ||
            watched->objectName() != QLatin1String("QSystemTrayIconSys"))
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            return false;
        if (!menu_->isVisible())
            menu_->popup(mouse->globalPosition().toPoint());
        return true;
    }

  private:
    QMenu* menu_;
};

// The desktop's icon for a symbol the menus name, drawn in `tint` when set.
QIcon symbolIcon(const MenuIcon& icon) {
    QIcon base;
    if (icon.symbol == "exclamationmark.triangle.fill") {
        base = QIcon::fromTheme("dialog-warning");
        if (base.isNull())
            base = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    }
    if (base.isNull() || !icon.tint)
        return base;
    const int size = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    QPixmap pixmap = base.pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colourOf(*icon.tint));
    painter.end();
    return QIcon(pixmap);
}

// The product's own symbol (data/icons/vantorel.svg, compiled in).
QIcon productSymbol() {
    QIcon icon(":/vantorel/icons/vantorel.svg");
    return icon.pixmap(22, 22).isNull() ? QIcon() : icon;
}

// The title as the icon, for a desktop without our symbol.
QIcon titleIcon(const QString& title) {
    QPixmap pixmap(44, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, title);
    painter.end();
    return QIcon(pixmap);
}

class QtStatusItem final : public StatusItem {
  public:
    QtStatusItem() : menu_(new QMenu), keys_(new KeyEquivalents(menu_)) {
        menu_->installEventFilter(keys_);
        menu_->setStyle(new ItemColourStyle);
        menu_->style()->setParent(menu_);
        menu_->setToolTipsVisible(true);
        menu_->setAccessibleName("Vantorel");
        tray_.setContextMenu(menu_);
        qApp->installEventFilter(new ClickAfterClose(menu_));
        // A left click opens the same menu; a right click opens it by itself.
        QObject::connect(&tray_, &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 menu_->popup(QCursor::pos());
                         });
    }
    ~QtStatusItem() override {
        tray_.setContextMenu(nullptr);
        delete menu_;
    }

    bool hasButton() override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    // A tray icon has no accessible name of its own: the tool tip names it.
    bool setImage(const std::string& symbol, const std::string&) override {
        image_ = symbol == "square.stack.3d.up" ? productSymbol() : QIcon();
        show();
        return !image_.isNull();
    }

    void setTitle(const std::string& title) override {
        title_ = text(title);
        tray_.setToolTip(title_);
        show();
    }

    ButtonFrame buttonWindowFrame() override {
        // Without a tray the icon has no window, whatever size Qt gives it.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return {};
        const QRect r = tray_.geometry();
        return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    }

    void attachMenu(std::function<void()> needsUpdate) override {
        needsUpdate_ = std::move(needsUpdate);
        if (!attached_)
            QObject::connect(menu_, &QMenu::aboutToShow, [this] {
                if (needsUpdate_)
                    needsUpdate_();
            });
        attached_ = true;
    }

    bool hasMenu() override { return attached_; }

    void setMenuItems(const Menu& model) override {
        // Everything is built before the shown menu changes. The old actions
        // go later: one of them may be the one being chosen right now.
        auto* holder = new QObject;
        const QList<QAction*> actions = build(model, holder, keys_);
        for (QAction* old : menu_->actions())
            menu_->removeAction(old);
        menu_->addActions(actions);
        if (holder_)
            holder_->deleteLater();
        holder_ = holder;
    }

  private:
    // Shows the icon as soon as it has something to show: our symbol, else
    // the title. Without a tray Qt keeps it and shows it once a tray appears.
    void show() {
        tray_.setIcon(image_.isNull() ? titleIcon(title_) : image_);
        tray_.show();
    }

    static QList<QAction*> build(const Menu& model, QObject* holder, KeyEquivalents* keys) {
        QList<QAction*> out;
        for (const MenuItem& item : model.items) {
            auto* action = new QAction(holder);
            if (item.separator) {
                action->setSeparator(true);
                out.push_back(action);
                continue;
            }
            action->setText(menuText(item.styledTitle ? item.styledTitle->text : item.title));
            if (item.styledTitle) {
                QFont font = QApplication::font("QMenu");
                if (item.styledTitle->bold)
                    font.setWeight(QFont::DemiBold);
                action->setFont(font);
                action->setProperty(kColourProperty, colourOf(item.styledTitle->colour));
            }
            if (item.icon) {
                action->setIcon(symbolIcon(*item.icon));
                action->setIconVisibleInMenu(true);
            }
            if (!item.toolTip.empty())
                action->setToolTip(text(item.toolTip));
            if (!item.keyEquivalent.empty()) {
                action->setShortcut(QKeySequence("Ctrl+" + text(item.keyEquivalent).toUpper()));
                action->setShortcutVisibleInContextMenu(true);
            }
            action->setCheckable(item.checkable || item.state != MenuItem::State::off);
            action->setChecked(item.state == MenuItem::State::on);
            action->setEnabled(item.enabled);
            if (item.submenu) {
                auto* submenu = new QMenu;
                submenu->setStyle(new ItemColourStyle);
                submenu->style()->setParent(submenu);
                submenu->setToolTipsVisible(true);
                // Shown as built: the separator that ends the Space list stays.
                submenu->setSeparatorsCollapsible(false);
                submenu->setTitle(action->text());
                submenu->addActions(build(*item.submenu, holder, keys));
                submenu->installEventFilter(keys);
                QObject::connect(holder, &QObject::destroyed, submenu, &QObject::deleteLater);
                action->setMenu(submenu);
            } else {
                auto shared = std::make_shared<MenuItem>(item);
                QObject::connect(action, &QAction::triggered, [shared] { shared->activate(); });
            }
            out.push_back(action);
        }
        return out;
    }

    QSystemTrayIcon tray_;
    QMenu* menu_;
    KeyEquivalents* keys_;
    QIcon image_;
    QString title_;
    std::function<void()> needsUpdate_;
    bool attached_ = false;
    QPointer<QObject> holder_;
};

} // namespace

std::unique_ptr<StatusItem> QtStatusBar::statusItem(double) {
    // A tray icon's size is the tray's to choose.
    return std::make_unique<QtStatusItem>();
}

void QtStatusBar::runAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    QTimer::singleShot(delay, qApp, std::move(work));
}

} // namespace vantorel::qt
