// QWVIEW2's exported mapper and drawing objects.
//
// CISOMAPPER holds a view's magnification and scroll origin: it prepares a
// device context so that page coordinates draw at the chosen scale and
// converts coordinates, points, sizes and rectangles between client and
// page positions.  The drawing objects are positioned, sized graphic items
// with a raster operation; the transparent bitmap object draws a bitmap
// file with the colour of its pixel (1, 1) left out on the screen and as
// itself on paper.
//
// Each member is exported under its C++ name and flat, taking the object
// first (CISOMAPPER__MAPX).  Overloads get flat names of their own:
// MAPPOINT, MAPSIZE, MAPRECT (and INV...) convert in place through a
// pointer; the by-value forms are the C++ ones.  MAPDCAT is MAPDC with a
// new origin.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/gdi.h"
#include "qn/win.h"

class QN_API CISOMAPPER {
 public:
  CISOMAPPER(int base = 1000, int originX = 0, int originY = 0);
  int MAPX(int x) const;
  int MAPY(int y) const;
  int MAPX(int* x) const { return *x = MAPX(*x); }
  int MAPY(int* y) const { return *y = MAPY(*y); }
  qn::gdi::Point MAP(qn::gdi::Point p) const { return {MAPX(p.x), MAPY(p.y)}; }
  qn::gdi::Size MAP(qn::gdi::Size s) const { return {MAPX(s.cx), MAPY(s.cy)}; }
  qn::win::Rect MAP(qn::win::Rect r) const { return {MAPX(r.left), MAPY(r.top), MAPX(r.right), MAPY(r.bottom)}; }
  qn::gdi::Point MAP(qn::gdi::Point* p) const { return *p = MAP(*p); }
  qn::gdi::Size MAP(qn::gdi::Size* s) const { return *s = MAP(*s); }
  qn::win::Rect MAP(qn::win::Rect* r) const { return *r = MAP(*r); }
  int INVMAPX(int x) const;
  int INVMAPY(int y) const;
  int INVMAPX(int* x) const { return *x = INVMAPX(*x); }
  int INVMAPY(int* y) const { return *y = INVMAPY(*y); }
  qn::gdi::Point INVMAP(qn::gdi::Point p) const { return {INVMAPX(p.x), INVMAPY(p.y)}; }
  qn::gdi::Size INVMAP(qn::gdi::Size s) const { return {INVMAPX(s.cx), INVMAPY(s.cy)}; }
  qn::win::Rect INVMAP(qn::win::Rect r) const {
    return {INVMAPX(r.left), INVMAPY(r.top), INVMAPX(r.right), INVMAPY(r.bottom)};
  }
  qn::gdi::Point INVMAP(qn::gdi::Point* p) const { return *p = INVMAP(*p); }
  qn::gdi::Size INVMAP(qn::gdi::Size* s) const { return *s = INVMAP(*s); }
  qn::win::Rect INVMAP(qn::win::Rect* r) const { return *r = INVMAP(*r); }
  int SETSCALE(int percent);
  int GETSCALE() const { return scale_; }
  void SETORG(int x, int y);
  void SETORG(qn::gdi::Point p) { SETORG(p.x, p.y); }
  qn::gdi::Point GETORG() const { return {origin_x_, origin_y_}; }
  void MAPDC(qn::gdi::hdc dc) const;
  void MAPDC(qn::gdi::hdc dc, int x, int y);
  int SCALEDEXTENT() const { return scaled_; }
  int BASEEXTENT() const { return base_; }
  bool operator==(const CISOMAPPER& o) const {
    return scaled_ == o.scaled_ && base_ == o.base_ && origin_x_ == o.origin_x_ && origin_y_ == o.origin_y_ &&
           scale_ == o.scale_;
  }
  bool operator!=(const CISOMAPPER& o) const { return !(*this == o); }

 private:
  int16_t scaled_, base_, origin_x_, origin_y_, scale_;
};

