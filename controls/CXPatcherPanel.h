#pragma once
// The scrolling canvas and the patcher panel built on it. The canvas keeps
// where the content lies as an extent in client pixels; scrolling moves the
// subclass's objects instead of copying window pixels.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollCodes.h"

class QScrollBar;
class CXScrollingCanvas;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// A thumb position arrives as a 16-bit value, so longer content is scrolled
// in a scaled range of this many steps.
constexpr int kScrollScaledRange = 32767;

// What one bar shows: the bar's maximum, page and position (classic meaning:
// the largest reachable position is Max - Page + 1).
struct ScrollBarRange {
  int Max = 0;
  int Page = 1;
  int Position = 0;
  bool Scaled = false;
};

// Bar range for content of the given length whose near edge lies at -offset,
// with `available` pixels shown. Page and position share one scale factor.
ScrollBarRange ComputeScrollBarRange(int length, int offset, int available);
// Pixel offset for a thumb position of a bar set up by ComputeScrollBarRange.
int ThumbToPixels(int thumb, int length);

class CXScrollingCanvasScrollBar {
public:
  CXScrollingCanvasScrollBar(CXScrollingCanvas* owner, int kind) : owner_(owner), kind_(kind) {}

  int Increment = 8;
  int Margin = 0;
  bool Tracking = false;

  int Kind() const { return kind_; }
  // Copies the line step only.
  void Assign(const CXScrollingCanvasScrollBar& source) { Increment = source.Increment; }
  // Size along this bar's axis: now, or as it would be with the other bar
  // shown or hidden.
  int AvailableSize(bool current, bool otherShown) const;

private:
  CXScrollingCanvas* owner_;
  int kind_;
};

class CXScrollingCanvas : public TCustomControl {
public:
  explicit CXScrollingCanvas(QWidget* parent = nullptr);
  ~CXScrollingCanvas() override;

  CXScrollingCanvasScrollBar& HorzScrollBar() { return *horz_; }
  CXScrollingCanvasScrollBar& VertScrollBar() { return *vert_; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  TColor Color = clWhite;

  void SetExtent(int left, int top, int right, int bottom);
  void SetExtentTop(int v) { SetExtent(extLeft_, v, extRight_, extBottom_); }
  void SetExtentLeft(int v) { SetExtent(v, extTop_, extRight_, extBottom_); }
  void SetExtentRight(int v) { SetExtent(extLeft_, extTop_, v, extBottom_); }
  void SetExtentBottom(int v) { SetExtent(extLeft_, extTop_, extRight_, v); }
  int ExtentLeft() const { return extLeft_; }
  int ExtentTop() const { return extTop_; }
  int ExtentRight() const { return extRight_; }
  int ExtentBottom() const { return extBottom_; }
  int ExtentWidth() const { return extWidth_; }
  int ExtentHeight() const { return extHeight_; }

  int ClientWidth() const override;
  int ClientHeight() const override;
  bool HorzBarShown() const { return hShown_; }
  bool VertBarShown() const { return vShown_; }
  // The ranges last given to the bars (only once the window exists).
  const ScrollBarRange& HorzRange() const { return hRange_; }
  const ScrollBarRange& VertRange() const { return vRange_; }
  int ScrollBarThickness() const;

  virtual void UpdateScrollBars();
  virtual void ScrollBy(int dx, int dy) { (void)dx, (void)dy; }
  virtual void UpdateExtent() {}
  virtual void WMHScroll(int code, int thumbPos);
  virtual void WMVScroll(int code, int thumbPos);

protected:
  void Resize() override;
  void showEvent(QShowEvent* e) override;

private:
  friend class CXScrollingCanvasScrollBar;
  void Scroll(bool horizontal, int code, int thumbPos);
  void UpdateBar(bool horizontal, int available);
  void LayoutBars();
  void OnBarAction(bool horizontal, int action);

  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsNone;
  std::unique_ptr<CXScrollingCanvasScrollBar> horz_;
  std::unique_ptr<CXScrollingCanvasScrollBar> vert_;
  int extTop_ = 0, extLeft_ = 0, extBottom_ = 0, extRight_ = 0, extWidth_ = 0, extHeight_ = 0;
  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  bool hShown_ = false;
  bool vShown_ = false;
  ScrollBarRange hRange_, vRange_;
  bool shownOnce_ = false;
};

class CXPatcherPanel;
class CXPatcherConnection;

class CXPatcherNode {
public:
  enum class TPart { Body, Inlet, Outlet };

  CXPatcherNode(CXPatcherPanel* panel, std::string caption, int inletCount, int outletCount);

  std::vector<CXPatcherConnection*> Connections; // attached wires, not owned
  bool SizeDirty = true;
  CXPatcherPanel* Panel;
  std::string Caption;
  const int InletCount;
  const int OutletCount;
  void* UserData = nullptr;
  bool Selected = false;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;

  void SetLeft(int x);
  void SetTop(int y);
  int GetLeft() const { return Left; }
  int GetTop() const { return Top; }
  TRect BoundsRect() const { return {Left, Top, Right, Bottom}; }

  // Whether (x, y) lies in the node; part and port tell where.
  bool HitTest(int x, int y, TPart& part, int& port) const;
  bool IsInletConnected(int i) const;
  TPoint InletPoint(int i) const { return {Left + 20 * i + 12, Top - 1}; }
  TPoint OutletPoint(int o) const { return {Left + 20 * o + 12, Bottom}; }

