// The configuration table: one row (TDrawSide) per side of the device, one
// cell (TDrawItem) per value, loaded from and saved into the image document,
// with the editing rules, the menus' rules, validation and the row order.
// No geometry, colours or Qt here: the configuration page lays out and
// paints what this holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/common_info.h"

namespace kelmar {

class TXmlTree;
class TDrawSide;
class TConfigTable;

enum TDrawPos { dpFirst, dpMiddle, dpLast };
enum TItemMode { imNormal, imDisabled };
enum TItemState : unsigned { isHot = 1, isFocused = 2, isError = 4 };
using TItemStates = unsigned;

// The popup menu a cell opens instead of the in-place editor.
enum class TCellMenu { None, Num, Chan, Proto };

class TDrawItem {
 public:
  TDrawItem(TDrawSide* side, float weight) : fSide(side), fWFactor(weight) {}
  virtual ~TDrawItem() = default;

  virtual std::string ClassName() const = 0;
  virtual std::string Text() const { return {}; }
  virtual std::string SubText() const { return {}; }
  virtual std::string GetCaption() const { return {}; }
  // Whether a click may edit the cell (also the hand cursor).
  virtual bool CanEdit() const { return true; }
  // Accepts a typed text, or answers why not.
  virtual bool SetText(const std::string& str, std::string& error);
  virtual TCellMenu Menu() const { return TCellMenu::None; }
  virtual bool IsNozzle() const { return false; }
  virtual bool IsSpace() const { return false; }

  TDrawSide* Side() const { return fSide; }
  int Idx() const { return fIdx; }
  TDrawPos DrawPos() const { return fDrawPos; }
  TItemMode Mode() const { return fMode; }
  void SetMode(TItemMode m) { fMode = m; }
  TItemStates State() const { return fState; }
  void SetState(TItemStates s) { fState = s; }
  bool Has(TItemState s) const { return (fState & s) != 0; }
  float WFactor() const { return fWFactor; }
  bool EditorNumberOnly() const { return fEditorNumberOnly; }
  // Changed since the table was loaded from the document (what the device
  // holds, or the image): an edit not yet written.
  bool Edited() const { return Text() != fLoadedText || (IsNozzle() && fMode != fLoadedMode); }

 protected:
  friend class TDrawSide;
  friend class TConfigTable;
  TDrawSide* fSide;
  int fIdx = 0;
  TDrawPos fDrawPos = dpFirst;
  TItemMode fMode = imNormal;
  TItemStates fState = 0;
  float fWFactor;
  bool fEditorNumberOnly = false;
  std::string fLoadedText;
  TItemMode fLoadedMode = imNormal;
};

class TDrawNum : public TDrawItem {
 public:
  explicit TDrawNum(TDrawSide* side, float weight = 1);
  std::string ClassName() const override { return "TDrawNum"; }
  std::string Text() const override;
  std::string SubText() const override { return "Сторона"; }
  std::string GetCaption() const override { return "Номер стороны"; }
  TCellMenu Menu() const override { return TCellMenu::Num; }
};

class TDrawChan : public TDrawItem {
 public:
  explicit TDrawChan(TDrawSide* side) : TDrawItem(side, 1) {}
  std::string ClassName() const override { return "TDrawChan"; }
  std::string Text() const override;
  std::string SubText() const override { return "Канал"; }
  std::string GetCaption() const override { return "Номер канала"; }
  TCellMenu Menu() const override { return TCellMenu::Chan; }
};

class TDrawAddr : public TDrawItem {
 public:
  explicit TDrawAddr(TDrawSide* side);
  std::string ClassName() const override { return "TDrawAddr"; }
  std::string Text() const override;
  std::string SubText() const override { return "Адрес"; }
  std::string GetCaption() const override { return "Адрес стороны"; }
  bool CanEdit() const override;
  bool SetText(const std::string& str, std::string& error) override;
};

class TDrawIFSFAddr : public TDrawAddr {
 public:
  explicit TDrawIFSFAddr(TDrawSide* side);
  std::string ClassName() const override { return "TDrawIFSFAddr"; }
  std::string Text() const override;
  std::string SubText() const override { return "IFSF"; }
  std::string GetCaption() const override { return "Адрес IFSF"; }
  bool CanEdit() const override;
  bool SetText(const std::string& str, std::string& error) override;
};

class TDrawProto : public TDrawItem {
 public:
  explicit TDrawProto(TDrawSide* side) : TDrawItem(side, 2) {}
  std::string ClassName() const override { return "TDrawProto"; }
  std::string Text() const override;
  std::string SubText() const override { return "Протокол"; }
  std::string GetCaption() const override { return "Протокол"; }
  bool CanEdit() const override;  // not on channel 7
  TCellMenu Menu() const override { return TCellMenu::Proto; }
};

class TDrawNozzle : public TDrawItem {
 public:
  explicit TDrawNozzle(TDrawSide* side);
  std::string ClassName() const override { return "TDrawNozzle"; }
  std::string Text() const override { return std::to_string(fAddr); }
  std::string GetCaption() const override { return "Рукав"; }
  bool SetText(const std::string& str, std::string& error) override;
  bool IsNozzle() const override { return true; }
  bool On() const { return fMode == imNormal; }
  void SetOn(bool on) { fMode = on ? imNormal : imDisabled; }
  int Addr() const { return fAddr; }
  void SetAddr(int a) { fAddr = a; }