class QN_API CDRAWOBJECT {
 public:
  CDRAWOBJECT(qn::gdi::Point position = {}, uint32_t rop = qn::gdi::SRCCOPY) : position_(position), rop_(rop) {}
  virtual ~CDRAWOBJECT();
  virtual qn::win::Rect BoundingRect() const = 0;
  virtual void Draw(qn::gdi::hdc dc) = 0;
  virtual qn::win::Rect AnchorBoundingRect() const { return BoundingRect(); }
  virtual bool HitTest(qn::gdi::Point p) const;
  virtual void SetPoint(qn::gdi::Point p) { position_ = p; }
  // A new pen the caller deletes.
  virtual qn::gdi::hpen GetOutlinePen() const;

  qn::win::Rect ANCHORBOUNDINGRECT() const { return AnchorBoundingRect(); }
  bool HITTEST(qn::gdi::Point p) const { return HitTest(p); }
  void SETPOINT(qn::gdi::Point p) { SetPoint(p); }
  void SETPOINT(int x, int y) { SetPoint({x, y}); }
  qn::gdi::Point GETPOINT() const { return position_; }
  uint32_t SETROP(uint32_t rop);
  uint32_t GETROP() const { return rop_; }

 protected:
  qn::gdi::Point position_;
  uint32_t rop_;
};

class QN_API CSHAPEOBJECT : public CDRAWOBJECT {
 public:
  CSHAPEOBJECT(qn::gdi::Point position = {}, qn::gdi::Size size = {}, uint32_t rop = qn::gdi::SRCCOPY)
      : CDRAWOBJECT(position, rop), size_(size) {}
  ~CSHAPEOBJECT() override;
  qn::win::Rect BoundingRect() const override;
  virtual void SetSize(int cx, int cy) { SetSize(qn::gdi::Size{cx, cy}); }
  virtual void SetSize(qn::gdi::Size s) { size_ = s; }

  void SETSIZE(qn::gdi::Size s) { SetSize(s); }
  void SETSIZE(int cx, int cy) { SetSize(cx, cy); }
  qn::gdi::Size GETSIZE() const { return size_; }
  qn::win::Rect BOUNDINGRECT() const { return BoundingRect(); }

 protected:
  qn::gdi::Size size_;
};

class QN_API CBITMAPOBJECT : public CSHAPEOBJECT {
 public:
  // An object over a bitmap (and palette) it owns when told so.
  CBITMAPOBJECT(qn::gdi::Point position = {}, qn::gdi::Size size = {}, uint32_t rop = qn::gdi::SRCCOPY,
                qn::gdi::hbitmap bitmap = 0, qn::gdi::hpalette palette = 0, bool owns = true);
  ~CBITMAPOBJECT() override;
  void Draw(qn::gdi::hdc dc) override;
  qn::gdi::hpen GetOutlinePen() const override;
  qn::gdi::hbitmap Bitmap() const { return bitmap_; }
  qn::gdi::hpalette Palette() const { return palette_; }
  // The bitmap's own size; (0, 0) without one.
  qn::gdi::Size NaturalSize() const;

 protected:
  // Loads a bitmap file (with or without its file header; an info or a
  // core header) into a device-dependent bitmap and its palette; false,
  // the object left empty, when it cannot be read.
  bool Load(const std::string& fileName);

  int16_t owns_ = 1;
  qn::gdi::hpalette palette_ = 0;
  qn::gdi::hbitmap bitmap_ = 0;
};

class QN_API CTRANSBITMAPOBJECT : public CBITMAPOBJECT {
 public:
  CTRANSBITMAPOBJECT(const char* fileName, qn::gdi::Point position, qn::gdi::Size size, uint32_t rop,
                     uint8_t transparentColour);
  ~CTRANSBITMAPOBJECT() override;
  void Draw(qn::gdi::hdc dc) override;
  uint8_t GETTRANSCOLOR() const { return transparent_; }
  uint8_t SETTRANSCOLOR(uint8_t c) {
    const uint8_t old = transparent_;
    transparent_ = c;
    return old;
  }

 private:
  uint8_t transparent_ = 0;
};

