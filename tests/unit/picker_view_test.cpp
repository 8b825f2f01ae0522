// The picker view's content from a model set by hand, on Qt's offscreen
// platform: rows per display, numbering, counts, the one active Space, the
// header and error lines, and a click's Space id.

#include "picker/view/picker_panel.h"
#include "picker/view/picker_view.h"
#include "spaces/view/application_icons.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/offscreen_app.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

DisplaySpaces display(std::vector<CGSSpaceID> ids) {
    DisplaySpaces d;
    for (CGSSpaceID id : ids)
        d.spaces.push_back(SpaceInfo{id, "", 0});
    return d;
}

std::vector<WindowRecord> windows(int n) {
    return std::vector<WindowRecord>(std::size_t(n));
}

struct PickerViewTest : ::testing::Test {
    std::shared_ptr<PickerModel> model = PickerModel::create();
    std::vector<CGSSpaceID> picked;
    std::vector<bool> followed;

    PickerViewTest() { offscreenApplication(); }

    std::unique_ptr<PickerView> view() {
        return std::make_unique<PickerView>(model, [this](CGSSpaceID id, bool follow) {
            picked.push_back(id);
            followed.push_back(follow);
        });
    }
    static std::vector<std::string> texts(QWidget& w) {
        std::vector<std::string> out;
        for (QLabel* l : w.findChildren<QLabel*>())
            if (!dynamic_cast<SpaceButton*>(l->parentWidget()) && l->pixmap().isNull())
                out.push_back(l->text().toStdString());
        return out;
    }
    static std::vector<SpaceButton*> buttons(QWidget& w) {
        std::vector<SpaceButton*> out;
        for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
            if (auto* space = dynamic_cast<SpaceButton*>(b))
                out.push_back(space);
        return out;
    }
};

TEST_F(PickerViewTest, OneRowPerDisplayNumberedFromOneWithCountsAndOneActiveSpace) {
    model->displays =
        std::vector<DisplaySpaces>{display({41, 7, 1000000000003}), display({55, 90, 12})};
    model->windowsBySpace = WindowsBySpace{{7, windows(12)}, {90, windows(1)}};
    model->activeSpace = 90;
    model->focused = FocusedWindow{501, 8123, "notes.txt"};
    auto v = view();
    EXPECT_THAT(texts(*v), ElementsAre("Send window to Space", "notes.txt", "Display 1",
                                       "Display 2", "Esc to cancel"));
    std::vector<std::string> names;
    int active = 0;
    for (SpaceButton* b : buttons(*v)) {
        names.push_back(b->accessibleName().toStdString());
        active += b->active();
        EXPECT_EQ(b->size(), QSize(44, 44));
    }
    EXPECT_THAT(names,
                ElementsAre("Space 1, 0 windows", "Space 2, 12 windows", "Space 3, 0 windows",
                            "Space 1, 0 windows", "Space 2, 1 window", "Space 3, 0 windows"));
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(buttons(*v)[4]->active());

    // The active Space's button still picks; ids, not positions.
    buttons(*v)[4]->click();
    buttons(*v)[2]->click();
    EXPECT_THAT(picked, ElementsAre(90u, 1000000000003u));
}

// The digits number the buttons of all displays as one list; the arrows move
// the focus (drawn as a ring) and Enter picks; shift asks to follow.
TEST_F(PickerViewTest, DigitsArrowsAndEnterPickFromTheKeyboard) {
    model->displays = std::vector<DisplaySpaces>{display({41, 7}), display({55, 90})};
    model->activeSpace = 55;
    auto v = view();
    v->show();
    QApplication::setActiveWindow(v.get());
    auto key = [&](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 scan = 0) {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : v.get();
        QKeyEvent press(QEvent::KeyPress, k, modifiers, scan, 0, 0);
        QApplication::sendEvent(to, &press);
    };
    key(Qt::Key_3);
    key(Qt::Key_1);
    key(Qt::Key_5); // past the last: nothing
    // Shift+4 on a US keyboard: "$", told by its key code.
    key(Qt::Key_Dollar, Qt::ShiftModifier, 13);
    EXPECT_THAT(picked, ElementsAre(55u, 41u, 90u));
    EXPECT_THAT(followed, ElementsAre(false, false, true));

    // The focus starts on the active Space and moves through all displays' buttons.
    const std::vector<SpaceButton*> all = v->buttons();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[2]->hasFocus());
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Left); // stays on the first
    EXPECT_TRUE(all[0]->hasFocus());
    key(Qt::Key_Down);
    EXPECT_TRUE(all[1]->hasFocus());
    key(Qt::Key_Return);
    key(Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_THAT(picked, ElementsAre(55u, 41u, 90u, 7u, 7u));
    EXPECT_THAT(followed, ElementsAre(false, false, true, false, true));
}