 private:
  int fAddr = 0;
};

class TDrawSpace : public TDrawItem {
 public:
  TDrawSpace(TDrawSide* side, float weight);
  std::string ClassName() const override { return "TDrawSpace"; }
  bool CanEdit() const override { return false; }
  bool IsSpace() const override { return true; }
};

class TDrawTitleItem : public TDrawNum {
 public:
  TDrawTitleItem(TDrawSide* side, float weight, std::string caption)
      : TDrawNum(side, weight), FCaption(std::move(caption)) {}
  std::string ClassName() const override { return "TDrawTitleItem"; }
  std::string Text() const override { return FCaption; }
  bool CanEdit() const override { return false; }
  TCellMenu Menu() const override { return TCellMenu::None; }

 private:
  std::string FCaption;
};

// One row: a side with its cells.
class TDrawSide {
 public:
  TDrawSide(TConfigTable* owner, std::string ifsfAddr, int proto, int addr, int channel, int nozzleCount);
  virtual ~TDrawSide() = default;

  int Num() const { return fNum; }
  int Addr() const { return fAddr; }
  int Channel() const { return fChannel; }
  const std::string& IFSFAddr() const { return fIFSFAddr; }
  int Proto() const { return fProto; }
  int NozzleCount() const { return fNozzleCount; }
  // True when every nozzle is off; a row without nozzles counts as disabled.
  bool Disabled() const;
  // The protocol's name; empty when the index is not in the list.
  std::string ProtoStr() const;
  TDrawNozzle* GetNozzle(int index) const;
  TDrawProto* DrawProto() const;
  TDrawItem* Find(const char* className) const;
  const std::vector<std::unique_ptr<TDrawItem>>& Items() const { return fItems; }
  TConfigTable* Owner() const { return fOwner; }

 protected:
  friend class TConfigTable;
  friend class TDrawItem;
  friend class TDrawAddr;
  friend class TDrawIFSFAddr;
  TDrawSide(TConfigTable* owner) : fOwner(owner) {}
  void Append(std::unique_ptr<TDrawItem> item);

