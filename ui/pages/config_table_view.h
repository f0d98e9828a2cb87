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
#include "report/config_drawing.h"

class QLineEdit;
class QMenu;
class QActionGroup;
class QTimer;

namespace kelmar::ui {

// The layout, colours and painting live in report/config_drawing.h (the
// service report draws the same picture).
using kelmar::TConfigTableLayout;
using kelmar::TRectF;
using kelmar::TResortMotion;
using kelmar::CellBackground;
using kelmar::CellTextColor;
namespace argb = kelmar::argb;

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
