// What a Space cell does with a drop, over a fake move queue and Qt's
// offscreen platform: the first decodable window moves to the cell's Space,
// anything else is refused and moves nothing. (The real drag from a row is
// covered on the test desktop.)

#include "grid/view/edge_scroll.h"
#include "grid/view/grid_view.h"
#include "grid/view/space_cell_view.h"
#include "grid/window_drag.h"
#include "tests/fakes/fake_move_queue.h"
#include "tests/fakes/fake_picker.h"
#include "tests/fakes/fake_services.h"
#include "tests/support/offscreen_app.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace vantorel::test {
namespace {

std::unique_ptr<QMimeData> mime(const QByteArray& bytes,
                                const char* type = WindowDrag::kContentType) {
    auto data = std::make_unique<QMimeData>();
    data->setData(type, bytes);
    return data;
}

WindowRecord record(CGWindowID id, const std::string& owner, const std::string& title) {
    WindowRecord r;
    r.windowID = id;
    r.ownerName = owner;
    r.title = title;
    return r;
}

SpaceInfo space(CGSSpaceID id) {
    SpaceInfo s;
    s.id = id;
    return s;
}

// Constructed before any widget of a fixture.
struct WithApplication {
    WithApplication() { offscreenApplication(); }
};

struct SpaceCellDrop : ::testing::Test, WithApplication {
    SpaceCellDrop() { cell.setContent("Space 2  id 70", 70, false, {record(9, "Mail", "Inbox")}); }

    // Enters the cell with `data`, then drops it; whether the drop was taken.
    bool drop(const QMimeData& data, bool* hoveredOnEnter = nullptr,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&cell, &enter);
        if (hoveredOnEnter)
            *hoveredOnEnter = cell.hovering();
        QDropEvent dropped(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&cell, &dropped);
        EXPECT_FALSE(cell.hovering());
        return dropped.isAccepted();
    }

    FakeMoveQueue queue;
    std::shared_ptr<GridModel> model = GridModel::create();
    SpaceCellView cell{model, nullptr};
};

TEST_F(SpaceCellDrop, MovesTheDroppedWindowToItsSpaceEvenFromItsOwnCell) {
    bool hovered = false;
    EXPECT_TRUE(drop(*mime(R"({"windowID":4294967295,"extra":1})"), &hovered));
    EXPECT_TRUE(hovered);
    EXPECT_TRUE(drop(*mime(R"({"windowID":9})"))); // the row's own cell
    ASSERT_EQ(queue.requests.size(), 2u);
    EXPECT_EQ(queue.requests[0].windowID, 4294967295u);
    EXPECT_EQ(queue.requests[0].toSpace, 70u);
    EXPECT_EQ(queue.requests[1].windowID, 9u);
    EXPECT_EQ(queue.requests[1].toSpace, 70u);

    // With shift held at the drop, the move follows its window.
    EXPECT_TRUE(drop(*mime(R"({"windowID":12})"), nullptr, Qt::ShiftModifier));
    EXPECT_EQ(queue.follows(), (std::vector<bool>{false, false, true}));
}

TEST_F(SpaceCellDrop, RefusesWhatDoesNotDecodeAndMovesNothing) {
    for (const auto& data : {mime(R"({"windowID":"9"})"), mime(R"({"windowID":-9})"),
                             mime("not json"), mime(R"({"windowID":9})", "text/plain")}) {
        bool hovered = true;
        EXPECT_FALSE(drop(*data, &hovered)) << data->formats().join(",").toStdString();
        EXPECT_FALSE(hovered);
    }
    EXPECT_TRUE(queue.requests.empty());
}

// Runs the event loop until the view's redraw has run all its slices.
void finishRedraw(const GridView& view) {
    for (int turn = 0; turn < 3 || (view.redrawing() && turn < 10000); ++turn)
        QCoreApplication::processEvents();
    ASSERT_FALSE(view.redrawing());
    // The last slice's layout requests are posted, not yet handled: when slices
    // are many (a loaded machine), the loop above can end just before them.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

QString accessibleRowName(SpaceCellView* cell, int index) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(cell);
    QAccessibleInterface* row = list ? list->child(index) : nullptr;
    return row ? row->text(QAccessible::Name) : QStringLiteral("(no row)");
}

