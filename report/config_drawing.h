// The configuration page's picture: the side/nozzle table laid out to an
// area and painted with QPainter, so the page's widget and the service
// report draw one and the same picture. Every rule comes from the table; the
// pixels and colours are the drawing's own.
#pragma once

#include <QFont>
#include <QRectF>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/config_table.h"

class QPainter;

namespace kelmar {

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
                               DarkGray = 0xFFA9A9A9, White = 0xFFFFFFFF, Black = 0xFF000000,
                               Navy = 0xFF000080;
}

// A cell's face and text colour: by its kind and mode, red while in error.
std::uint32_t CellBackground(const TDrawItem& item);
std::uint32_t CellTextColor(const TDrawItem& item);

// How the picture is painted: the fonts of the title row and of the cells,
// and the focus the widget shows (the report shows none).
struct TConfigPaint {
  QFont title, cell;
  bool focusShown = false;
  const TDrawSide* focusedRow = nullptr;  // painted last, over the rows sliding by
  bool shadows = true;
};

// Paints the whole picture into area (the layout was made for its size).
void PaintConfigTable(QPainter& p, const TConfigTable& table, const TConfigTableLayout& layout, const QRectF& area,
                      const TConfigPaint& how);
// The check box of a nozzle cell (the widget's hit test uses it too).
QRectF ConfigCheckBoxRect(const QRectF& cell);

}  // namespace kelmar
