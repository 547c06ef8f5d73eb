// The shared window pieces: controls found by number, the string table, the
// picture button, the toolbar image list, the drawn progress bar and the
// spinning arrows.
#include "platform/ui/ControlIds.h"
#include "platform/ui/MacProgressCtrl.h"
#include "platform/ui/SXButton.h"
#include "platform/ui/SpinningArrows.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/ToolBarImageList.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace pui = vsm::platform::ui;

// The lookup walks the whole tree of children, since label is a grandchild of root, and a match
// needs both the number and the asked type.
TEST(ControlIds, FindsTheControlByItsNumberAnywhereBelow) {
    QWidget root;
    auto* outer = new QWidget(&root);
    auto* label = new QLabel("x", outer);
    pui::setControlId(label, 1039);
    pui::setControlId(outer, 7);
    EXPECT_EQ(pui::findControl<QLabel>(&root, 1039), label);
    EXPECT_EQ(pui::findControl<QLabel>(&root, 7), nullptr) << "a number of another kind";
    EXPECT_EQ(pui::findControlObject(&root, 1040), nullptr);
    // Zero is what a widget reports when no number was ever set on it.
    EXPECT_EQ(pui::controlId(&root), 0);
}

TEST(StringTable, TitlesKeepTheirBlanksAndUnknownNumbersAreEmpty) {
    EXPECT_EQ(pui::LoadString(pui::IDS_MAIN_FRAME_TITLE), "VesmarDelivery  ");
    EXPECT_EQ(pui::LoadString(pui::IDS_CONNECT_TITLE), "Connect to Vesmar Network ");
    EXPECT_EQ(pui::LoadString(pui::IDS_DISCONNECT), "&Disconnect");
    EXPECT_EQ(pui::LoadString(61204), "");
}

// Grabbing paints the widget into memory without showing it; as a QImage the result can be read by
// pixel and compared whole.
QImage Render(QWidget& widget) {
    return widget.grab().toImage();
}