// A redraw may take several turns (slices of a frame); still one per refresh.
TEST(GridViewTest, ARefreshIsOneRedrawFromTheNextTurnOnAndRowsFollowTheModel) {
    offscreenApplication();
    FakeMoveQueue queue;
    auto model = GridModel::create();
    GridView view(model);
    const int before = view.redrawCount();
    DisplaySpaces display;
    display.spaces = {space(70), space(5)};
    model->displays = {display};
    model->windowsBySpace = {{5, {record(1, "Mail", "")}}};
    model->activeSpace = 5;
    EXPECT_EQ(view.redrawCount(), before); // nothing until the event loop turns
    finishRedraw(view);
    EXPECT_EQ(view.redrawCount(), before + 1);

    ASSERT_EQ(view.cells().size(), 2u);
    const SpaceCellView* second = view.cells()[1];
    EXPECT_EQ(second->label().toStdString(), "Space 2  id 5");
    EXPECT_TRUE(second->isActive());
    EXPECT_FALSE(view.cells()[0]->isActive());
    ASSERT_EQ(second->rows().size(), 1u);
    EXPECT_EQ(second->rows()[0].text.toStdString(), "Mail \u00B7 (untitled)");
    EXPECT_EQ(second->rows()[0].windowID, 1u);

    model->windowsBySpace = {{5, {record(2, "Editor", "notes")}}};
    finishRedraw(view);
    EXPECT_EQ(view.redrawCount(), before + 2);
    EXPECT_EQ(view.cells()[1], second); // cells are reused
    ASSERT_EQ(second->rows().size(), 1u);
    EXPECT_EQ(second->rows()[0].windowID, 2u);
    EXPECT_EQ(accessibleRowName(view.cells()[1], 0).toStdString(), "Editor \u00B7 notes");
}

// Users count displays from one, as the picker does; each column is named after its display.
TEST(GridViewTest, EachDisplaysColumnIsTitledWithItsNumberFromOne) {
    offscreenApplication();
    FakeMoveQueue queue;
    auto model = GridModel::create();
    GridView view(model);
    DisplaySpaces left, right;
    left.spaces = {space(70), space(5)};
    right.spaces = {space(12)};
    model->displays = {left, right};
    finishRedraw(view);

    ASSERT_EQ(view.cells().size(), 3u);
    std::vector<std::string> titles;
    for (const SpaceCellView* cell : view.cells())
        titles.push_back(cell->parentWidget()->accessibleName().toStdString() + ": " +
                         cell->label().toStdString());
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Display 1: Space 1  id 70", "Display 1: Space 2  id 5",
                                        "Display 2: Space 1  id 12"}));
    std::vector<std::string> shown;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Display")))
            shown.push_back(label->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"Display 1", "Display 2"}));
}

