// The tray menu as Qt lays it out, on Qt's offscreen platform: the Space
// submenu keeps the separator that ends it, and a submenu taller than the
// screen scrolls in one column instead of spreading into columns past it.

#include "menu/menu_builder.h"
#include "platform/qt/qt_status_item.h"
#include "tests/support/offscreen_app.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace vantorel::test {
namespace {

DisplaySpaces display(const std::string& uuid, CGSSpaceID firstID, int spaces) {
    DisplaySpaces d;
    d.displayUUID = uuid;
    for (int i = 0; i < spaces; ++i)
        d.spaces.push_back(SpaceInfo{firstID + CGSSpaceID(i), "", 0});
    d.currentSpaceID = firstID;
    return d;
}

// Constructed before any widget of a fixture.
struct WithApplication {
    WithApplication() { offscreenApplication(); }
};

struct TrayMenuLayout : ::testing::Test, WithApplication {
    // The Space submenu as the tray shows it for `displays`.
    QMenu* spaceSubmenu(const std::vector<DisplaySpaces>& displays) {
        const QWidgetList before = QApplication::allWidgets();
        Menu menu;
        menu.add(MenuBuilder::sendToSubmenu(displays, 0, nullptr, "sendToSpace:"));
        item->setMenuItems(menu);
        const QString title = QString::fromUtf8(MenuBuilder::sendToTitle.data(),
                                                qsizetype(MenuBuilder::sendToTitle.size()));
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* submenu = qobject_cast<QMenu*>(widget);
                submenu && submenu->title() == title && !before.contains(widget))
                return submenu;
        return nullptr;
    }

    qt::QtStatusBar bar;
    std::unique_ptr<StatusItem> item = bar.statusItem(22);
};

TEST_F(TrayMenuLayout, EveryDisplaysSeparatorIsShownTheLastOneToo) {
    QMenu* submenu = spaceSubmenu({display("37D8832A-2D66", 70, 2), display("B2", 9, 1)});
    ASSERT_NE(submenu, nullptr);
    const QList<QAction*> actions = submenu->actions();
    ASSERT_EQ(actions.size(), 7); // header, 2 Spaces, separator; header, 1 Space, separator
    for (int i : {3, 6}) {
        ASSERT_TRUE(actions[i]->isSeparator()) << i;
        EXPECT_GT(submenu->actionGeometry(actions[i]).height(), 0) << "separator " << i;
    }
}

TEST_F(TrayMenuLayout, AThousandSpacesScrollInOneColumn) {
    QMenu* submenu = spaceSubmenu({display("37D8832A-2D66", 100, 1000)});
    ASSERT_NE(submenu, nullptr);
    const QList<QAction*> actions = submenu->actions();
    ASSERT_EQ(actions.size(), 1002);
    const int column = submenu->actionGeometry(actions.front()).x();
    for (QAction* action : actions)
        ASSERT_EQ(submenu->actionGeometry(action).x(), column) << action->text().toStdString();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(submenu->sizeHint().width(), screen.width());
}

} // namespace
} // namespace vantorel::test
