// The drawn side/nozzle table of the configuration page: paints the rows of
// a TConfigTable into a cached pixmap, tracks the hot cell, opens the
// cells' menus and the in-place editor, and animates the re-sort. Every rule
// it applies comes from the table.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "model/config_table.h"

class QLineEdit;
class QMenu;
class QActionGroup;
class QTimer;

namespace kelmar::ui {

class TConfigTableView : public QWidget {
  Q_OBJECT
 public:
  TConfigTableView(TConfigTable& table, QWidget* parent);

  // After the table was loaded or cleared: menus, layout, picture.
  void Reload();
  bool IsLocked() const { return fIsLocked; }
  void SetLocked(bool locked) { fIsLocked = locked; }
  bool Animating() const;
  // Validates and repaints (the scheme changed).
  void Revalidate();

  TDrawItem* HotItem() const { return fHotItem; }
  TDrawItem* FocusedItem() const { return fFocusedItem; }
  QLineEdit* Editor() const { return beEditor; }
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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DrawItem(QPainter& p, const TDrawItem& item, bool title) const;
  void DrawCheckBox(QPainter& p, const TDrawNozzle& item) const;
  void Invalidate();
  void SetHot(TDrawItem* item);
  void Activate(TDrawItem* item, const QPoint& at);
  void OpenEditor(TDrawItem* item);
  void CloseEditor();
  void ApplyEditor();
  void RebuildProtoMenu();
  void StartResort();
  void AfterEdit(TDrawItem* init);

  TConfigTable& fTable;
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