// A right-to-left override would show "exe.txt" as "txt.exe"; the controls
// go, whatever else the title holds.
TEST(GridViewTest, RowsShowTitlesAndOwnersWithoutBidirectionalControls) {
    struct Case {
        std::string owner, title, shown;
    };
    const Case cases[] = {
        {"Mail", "invoice\u202Etxt.exe", "Mail \u00B7 invoicetxt.exe"},
        {"\u2067Term\u2069", "a\u200Eb\u200Fc\u061Cd\u202Ae\u2066f", "Term \u00B7 abcdef"},
        {"Mail", "\u202E\u202C", "Mail \u00B7 (untitled)"},
        {"Mail", "\u05E9\u05DC\u05D5\u05DD \u00B7 ok",
         "Mail \u00B7 \u05E9\u05DC\u05D5\u05DD \u00B7 ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowRow::textFor(record(1, c.owner, c.title)).toStdString(), c.shown)
            << c.title;
}

TEST(GridViewTest, ScrollBarsShowOnlyWhileTheContentOverflows) {
    offscreenApplication();
    FakeMoveQueue queue;
    auto model = GridModel::create();
    GridView view(model);
    view.resize(700, 500);
    view.show();
    DisplaySpaces display;
    display.spaces = {space(70), space(5)};
    model->displays = {display};
    finishRedraw(view);
    QScrollArea* scroll = view.scrollArea();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());

    for (CGSSpaceID id = 100; id < 140; ++id)
        display.spaces.push_back(space(id));
    model->displays = {display, display, display, display};
    // The redraw, then the layouts it asks for.
    finishRedraw(view);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
}

// A thousand Spaces take many slices of a redraw. The first paint after the
// show has its turn to itself: no slice runs between the show and it.
TEST(GridViewTest, ALongRedrawWaitsForTheFirstPaintAfterTheShow) {
    offscreenApplication();
    FakeMoveQueue queue;
    auto model = GridModel::create();
    DisplaySpaces display;
    for (CGSSpaceID id = 100; id < 1100; ++id)
        display.spaces.push_back(space(id));
    model->displays = {display};
    GridView view(model); // its first slice runs now, the rest later
    view.resize(700, 500);
    const std::size_t firstSlice = view.cells().size();
    ASSERT_TRUE(view.redrawing());
    struct FirstPaint : QObject {
        const GridView* view = nullptr;
        std::optional<std::size_t> cells;
        bool eventFilter(QObject* target, QEvent* event) override {
            if (target == view && event->type() == QEvent::Paint && !cells)
                cells = view->cells().size();
            return false;
        }
    } firstPaint;
    firstPaint.view = &view;
    view.installEventFilter(&firstPaint);
    view.show();
    finishRedraw(view);
    EXPECT_EQ(view.cells().size(), 1000u);
    EXPECT_EQ(firstPaint.cells, firstSlice);
}

// A drag resting near an edge of the Grid's view scrolls toward that edge,
// faster the nearer it is; elsewhere nothing moves.
TEST(GridViewTest, ADragNearAnEdgeOfTheViewScrollsTowardIt) {
    offscreenApplication();
    FakeMoveQueue queue;
    auto model = GridModel::create();
    GridView view(model);
    view.resize(700, 500);
    view.show();
    DisplaySpaces display;
    for (CGSSpaceID id = 100; id < 140; ++id)
        display.spaces.push_back(space(id));
    model->displays = {display, display, display, display};
    finishRedraw(view);
    QScrollArea* area = view.scrollArea();
    QWidget* viewport = area->viewport();
    QScrollBar* down = area->verticalScrollBar();
    QScrollBar* across = area->horizontalScrollBar();
    ASSERT_GT(down->maximum(), 0);
    ASSERT_GT(across->maximum(), 0);
    EdgeScroll edges(area);
    const auto at = [&](int x, int y) { return viewport->mapToGlobal(QPoint(x, y)); };
    const int w = viewport->width(), h = viewport->height();

    EXPECT_FALSE(edges.step(at(w / 2, h / 2)));
    EXPECT_FALSE(edges.step(at(w / 2, 2))); // already at the top
    EXPECT_TRUE(edges.step(at(w / 2, h - 2)));
    const int nearEdge = down->value();
    EXPECT_GT(nearEdge, 0);
    edges.step(at(w / 2, h - EdgeScroll::kMargin + 1));
    EXPECT_LT(down->value() - nearEdge, nearEdge); // farther from the edge: slower
    const int before = down->value();
    EXPECT_TRUE(edges.step(at(w / 2, 2)));
    EXPECT_LT(down->value(), before);
    EXPECT_TRUE(edges.step(at(w - 2, h / 2)));
    EXPECT_GT(across->value(), 0);
    EXPECT_FALSE(edges.step(at(w / 2, h + 5))); // outside the view
}

// A row is one line: whatever a title carries, its text has no line break or
// other control character that would draw over the row below.
TEST(WindowRowTest, ControlCharactersInATitleShowAsSpaces) {
    const struct {
        std::string title, shown;
    } cases[] = {
        {"first\nsecond", "first second"},
        {"a\r\nb\tc", "a  b c"},
        {"bell\x07 esc\x1b del\x7f", "bell  esc  del "},
        {"line\u2028para\u2029end\u0085", "line para end "},
        {"plain \u00e9t\u00e9", "plain \u00e9t\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowRow::textFor(record(1, "Ed\nitor", c.title)).toStdString(),
                  "Ed itor \u00B7 " + c.shown)
            << c.title;
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

// Rows are painted, not widgets: each is still an item of its cell's list
// for screen readers, with its name and place, and goes when its window goes.
// An empty Space's cell has room for the line that says so, whether it was
// empty from the start or its last window left.
TEST(SpaceCellTest, AnEmptyCellIsAsTallFromTheStartAsWhenItsLastWindowLeft) {
    offscreenApplication();
    auto model = GridModel::create();
    SpaceCellView bornEmpty(model, nullptr), emptied(model, nullptr);
    bornEmpty.setContent("Space 3  id 3", 3, false, {});
    emptied.setContent("Space 3  id 3", 3, false, {record(9, "Mail", "Inbox")});
    emptied.setContent("Space 3  id 3", 3, false, {});
    EXPECT_EQ(bornEmpty.height(), emptied.height());
}

TEST(SpaceCellAccessibility, EachRowIsAnItemOfItsCellsList) {
    offscreenApplication();
    FakeMoveQueue queue;
    auto model = GridModel::create();
    SpaceCellView cell(model, nullptr);
    cell.setContent("Space 2  id 70", 70, false,
                    {record(9, "Mail", "Inbox"), record(4, "Term", "sh"), record(7, "Ed", "")});
    cell.show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&cell);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 3);
    const char* names[] = {"Mail \u00B7 Inbox", "Term \u00B7 sh", "Ed \u00B7 (untitled)"};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), names[i]);
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(list->child(i), row); // one interface per row
        const QRect at = row->rect();
        EXPECT_EQ(at.topLeft(), cell.mapToGlobal(cell.rowRect(i).topLeft()));
        EXPECT_EQ(list->childAt(at.center().x(), at.center().y()), row);
    }
    EXPECT_EQ(list->child(3), nullptr);

    QAccessibleInterface* first = list->child(0);
    const QAccessible::Id lastID = QAccessible::uniqueId(list->child(2));
    cell.setContent("Space 2  id 70", 70, false, {record(4, "Term", "sh")});
    EXPECT_EQ(list->childCount(), 1);
    EXPECT_EQ(first->text(QAccessible::Name).toStdString(), "Term \u00B7 sh");
    EXPECT_EQ(QAccessible::accessibleInterface(lastID), nullptr); // the gone row's item is gone
    EXPECT_EQ(list->child(1), nullptr);
}

} // namespace
} // namespace vantorel::test

