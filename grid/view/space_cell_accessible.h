#pragma once
// A Grid cell as screen readers see it: a list named after its Space, with an
// item for each window row, named after the row as it now stands. The cell
// tells its interface when its rows change (trim(), changed()).

#include "grid/view/space_cell_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <map>
#include <vector>

namespace vantorel {

class SpaceCellAccessible final : public QAccessibleWidget {
  public:
    explicit SpaceCellAccessible(SpaceCellView* cell);
    ~SpaceCellAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Forgets the rows from `count` on, telling screen readers they went.
    void trim(int count, bool tell = true);
    // Tells screen readers of rows renamed from `before`, and of rows added.
    void changed(const std::vector<WindowRow>& before);
    // Tells screen readers that row `index` is now the selected one.
    void selected(int index);

  private:
    SpaceCellView* cell() const;

    // The rows' interfaces, registered on first ask.
    mutable std::map<int, QAccessible::Id> ids_;
};

} // namespace vantorel