  TConfigTable* fOwner;
  int fNum = 0;
  int fAddr = -1;
  int fChannel = -1;
  std::string fIFSFAddr = "-";
  int fProto = -1;
  int fIdx = 0;
  int fFirstNozzle = 0;
  int fNozzleCount = 0;
  std::vector<std::unique_ptr<TDrawItem>> fItems;
};

// The column header row, built from the template row.
class TDrawTitle : public TDrawSide {
 public:
  explicit TDrawTitle(TConfigTable* owner) : TDrawSide(owner) {}
  void Setup(const TDrawSide* tmpl);
};


// The kind an image document names; a name the program does not know is
// taken for the main controller, by the table and the parameter list alike.
TCmdDevice DocumentKind(TXmlTree& doc);

// What the table area says for a kind that has no configuration of this shape.
std::string NoConfigurationText(TCmdDevice kind);

class TConfigTable {
 public:
  // info: where the device summary lives when someone else holds it (the
  // window's device session); by default the table keeps its own.
  explicit TConfigTable(TCommonInfo* info = nullptr);
  ~TConfigTable();
  TConfigTable(const TConfigTable&) = delete;
  TConfigTable& operator=(const TConfigTable&) = delete;

  TCommonInfo& Info() { return fInfo; }
  const TCommonInfo& Info() const { return fInfo; }
  const std::vector<std::string>& ProtoList() const { return fProtoList; }
  const std::vector<std::unique_ptr<TDrawSide>>& Sides() const { return fSides; }
  int SideCount() const { return static_cast<int>(fSides.size()); }
  const TDrawTitle& Title() const { return *fTitle; }
  int TemplateSideIndex() const { return fTemplateSideIndex; }

  void Clear();
  // Loads the rows from the document. Values the document cannot hold
  // (a duplicate or missing side number) refuse the whole document: false,
  // with the reason, and the table stays empty.
  bool LoadFromXmlTree(TXmlTree& doc, std::string& error);
  void SaveToXmlTree(TXmlTree& doc) const;

  int Scheme() const { return fInfo.Scheme; }
  void SetScheme(int scheme);  // also validates
  bool Channel7Offered() const { return fInfo.Scheme == 0 || fInfo.Scheme == 3; }

  // Validation: marks the conflicting cells and lists the messages (each once).
  // Answers the cells whose error state changed, initItem left out.
  std::vector<TDrawItem*> ShowErrors(TDrawItem* initItem, std::vector<std::string>* errList);

  // Menu commands on a row.
  void SetAllNozzles(TDrawSide& side, bool on);
  // Sets the channel with its protocol and address consequences and the
  // renumbering of channel type 1; the caller re-sorts the rows (SortRows).
  void SetChannel(TDrawSide& side, int channel);
  void SetProto(TDrawSide& side, int proto);
  // The protocols the menu offers: all but the last (channel 7's own).
  int MenuProtoCount() const;

  // By channel, then by side number.
  void SortRows();

  // Edits not yet written: a cell (Edited) or the scheme differs from what
  // was loaded. A write reloads the table from the device.
  bool HasUnwrittenEdits() const;

  // Where an arrow key moves from a cell: along its row (spaces skipped), or
  // to the nearest cell of the same column in the row above or below. At an
  // edge the cell stays; from no cell, the first cell of the first row.
  TDrawItem* NeighbourCell(const TDrawItem* from, int rowStep, int cellStep) const;

 private:
  friend class TDrawSide;
  void Pad(const TDrawSide& tmpl);
  // What was loaded becomes what edits are told against.
  void KeepLoaded();

  TCommonInfo fOwnInfo;
  TCommonInfo& fInfo;
  std::vector<std::string> fProtoList;
  std::vector<std::unique_ptr<TDrawSide>> fSides;
  std::unique_ptr<TDrawTitle> fTitle;
  int fTemplateSideIndex = -1;
  int fLoadedScheme = -1;
};

// What a configuration write must not send: the messages the table's checks
// (ShowErrors) list, each once; empty when the table may be written. The
// window's configuration write, the command line's config-write and every
// restore refuse with it before anything goes to the device.
std::vector<std::string> ConfigWriteErrors(TConfigTable& table);

// The configuration an image would write, under the same checks: empty when
// it passes; otherwise "Конфигурация образа содержит ошибки:" with the
// messages one a line, or why the document holds no readable configuration.
// The document is not changed.
std::string ImageConfigProblem(TXmlTree& doc);

}  // namespace kelmar