namespace vantorel::test {
namespace {

// Two displays; one window on two Spaces; Space ids far from positions.
struct GridKeys : ::testing::Test, WithApplication {
    GridKeys() {
        DisplaySpaces left, right;
        left.spaces = {space(70), space(5)};
        right.spaces = {space(12)};
        model->displays = {left, right};
        model->windowsBySpace = {
            {70, {record(1, "Mail", "Inbox"), record(2, "Editor", "notes.txt")}},
            {5, {record(3, "MAILER", "daemon"), record(2, "Editor", "notes.txt")}},
            {12, {record(4, "Term", "mail log")}},
        };
        view.show();
        finishRedraw(view);
    }

    void press(int key, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view.filterField(), &down);
        finishRedraw(view);
    }
    void type(const QString& text) {
        for (const QChar ch : text)
            press(ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : Qt::Key_Space,
                  QString(ch));
    }
    // "Space N  id I: window ids" for each cell.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const SpaceCellView* cell : view.cells()) {
            std::string line = cell->label().toStdString() + ":";
            for (const WindowRow& row : cell->rows())
                line += " " + std::to_string(row.windowID);
            out.push_back(line);
        }
        return out;
    }

    FakeMoveQueue queue;
    RecordingPicker picker;
    CapturingNotify notify;
    CapturingLog log;
    std::shared_ptr<GridModel> model = GridModel::create();
    GridView view{model};
};

