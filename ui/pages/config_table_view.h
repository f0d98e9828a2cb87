// The drawn side/nozzle table of the configuration page: lays out and paints
// the rows of a TConfigTable into a cached pixmap, tracks the hot cell, opens
// the cells' menus and the in-place editor, and animates the re-sort. Every
// rule it applies comes from the table; the pixels and colours are its own.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/config_table.h"

class QLineEdit;
class QMenu;
class QActionGroup;
class QTimer;

namespace kelmar::ui {

struct TRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
  bool Contains(float x, float y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};

// One step of the animated re-sort: where each row was and will be.
struct TResortMotion {
  std::vector<float> from, to;  // per row in the new (sorted) order
  bool Moves() const { return from != to; }
};

// Where the table's rows and cells are drawn: a rectangle per row and per
// cell, computed again whenever the rows change or the area is resized.
class TConfigTableLayout {
 public:
  explicit TConfigTableLayout(TConfigTable& table) : fTable(table) {}

  void Layout(float width, float height);
  float Unit() const { return fUnit; }
  TRectF Rect(const TDrawSide& row) const;
  TRectF Rect(const TDrawItem& item) const;
  // Sorts the rows and lays them out again, answering where every row moves from and to.
  TResortMotion Resort();
  // Puts the rows at from + (to - from) * step / steps.
  void ApplyMotion(const TResortMotion& m, int step, int steps);
  // The cell at a point; spaces and the title row never count.
  TDrawItem* ItemAt(float x, float y) const;

 private:
  void LayoutCells(const TDrawSide& row, const TRectF& rect);
  void SetRowY(const TDrawSide& row, float y);

  TConfigTable& fTable;
  std::unordered_map<const TDrawSide*, TRectF> fRows;
  std::unordered_map<const TDrawItem*, TRectF> fCells;
  float fWidth = 0, fHeight = 0, fUnit = 1;
};

// ARGB colours of the reference look.
namespace argb {
inline constexpr std::uint32_t Chocolate = 0xFFD2691E, Brown = 0xFFA52A2A, BurlyWood = 0xFFDEB887,
                               Gray = 0xFF808080, DarkSlateGray = 0xFF2F4F4F, Red = 0xFFFF0000,
                               DarkGray = 0xFFA9A9A9, White = 0xFFFFFFFF, Black = 0xFF000000;
}

// A cell's face and text colour: by its kind and mode, red while in error.
std::uint32_t CellBackground(const TDrawItem& item);
std::uint32_t CellTextColor(const TDrawItem& item);

class TConfigTableView : public QWidget {
  Q_OBJECT
 public:
  TConfigTableView(TConfigTable& table, QWidget* parent);

  // After the table was loaded or cleared: menus, layout, picture.
  void Reload();
  bool IsLocked() const { return fIsLocked; }
  void SetLocked(bool locked) { fIsLocked = locked; }
  bool Animating() const;
  // Where the rows and cells are (tests, and the benchmark drives it).
  const TConfigTableLayout& Layout() const { return fLayout; }
  TConfigTableLayout& Layout() { return fLayout; }
  // Validates and repaints (the scheme changed).
  void Revalidate();

  TDrawItem* HotItem() const { return fHotItem; }
  TDrawItem* FocusedItem() const { return fFocusedItem; }
  QLineEdit* Editor() const { return beEditor; }
  // Applies what the open cell editor holds, as Enter does: true when there
  // was none or it was taken; a refused value is said and the editor stays.
  bool CommitEditor();
  QMenu* pmTDrawNum;
  QMenu* pmTDrawChan;
  QMenu* pmTDrawProto;

  // The whole picture (for the benchmark and tests).
  void RenderCache();
  const QPixmap& Cache() const { return fCache; }
  // Runs the re-sort animation to its end at once (tests, benchmark).
  void FinishAnimation();

 signals:
  void Changed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  // Arrows move between cells, Enter or F2 edits, Space toggles a nozzle,
  // the menu key opens the cell's menu.
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DrawItem(QPainter& p, const TDrawItem& item, bool title) const;
  void DrawCheckBox(QPainter& p, const TDrawNozzle& item) const;
  void Invalidate();
  void SetHot(TDrawItem* item);
  void Activate(TDrawItem* item, const QPoint& at);
  void OpenEditor(TDrawItem* item);
  void CloseEditor();
  void SetFocused(TDrawItem* item);
  QPoint CellCenter(const TDrawItem& item) const;
  void RebuildProtoMenu();
  void StartResort();
  void AfterEdit(TDrawItem* init);

  TConfigTable& fTable;
  TConfigTableLayout fLayout;
  QPixmap fCache;
  bool fCacheDirty = true;
  TDrawItem* fHotItem = nullptr;
  TDrawItem* fFocusedItem = nullptr;
  TDrawItem* fEditingItem = nullptr;
  bool fIsLocked = false;
  bool fShowingError = false;
  QLineEdit* beEditor;
  QActionGroup* chanGroup_;
  QActionGroup* protoGroup_;
  QAction* chan7_ = nullptr;
  QTimer* animTimer_;
  TResortMotion motion_;
  int animStep_ = 0;
};

}  // namespace kelmar::ui
