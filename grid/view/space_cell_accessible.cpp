/*
 * Gives screen readers list items for rows that are plain values inside the cell, with no widgets
 * behind them. child() makes an item when it is first asked for, registers it and remembers its ID
 * by index. An item stores just its cell and index and looks the rest up when asked, so it speaks
 * for whatever row now stands there. When the rows change, the cell first replaces its own, then
 * calls trim() to drop items past the new end, and then changed() to announce new names and added
 * rows.
 */
#include "grid/view/space_cell_accessible.h"

#include <QPointer>
#include <QWindow>

namespace vantorel {

namespace {

// A row as screen readers see it: an item of its cell's list, named after
// the row as it now stands. Has no object of its own; the cell's interface
// registers it and drops it when the row goes.
class AccessibleRow final : public QAccessibleInterface {
  public:
    AccessibleRow(SpaceCellView* cell, int index) : cell_(cell), index_(index) {}

    // Checked against the rows as they are now: index 4 is valid while the cell has five rows and
    // stops being so when it has four.
    bool isValid() const override {
        return cell_ && index_ < static_cast<int>(cell_->rows().size());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return cell_ && cell_->window() ? cell_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return cell_ ? QAccessible::queryAccessibleInterface(cell_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        return cell_->rows()[static_cast<std::size_t>(index_)].text;
    }
    void setText(QAccessible::Text, const QString&) override {}
    // In screen coordinates, as Qt's accessibility expects. Mapping moves the corner but leaves
    // the size as it is.
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = cell_->rowRect(static_cast<std::size_t>(index_));
        return QRect(cell_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!cell_ || !cell_->isVisible())
            s.invisible = true;
        s.selectable = true;
        s.selected = cell_ && cell_->selectedRow() == index_;
        return s;
    }

    const SpaceCellView* cell() const { return cell_.data(); }
    int index() const { return index_; }

  private:
    // Turns null when the cell is destroyed, which the null checks above rely on: a plain pointer
    // would dangle.
    QPointer<SpaceCellView> cell_;
    int index_;
};

} // namespace

SpaceCellAccessible::SpaceCellAccessible(SpaceCellView* cell)
    : QAccessibleWidget(cell, QAccessible::List) {
    cell->accessible_ = this;
}

SpaceCellAccessible::~SpaceCellAccessible() {
    // While the cell itself is being destroyed it is a cell no more: no
    // static downcast then, and nothing of it left to clear.
    if (auto* c = dynamic_cast<SpaceCellView*>(widget()))
        c->accessible_ = nullptr;
    // Works from ids_ alone, so it can run even when the widget is no longer a cell.
    trim(0, /*tell=*/false);
}

int SpaceCellAccessible::childCount() const {
    return static_cast<int>(cell()->rows().size());
}

QAccessibleInterface* SpaceCellAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto found = ids_.find(index); found != ids_.end())
        return QAccessible::accessibleInterface(found->second);
    auto* row = new AccessibleRow(cell(), index);
    // The accessibility registry owns the row from here on; trim() has it deleted through its ID.
    // Asking again for the same index finds that ID and gets the same interface.
    ids_[index] = QAccessible::registerAccessibleInterface(row);
    return row;
}

// A null child, an interface of another kind, a row of another cell and a row past the end all
// give -1.
int SpaceCellAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* row = dynamic_cast<const AccessibleRow*>(child);
    return row && row->cell() == cell() && row->isValid() ? row->index() : -1;
}

QAccessibleInterface* SpaceCellAccessible::childAt(int x, int y) const {
    const int index = cell()->rowAt(cell()->mapFromGlobal(QPoint(x, y)));
    return index >= 0 ? child(index) : nullptr;
}

// The map is ordered by index, so all from lower_bound() on can go: with items 1, 3 and 5 and a
// count of 3, items 3 and 5 are dropped. The event is sent before the deletion because it refers
// to the live interface.
void SpaceCellAccessible::trim(int count, bool tell) {
    for (auto it = ids_.lower_bound(count); it != ids_.end();) {
        if (QAccessibleInterface* row = QAccessible::accessibleInterface(it->second); row && tell) {
            QAccessibleEvent gone(row, QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&gone);
        }
        QAccessible::deleteAccessibleInterface(it->second);
        it = ids_.erase(it);
    }
}

void SpaceCellAccessible::changed(const std::vector<WindowRow>& before) {
    const std::vector<WindowRow>& now = cell()->rows();
    for (auto& [index, id] : ids_) {
        const auto i = static_cast<std::size_t>(index);
        if (i < before.size() && i < now.size() && before[i].text != now[i].text) {
            QAccessibleEvent renamed(QAccessible::accessibleInterface(id),
                                     QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
    }
    // If there were two rows and now there are four, this announces rows 2 and 3, and child()
    // registers them on the way.
    for (std::size_t i = before.size(); i < now.size(); ++i) {
        QAccessibleEvent added(child(static_cast<int>(i)), QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&added);
    }
}

// An index outside the rows gets no interface from child(), and nothing is sent.
void SpaceCellAccessible::selected(int index) {
    if (QAccessibleInterface* row = child(index)) {
        QAccessibleEvent chosen(row, QAccessible::Selection);
        QAccessible::updateAccessibility(&chosen);
        QAccessibleEvent focused(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

SpaceCellView* SpaceCellAccessible::cell() const {
    return static_cast<SpaceCellView*>(widget());
}

} // namespace vantorel