// The panel's view is made before the opening it shows: new counts and a new
// title change it in place (texts, accessible names, size) and leave the rest
// alone.
TEST_F(PickerViewTest, NewCountsChangeTheButtonsInPlace) {
    model->displays = std::vector<DisplaySpaces>{display({41, 7}), display({55})};
    model->windowsBySpace = WindowsBySpace{{7, windows(3)}};
    model->activeSpace = 7;
    model->focused = FocusedWindow{501, 8123, "a"};
    auto v = view();
    const std::vector<SpaceButton*> before = buttons(*v);
    model->windowsBySpace = WindowsBySpace{{41, windows(1)}, {55, windows(2)}};
    v->redraw();
    EXPECT_EQ(buttons(*v), before);
    std::vector<std::string> names, counts;
    for (SpaceButton* b : before) {
        names.push_back(b->accessibleName().toStdString());
        for (QLabel* l : b->findChildren<QLabel*>())
            counts.push_back(l->text().toStdString());
    }
    EXPECT_THAT(names,
                ElementsAre("Space 1, 1 window", "Space 2, 0 windows", "Space 1, 2 windows"));
    EXPECT_THAT(counts, ElementsAre("1", "1w", "2", "0w", "1", "2w"));
    EXPECT_TRUE(before[1]->active());
    // The redraw the publication queued finds nothing else to do.
    QCoreApplication::processEvents();
    EXPECT_EQ(buttons(*v), before);

    // A new title too is set in place, and the view's size follows it at
    // once, as a view built afresh would be sized.
    const QSize small = v->sizeHint();
    model->focused = FocusedWindow{501, 8124, std::string(60, 'w')};
    v->redraw();
    EXPECT_EQ(buttons(*v), before);
    EXPECT_EQ(v->sizeHint(), view()->sizeHint());
    EXPECT_GT(v->sizeHint().width(), small.width());
    EXPECT_THAT(texts(*v), ElementsAre("Send window to Space", std::string(60, 'w'), "Display 1",
                                       "Display 2", "Esc to cancel"));
}

TEST_F(PickerViewTest, HeaderAndErrorLinesFollowTheModel) {
    model->displays = std::vector<DisplaySpaces>{};
    model->focused = FocusedWindow{501, 8123, ""};
    auto v = view();
    EXPECT_THAT(texts(*v), ElementsAre("Send window to Space", "(untitled)", "Esc to cancel"));
    // Shown in the order its characters come.
    model->focused = FocusedWindow{501, 8123, "invoice\u202Etxt.exe\u2066"};
    EXPECT_THAT(texts(*view()),
                ElementsAre("Send window to Space", "invoicetxt.exe", "Esc to cancel"));
    model->focused = FocusedWindow{501, 8123, ""};

    // A change published while shown: redrawn once the event loop turns.
    model->focused = std::nullopt;
    model->errorText = std::string("No focused window: noFrontmostApp");
    model->displays = std::vector<DisplaySpaces>{display({})};
    model->activeSpace = 99; // matches no Space: none is marked
    QCoreApplication::processEvents();
    EXPECT_THAT(texts(*v), ElementsAre("Send window to Space", "No focused window: noFrontmostApp",
                                       "Display 1", "Esc to cancel"));
    EXPECT_TRUE(buttons(*v).empty());
}

