// Placing the combo box, the two panes and the splitter bar (and beside the
// word list the Find panel, find.cpp); painting the bar; dragging it. During a drag nothing moves but an
// inverted outline of the bar; the panes are laid out once, when the button is released.
#include "app/dictionary_dlg.h"
#include "framework/services.h"

void CDictionaryDlg::LayoutPanes() {
  // WM_SIZE can come before the controls exist.
  if (!m_wordCombo.Exists()) return;
  SplitLayout& l = m_layout;
  l.clientRect = GetClientRect();
  l.comboRect = l.clientRect;
  l.comboRect.bottom = 5 * GetSystemMetric(SystemMetric::CaptionHeight);
  m_wordCombo.MoveWindow(l.comboRect, true);
  // The field's own height: the rest of the requested height is how far
  // the list may drop.
  l.comboRect = m_wordCombo.GetClientRect();
  const std::int32_t f = l.comboRect.bottom;
  const Rect& c = l.clientRect;

  Rect list = l.sideBySide != 0 ? Rect{l.splitPos[1] + l.barWidth, f + 1, c.right, c.bottom}
                                : Rect{0, l.splitPos[0] + l.barHeight, c.right, c.bottom};
  // The Find panel, when open, takes the right part of the list's place.
  if (FindPanelOpen()) list = PlaceFindPanel(list);
  m_wordList.MoveWindow(list, true);
  m_wordList.SetColumnWidth(list.right - GetSystemMetric(SystemMetric::HorizontalScrollArrowWidth) -
                            list.left);

  const Rect article =
      l.sideBySide != 0 ? Rect{0, f + 1, l.splitPos[1], c.bottom} : Rect{0, f + 1, c.right, l.splitPos[0]};
  m_article.MoveWindow(article, true);
  RedrawNow();
}

Rect CDictionaryDlg::GetSplitterRect() const {
  const SplitLayout& l = m_layout;
  if (l.sideBySide != 0) {
    return {l.splitPos[1], l.comboRect.bottom + 1, l.splitPos[1] + l.barWidth, l.clientRect.bottom};
  }
  return {0, l.splitPos[0], l.clientRect.right, l.splitPos[0] + l.barHeight};
}

void CDictionaryDlg::OnPaint(CPaintContext& paint) {
  const Rect r = GetSplitterRect();
  paint.FillSolidRect(r, SystemColor::ButtonFace);
  // A one-pixel frame along the inside of the four edges.
  paint.FillSolidRect({r.left, r.top, r.right, r.top + 1}, SystemColor::WindowFrame);
  paint.FillSolidRect({r.left, r.bottom - 1, r.right, r.bottom}, SystemColor::WindowFrame);
  paint.FillSolidRect({r.left, r.top, r.left + 1, r.bottom}, SystemColor::WindowFrame);
  paint.FillSolidRect({r.right - 1, r.top, r.right, r.bottom}, SystemColor::WindowFrame);
}

std::int32_t CDictionaryDlg::SplitterHitTest(std::int32_t x, std::int32_t y) {
  if (!GetSplitterRect().Contains(x, y)) return HitNone;
  return m_layout.sideBySide != 0 ? HitVerticalBar : HitHorizontalBar;
}

void CDictionaryDlg::OnLButtonDown(std::int32_t x, std::int32_t y) {
  if (m_layout.dragging) return;
  BeginSplitterDrag(SplitterHitTest(x, y));
}

void CDictionaryDlg::BeginSplitterDrag(std::int32_t hit) {
  if (hit == HitNone) return;
  SplitLayout& l = m_layout;
  l.trackRect = GetSplitterRect();
  l.dragLimit = {5, l.comboRect.bottom + 6, l.clientRect.right - l.barWidth - 5,
                 l.clientRect.bottom - l.barHeight - 5};
  SetCapture();
  SetFocus();
  RedrawNow();
  l.dragging = true;
  InvertTrackRect(l.trackRect);
  l.dragHit = hit;
}

void CDictionaryDlg::InvertTrackRect(const Rect& rect) { InvertRect(rect); }

void CDictionaryDlg::OnMouseMove(std::int32_t x, std::int32_t y) {
  SplitLayout& l = m_layout;
  // A capture that went elsewhere cancels the drag.
  if (!HasCapture()) EndSplitterDrag(false);
  if (!l.dragging) {
    // The pointer shows that the bar can be dragged.
    const std::int32_t hit = SplitterHitTest(x, y);
    SetPointerShape(hit == HitVerticalBar     ? PointerShape::SplitVertical
                    : hit == HitHorizontalBar ? PointerShape::SplitHorizontal
                                              : PointerShape::Arrow);
    return;
  }
  if (y < l.dragLimit.top) {
    y = l.dragLimit.top;
  } else if (y > l.dragLimit.bottom) {
    y = l.dragLimit.bottom;
  }
  if (x < l.dragLimit.left) {
    x = l.dragLimit.left;
  } else if (x > l.dragLimit.right) {
    x = l.dragLimit.right;
  }
  if (l.dragHit == HitHorizontalBar) {
    if (l.trackRect.top == y) return;
    InvertTrackRect(l.trackRect);
    const std::int32_t height = l.trackRect.Height();
    l.trackRect.top = y;
    l.trackRect.bottom = y + height;
    InvertTrackRect(l.trackRect);
  } else if (l.dragHit == HitVerticalBar) {
    if (l.trackRect.left == x) return;
    InvertTrackRect(l.trackRect);
    const std::int32_t width = l.trackRect.Width();
    l.trackRect.left = x;
    l.trackRect.right = x + width;
    InvertTrackRect(l.trackRect);
  }
}

void CDictionaryDlg::OnLButtonUp() { EndSplitterDrag(true); }

void CDictionaryDlg::EndSplitterDrag(bool accept) {
  SplitLayout& l = m_layout;
  if (!l.dragging) return;
  ReleaseCapture();
  // The outline goes before anything is laid out or painted again.
  InvertTrackRect(l.trackRect);
  l.dragging = false;
  if (!accept) return;
  std::int32_t position = 0;
  if (l.dragHit == HitHorizontalBar) {
    position = l.trackRect.top;
  } else if (l.dragHit == HitVerticalBar) {
    position = l.trackRect.left;
  } else {
    return;
  }
  l.splitPos[l.sideBySide != 0 ? 1 : 0] = position;
  LayoutPanes();
}