TEST(SXButton, BitmapStaysWhenPressedIconMovesAndGreenIsSeeThrough) {
    QPixmap picture(20, 10);
    picture.fill(QColor(0, 255, 0));
    {
        // The painter has its own block because painting must have ended before the pixmap is
        // used. Columns 0 to 9 turn red, 10 to 19 keep the green that the button treats as
        // transparent.
        QPainter painter(&picture);
        painter.fillRect(0, 0, 10, 10, Qt::red);
    }
    pui::SXButton button;
    button.resize(20, 10);
    QPalette palette = button.palette();
    // A blue face filled behind the picture gives the transparent pixels a known colour to show.
    palette.setColor(QPalette::Button, Qt::blue);
    button.setPalette(palette);
    button.setAutoFillBackground(true);
    ASSERT_TRUE(button.SetBitmap(picture, 20, 10));
    const QImage idle = Render(button);
    EXPECT_EQ(idle.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(idle.pixelColor(15, 5), QColor(Qt::blue)) << "the key colour shows the face";
    button.setDown(true);
    EXPECT_EQ(Render(button), idle) << "a pressed bitmap looks the same";
    EXPECT_EQ(button.ImageOffset(), QPoint(0, 0));

    // The button is still held down from above, so the icon sits one pixel right and down where
    // the bitmap kept its place. Setting the icon also displaces the bitmap.
    ASSERT_TRUE(button.SetIcon(picture, 20, 10));
    EXPECT_FALSE(button.HasBitmap());
    EXPECT_EQ(button.ImageOffset(), QPoint(1, 1));
    EXPECT_FALSE(button.SetBitmap(QPixmap(), 1, 1));
}

TEST(SXButton, SettersReturnTheOldValues) {
    pui::SXButton button;
    // Each setter answers with the value it replaces, so the first call reveals the default.
    EXPECT_EQ(button.SetImageMargin(9), 4);
    EXPECT_EQ(button.SetTextMargin(3), 8);
    EXPECT_EQ(button.SetImagePos({-1, 5}), QPoint(0, 0));
    EXPECT_EQ(button.SetImagePos({1, 1}), QPoint(-1, 5));
    EXPECT_FALSE(button.SetDefault(true));
    EXPECT_TRUE(button.SetDefault(false));
}

TEST(ToolBarImageList, SeparatorsTakeNoImage) {
    QPixmap strip(16 * 3, 15);
    strip.fill(Qt::white);
    pui::ToolBarImageList images;
    EXPECT_EQ(images.GetImageIndex(100), -1) << "nothing loaded";
    // Only entries other than 0 use up a cell of the strip: 100 takes cell 0, the 0 is passed
    // over, 200 takes cell 1 and 300 cell 2.
    ASSERT_TRUE(images.Load({strip, 16, 15, {100, 0, 200, 300}}));
    EXPECT_EQ(images.GetImageWidth(), 16);
    EXPECT_EQ(images.GetImageHeight(), 15);
    EXPECT_EQ(images.GetImageIndex(100), 0);
    EXPECT_EQ(images.GetImageIndex(200), 1) << "third item, after one separator";
    EXPECT_EQ(images.GetImageIndex(300), 2);
    EXPECT_EQ(images.GetImageIndex(0), -1);
    EXPECT_EQ(images.GetImageIndex(999), -1);
    EXPECT_FALSE(images.Load({QPixmap(), 16, 15, {}}));
}

TEST(MacProgressCtrl, BarShareAndStripeTiming) {
    pui::MacProgressCtrl bar;
    bar.resize(200, 12);
    bar.SetRange(0, 100);
    bar.SetPos(25);
    // A quarter of the range fills a quarter of the length: 200 * 25 / 100 = 50.
    EXPECT_EQ(bar.BarRect(), QRect(0, 0, 50, 12));
    bar.SetVertical(true);
    // Upright, the bar grows from the bottom: 12 * 25 / 100 = 3 pixels high, so its top is at 12 -
    // 3 = 9.
    EXPECT_EQ(bar.BarRect(), QRect(0, 9, 200, 3));
    bar.SetRange(5, 5);
    EXPECT_TRUE(bar.BarRect().isEmpty()) << "an empty range draws no bar";

    bar.SetIndeterminate(true);
    EXPECT_EQ(bar.Phase(), 0);
    EXPECT_EQ(bar.NextStepMs(), 150);
    // The moving bar covers the whole widget although the range is still the empty 5 to 5.
    EXPECT_EQ(bar.BarRect(), bar.rect());
    for (int step = 1; step <= pui::MacProgressCtrl::kPhases; ++step) {
        // Each tick: the next phase, then 100 ms to the one after.
        bar.Step();
        EXPECT_EQ(bar.Phase(), step % pui::MacProgressCtrl::kPhases);
        EXPECT_EQ(bar.NextStepMs(), 100);
    }
    bar.PauseIndeterminate();
    EXPECT_EQ(bar.NextStepMs(), 0);
    bar.ResumeIndeterminate();
    // Resuming waits the longer first delay again, not the 100 ms between running steps.
    EXPECT_EQ(bar.NextStepMs(), 150);
    bar.SetIndeterminate(false);
    EXPECT_EQ(bar.NextStepMs(), 0);
    bar.PauseIndeterminate();
    bar.ResumeIndeterminate();
    EXPECT_EQ(bar.NextStepMs(), 0) << "only the indeterminate mode has a timer";
}

TEST(MacProgressCtrl, ShadesStayInRange) {
    pui::MacProgressCtrl bar;
    // Red lies 5 below its upper limit and green 10 above its lower one, so lighter or darker
    // shades of this colour soon meet the ends of 0 to 255.
    bar.SetColor(QColor(250, 10, 128));
    EXPECT_EQ(bar.GetColor(), QColor(250, 10, 128));
    bar.resize(100, 10);
    bar.SetIndeterminate(true);
    EXPECT_FALSE(bar.grab().isNull());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* determinate = new pui::MacProgressCtrl(&window);
    determinate->SetRange(0, 10);
    determinate->SetPos(6);
    determinate->setFixedSize(240, 14);
    auto* moving = new pui::MacProgressCtrl(&window);
    moving->setFixedSize(240, 14);
    moving->SetIndeterminate(true);
    auto* arrows = new pui::SpinningArrows(&window);
    layout->addWidget(determinate);
    layout->addWidget(moving);
    layout->addWidget(arrows);
    window.show();
    EXPECT_TRUE(vsm::test::SaveScreenshot(window, "shared-controls"));
}

// A caller that loops and calls Step far more often than every 250 ms still
// gets the next frame once 250 ms of processor time have passed.
TEST(SpinningArrows, StepMovesTheFrameForACallerThatCallsOften) {
    pui::SpinningArrows arrows;
    arrows.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&arrows));
    // One step is taken before the frame is noted, so the change waited for below comes from later
    // calls.
    arrows.Step();
    const int before = pui::SpinningArrows::Frame();
    EXPECT_TRUE(vsm::test::Eventually([&] { return pui::SpinningArrows::Frame() != before; }, 30000,
                                      [&] { arrows.Step(); }))
        << "the indicator never moved";
}

