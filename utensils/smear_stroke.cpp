#include "utensils/smear_stroke.h"

#include "engine/numbers.h"
#include "engine/travel.h"

namespace tolvane {

namespace {

// A piece of the strip at full size: its paste offset from the anchor, its columns in the strip,
// and its height. The down variant takes the bottom rows of its columns, the up variant the top.
struct Piece {
  int offset, sourceX, width, height;
};
constexpr Piece kPieces[7] = {
    {3, 0, 3, 5}, {6, 3, 3, 6}, {9, 6, 3, 7}, {12, 9, 6, 8},
    {18, 15, 3, 7}, {21, 18, 3, 6}, {24, 21, 3, 5},
};
constexpr int kStripWidth = 24, kStripHeight = 8;

void PastePiece(Surface& hdc, const Surface& WorkBuffer, ScaleRatio S, int x, int y, double sigma,
                SmearVariant variant, const Piece& p) {
  // The shift joins the offset before the division, and the whole position is rounded once.
  const int destX = Round(x + (p.offset + sigma) / S);
  const bool down = variant == SmearVariant::Down;
  const int destY = down ? y : Round(y - static_cast<double>(p.height) / S);
  const int sourceY = down ? Scaled(kStripHeight - p.height, S) : 0;
  BitBlt(hdc, destX, destY, Scaled(p.width, S), Scaled(p.height, S), WorkBuffer,
         Scaled(p.sourceX, S), sourceY, SRCCOPY);
}

}  // namespace

void SmearStroke(Canvas& canvas, Surface& WorkBuffer, ScaleRatio Scale, int x, int y, float sigma,
                 SmearVariant variant, int R) {
  Surface& hdc = canvas.hdc();
  BitBlt(WorkBuffer, 0, 0, Scaled(kStripWidth, Scale), Scaled(kStripHeight, Scale), hdc,
         Round(x + 3.0 / Scale), Round(y - static_cast<double>(R) / Scale), SRCCOPY);
  for (const Piece& p : kPieces) PastePiece(hdc, WorkBuffer, Scale, x, y, sigma, variant, p);
}

}  // namespace tolvane