TEST_F(GridKeys, TypingNarrowsEveryDisplaysRowsAndCountsEachWindowOnce) {
    type("MAIL");
    EXPECT_EQ(view.filterField()->text().toStdString(), "MAIL");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Space 1  id 70  \u00B7  1 of 2: 1",
                                                 "Space 2  id 5  \u00B7  1 of 2: 3",
                                                 "Space 1  id 12  \u00B7  1 of 1: 4"}));
    EXPECT_EQ(view.filterField()->accessibleDescription().toStdString(), "3 windows match");
    EXPECT_EQ(view.filterField()->accessibleName().toStdString(), "Find a window");
    EXPECT_EQ(view.cells()[0]->accessibleDescription().toStdString(), "1 window matches");

    // Every word must match; the window on two Spaces is one match.
    view.filterField()->setText("notes edit");
    finishRedraw(view);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Space 1  id 70  \u00B7  1 of 2: 2",
                                                 "Space 2  id 5  \u00B7  1 of 2: 2",
                                                 "Space 1  id 12  \u00B7  0 of 1:"}));
    EXPECT_EQ(view.filterField()->accessibleDescription().toStdString(), "1 window matches");

    // The Grid follows the desktop under the filter: renamed into it, a window shows.
    model->windowsBySpace = {{12, {record(4, "Term", "notes edited")}}};
    finishRedraw(view);
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "Space 1  id 70  \u00B7  0 of 0:", "Space 2  id 5  \u00B7  0 of 0:",
                           "Space 1  id 12  \u00B7  1 of 1: 4"}));

    // Escape clears the filter, a second one closes the Grid.
    press(Qt::Key_Escape);
    EXPECT_EQ(view.filterField()->text().toStdString(), "");
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"Space 1  id 70:", "Space 2  id 5:", "Space 1  id 12: 4"}));
    EXPECT_EQ(view.filterField()->accessibleDescription().toStdString(), "");
    EXPECT_TRUE(view.isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(GridKeys, ArrowsSelectADigitSendsItAndEnterOpensThePickerForIt) {
    // Without a selection a digit is text to find.
    press(Qt::Key_3, "3");
    EXPECT_EQ(view.filterField()->text().toStdString(), "3");
    view.filterField()->clear();
    finishRedraw(view);

    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_TRUE(view.selection());
    EXPECT_EQ(*view.selection(), (GridSelection{5, 3}));
    EXPECT_EQ(view.cells()[1]->selectedRow(), 0);
    EXPECT_EQ(view.cells()[0]->selectedRow(), -1);
    press(Qt::Key_Right);
    EXPECT_EQ(*view.selection(), (GridSelection{12, 4}));

    // Numbered as the digit shortcuts number them: all displays as one list.
    press(Qt::Key_3, "3");
    press(Qt::Key_1, "1");
    EXPECT_EQ(queue.moves(), (std::vector<std::pair<CGWindowID, CGSSpaceID>>{{4, 12}, {4, 70}}));
    EXPECT_EQ(view.filterField()->text().toStdString(), "");
    press(Qt::Key_9, "9");
    EXPECT_EQ(queue.moves().size(), 2u);
    EXPECT_EQ(notify.bodies(),
              std::vector<std::string>{"Grid move failed: there are only 3 Spaces"});

    press(Qt::Key_Return);
    ASSERT_EQ(picker.opened.size(), 1u);
    EXPECT_EQ(picker.opened[0].windowID, 4u);
    EXPECT_EQ(picker.opened[0].title, "mail log");

    // The selection follows its window to the Space it went to.
    model->windowsBySpace = {{70, {record(4, "Term", "mail log")}}};
    finishRedraw(view);
    EXPECT_EQ(*view.selection(), (GridSelection{70, 4}));
    EXPECT_EQ(view.cells()[0]->selectedRow(), 0);
    EXPECT_EQ(view.cells()[2]->selectedRow(), -1);
    // Filtered out, it is selected no more.
    type("x");
    EXPECT_FALSE(view.selection());
}

// Keys that arrive in one batch, faster than a turn of the event loop: the arrow
// acts on the rows the letters before it leave, not on those shown a moment ago.
TEST_F(GridKeys, AnArrowRightAfterTheLettersActsOnTheRowsTheyLeave) {
    for (const QChar ch : QStringLiteral("term")) {
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A + (ch.toUpper().unicode() - 'A'),
                         Qt::NoModifier, QString(ch));
        QApplication::sendEvent(view.filterField(), &letter);
    }
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(view.filterField(), &down);
    ASSERT_TRUE(view.selection());
    EXPECT_EQ(*view.selection(), (GridSelection{12, 4}));
}

} // namespace
} // namespace vantorel::test