TEST(SpinningArrows, EveryPaintOfAnyIndicatorMovesTheSharedFrame) {
    pui::SpinningArrows first;
    pui::SpinningArrows second;
    const int before = pui::SpinningArrows::Frame();
    first.repaint();
    first.grab();
    second.grab();
    // The frame belongs to the class and not to one indicator. Up to here only a change is asked
    // for; from the next reading on, a single grab must move it by exactly one, wrapping at
    // kFrames.
    EXPECT_NE(pui::SpinningArrows::Frame(), before);
    const int now = pui::SpinningArrows::Frame();
    second.grab();
    EXPECT_EQ(pui::SpinningArrows::Frame(), (now + 1) % pui::SpinningArrows::kFrames);

    first.Start();
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(first.isVisible());
    first.Stop();
    EXPECT_FALSE(first.Running());
    EXPECT_FALSE(first.isVisible());
    // Each frame is the previous one turned: frames differ and none is blank.
    for (int f = 0; f < pui::SpinningArrows::kFrames; ++f) {
        // ink counts the set cells of frame f, differs the cells that change on the way to the
        // next frame; the last frame is compared with frame 0.
        int ink = 0;
        int differs = 0;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) {
                ink += pui::SpinningArrows::Ink(f, i, j);
                differs += pui::SpinningArrows::Ink(f, i, j) !=
                           pui::SpinningArrows::Ink((f + 1) % 8, i, j);
            }
        EXPECT_GT(ink, 10) << f;
        EXPECT_GT(differs, 0) << f;
    }
}

TEST(SpinningArrows, DrawsEachFrameRowForRowInsideItsSquare) {
    pui::SpinningArrows arrows;
    QPalette palette = arrows.palette();
    // With a white face and black ink each pixel tells plainly whether its cell is set.
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    arrows.setPalette(palette);
    for (int f = 0; f < pui::SpinningArrows::kFrames; ++f) {
        const QImage image = arrows.grab().toImage();
        // The frame is read after the grab because painting moves it first and then draws it.
        // Since each grab moves it by one, the loop covers every frame wherever it starts.
        const int drawn = pui::SpinningArrows::Frame();
        // A wrong size must end the test here, before pixels outside the image are read.
        ASSERT_EQ(image.width(), 16);
        ASSERT_EQ(image.height(), 16);
        // Table row j = 0 is the bottom row of the square, j = 15 the top one.
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                EXPECT_EQ(image.pixelColor(i, 15 - j) == QColor(Qt::black),
                          pui::SpinningArrows::Ink(drawn, i, j))
                    << "frame " << drawn << " at " << i << "," << j;
    }
}

} // namespace