  // Width and height from the caption measured on the canvas.
  void UpdateSize(const TCanvas& c);
  void Draw(TCanvas& c, bool highlighted);
  void DrawInletTab(TCanvas& c, int i, bool lit);
  void DrawOutletTab(TCanvas& c, int o, bool highlighted, bool lit);

private:
  TColor FillColor(bool highlighted) const { return Selected && highlighted ? clActiveCaption : clBtnFace; }
};

class CXPatcherConnection {
public:
  CXPatcherConnection(CXPatcherNode* source, int outlet, CXPatcherNode* dest, int inlet)
      : SourceNode(source), DestNode(dest), OutletIndex(outlet), InletIndex(inlet) {}
  ~CXPatcherConnection();
  CXPatcherConnection(const CXPatcherConnection&) = delete;
  CXPatcherConnection& operator=(const CXPatcherConnection&) = delete;

  bool Selected = false;
  CXPatcherNode* SourceNode;
  CXPatcherNode* DestNode;
  int OutletIndex;
  int InletIndex;
  void* UserData = nullptr;
  TPoint Start, End;
  bool Attached = false;

  void Attach();
  void UpdatePoints();
  bool HitTest(int x, int y) const;
  void Draw(TCanvas& c, bool dragMode, bool highlighted) const;
};

using CXPatcherPanelNodeEvent = std::function<void(CXPatcherPanel* sender, CXPatcherNode* node)>;
using CXPatcherPanelConnectionEvent =
    std::function<void(CXPatcherPanel* sender, CXPatcherConnection* connection, bool& abort)>;

class CXPatcherPanel : public CXScrollingCanvas {
public:
  explicit CXPatcherPanel(QWidget* parent = nullptr);
  ~CXPatcherPanel() override;

  CXPatcherNode* Nodes(int i) const { return nodes_.at(size_t(i)); }
  int NodeCount() const { return int(nodes_.size()); }
  CXPatcherConnection* Connections(int i) const { return connections_.at(size_t(i)); }
  int ConnectionCount() const { return int(connections_.size()); }
  CXPatcherConnection* GetConnection(int i) const { return Connections(i); }
  int GetConnectionCount() const { return ConnectionCount(); }
  bool Modified = false;

  CXPatcherPanelNodeEvent OnDeleteNode;
  CXPatcherPanelConnectionEvent OnCreateConnection;
  CXPatcherPanelConnectionEvent OnDeleteConnection;
  CXPatcherPanelNodeEvent OnMoveNode;

  CXPatcherNode* AddNode(int x, int y, const std::string& caption, int inletCount, int outletCount,
                         void* userData);
  CXPatcherConnection* AddConnection(CXPatcherNode* source, int outlet, CXPatcherNode* dest, int inlet);
  // False when a wire's deletion was vetoed: the node then stays.
  bool DeleteNode(CXPatcherNode* node);
  // False when vetoed: the wire stays.
  bool DeleteConnection(CXPatcherConnection* connection);
  void Clear();
  void DeleteSelected();
  void SelectAll();
  void ClearSelection();
  void SelectNode(CXPatcherNode* node);
  void SelectConnection(CXPatcherConnection* connection);
  void AddToSelection(CXPatcherNode* node);
  void RemoveFromSelection(CXPatcherNode* node);
  void AddConnectionToSelection(CXPatcherConnection* connection);
  void RemoveConnectionFromSelection(CXPatcherConnection* connection);
  CXPatcherNode* GetSelectedNode(int i) const { return selNodes_.at(size_t(i)); }
  int GetSelectedNodeCount() const { return int(selNodes_.size()); }
  CXPatcherConnection* GetSelectedConnection(int i) const { return selConns_.at(size_t(i)); }
  int GetSelectedConnectionCount() const { return int(selConns_.size()); }
  int NodeAt(int x, int y) const;

  void ScrollBy(int dx, int dy) override;
  void UpdateExtent() override;

  // The picture without transient feedback (for tests and benchmarks).
  const QImage* BackBuffer() const { return back_ ? &back_->Image() : nullptr; }
  bool DragActive() const { return draggingNodes_ || draggingWire_ || rubberBand_; }
  int LitInlet() const { return litInlet_; }
  int LitOutlet() const { return litOutlet_; }
  CXPatcherNode* HoverNode() const { return hover_; }

  // Exposed so tests and benchmarks can drive the panel without a window.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(int& key, TShiftState shift) override;

protected:
  void Paint() override;
  void DoEnter() override;
  void DoExit() override;

private:
  void EnsureBuffers();
  void RenderBackBuffer(bool skipSelected);
  void CopyToScreen();
  void RenderAndCopy();
  void DrawNodeEverywhere(CXPatcherNode* n);
  void DrawBand();
  void RestoreLitPort(TCanvas& c);
  void LightPort(TCanvas& c, CXPatcherNode* n, bool outlet, int port);
  void RemoveNodeFromSelectionList(CXPatcherNode* n);

  std::vector<CXPatcherNode*> nodes_;
  std::vector<CXPatcherConnection*> connections_;
  CXPatcherNode* hover_ = nullptr;
  bool draggingNodes_ = false;
  int lastX_ = 0, lastY_ = 0;
  int litInlet_ = -1, litOutlet_ = -1;
  std::unique_ptr<TBitmap> back_;
  std::unique_ptr<TBitmap> comp_;
  // Wires added from code wait for one render at the next paint or press, so
  // rebuilding a large patch does not render once per wire.
  bool backDirty_ = false;
  std::vector<CXPatcherNode*> selNodes_;
  std::vector<CXPatcherConnection*> selConns_;
  bool draggingWire_ = false;
  bool moved_ = false;
  bool rubberBand_ = false;
  int bandX0_ = 0, bandY0_ = 0, bandX1_ = 0, bandY1_ = 0;
  TPoint anchor_;
  int anchorPort_ = -1;
  bool anchorIsOutlet_ = false;
  CXPatcherNode* anchorNode_ = nullptr;
  CXPatcherNode* pressedNode_ = nullptr;
};