TEST_F(PickerViewTest, ManySpacesWrapIntoRowsNoWiderThanTheRoomGiven) {
    std::vector<CGSSpaceID> ids;
    for (CGSSpaceID id = 100; id < 130; ++id)
        ids.push_back(id);
    model->displays = std::vector<DisplaySpaces>{display(ids)};
    auto v = std::make_unique<PickerView>(model, nullptr, nullptr, 330);
    v->show(); // lays the buttons out
    EXPECT_LE(v->sizeHint().width(), 330);
    std::set<int> rows;
    int right = 0;
    for (SpaceButton* b : buttons(*v)) {
        const QRect r(b->mapTo(v.get(), QPoint(0, 0)), b->size());
        rows.insert(r.y());
        right = std::max(right, r.right());
    }
    // (330 - 2 × 12 inset + 6) / (44 + 6) = 6 a row.
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_LT(right, 330);
}

// The picker's place, frame included: its usual place where it fits,
// moved into the work area of the monitor under the pointer where it does not.
TEST(PickerPlacement, StaysInsideTheWorkAreaAsCloseToItsPlaceAsFits) {
    const QRect primary(0, 0, 1920, 1080), second(1920, 24, 1280, 1000);
    const struct {
        QSize size;
        QPoint pointer;
        QRect area;
        QPoint expected;
    } cases[] = {
        {{340, 200}, {500, 300}, primary, {330, 310}},    // centred, 10 below
        {{340, 200}, {1910, 1070}, primary, {1580, 860}}, // bottom-right: above, moved left
        {{340, 200}, {10, 5}, primary, {0, 15}},          // top-left: moved right
        {{3000, 200}, {500, 300}, primary, {0, 310}},     // wider than the screen
        {{340, 2000}, {500, 300}, primary, {330, 0}},     // taller than the screen
        {{340, 200}, {1930, 1010}, second, {1920, 800}},  // the second monitor's area
        {{340, 200}, {2500, 30}, second, {2330, 40}},     // below its panel strip
    };
    for (const auto& c : cases)
        EXPECT_EQ(PickerPanel::placement(c.size, c.pointer, c.area), c.expected)
            << c.pointer.x() << "," << c.pointer.y();
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

// Two applications: one window carries its own icon, the other none (nor has
// its application a desktop entry).
struct IconWindowServer : FakeWindowServer {
    std::optional<std::vector<WindowListing>>
    listWindowsAmong(const std::vector<CGWindowID>& windows, bool) override {
        std::vector<WindowListing> out;
        for (CGWindowID id : windows) {
            WindowListing w;
            w.windowID = id;
            w.pid = static_cast<int32_t>(id);
            w.appID = id == 8123 ? "vantorel-test-painter" : "vantorel-test-unknown";
            out.push_back(w);
        }
        return out;
    }
    std::optional<IconImage> windowIcon(CGWindowID window, uint32_t) override {
        if (window != 8123)
            return std::nullopt;
        return IconImage{4, 4, std::vector<uint32_t>(16, 0xffd02020u)};
    }
};

QColor centre(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The title line shows the icon the Grid's row of the same window shows, and
// follows the focused window to another application.
TEST_F(PickerViewTest, TheTitleLineShowsTheWindowsApplicationIcon) {
    IconWindowServer server;
    installWindowServer(&server);
    model->displays = std::vector<DisplaySpaces>{display({41, 7})};
    model->focused = FocusedWindow{501, 8123, "canvas"};
    auto v = view();
    auto icon = [&]() -> QPixmap {
        for (QLabel* l : v->findChildren<QLabel*>())
            if (!l->pixmap().isNull())
                return l->pixmap();
        return {};
    };
    ASSERT_FALSE(icon().isNull());
    EXPECT_EQ(centre(icon()), QColor(0xd0, 0x20, 0x20));
    const int side = icon().height();
    WindowRecord row{8123, 8123, "Painter", "canvas", {41}, "vantorel-test-painter"};
    EXPECT_EQ(centre(ApplicationIcons::shared().forWindow(row, side)), QColor(0xd0, 0x20, 0x20));

    model->focused = FocusedWindow{502, 9000, "other"};
    v->redraw();
    EXPECT_EQ(icon().toImage(), ApplicationIcons::shared().generic(side).toImage());
    installWindowServer(nullptr);
}

} // namespace
} // namespace vantorel::test
