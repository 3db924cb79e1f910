/*
 * Tests sprite drawing, background restoring and desktop capture by comparing canvas pixels on a
 * simulated platform. The sprite tests copy the canvas, call DrawSprite with a generated mask and
 * image plus two scratch buffers, and compare the result with that copy. RestoreBackground relies
 * on what the preceding DrawSprite put in the save buffer, so it gets the same position, size and
 * scale. The capture tests fill the simulated desktop with a pattern and look for it in the
 * target's image.
 */
#include "engine/compositing.h"

#include <gtest/gtest.h>

#include "engine/travel.h"
#include "tests/support/sim_env.h"

namespace tolvane {
namespace {

using platform::sim::SimPlatform;
using testing::CanvasWindow;

// A w x h sprite pair: a filled ellipse-ish blob in mask and image.
struct TestSprite {
  // The mask is 0 inside the blob and all ones outside, while the image is 0 outside. An AND with
  // the mask and then an OR with the image therefore replaces the inside and keeps the background
  // elsewhere. Inside pixels carry their own x and y, so a shifted copy shows up as a mismatch.
  TestSprite(int w, int h) : mask(w, h), image(w, h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h - 0.5;
        const bool inside = u * u + v * v < 0.2;
        mask.Put(x, y, inside ? 0u : 0xFFFFFFFFu);
        image.Put(x, y, inside ? MakePixel(200, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) : 0u);
      }
    maskDc.Select(&mask);
    imageDc.Select(&image);
  }
  // The bitmaps are taken out of the surfaces first, so no surface still holds one while the
  // members are destroyed.
  ~TestSprite() {
    maskDc.Select(nullptr);
    imageDc.Select(nullptr);
  }
  Bitmap mask, image;
  Surface maskDc, imageDc;
};

struct Buffers {
  Buffers() : work(122, 122), save(122, 122) {
    workDc.Select(&work);
    saveDc.Select(&save);
  }
  ~Buffers() {
    workDc.Select(nullptr);
    saveDc.Select(nullptr);
  }
  Bitmap work, save;
  Surface workDc, saveDc;
};

class Compositing : public ::testing::Test {
 protected:
  Compositing() : canvas(sim, 200, 150) { testing::FillPattern(canvas.image()); }
  // The platform has to be declared before the canvas, because members are built in this order and
  // the canvas window is created on sim.
  SimPlatform sim;
  CanvasWindow canvas;
  Buffers buffers;
  TestSprite sprite{65, 100};
};

TEST_F(Compositing, DrawSpriteMasksTheImageOverTheBackgroundAndSavesWhatItCovers) {
  auto before = testing::Copy(canvas.image());
  DrawSprite(canvas.canvas(), 30, 20, 65, 100, 1, sprite.maskDc, sprite.imageDc, buffers.workDc,
             buffers.saveDc);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 65; ++x) {
      const bool inside = sprite.mask.At(x, y) == 0;
      ASSERT_EQ(canvas.image().At(30 + x, 20 + y), inside ? sprite.image.At(x, y) : before->At(30 + x, 20 + y));
      ASSERT_EQ(buffers.save.At(x, y), before->At(30 + x, 20 + y));
    }
  EXPECT_EQ(testing::DiffBounds(canvas.image(), *before).Width() <= 65, true);
  EXPECT_EQ(sim.Find(canvas.form->hwnd())->refreshes, 1) << "the new frame is shown at once";
}

TEST_F(Compositing, RestoringTheSavedBackgroundLeavesExactlyThePixelsBefore) {
  // On the 200 x 150 canvas the full-size sprite fits at the first position and overhangs an edge
  // or a corner at the other three. Saving and restoring must clip alike there. At S = 3 the
  // position (-20, -40) lies wholly above the canvas, since -40 + 33 is still negative.
  for (int S : {1, 3}) {
    for (auto [x, y] : {std::pair{30, 20}, {-20, -40}, {170, 100}, {150, -10}}) {
      auto before = testing::Copy(canvas.image());
      DrawSprite(canvas.canvas(), x, y, 65, 100, S, sprite.maskDc, sprite.imageDc, buffers.workDc,
                 buffers.saveDc);
      RestoreBackground(canvas.canvas(), x, y, 65, 100, S, buffers.saveDc);
      EXPECT_TRUE(testing::SamePixels(canvas.image(), *before)) << x << "," << y << " S=" << S;
    }
  }
}