// The flat exports.  Points, sizes and rectangles go through pointers:
// converted in place, or filled.
QN_EXPORT void CISOMAPPER__CISOMAPPER(CISOMAPPER* m, int base, int originX, int originY);
QN_EXPORT int CISOMAPPER__MAPX(const CISOMAPPER* m, int x);
QN_EXPORT int CISOMAPPER__MAPY(const CISOMAPPER* m, int y);
QN_EXPORT void CISOMAPPER__MAPPOINT(const CISOMAPPER* m, qn::gdi::Point* p);
QN_EXPORT void CISOMAPPER__MAPSIZE(const CISOMAPPER* m, qn::gdi::Size* s);
QN_EXPORT void CISOMAPPER__MAPRECT(const CISOMAPPER* m, qn::win::Rect* r);
QN_EXPORT int CISOMAPPER__INVMAPX(const CISOMAPPER* m, int x);
QN_EXPORT int CISOMAPPER__INVMAPY(const CISOMAPPER* m, int y);
QN_EXPORT void CISOMAPPER__INVMAPPOINT(const CISOMAPPER* m, qn::gdi::Point* p);
QN_EXPORT void CISOMAPPER__INVMAPSIZE(const CISOMAPPER* m, qn::gdi::Size* s);
QN_EXPORT void CISOMAPPER__INVMAPRECT(const CISOMAPPER* m, qn::win::Rect* r);
QN_EXPORT int CISOMAPPER__SETSCALE(CISOMAPPER* m, int percent);
QN_EXPORT int CISOMAPPER__GETSCALE(const CISOMAPPER* m);
QN_EXPORT void CISOMAPPER__SETORG(CISOMAPPER* m, int x, int y);
QN_EXPORT void CISOMAPPER__GETORG(const CISOMAPPER* m, qn::gdi::Point* out);
QN_EXPORT void CISOMAPPER__MAPDC(CISOMAPPER* m, qn::gdi::hdc dc);
QN_EXPORT void CISOMAPPER__MAPDCAT(CISOMAPPER* m, qn::gdi::hdc dc, int x, int y);
QN_EXPORT void CDRAWOBJECT__DESTRUCTOR(CDRAWOBJECT* o);
QN_EXPORT void CDRAWOBJECT__ANCHORBOUNDINGRECT(const CDRAWOBJECT* o, qn::win::Rect* out);
QN_EXPORT int CDRAWOBJECT__HITTEST(const CDRAWOBJECT* o, int x, int y);
QN_EXPORT void CDRAWOBJECT__SETPOINT(CDRAWOBJECT* o, int x, int y);
QN_EXPORT void CDRAWOBJECT__GETPOINT(const CDRAWOBJECT* o, qn::gdi::Point* out);
QN_EXPORT uint32_t CDRAWOBJECT__SETROP(CDRAWOBJECT* o, uint32_t rop);
QN_EXPORT uint32_t CDRAWOBJECT__GETROP(const CDRAWOBJECT* o);
QN_EXPORT void CSHAPEOBJECT__SETSIZE(CSHAPEOBJECT* o, int cx, int cy);
QN_EXPORT void CSHAPEOBJECT__GETSIZE(const CSHAPEOBJECT* o, qn::gdi::Size* out);
QN_EXPORT void CSHAPEOBJECT__BOUNDINGRECT(const CSHAPEOBJECT* o, qn::win::Rect* out);
QN_EXPORT CTRANSBITMAPOBJECT* CTRANSBITMAPOBJECT__CTRANSBITMAPOBJECT(const char* fileName, int x, int y, int cx,
                                                                     int cy, uint32_t rop, uint8_t colour);
QN_EXPORT void CTRANSBITMAPOBJECT__DESTRUCTOR(CTRANSBITMAPOBJECT* o);
QN_EXPORT void CTRANSBITMAPOBJECT__DRAW(CTRANSBITMAPOBJECT* o, qn::gdi::hdc dc);
QN_EXPORT uint8_t CTRANSBITMAPOBJECT__GETTRANSCOLOR(const CTRANSBITMAPOBJECT* o);
QN_EXPORT uint8_t CTRANSBITMAPOBJECT__SETTRANSCOLOR(CTRANSBITMAPOBJECT* o, uint8_t c);
