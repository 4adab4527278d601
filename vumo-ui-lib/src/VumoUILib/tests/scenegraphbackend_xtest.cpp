#include <VumoUILib/scenegraphbackend.h>

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(SceneGraphBackendTest, RenderersOnTheProcessorAreToldFromGraphicsCards)
{
    const struct {
        const char *renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        // A card whose driver compiles with LLVM too.
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scenegraphbackend::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// Xvfb's OpenGL is Mesa's rasterizer on the processor.
TEST(SceneGraphBackendXTest, OnTheProcessorsOpenGLAWindowIsDrawnByTheSoftwareSceneGraph)
{
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QMLSCENE_DEVICE");
    EXPECT_TRUE(scenegraphbackend::chooseForThisMachine());

    QQuickWindow window;
    window.resize(120, 80);
    window.setColor(Qt::darkBlue);
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(swapped.wait(120000));
    ASSERT_NE(window.rendererInterface(), nullptr);
    EXPECT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

} // namespace