TEST_F(Compositing, ASpriteWhollyOutsideTheCanvasChangesNothing) {
  auto before = testing::Copy(canvas.image());
  // The first four positions touch an edge without overlapping it: at x = -65 a sprite 65 wide
  // ends just before column 0.
  for (auto [x, y] : {std::pair{-65, 0}, {200, 10}, {0, -100}, {0, 150}, {-3000, -3000}}) {
    DrawSprite(canvas.canvas(), x, y, 65, 100, 1, sprite.maskDc, sprite.imageDc, buffers.workDc,
               buffers.saveDc);
    EXPECT_TRUE(testing::SamePixels(canvas.image(), *before)) << x << "," << y;
  }
}

TEST_F(Compositing, AtScaleThreeTheSpriteShrinksToARoundedThird) {
  auto before = testing::Copy(canvas.image());
  DrawSprite(canvas.canvas(), 10, 10, 65, 100, 3, sprite.maskDc, sprite.imageDc, buffers.workDc,
             buffers.saveDc);
  // 65 / 3 rounds to 22 and 100 / 3 to 33, and right and bottom are exclusive, hence the limits 10
  // + 22 and 10 + 33. The lower bound on the width rules out a sprite that was hardly drawn.
  const Rect changed = testing::DiffBounds(canvas.image(), *before);
  EXPECT_GE(changed.left, 10);
  EXPECT_GE(changed.top, 10);
  EXPECT_LE(changed.right, 10 + 22);
  EXPECT_LE(changed.bottom, 10 + 33);
  EXPECT_GT(changed.Width(), 15);
  TestSprite pin(13, 122);
  // A new copy is needed because the first sprite is still on the canvas and would count as a
  // difference.
  before = testing::Copy(canvas.image());
  DrawSprite(canvas.canvas(), 100, 5, 13, 122, 3, pin.maskDc, pin.imageDc, buffers.workDc,
             buffers.saveDc);
  EXPECT_LE(testing::DiffBounds(canvas.image(), *before).right, 104) << "13 pixels draw 4 wide";
}

TEST(CaptureDesktop, FullScreenCanvasGetsTheScreenPixelForPixel) {
  SimPlatform sim(320, 200);
  testing::FillPattern(sim.Desktop(), 5);
  CanvasWindow canvas(sim, 320, 200);
  CaptureDesktop(sim.platform(), canvas.canvas());
  EXPECT_TRUE(testing::SamePixels(canvas.image(), sim.Desktop()));
  EXPECT_EQ(sim.Find(canvas.form->hwnd())->refreshes, 0) << "capture leaves the refresh to the caller";
}

// 192 DPI gives 7.5 twips per pixel; the screen is still copied whole, pixel for pixel.
TEST(CaptureDesktop, AFractionalTwipsPerPixelStillCoversTheWholeScreen) {
  for (float tpp : {7.5f, 1440.0f / 168}) {
    SimPlatform sim(320, 200, tpp);
    testing::FillPattern(sim.Desktop(), 5);
    CanvasWindow canvas(sim, 320, 200);
    CaptureDesktop(sim.platform(), canvas.canvas());
    EXPECT_TRUE(testing::SamePixels(canvas.image(), sim.Desktop())) << tpp;
  }
}

TEST(CaptureDesktop, ADialogPreviewCanvasReceivesTheWholeScreenShrunk) {
  SimPlatform sim(800, 600);
  testing::FillPattern(sim.Desktop(), 2);
  testing::CanvasWindow holder(sim, 10, 10);
  platform::PictureBox& pic = holder.form->AddPictureBox();
  // Positions and sizes are in twips: at 15 per pixel, 2400 x 1800 gives the 160 x 120 image
  // expected below.
  pic.Move(120, 120, 2400, 1800);
  CaptureDesktop(sim.platform(), pic);
  // Each preview pixel stands for a 5 x 5 block of the screen and takes the block's centre: x = 0
  // reads column 800 / 320 = 2, x = 1 reads column 2400 / 320 = 7.
  const Bitmap& image = *pic.hdc().Selected();
  ASSERT_EQ(image.Width(), 160);
  ASSERT_EQ(image.Height(), 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      ASSERT_EQ(image.At(x, y), sim.Desktop().At((2 * x + 1) * 800 / 320, (2 * y + 1) * 600 / 240));
}

}  // namespace
}  // namespace tolvane
