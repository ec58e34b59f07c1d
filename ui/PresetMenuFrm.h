// The preset grid under an editor's preset button: 20 numbered cells in 5
// columns and 4 rows; a left click on a filled cell recalls it, a right click
// offers Recall, Store, Clear, Cut, Copy and Paste. It only reports the choice.
#pragma once

#include <array>
#include <vector>

#include <QWidget>

class QAction;
class QEventLoop;
class QMenu;

// Cell under a client point of a grid with that client size, 1 to 20, or -1.
int PresetCellAt(int x, int y, int cellWidth, int cellHeight, int clientWidth, int clientHeight);
// Top left of cell n (1 to 20).
QPoint PresetCellOrigin(int n, int cellWidth, int cellHeight);
// The menu's top left: kept fully on the screen, never above or left of 0.
QPoint ClampToScreen(int x, int y, int w, int h, int screenWidth, int screenHeight);

class TPresetMenuForm : public QWidget {
public:
  enum : unsigned char { None = 0, Recall = 1, Store = 2, Clear = 3, Cut = 4, Copy = 5, Paste = 6 };

  explicit TPresetMenuForm(QWidget* parent = nullptr);
  ~TPresetMenuForm() override;

  // Shows the grid at a screen point and waits (processing events) until a
  // choice or a dismissal hides it. True when an action was chosen: the cell
  // is then in HotCell and the action in Action.
  bool PopupAt(int x, int y);
  int CellAt(int x, int y) const;
  void DrawCell(int n);

  int CellWidth = 0;
  int CellHeight = 0;
  int HotCell = 17;
  std::array<bool, 21> Filled{};
  bool PastePossible = false;
  unsigned char Action = None;

  QMenu* PopupMenu() const { return menu_; }
  QAction* Item(unsigned char action) const { return items_[action]; }
  // Cells drawn since the last reset (for checking partial redraws).
  std::vector<int> DrawnCells;

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void hideEvent(QHideEvent*) override;
  void changeEvent(QEvent*) override;

private:
  void Choose(unsigned char action);

  QMenu* menu_ = nullptr;
  std::array<QAction*, 7> items_{};
  QEventLoop* loop_ = nullptr;
  bool pressedInside_ = false;
};

// The shared instance, made on first use. GUI thread.
TPresetMenuForm& PresetMenuForm();
